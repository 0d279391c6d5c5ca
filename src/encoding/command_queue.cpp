/*
 * Submitting threads pass through here on their way to the worker: each takes a token, then an id
 * and a slot in a ring under the submit lock, and hands over its lists with the objects retained
 * since the last submission. Completion takes only m_mutex, so it can free a slot while a
 * submitter blocks on it with the submit lock held. Fence waits and sparse mappings go through the
 * same worker, which keeps them in order with the lists.
 */
#include "encoding/command_queue.h"

#include "Submodules/JRL/loader/jro_command_replayer.h"
#include "core/device.h"
#include "encoding/command_encoder.h"

namespace {

constexpr uint64_t kMaxCommandBuffers = 512;

// Whether this thread is letting go of what some queue has held.
thread_local bool t_releasing = false;

// Null when neither sparse placement nor JRL is enabled, in which case EnqueueMappings drops its
// work.
Ref<ZRL4CommandQueue> NewZRL4QueueIfNeeded(VLMDevice& device) {
    if (VLMDevice::PlacementSparseEnabled || device.isJRLEnabled())
        return device.GetZirelDevice()->newZRL4CommandQueue();
    return nullptr;
}

template <class Pooled>
Pooled TakeFromPool(std::vector<Pooled>& pool, UnfairLock& poolLock) {
    std::scoped_lock lock(poolLock);
    if (pool.empty())
        return nullptr;
    Pooled taken = std::move(pool.back());
    pool.pop_back();
    return taken;
}

} // namespace

// The worker is declared last in the class, so all that it can reach through *this exists before
// it is constructed.
VLMCommandQueue::VLMCommandQueue(VLMDevice* device, VLMCommandList::Type type, bool asynchronous,
                                 bool collectStatistics)
    : m_device(device),
      m_listType(type),
      m_statistics(collectStatistics),
      m_gpuQueue(device->GetZirelDevice()->newCommandQueueWithMaxCommandBufferCount(kMaxCommandBuffers)),
      m_zrl4Queue(NewZRL4QueueIfNeeded(*device)),
      m_concurrentEncoding(
          DispatchQueue::concurrent("Velmora.ConcurrentExecuteCommandLists", QualityOfService::UserInteractive)),
      m_serialEncoding(DispatchQueue::serial("Velmora.SerialExecuteCommandLists", QualityOfService::UserInteractive)),
      m_releaseQueue(DispatchQueue::serial("Velmora.ReleaseCompletedWork")),
      m_worker(*this, asynchronous && !VLMDevice::ForceCPUInit) {
    device->AttachResidencySet(m_gpuQueue.Get(), m_zrl4Queue.Get());
}

VLMCommandQueue::~VLMCommandQueue() {
    // A drain before the join could miss releases that the worker enqueues in between. A thread
    // already running a release block must not drain at all, as it could be waiting for the very
    // block it is in.
    m_worker.JoinThread();
    if (!t_releasing)
        m_releaseQueue->drain();
}

void VLMCommandQueue::CountCommandBuffer() const {
    if (m_statistics)
        VLMDevice::m_stats.Add(VLMStat::CommandBuffers);
}

void VLMCommandQueue::FlushResourceInitializationAndWait() {
    if (const auto [fence, value] = m_device->FlushResourceInitialisation(); fence)
        m_worker.EncodeWait(fence, value);
}

uint64_t VLMCommandQueue::ExecuteCommandLists(uint32_t count, VLMCommandList* const* lists) {
    FlushResourceInitializationAndWait();
    // Taken before the lock, so that a throttled caller does not keep other threads from retaining
    // objects, unless it already holds SubmitLock.
    m_tokens.wait();

    std::scoped_lock lock(m_submitLock);
    // The id and the hand-over share one critical section, so the worker receives submissions in
    // the order of their ids.
    const uint64_t id = BeginSubmission();
    bool serial = false;
    for (VLMCommandList* list : std::span(lists, count)) {
        list->MarkSubmitted();
        serial |= list->NeedsSerialEncoding();
    }
    m_worker.EncodeExecute({lists, count}, TakeRetained(count), id, serial);
    return id;
}

// The next submission is likely to hold as much as this one, and its recording then need not grow the arrays. The
// worker adds each list's allocator to them.
VLMRetainedObjects VLMCommandQueue::TakeRetained(size_t listCount) {
    VLMRetainedObjects next;
    next.objects.reserve(m_retained.objects.size() + listCount);
    next.platformObjects.reserve(m_retained.platformObjects.size());
    return std::exchange(m_retained, std::move(next));
}

uint64_t VLMCommandQueue::BeginSubmission() {
    std::unique_lock lock(m_mutex);
    const uint64_t id = NextSubmissionID();
    Slot& slot = m_slots[id % m_slots.size()];
    // Submission 129 takes slot 1 and blocks here until submission 1 has completed. The wait lets
    // go of m_mutex, so it is the caller's submit lock that keeps another thread from reading the
    // same id meanwhile.
    slot.completed.wait(lock, [&] { return slot.submissionID == 0; });
    slot.submissionID = id;
    m_nextID.store(id + 1, std::memory_order_release);
    return id;
}

void VLMCommandQueue::CompleteSubmission(uint64_t id) {
    std::scoped_lock lock(m_mutex);
    m_completedID.store(std::max(CompletedSubmissionID(), id), std::memory_order_release);
    Slot& slot = m_slots[id % m_slots.size()];
    slot.submissionID = 0;
    // A submitter waiting for the slot and several threads waiting for this id may share the
    // condition, and all of them have to wake.
    slot.completed.notify_all();
}

