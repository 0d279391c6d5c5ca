/*
 * Keeps a fence value for CPU threads and GPU queues. With a shared event the value lives there;
 * with a plain one, the value, the current event and the retired events are tracked under
 * m_stateLock. A signal or wait is prepared, encoded and finished in that order, and the
 * generation or event handed out first ties the later steps to the right event. CPU signals and
 * finished GPU work meet in Complete, which publishes the value, signals events that work may
 * still wait for, and then runs the handlers that are due.
 */
#include "core/fence.h"

#include "boundary/log.h"
#include "core/device.h"
#include "core/gpu_events.h"
#include "core/host_event.h"

#include <algorithm>

namespace {

// The CPU cannot signal a plain event, so it has this queue do it. The first fence to ask chooses the GPU.
ZRLCommandQueue& SignallingQueue(ZRLDevice& gpu) {
    // Detach gives up ownership, so the queue is not released at exit and this reference stays
    // valid.
    static ZRLCommandQueue& queue = *gpu.newCommandQueue().Detach();
    return queue;
}

ZRLSharedEventListener* SharedListener() {
    static ZRLSharedEventListener* const listener = MakeRef<ZRLSharedEventListener>().Detach();
    return listener;
}

} // namespace

VLMFence::VLMFence(VLMDevice* device, uint64_t initialValue) : m_gpuDevice(device->GetZirelDevice()) {
    if (VLMDevice::UseSharedFenceEvents) {
        Flags<ZRLSharedEventOption> options;
        options.Set(ZRLSharedEventOption::SupportRollback, VLMDevice::AllowEventRollback);
        m_event = m_sharedEvent = m_gpuDevice->newSharedEventWithOptions(options);
    } else {
        SignallingQueue(*m_gpuDevice);
        m_event = m_gpuDevice->newEvent();
    }
    Signal(initialValue);
}

VLMFence::~VLMFence() = default;

void* VLMFence::AsInterface(REFGUID id) {
    return IsOneOf<VLMFence>(id) ? this : VLMUnknown::AsInterface(id);
}

// Call with m_stateLock held. The counters describe m_event alone, so they restart with the new
// event. The old event is kept if work still waits for it, along with the highest awaited value,
// which decides when it can be dropped.
void VLMFence::ReplaceEvent_Unlocked(bool stillAwaited) {
    if (stillAwaited)
        m_retiredEvents.push_back({m_awaitedValue, m_generation, m_event});
    m_event = m_gpuDevice->newEvent();
    m_awaitedValue = m_encodedValue = m_waitedValue = 0;
    ++m_generation;
}

uint64_t VLMFence::PrepareSignal_Unlocked(uint64_t value) {
    // The smaller value counts because a lowering may be prepared but not yet completed. With 10
    // completed, 3 pending and a wait queued for 5, lowering to 2 must retire the event; compared
    // with 10 alone, that wait would be forgotten.
    if (!m_sharedEvent && value < m_pendingValue)
        ReplaceEvent_Unlocked(m_awaitedValue > std::min(GetCompletedValue(), m_pendingValue));
    m_pendingValue = value;
    return m_generation;
}

uint64_t VLMFence::PrepareSignal(uint64_t value) {
    std::scoped_lock lock(m_stateLock);
    return PrepareSignal_Unlocked(value);
}

// A signal reaches the event that it was prepared for and those retired before that, never a later one.
template <class Target>
void VLMFence::EncodeSignal_Unlocked(Target& target, uint64_t generation, uint64_t value,
                                     VLMFenceSignalEvents* signalled) {
    const auto signal = [&](ZRLEvent* event) {
        VLMEncodeSignalEvent(target, event, value);
        if (signalled)
            signalled->Add(event);
    };
    if (m_sharedEvent || generation == m_generation) {
        signal(m_event.Get());
        m_encodedValue = std::max(m_encodedValue, value);
    }
    for (const RetiredEvent& retired : m_retiredEvents) {
        if (retired.generation <= generation)
            signal(retired.event.Get());
    }
}

