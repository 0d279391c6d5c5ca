#pragma once

// What the lists, allocators and replayers of one GPU device share. Every method may be called from any thread.
// An object that the platform refuses to make stays null.

#include "Submodules/JRL/common/jrl_subresource.h"
#include "os/lock.h"
#include "zirel/device.h"
#include "zirel/jrl_library.h"

#include <bitset>
#include <memory>

namespace jrl {

class JRLExecuteIndirectSignature;

using JRLExecuteIndirectArgumentType = jrl_library::ArgumentType;

// Which of the switches among jrl_library::ExecuteIndirectOptions are on.
using ExecuteIndirectOptionSet = std::bitset<jrl_library::kEIThreadsPerCommand>;

struct ExecuteIndirectPipeline {
    Ref<ZRLRenderPipelineState> render;
    Ref<ZRLComputePipelineState> compute;
    Ref<ZRLVisibleFunctionTable> functionTable;
};

struct ClearPSOKey {
    ZRLPixelFormat format;
    JRLTexturePlanes planes;
    uint32_t sampleCount;
    bool predicated;

    uint64_t Bits() const;
};

struct ResolvePSOKey {
    ZRLPixelFormat sourceFormat, destinationFormat;
    JRLTexturePlanes sourcePlane, destinationPlane;
    JROResolveMode mode;
    bool predicated;

    uint64_t Bits() const;
};

enum class FillKind : uint8_t { Buffer, IntegerTexels, FloatTexels };

class JRLContext {
public:
    struct DebugOptions {
        bool deferClears = true;
        bool mergeEncoders = true;
        bool serialiseDispatches = false;
        bool serialiseBlits = false;
        bool serialiseAccelerationStructures = false;
        bool mergeColorAttachments = true;
    };

    class ResidencySet {
    public:
        explicit ResidencySet(ZRLDevice&);
        ~ResidencySet();

        void Add(ZRLAllocation*);
        void Remove(ZRLAllocation*);
        void CommitAndUseIn(ZRL4CommandBuffer&);

    private:
        UnfairLock m_lock;
        Ref<ZRLResidencySet> m_set;
    };

    // Each pair has a read fence and a write fence. Subresources share the pairs by their IDs.
    static constexpr uint32_t kFencePairCount = 128, kFenceCount = 2 * kFencePairCount;
    static constexpr uint32_t FenceIndex(JRLSubresourceID id, JRLAccess access) {
        return id % kFencePairCount * 2 + uint32_t(access);
    }

    JRLContext(ZRLDevice&, JRLOptions);
    ~JRLContext();

    static const DebugOptions& GetDebugOptions();

    ZRLDevice& Device() const { return *m_device; }
    ZRL4Compiler* Compiler() const { return m_compiler.Get(); }
    ResidencySet& Residency() { return m_residency; }
    bool SupportDepthBounds() const { return m_supportsDepthBounds; }
    bool MapsColorAttachments() const { return m_options.Has(JRLOption::ColorAttachmentMapping); }

    // Whether a barrier precedes every command of that type.
    bool Serializes(JRLEncoderType) const;

    ZRLFence* Fence(uint32_t index) const { return m_fences[index].Get(); }
    ZRLBuffer* VisibilityBuffer() const { return m_visibilityBuffer.Get(); }
    uint64_t GetVisibilityQueryResult(uint32_t query) const;

    // A predicate that skips nothing.
    jrl_library::Predicate PassingPredicate() const;

    JRLSubresourceID GetSubresourceID(const JRLSubresource&);

    ZRLRenderPipelineState* PrepareRenderPipeline() const { return m_prepareRender.Get(); }
    ZRLComputePipelineState* PrepareComputePipeline() const { return m_prepareCompute.Get(); }
    ZRLRenderPipelineState* ResetVisibilityPipeline() const { return m_resetVisibility.Get(); }
    ZRLComputePipelineState* CopyPipeline() const { return m_copy.Get(); }
    ZRLComputePipelineState* FillPipeline(FillKind kind, bool predicated) const {
        return m_fills[size_t(kind)][predicated].Get();
    }

    // Passes every fragment and writes the depth and stencil planes among those given.
    ZRLDepthStencilState* DepthStencilStateWriting(JRLTexturePlanes) const;

    // The signature that consists of that command alone.
    const JRLExecuteIndirectSignature& BuiltInSignature(JRLExecuteIndirectArgumentType command) const {
        return *m_signatures[size_t(command)];
    }

    ZRLRenderPipelineState* GetClearPipeline(const ClearPSOKey&);
    ZRLRenderPipelineState* GetResolvePipeline(const ResolvePSOKey&);

    // Not cached. With a conversion function there is a function table that holds it.
    ExecuteIndirectPipeline GetExecuteIndirectPipeline(JROICBPipelineType, ExecuteIndirectOptionSet,
                                                       uint32_t threadsPerCommand,
                                                       const ZRL4LibraryFunctionDescriptor* conversion) const;

private:
    using PipelineCache = HashMap<uint64_t, Ref<ZRLRenderPipelineState>>;

    void CreateBuiltInPipelines();
    void CreateDepthStencilStates();
    void CreateBuffers();
    void CreateBuiltInSignatures();
    void CreateFences();

    Ref<ZRLFunction> NewFunction(std::string_view name, const ZRLFunctionConstantValues& = {}) const;
    Ref<ZRLComputePipelineState> NewKernelPipeline(std::string_view name, const ZRLFunctionConstantValues& = {}) const;
    Ref<ZRLRenderPipelineState> NewVertexOnlyPipeline(std::string_view name) const;
    Ref<ZRLRenderPipelineState> NewFullscreenPipeline(std::string_view operation, const ZRLFunctionConstantValues&,
                                                      ZRLPixelFormat, JRLTexturePlanes, uint32_t sampleCount) const;

    Ref<ZRLDevice> m_device;
    JRLOptions m_options;
    bool m_supportsDepthBounds;
    ResidencySet m_residency;
    Ref<ZRL4Compiler> m_compiler;
    Ref<ZRLLibrary> m_library;

    Ref<ZRLRenderPipelineState> m_prepareRender, m_resetVisibility;
    Ref<ZRLComputePipelineState> m_prepareCompute, m_copy;
    Ref<ZRLComputePipelineState> m_fills[3][2];     // by FillKind, then whether predicated
    Ref<ZRLDepthStencilState> m_depthStencil[2][2]; // by whether it writes depth, then stencil
    Ref<ZRLBuffer> m_visibilityBuffer, m_predicateBuffer;
    std::vector<std::unique_ptr<JRLExecuteIndirectSignature>> m_signatures;
    std::array<Ref<ZRLFence>, kFenceCount> m_fences;

    UnfairLock m_subresourceLock;
    SubresourceMap<JRLSubresourceID> m_subresourceIDs;

    UnfairLock m_pipelineLock; // held while a pipeline compiles
    PipelineCache m_clearPipelines, m_resolvePipelines;
};

} // namespace jrl
