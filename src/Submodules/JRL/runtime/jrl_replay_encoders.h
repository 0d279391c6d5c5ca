#pragma once

// The platform encoders of a replay, with the state that the records leave for later ones. Each holds its platform
// encoder from the beginning of a group's head to the end of the group's last member.

#include "Submodules/JRL/runtime/jrl_replay_plan.h"

namespace jrl {

// What is bound stays bound across platform encoders.
class ArgumentTable {
public:
    explicit ArgumentTable(ZRLDevice&);

    ZRL4ArgumentTable* operator->() const { return m_table.Get(); }
    ZRL4ArgumentTable* Get() const { return m_table.Get(); }

    // An address, or a resource ID with kBindingIsResource.
    uint64_t Buffer(uint32_t slot) const { return m_buffers[slot]; }
    void SetBuffer(uint32_t slot, uint64_t binding) {
        m_buffers[slot] = binding;
        if (binding & kBindingIsResource)
            m_table->setResource(binding & ~kBindingIsResource, slot);
        else
            m_table->setAddress(binding, slot);
    }

private:
    Ref<ZRL4ArgumentTable> m_table;
    std::array<uint64_t, JRLMaxBufferBindingCount> m_buffers{};
};

// The barriers and fences, which every type of encoder has.
class ReplayEncoder {
public:
    ZRL4CommandEncoder& Platform() const { return *m_platform; }

    void InlineBarrier() const;
    void BarrierAfterQueue(JRLStages producers, JRLStages consumers) const;
    void BarrierBeforeQueue(JRLStages producers, JRLStages consumers) const;

    // Precedes every dispatch, copy or build.
    void Serialize() const {
        if (m_serializes)
            InlineBarrier();
    }

    // The stages that the encoder's commands start in.
    ZRLStages FirstStages() const;

    void End();

protected:
    ReplayEncoder(const JRLContext& context, JRLEncoderType type)
        : m_context(context), m_type(type), m_serializes(context.Serializes(type)) {}

    void Begin(const ReplayPlan&, const ReplayPlan::Encoder&);

    const JRLContext& m_context;
    Ref<ZRL4CommandEncoder> m_platform;

private:
    enum class FenceOperation { Wait, Update };

    void WaitForEarlierMembers() const;
    void EncodeFences(FenceOperation);

    const JRLEncoderType m_type;
    const bool m_serializes;
    const ReplayPlan* m_plan = nullptr;
    const ReplayPlan::Encoder* m_planned = nullptr;

    // Many subresources share a fence, which gets one operation for all their stages.
    std::array<JRLStages, JRLContext::kFenceCount> m_fenceStages{};
    std::vector<uint32_t> m_fences;
};

class RenderEncoder : public ReplayEncoder {
public:
    explicit RenderEncoder(const JRLContext&);

    ZRL4RenderCommandEncoder* operator->() const { return static_cast<ZRL4RenderCommandEncoder*>(m_platform.Get()); }
    ArgumentTable& Table(BindPointIndex point) { return m_tables[point]; }

    void Begin(ZRL4CommandBuffer&, const ReplayPlan&, const ReplayPlan::Encoder&);

    // The part of a rectangle that lies in the render target.
    ZRLScissorRect Clamp(const ZRLScissorRect&) const;

    ZRLPrimitiveType primitiveType{};
    IndexBuffer indexBuffer;
    RenderPipeline pipeline;
    bool countsVisibility = false;

private:
    void StartPass(ZRL4CommandBuffer&, const RenderAttachments&, const ReplayPlan::Encoder& head);
    void ContinuePass(const ReplayPlan::Encoder&);

    std::vector<ArgumentTable> m_tables;
    ZRL4RenderPassDescriptor m_descriptor;
    Extent2D m_renderArea;
};

// Copies and acceleration-structure work go into the same kind of platform encoder as dispatches.
class NonRenderEncoder : public ReplayEncoder {
public:
    NonRenderEncoder(const JRLContext& context, JRLEncoderType type) : ReplayEncoder(context, type) {}

    ZRL4ComputeCommandEncoder* operator->() const { return static_cast<ZRL4ComputeCommandEncoder*>(m_platform.Get()); }

    // The platform encoder, ready for one more dispatch, copy or build.
    ZRL4ComputeCommandEncoder& Next() const {
        Serialize();
        return *operator->();
    }

    void Begin(ZRL4CommandBuffer&, const ReplayPlan&, const ReplayPlan::Encoder&);
};
using BlitEncoder = NonRenderEncoder;
using AccelerationStructureEncoder = NonRenderEncoder;

class ComputeEncoder : public NonRenderEncoder {
public:
    explicit ComputeEncoder(const JRLContext& context)
        : NonRenderEncoder(context, JRLEncoderType::Compute), table(context.Device()) {}

    void Begin(ZRL4CommandBuffer&, const ReplayPlan&, const ReplayPlan::Encoder&);

    // For an effect that encodes passes of its own into the command buffer: ends the platform encoder after what it
    // holds, and goes on in a new one, with the same bindings, once the effect has updated the fence. The stages are
    // those of the work that the effect follows and that follows it.
    template <class Effect>
    void EncodeBetweenPasses(ZRL4CommandBuffer& commandBuffer, ZRLFence* fence, Effect&& effect,
                             ZRLStages before = ZRLStage::Dispatch, ZRLStages after = ZRLStage::Dispatch) {
        m_platform->updateFence(fence, before);
        m_platform->endEncoding();
        effect(commandBuffer);
        m_platform = commandBuffer.computeCommandEncoder();
        (*this)->setArgumentTable(table.Get());
        m_platform->waitForFence(fence, after);
    }

    ArgumentTable table;
    ZRLSize threadsPerThreadgroup;
};

} // namespace jrl
