#pragma once

// The submission queue behind a Direct3D 12 command queue and a Direct3D 11 immediate context. It numbers submissions,
// bounds how many are outstanding, and hands everything to its worker in call order. Any thread may call it.
//
// Destruction waits until the GPU has completed all that was handed over, fence waits apart. What the queue holds for
// the GPU (objects, fences, callables) is let go on a thread of its own, so that this may be the last hold on anything,
// the queue included.

#include "encoding/command_list.h"
#include "encoding/queue_worker.h"

class JROCommandReplayer;
class VLMCommandEncoder;

class VLMCommandQueue : public virtual VLMUnknown {
public:
    // Accepted and not yet committed, and accepted and not yet completed. A caller beyond either blocks.
    static constexpr ptrdiff_t kMaxUncommittedSubmissions = 64;
    static constexpr size_t kMaxPendingSubmissions = 128;

    ~VLMCommandQueue() override;

    // The lists are closed, and all of the device's path. Returns the submission's id; they count from 1.
    uint64_t ExecuteCommandLists(uint32_t count, VLMCommandList* const* lists);

    uint64_t NextSubmissionID() const { return m_nextID.load(std::memory_order_acquire); }
    uint64_t CompletedSubmissionID() const { return m_completedID.load(std::memory_order_acquire); }

    // Returns at once for an id that has not been given out.
    void WaitUntilSubmission(uint64_t id);
    void WaitUntilDrained() { WaitUntilSubmission(NextSubmissionID() - 1); }

    // The block runs once the queue's earlier work has completed.
    void Signal(VLMFence* fence, uint64_t value, VLMCompletionBlock completion = nullptr) {
        m_worker.EncodeSignal(fence, value, std::move(completion));
    }
    void Wait(VLMFence* fence, uint64_t value) { m_worker.EncodeWait(fence, value); }

    // Makes later work of this queue wait, on the GPU, until the device has initialised its new resources.
    void FlushResourceInitializationAndWait();

    // These keep the object until the next submission has completed.
    void RetainResourceForCurrentCommandBuffer(VLMUnknown*);
    void RetainResourceForCurrentCommandBuffer(ZRLResource*);

    // For a queue that has work of its own to submit first.
    virtual void PrepareForPresent() {}

    // Shows the back buffer after the queue's earlier work. Both callbacks run even when there is no drawable.
    void Present(VLMPresentRequest request) { m_worker.EncodePresent(std::move(request)); }

    // These take effect in queue order. They need the ZRL4 queue, and do nothing without one.
    void UpdateBufferMappings(ZRLBuffer*, ZRLHeap*, std::vector<ZRL4UpdateSparseBufferMappingOperation>&&);
    void UpdateTextureMappings(ZRLTexture*, ZRLHeap*, std::vector<ZRL4UpdateSparseTextureMappingOperation>&&);
    void CopyBufferMappings(ZRLBuffer* destination, ZRLBuffer* source,
                            std::vector<ZRL4CopySparseBufferMappingOperation>&&);
    void CopyTextureMappings(ZRLTexture* destination, ZRLTexture* source,
                             std::vector<ZRL4CopySparseTextureMappingOperation>&&);

    // Held across several calls, it keeps other threads' submissions from coming between them.
    RecursiveUnfairLock& SubmitLock() { return m_submitLock; }

    VLMDevice& GetCoreDevice() const { return *m_device; }
    ZRLCommandQueue& GetZirelQueue() const { return *m_gpuQueue; }
    ZRL4CommandQueue* GetZirel4Queue() const { return m_zrl4Queue.Get(); }
    VLMCommandList::Type GetListType() const { return m_listType; }
    bool CollectsStatistics() const { return m_statistics; }

protected:
    VLMCommandQueue(VLMDevice*, VLMCommandList::Type, bool asynchronous, bool collectStatistics);

    // Called by the submitting thread when the pool is empty.
    virtual std::unique_ptr<VLMCommandEncoder> CreateEncoderInstance() = 0;

private:
    friend class VLMCommandEncoder;
    friend class VLMCommandQueueWorker;

    // Submission n takes slot n mod kMaxPendingSubmissions.
    struct Slot {
        uint64_t submissionID = 0; // 0: free
        std::condition_variable completed;
    };

    void CountCommandBuffer() const;
    uint64_t BeginSubmission();
    VLMRetainedObjects TakeRetained(size_t listCount);
    void CompleteSubmission(uint64_t id);
    void EnqueueMappings(VLMCommandQueueWorker::MappingOperation);

    // Destroys the object on the release queue.
    template <class Holder>
    void ReleaseLater(Holder holder) {
        EnqueueRelease([holder = std::move(holder)] {});
    }
    void EnqueueRelease(Block<void()> holder);

    std::unique_ptr<VLMCommandEncoder> AcquireEncoder();
    void ReturnEncoder(std::unique_ptr<VLMCommandEncoder>);
    Ref<JROCommandReplayer> AcquireJRLCommandReplayer();
    void ReturnJRLCommandReplayer(Ref<JROCommandReplayer>);

    // Only for the worker.
    ZRLRenderPipelineState* GetBlitPipeline(ZRLPixelFormat);
    ZRL4ArgumentTable* GetZirel4ArgumentTableForPresent();

    const InternalRef<VLMDevice> m_device;
    const VLMCommandList::Type m_listType;
    const bool m_statistics;
    const Ref<ZRLCommandQueue> m_gpuQueue;
    const Ref<ZRL4CommandQueue> m_zrl4Queue;
    const Ref<DispatchQueue> m_concurrentEncoding, m_serialEncoding, m_releaseQueue;

    RecursiveUnfairLock m_submitLock;
    VLMRetainedObjects m_retained;
    DispatchSemaphore m_tokens{kMaxUncommittedSubmissions};

    std::mutex m_mutex;
    std::array<Slot, kMaxPendingSubmissions> m_slots;
    std::atomic<uint64_t> m_nextID = 1, m_completedID = 0;

    UnfairLock m_poolLock;
    std::vector<std::unique_ptr<VLMCommandEncoder>> m_encoders;
    std::vector<Ref<JROCommandReplayer>> m_replayers;

    std::vector<std::pair<ZRLPixelFormat, Ref<ZRLRenderPipelineState>>> m_presentPipelines;
    Ref<ZRL4ArgumentTable> m_presentArguments;

    VLMCommandQueueWorker m_worker;
};
