/*
 * Replays recorded lists into a command buffer and ties it into the queue's order.
 * EncodeToZRL3CommandBuffer clears the state of the previous submission, surveys the lists, feeds
 * their records to EncodeCommand while m_offset tracks their place, and ends with a signal.
 * GetCommandBuffer creates the buffer on first demand, together with its opening wait. Commit can
 * split a submission into several buffers chained by m_commitEvent, of which only the last raises
 * the submission event. Retained objects travel in each buffer's completion handler.
 */
#include "encoding/command_encoder.h"

#include "boundary/log.h"
#include "core/gpu_events.h"
#include "encoding/command_queue.h"
#include "encoding/decoders.h"
#include "encoding/encode_table.h"

#include <cstring>

namespace {

// Larger pieces would waste too much of a TransientBlock.
constexpr uint32_t kMaxSmallAllocation = 256;

} // namespace

VLMCommandEncoder::VLMCommandEncoder(VLMCommandQueue& queue, std::unique_ptr<RenderState> renderState,
                                     std::unique_ptr<ComputeState> computeState)
    : m_device(&queue.GetCoreDevice()),
      m_queue(queue),
      m_renderState(std::move(renderState)),
      m_computeState(std::move(computeState)),
      m_statistics(queue.CollectsStatistics()),
      m_usesReflection(m_device->GetAPI() == VLMDevice::API::D3D12 && VLMDevice::EnablePSOReflection),
      m_syncEvent(m_device->GetZirelDevice()->newEvent()) {}

VLMCommandEncoder::~VLMCommandEncoder() = default;

Ref<ZRLCommandBuffer> VLMCommandEncoder::EncodeToZRL3CommandBuffer(std::span<VLMCommandList* const> lists,
                                                                   ZRLEvent* submissionEvent, uint64_t waitValue,
                                                                   uint64_t submissionID) {
    // SurveyLists adds to the stages ahead and overwrites only the offsets of kinds it meets, so
    // leftovers must go first.
    Reset();
    m_submissionEvent = submissionEvent;
    m_waitValue = waitValue;
    m_submissionID = submissionID;
    const bool hasQueries = SurveyLists(lists);

    m_device->LockRegistriesForCommandEncoder(this);
    for (size_t i = 0; i < lists.size(); ++i)
        EncodeList(static_cast<VLMCommandListZRL&>(*lists[i]), i != 0);
    if (hasQueries)
        ResolveAllQueries(*this);
    m_device->UnlockRegistriesForCommandEncoder(this);

    // Even with nothing in it, since the queue's next command buffer waits for this signal.
    VLMEncodeSignalEvent(GetExternalCommandBuffer(), submissionEvent, waitValue + 1);
    HandOverRetainedObjects("ExecuteCL ZRL3 CB");
    FinishEncoding();
    return std::move(m_commandBuffer);
}

void VLMCommandEncoder::Reset() {
    m_stagesAhead = {};
    m_lastOffsets.fill(kNoOffset);
    m_listOffset = m_offset = 0;
    // With no commit event, the submission's first buffer waits for the submission event instead.
    m_commitEvent.Reset();
    m_commitValue = 0;
    m_descriptorHeaps = {};
    m_renderedTextures.clear();
    m_readOnlyDepth.clear();
    m_clearsPending = m_renderVertexBarrier = m_syncAfterPass = false;
}

// Notes which passes the lists need and where the last of each lies, and tells whether they have queries.
bool VLMCommandEncoder::SurveyLists(std::span<VLMCommandList* const> lists) {
    uint64_t size = 0;
    bool hasQueries = false;
    for (VLMCommandList* each : lists) {
        const auto& list = static_cast<VLMCommandListZRL&>(*each);
        const CommandStream& stream = list.Stream();
        m_stagesAhead |= StagesOf(stream.Passes());
        // A later list overwrites an earlier one: after a first list of size 100, a last blit
        // offset of 20 in the second is entered as 120.
        for (EncoderType kind : Each(stream.Passes()))
            m_lastOffsets[IndexOf(kind)] = size + stream.LastOffset(kind);
        hasQueries |= list.HasQueries();
        size += stream.Size();
    }
    // Queries are resolved after the last list, so a compute pass is announced just past all
    // records.
    if (hasQueries) {
        m_stagesAhead |= StageType::Compute;
        m_lastOffsets[IndexOf(EncoderType::Compute)] = size;
    }
    return hasQueries;
}

// The render targets, the open pass and pending clears carry over from one list to the next.
void VLMCommandEncoder::EncodeList(VLMCommandListZRL& list, bool continues) {
    m_renderState->Reset(continues, continues);
    m_computeState->Reset();
    // The block was cut from the previous list's allocator, which may be reset independently of
    // this one's.
    if (m_list && m_list->Allocator() != list.Allocator())
        m_transientBlock.Forget();
    m_list = &list;
    m_listOffset = m_offset;

    for (const CommandHeader& record : list.Stream()) {
        EncodeCommand(*this, record);
        m_offset += record.Size();
    }
}

