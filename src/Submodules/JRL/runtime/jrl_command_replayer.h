#pragma once

// Turns closed command lists into the passes of one command buffer. It serves one replay at a time.

#include "Submodules/JRL/common/jrl_error.h"
#include "Submodules/JRL/runtime/jrl_replay_encoders.h"

namespace jrl {

enum class ReplayErrorCode : uint32_t { InvalidParameter };

class JRLCommandReplayer {
public:
    explicit JRLCommandReplayer(JRLContext&);

    // Fails only on its parameters, having encoded nothing.
    bool EncodeToZRL4CommandBuffer(std::span<const JRLCommandList* const>, ZRL4CommandBuffer*, JRLReplayStats*,
                                   JRLError<ReplayErrorCode>*);

    // The rest is for the handlers of the records, while a replay runs.
    JRLContext& context;
    RenderEncoder render;
    ComputeEncoder compute;
    BlitEncoder blit;
    AccelerationStructureEncoder accelerationStructure;

    ZRL4CommandBuffer& CommandBuffer() const { return *m_commandBuffer; }
    const ReplayPlan& Plan() const { return m_plan; }
    const ReplayPlan::Encoder& Current() const { return *m_current; }
    ReplayEncoder& CurrentEncoder();
    ArgumentTable& Table(BindPointIndex point) {
        return point == kComputeBindPoint ? compute.table : render.Table(point);
    }

    // For effects that encode passes of their own.
    ZRLFence* Fence() const { return m_fence.Get(); }

private:
    JRLReplayStats ReplayEncoders();
    void PrepareSubmission();

    Ref<ZRLFence> m_fence;
    ReplayPlan m_plan;
    ZRL4CommandBuffer* m_commandBuffer = nullptr;
    const ReplayPlan::Encoder* m_current = nullptr;
};

using ReplayCommandFunc = void (*)(JRLCommandReplayer&, const JRLCommand&);

// By opcode.
extern const std::array<ReplayCommandFunc, size_t(Opcode::NextSegment)> ReplayCommandFuncMap;

} // namespace jrl