void VLMFence::EncodeSignalZRL3(ZRLCommandBuffer& commandBuffer, uint64_t generation, uint64_t value,
                                VLMFenceSignalEvents* signalled) {
    std::scoped_lock lock(m_stateLock);
    EncodeSignal_Unlocked(commandBuffer, generation, value, signalled);
}

void VLMFence::EncodeSignalZRL4(ZRL4CommandQueue& queue, uint64_t generation, uint64_t value) {
    std::scoped_lock lock(m_stateLock);
    EncodeSignal_Unlocked(queue, generation, value, nullptr);
}

Ref<ZRLEvent> VLMFence::PrepareWait(uint64_t value) {
    std::scoped_lock lock(m_stateLock);

    // Decided now, because the fence may be lowered before the wait is encoded.
    if (!m_sharedEvent && value <= std::min(GetCompletedValue(), m_pendingValue))
        return nullptr;
    // Signal and FinishSignal compare this with the encoded value to tell whether queued work
    // still needs a signal.
    m_awaitedValue = std::max(m_awaitedValue, value);
    return m_event;
}

template <class Target>
void VLMFence::EncodeWait(Target& target, ZRLEvent* event, uint64_t value) {
    if (m_sharedEvent)
        VLMEncodeWaitForEvent(target, m_sharedEvent.Get(), value);
    else if (event && value > GetCompletedValue())
        VLMEncodeWaitForEvent(target, event, value);
}

void VLMFence::EncodeWaitZRL3(ZRLCommandBuffer& commandBuffer, ZRLEvent* event, uint64_t value) {
    EncodeWait(commandBuffer, event, value);
}

void VLMFence::EncodeWaitZRL4(ZRL4CommandQueue& queue, ZRLEvent* event, uint64_t value) {
    EncodeWait(queue, event, value);
}

HRESULT VLMFence::Signal(uint64_t value) {
    if (m_sharedEvent) {
        m_sharedEvent->setSignaledValue(value);
    } else if (value != GetCompletedValue()) {
        // A queue may have encoded this value already, but behind work that waits for it.
        std::unique_lock lock(m_stateLock);
        PrepareSignal_Unlocked(value);
        // With nothing completed or encoded and a wait queued for 5, Signal(5) finds 5 > 0 and has
        // the event signalled. If the call has just lowered the fence, m_awaitedValue is 0, and
        // the old waits are met through the retired events.
        Complete(std::move(lock), value, m_awaitedValue > std::min(GetCompletedValue(), m_encodedValue));
    }
    return S_OK;
}

void VLMFence::FinishSignal(uint64_t generation, uint64_t value) {
    if (m_sharedEvent)
        return;
    std::unique_lock lock(m_stateLock);
    // A completed wait has shown a later signal of this event already.
    if (generation == m_generation && value < m_waitedValue)
        return;
    // A signal prepared before a lowering went to an older event. If it finishes with 10 while the
    // current event has a wait for 7 and just 2 encoded, min(10, 7) > 2, so that wait must be
    // released as well.
    Complete(std::move(lock), value, std::min(value, m_awaitedValue) > m_encodedValue);
}

void VLMFence::FinishWait(ZRLEvent* event, uint64_t value) {
    if (m_sharedEvent || !event)
        return;
    std::unique_lock lock(m_stateLock);
    // Unless the fence has been lowered since, and the wait was on an event that is now retired.
    if (event != m_event.Get() || value <= m_waitedValue)
        return;
    // Recorded first, so that a FinishSignal which arrives late with a smaller value does not take
    // the fence back down.
    m_waitedValue = value;
    if (value > GetCompletedValue())
        Complete(std::move(lock), value, false);
}

