#pragma once

// What compute and graphics pipeline states share.
//
// Making a pipeline state never fails: whatever goes wrong is logged and makes the state a no-op, and whoever binds a
// no-op state skips the work. A state may be used from any thread. It does not hold its device.

#include "os/block.h"
#include "os/dispatch.h"

#include <array>
#include <atomic>
#include <cstdint>

class VLMDevice;
struct IRShaderReflection;
struct PipelineStagesCacheValue;

enum class D3DShaderStage : uint32_t { Vertex, Hull, Domain, Geometry, Pixel, Compute, Amplification, Mesh };
inline constexpr uint32_t kD3DShaderStageCount = 8;

class VLMPipelineState {
public:
    enum class Type : uint32_t { Graphics, Compute };

    // The Direct3D 11 slots that one stage uses, a bit for each.
    struct BindingSlots {
        uint32_t constantBuffers = 0;
        std::array<uint64_t, 2> shaderResources{};
        uint64_t unorderedAccessViews = 0;
        uint32_t samplers = 0;
    };

    VLMPipelineState(const VLMPipelineState&) = delete;
    VLMPipelineState& operator=(const VLMPipelineState&) = delete;
    virtual ~VLMPipelineState() = default;

    // Null for a stage that the pipeline lacks.
    virtual const IRShaderReflection* GetReflection(D3DShaderStage) const = 0;

    Type GetType() const { return m_type; }
    uint64_t Hash() const { return m_hash; }
    uint64_t ID() const { return m_id; }
    bool UsesRayQuery() const { return m_usesRayQuery; }

    // May still turn true when a variant fails to build.
    bool IsNoOp() const { return m_noOp.load(std::memory_order_relaxed); }

    static void PopulateBindingSlots(BindingSlots&, const IRShaderReflection&);

protected:
    // A GPU pipeline that one thread builds while any others wait for it.
    template <class Pipeline>
    class Variant {
    public:
        bool IsReady() const { return m_ready.load(std::memory_order_acquire); }

        Pipeline* Wait() const {
            if (!IsReady()) [[unlikely]]
                m_ready.wait(false, std::memory_order_acquire);
            return m_pipeline.Get();
        }

        Pipeline* Publish(Ref<Pipeline> pipeline) {
            m_pipeline = std::move(pipeline);
            m_ready.store(true, std::memory_order_release);
            m_ready.notify_all();
            return m_pipeline.Get();
        }

    private:
        Ref<Pipeline> m_pipeline;
        std::atomic<bool> m_ready = false;
    };

    VLMPipelineState(VLMDevice* device, Type type);

    void MarkNoOp() { m_noOp.store(true, std::memory_order_relaxed); }
    unsigned long long LoggedID() const { return m_id; }

    // Builds the first variant: at once for Direct3D 12, else on the compile queue. The derived class's destructor
    // must begin with WaitForFirstVariant.
    void CompileFirstVariant(Block<void()> compile);
    void WaitForFirstVariant();

    VLMDevice* const m_device;
    const PipelineStagesCacheValue* m_stages = nullptr;
    uint64_t m_hash = 0;
    bool m_usesRayQuery = false;

private:
    const Type m_type;
    const uint64_t m_id;
    std::atomic<bool> m_noOp = false;
    bool m_compileQueued = false;
    DispatchSemaphore m_compileFinished;
};