void VLMCommandQueue::WaitUntilSubmission(uint64_t id) {
    // Id 0, which WaitUntilDrained passes before the first submission, has to return here: a free
    // slot also holds 0, so the wait below would not end.
    if (id <= CompletedSubmissionID())
        return;
    std::unique_lock lock(m_mutex);
    Slot& slot = m_slots[id % m_slots.size()];
    // Compares with the id rather than with 0, because submission id + 128 may have taken the slot
    // before this thread wakes.
    slot.completed.wait(lock, [&] { return slot.submissionID != id; });
}

void VLMCommandQueue::RetainResourceForCurrentCommandBuffer(VLMUnknown* object) {
    // TakeRetained runs under the same lock. To tie an object to one particular submission, hold
    // SubmitLock, which is recursive, across both calls.
    std::scoped_lock lock(m_submitLock);
    m_retained.objects.emplace_back(object);
}

void VLMCommandQueue::RetainResourceForCurrentCommandBuffer(ZRLResource* resource) {
    std::scoped_lock lock(m_submitLock);
    m_retained.platformObjects.emplace_back(resource);
}

void VLMCommandQueue::EnqueueRelease(Block<void()> holder) {
    // Not all that is held holds its device, and the queue may be gone by then.
    m_releaseQueue->async([holder = std::move(holder), device = m_device]() mutable {
        // Dropping the holder may destroy a queue on this thread, and that destructor reads the
        // flag. Both holds are therefore let go explicitly while it is set, the device last
        // because held objects may still need it.
        t_releasing = true;
        holder = nullptr;
        device.Reset();
        t_releasing = false;
    });
}

void VLMCommandQueue::EnqueueMappings(VLMCommandQueueWorker::MappingOperation operation) {
    if (!m_zrl4Queue)
        return;
    FlushResourceInitializationAndWait();
    m_worker.EncodeMappings(std::move(operation));
}

void VLMCommandQueue::UpdateBufferMappings(ZRLBuffer* buffer, ZRLHeap* heap,
                                           std::vector<ZRL4UpdateSparseBufferMappingOperation>&& operations) {
    // The callable may run after this call has returned, so it holds the buffer and the heap and
    // owns the operations.
    EnqueueMappings([buffer = Ref<ZRLBuffer>(buffer), heap = Ref<ZRLHeap>(heap), operations = std::move(operations)](
                        ZRL4CommandQueue& queue) { queue.updateBufferMappings(buffer.Get(), heap.Get(), operations); });
}

void VLMCommandQueue::UpdateTextureMappings(ZRLTexture* texture, ZRLHeap* heap,
                                            std::vector<ZRL4UpdateSparseTextureMappingOperation>&& operations) {
    EnqueueMappings([texture = Ref<ZRLTexture>(texture), heap = Ref<ZRLHeap>(heap),
                     operations = std::move(operations)](ZRL4CommandQueue& queue) {
        queue.updateTextureMappings(texture.Get(), heap.Get(), operations);
    });
}

void VLMCommandQueue::CopyBufferMappings(ZRLBuffer* destination, ZRLBuffer* source,
                                         std::vector<ZRL4CopySparseBufferMappingOperation>&& operations) {
    EnqueueMappings([destination = Ref<ZRLBuffer>(destination), source = Ref<ZRLBuffer>(source),
                     operations = std::move(operations)](ZRL4CommandQueue& queue) {
        // The platform call takes the source first, the reverse of this method's parameters.
        queue.copyBufferMappingsFromBuffer(source.Get(), destination.Get(), operations);
    });
}

void VLMCommandQueue::CopyTextureMappings(ZRLTexture* destination, ZRLTexture* source,
                                          std::vector<ZRL4CopySparseTextureMappingOperation>&& operations) {
    EnqueueMappings([destination = Ref<ZRLTexture>(destination), source = Ref<ZRLTexture>(source),
                     operations = std::move(operations)](ZRL4CommandQueue& queue) {
        queue.copyTextureMappingsFromTexture(source.Get(), destination.Get(), operations);
    });
}

std::unique_ptr<VLMCommandEncoder> VLMCommandQueue::AcquireEncoder() {
    // Null from an empty pool. The pool lock is free again by the time a new encoder is created,
    // so creation does not hold up other threads.
    std::unique_ptr<VLMCommandEncoder> encoder = TakeFromPool(m_encoders, m_poolLock);
    return encoder ? std::move(encoder) : CreateEncoderInstance();
}

void VLMCommandQueue::ReturnEncoder(std::unique_ptr<VLMCommandEncoder> encoder) {
    std::scoped_lock lock(m_poolLock);
    m_encoders.push_back(std::move(encoder));
}

Ref<JROCommandReplayer> VLMCommandQueue::AcquireJRLCommandReplayer() {
    Ref<JROCommandReplayer> replayer = TakeFromPool(m_replayers, m_poolLock);
    return replayer ? replayer : m_device->GetJROContext()->newCommandReplayer();
}

void VLMCommandQueue::ReturnJRLCommandReplayer(Ref<JROCommandReplayer> replayer) {
    std::scoped_lock lock(m_poolLock);
    m_replayers.push_back(std::move(replayer));
}