// Takes over the caller's lock and drops it before it commits or calls handlers, so that a handler
// can use the fence again. Events and handlers are first moved into locals, which outlive any
// change to the members.
void VLMFence::Complete(std::unique_lock<UnfairLock> stateLock, uint64_t value, bool releasesQueuedWaits) {
    m_completedValue.store(value, std::memory_order_release);
    const std::vector<Ref<ZRLEvent>> events = DischargeProvenValue_Unlocked(value, releasesQueuedWaits);
    const std::vector<Handler> handlers = TakeHandlers_Unlocked(value);
    stateLock.unlock();

    if (!events.empty()) {
        const Ref<ZRLCommandBuffer> commandBuffer = SignallingQueue(*m_gpuDevice).commandBuffer();
        for (const Ref<ZRLEvent>& event : events)
            VLMEncodeSignalEvent(*commandBuffer, event.Get(), value);
        commandBuffer->commit();
    }

    // A handler may wake a thread that destroys the fence.
    for (const Handler& handler : handlers)
        handler(nullptr, value);
}

// The events that must hear of a value which the fence is now known to have had.
std::vector<Ref<ZRLEvent>> VLMFence::DischargeProvenValue_Unlocked(uint64_t value, bool includeCurrent) {
    // With 2 pending and 10 proven, the current event is retired first. The loop then picks it up
    // to be signalled with 10, and it is erased if its waits end at 7. The fresh event stays
    // unsignalled.
    std::vector<Ref<ZRLEvent>> events;
    if (includeCurrent && value > m_pendingValue) {
        // The signal dates from before the fence was lowered. It meets the waits there are, but not later ones.
        ReplaceEvent_Unlocked(true);
    } else if (includeCurrent) {
        events.push_back(m_event);
        m_encodedValue = std::max(m_encodedValue, value);
    }

    for (const RetiredEvent& retired : m_retiredEvents)
        events.push_back(retired.event);
    // An event awaited up to 9 is signalled with 5 but stays for later signals. The returned
    // references keep the erased ones alive until they have been signalled.
    std::erase_if(m_retiredEvents, [value](const RetiredEvent& retired) { return retired.awaitedValue <= value; });
    return events;
}

std::vector<VLMFence::Handler> VLMFence::TakeHandlers_Unlocked(uint64_t value) {
    std::vector<Handler> due;
    for (PendingHandler& pending : m_handlers) {
        if (pending.value <= value)
            due.push_back(std::move(pending.handler));
    }
    std::erase_if(m_handlers, [value](const PendingHandler& pending) { return pending.value <= value; });
    return due;
}

void VLMFence::AddHandler(uint64_t value, Handler handler) {
    if (m_sharedEvent) {
        m_sharedEvent->notifyListener(
            SharedListener(), value,
            [handler = std::move(handler)](ZRLSharedEvent& event, uint64_t reached) { handler(&event, reached); });
        return;
    }

    // The check and the insertion share the lock under which Complete takes handlers, so a value
    // that completes in between cannot miss this one.
    std::unique_lock lock(m_stateLock);
    if (value > GetCompletedValue()) {
        m_handlers.push_back({value, std::move(handler)});
        return;
    }
    lock.unlock();
    handler(nullptr, value);
}

HRESULT VLMFence::Wait(uint64_t value) {
    if (GetCompletedValue() >= value)
        return S_OK;
    if (m_sharedEvent) {
        m_sharedEvent->waitUntilSignaledValue(value, UINT64_MAX);
        return S_OK;
    }

    DispatchSemaphore reached;
    // The semaphore can be captured by reference because this frame waits for the handler. If the
    // value has been reached meanwhile, the handler runs inside AddHandler and the wait below
    // returns at once.
    AddHandler(value, [&](ZRLSharedEvent*, uint64_t) { reached.signal(); });
    reached.wait();
    return S_OK;
}

HRESULT VLMFence::SetEventOnCompletion(uint64_t value, HANDLE event) {
    return event ? SetEventOnCompletionAsync(value, event) : Wait(value);
}

HRESULT VLMFence::SetEventOnCompletionAsync(uint64_t value, HANDLE event) {
    if (GetCompletedValue() >= value) {
        HostEvent::SetNow(event);
        return S_OK;
    }
    if (!HostEvent::HostDuplicates())
        VLM_UNSUPPORTED("libvelmorahost out of date");
    AddHandler(value, [pending = HostEvent(event)](ZRLSharedEvent*, uint64_t) mutable { pending.Set(); });
    return S_OK;
}