// The handler keeps `what` as a bare pointer until completion, so pass a string literal. The
// exchange leaves m_retained empty for the next buffer.
void VLMCommandEncoder::HandOverRetainedObjects(const char* what) {
    m_commandBuffer->addCompletedHandler(
        [&queue = m_queue, what, retained = std::exchange(m_retained, {})](ZRLCommandBuffer& completed) mutable {
            if (const PKError error = completed.error())
                VLM_ERROR("%s completion error: %s", what, error.description.c_str());
            if (!retained.objects.empty())
                queue.ReleaseLater(std::move(retained.objects));
            retained.platformObjects.clear();
        });
}

void VLMCommandEncoder::FinishEncoding() {
    ForgetPasses();
    // Zeroed here but not in Commit, whose buffers may still be running; by the next submission
    // they have completed.
    m_fencesUsed = 0;
    m_passDescriptor = {};
    m_transientBlock.Forget();
    m_list = nullptr;
    m_submissionEvent = nullptr;
}

ZRLCommandQueue& VLMCommandEncoder::GetCommandQueue() const {
    return m_queue.GetZirelQueue();
}

ZRLCommandBuffer& VLMCommandEncoder::GetCommandBuffer() {
    if (m_commandBuffer)
        return *m_commandBuffer;

    // A debugging layer needs the references. Otherwise they would only repeat what the lists' owners hold.
    static const bool retainsReferences = m_device->GetZirelDevice()->hasBaseObject();
    m_commandBuffer = retainsReferences ? GetCommandQueue().commandBuffer()
                                        : GetCommandQueue().commandBufferWithUnretainedReferences();
    if (m_commitEvent)
        VLMEncodeWaitForEvent(*m_commandBuffer, m_commitEvent.Get(), m_commitValue);
    else
        VLMEncodeWaitForEvent(*m_commandBuffer, m_submissionEvent, m_waitValue);
    Count(VLMStat::CommandBuffers);
    return *m_commandBuffer;
}

ZRLCommandBuffer& VLMCommandEncoder::GetExternalCommandBuffer() {
    FlushEncoders(kAllEncoderTypes);
    FlushClears({}, {}, true);
    return GetCommandBuffer();
}

void VLMCommandEncoder::Commit(bool waitUntilCompleted) {
    ZRLCommandBuffer& commandBuffer = GetExternalCommandBuffer();
    // Must follow GetExternalCommandBuffer: with the event already set, a first buffer created
    // there would wait for it at value 0 and not for the submission event. The first Commit
    // signals 1, which the next buffer waits for.
    if (!m_commitEvent)
        m_commitEvent = m_device->GetZirelDevice()->newEvent();
    VLMEncodeSignalEvent(commandBuffer, m_commitEvent.Get(), ++m_commitValue);
    HandOverRetainedObjects("ExecuteCL Internal commit CB");

    // A fence wait or a present that the worker has yet to issue would land behind this buffer, which waits for it.
    if (m_submissionID != 0) {
        // Submission 7 passes 7 here and 6 below. An ID of 0 skips both calls, as subtracting 1
        // would wrap.
        m_queue.m_worker.WaitUntilAtSubmission(m_submissionID);
        m_queue.WaitUntilSubmission(m_submissionID - 1);
    }
    m_device->CommitResidencySet();
    commandBuffer.commit();
    if (waitUntilCompleted)
        commandBuffer.waitUntilCompleted();

    m_commandBuffer.Reset();
    ForgetPasses();
    // The render state keeps its index buffer across the split, but the earlier hold on it left
    // with the committed buffer.
    if (ZRLBuffer* indexBuffer = m_renderState->indexBuffer.buffer)
        RetainObjectForCurrentCommandBuffer<ZRLBuffer>(indexBuffer);
}

TransientAllocation VLMCommandEncoder::AllocateTransientMemory(uint64_t size, bool zeroFill) {
    // The allocator takes 32 bits, so a size of 2^32 + 16 would be cut down to 16.
    if (size > UINT32_MAX)
        return {};
    if (size > kMaxSmallAllocation)
        return CurrentAllocator().AllocateTransientMemory(size, zeroFill);

    const TransientAllocation allocation = m_transientBlock.Allocate(CurrentAllocator(), size);
    // No check is needed: a block that the GPU refuses still has CPU bytes behind it, as Refill
    // asks for exactly kSize.
    if (zeroFill)
        std::memset(allocation.cpuAddress, 0, size);
    return allocation;
}
