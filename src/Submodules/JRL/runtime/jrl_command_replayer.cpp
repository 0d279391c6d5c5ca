/*
 * Turns recorded command lists into the encoders of one platform command buffer.
 * EncodeToZRL4CommandBuffer checks its input, lets m_plan arrange the encoder records of all
 * lists, replays them in that order and then prepares the submission. The replay functions reach
 * the command buffer and the current record through members, which are set only during the call.
 */
#include "Submodules/JRL/runtime/jrl_command_replayer.h"

namespace jrl {
namespace {

const char* FindFault(std::span<const JRLCommandList* const> lists, const ZRL4CommandBuffer* commandBuffer) {
    if (lists.empty())
        return "Parameter inputCommandListCount can't be 0";
    if (!commandBuffer)
        return "Parameter outputCommandBuffer can't be nil";
    if (std::ranges::find(lists, nullptr) != lists.end())
        return "Parameter inputCommandLists can't be null";
    return nullptr;
}

} // namespace

JRLCommandReplayer::JRLCommandReplayer(JRLContext& owner)
    : context(owner),
      render(owner),
      compute(owner),
      blit(owner, JRLEncoderType::Blit),
      accelerationStructure(owner, JRLEncoderType::AccelerationStructure),
      m_fence(owner.Device().newFence()),
      m_plan(owner.MapsColorAttachments()) {}

bool JRLCommandReplayer::EncodeToZRL4CommandBuffer(std::span<const JRLCommandList* const> lists,
                                                   ZRL4CommandBuffer* commandBuffer, JRLReplayStats* stats,
                                                   JRLError<ReplayErrorCode>* error) {
    // Checked before any member changes, so a refused call leaves the replayer as it was. The
    // caller may pass no error object.
    if (const char* fault = FindFault(lists, commandBuffer)) {
        if (error)
            *error = {ReplayErrorCode::InvalidParameter, fault};
        return false;
    }

    m_commandBuffer = commandBuffer;
    m_plan.Build(lists);
    const JRLReplayStats counts = ReplayEncoders();
    PrepareSubmission();
    m_commandBuffer = nullptr;
    if (stats)
        *stats = counts;
    return true;
}

ReplayEncoder& JRLCommandReplayer::CurrentEncoder() {
    // The initializers must follow the order of JRLEncoderType, which indexes them. It may be
    // called only while m_current points to a record.
    const PerEncoderType<ReplayEncoder*> encoders{{&render, &compute, &blit, &accelerationStructure}};
    return *encoders[m_current->type];
}

JRLReplayStats JRLCommandReplayer::ReplayEncoders() {
    using enum JRLEncoderType;
    PerEncoderType<uint32_t> counts{};
    for (m_current = m_plan.First(); m_current; m_current = m_plan.Next(*m_current)) {
        const Opcode end = RangeCommand::EndOpcode(m_current->type);
        // The loop has no other bound, so each record must finish with the end opcode of its type.
        // That last command is replayed too.
        for (const JRLCommand* command = m_current->record->begin;; command = command->Next()) {
            ReplayCommandFuncMap[size_t(command->opcode)](*this, *command);
            if (command->opcode == end)
                break;
        }
        // Several records can share one platform encoder. Adding the flag counts only those that
        // end it: three joined records add 1.
        counts[m_current->type] += m_current->endsEncoder;
    }
    return {counts[Render], counts[Compute], counts[Blit], counts[AccelerationStructure]};
}

void JRLCommandReplayer::PrepareSubmission() {
    // Lists that hold nothing but barriers still order the command buffers around them.
    const ReplayPlan::QueueBarrier barrier = m_plan.TrailingBarrier();
    // Barriers need an encoder to carry them, so an otherwise empty plan gets a compute encoder
    // that holds nothing else.
    if (!m_plan.First() && barrier.producers) {
        const Ref<ZRL4ComputeCommandEncoder> encoder = m_commandBuffer->computeCommandEncoder();
        encoder->barrierAfterQueueStages(PlatformStages(barrier.producers), PlatformStages(barrier.consumers),
                                         ZRL4VisibilityOption::Device);
        encoder->endEncoding();
    }
    context.Residency().CommitAndUseIn(*m_commandBuffer);
}

} // namespace jrl
