#pragma once

// A Direct3D fence: a value that the CPU and the queues signal and wait for, and that may go down. It stands on a
// shared event where the application needs that, and otherwise on the cheaper plain event, which the CPU cannot see
// and which only rises. The fence then tracks the value itself, and takes a new event whenever the value is lowered.
// Any thread may use it.

#include "boundary/unknown.h"
#include "os/lock.h"
#include "zirel/synchronization.h"

#include <vector>

class VLMDevice;
class ZRL4CommandQueue;
class ZRLCommandBuffer;

// Keeps the events that a command buffer signals alive until it completes.
class VLMFenceSignalEvents {
public:
    void Add(ZRLEvent* event) {
        if (m_first)
            m_others.emplace_back(event);
        else
            m_first = event;
    }

private:
    Ref<ZRLEvent> m_first;
    std::vector<Ref<ZRLEvent>> m_others;
};

class VLMFence : public virtual VLMUnknown {
public:
    // The event is null unless the fence stands on a shared one.
    using Handler = Block<void(ZRLSharedEvent*, uint64_t value)>;

    VLMFence(VLMDevice*, uint64_t initialValue);
    ~VLMFence() override;

    void* AsInterface(REFGUID) override;

    uint64_t GetCompletedValue() const {
        return m_sharedEvent ? m_sharedEvent->signaledValue() : m_completedValue.load(std::memory_order_acquire);
    }
    HRESULT Signal(uint64_t value);
    HRESULT Wait(uint64_t value);

    // With a null event this waits.
    HRESULT SetEventOnCompletion(uint64_t value, HANDLE event);
    HRESULT SetEventOnCompletionAsync(uint64_t value, HANDLE event);

    // The handler may run before this returns. It does not run if the fence is destroyed first.
    void AddHandler(uint64_t value, Handler);

    // A queue prepares a signal when it is asked for, encodes it with the generation it was given, and finishes it
    // when the command buffer has completed.
    uint64_t PrepareSignal(uint64_t value);
    void EncodeSignalZRL3(ZRLCommandBuffer&, uint64_t generation, uint64_t value, VLMFenceSignalEvents* = nullptr);
    void EncodeSignalZRL4(ZRL4CommandQueue&, uint64_t generation, uint64_t value);
    void FinishSignal(uint64_t generation, uint64_t value);

    // Likewise a wait, with the event it was given. That is null when the wait is met already.
    Ref<ZRLEvent> PrepareWait(uint64_t value);
    void EncodeWaitZRL3(ZRLCommandBuffer&, ZRLEvent*, uint64_t value);
    void EncodeWaitZRL4(ZRL4CommandQueue&, ZRLEvent*, uint64_t value);
    // Work that waited on the event has completed. The fence has then reached the value, though the queue that
    // signalled it may report so later.
    void FinishWait(ZRLEvent*, uint64_t value);

private:
    // An event that has been replaced while GPU work still waits for it.
    struct RetiredEvent {
        uint64_t awaitedValue, generation;
        Ref<ZRLEvent> event;
    };
    struct PendingHandler {
        uint64_t value;
        Handler handler;
    };

    uint64_t PrepareSignal_Unlocked(uint64_t value);
    void ReplaceEvent_Unlocked(bool stillAwaited);
    template <class Target>
    void EncodeSignal_Unlocked(Target&, uint64_t generation, uint64_t value, VLMFenceSignalEvents*);
    template <class Target>
    void EncodeWait(Target&, ZRLEvent*, uint64_t value);
    void Complete(std::unique_lock<UnfairLock> stateLock, uint64_t value, bool releasesQueuedWaits);
    std::vector<Ref<ZRLEvent>> DischargeProvenValue_Unlocked(uint64_t value, bool includeCurrent);
    std::vector<Handler> TakeHandlers_Unlocked(uint64_t value);

    const Ref<ZRLDevice> m_gpuDevice;
    Ref<ZRLSharedEvent> m_sharedEvent;
    std::atomic<uint64_t> m_completedValue = 0;

    UnfairLock m_stateLock;
    Ref<ZRLEvent> m_event;
    uint64_t m_generation = 0;
    uint64_t m_pendingValue = 0; // of the latest prepared signal
    uint64_t m_awaitedValue = 0; // the highest that queued work waits for on m_event
    uint64_t m_encodedValue = 0; // the highest that has been encoded for m_event
    uint64_t m_waitedValue = 0;  // the highest that completed waits have seen m_event reach
    std::vector<RetiredEvent> m_retiredEvents;
    std::vector<PendingHandler> m_handlers;
};
VLM_DECLARE_UUID(VLMFence, GUIDFromText("3d6df787-ec53-4b1a-b94e-7c21d05a8f36"))
