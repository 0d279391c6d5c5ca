#include "reference/gpu/events.h"

#include <algorithm>
#include <memory>

namespace reference::gpu {
namespace {

// A wait for an older signal than these learns as much as the oldest of them knew.
constexpr size_t kRememberedSignals = 64;

// Longer than anyone waits, and short enough to add to the time of day.
constexpr uint64_t kLongestTimeoutMS = uint64_t(1) << 40;

class Event final : public Labelled<ZRLEvent>, public EventValue {
public:
    Event() : EventValue(false) {}
};

class SharedEvent final : public Labelled<ZRLSharedEvent>, public EventValue {
public:
    explicit SharedEvent(bool rollsBack) : EventValue(rollsBack) {}

    uint64_t signaledValue() const override { return ObserveValue(); }
    void setSignaledValue(uint64_t value) override { Signal(value, HostClock()); }
    bool waitUntilSignaledValue(uint64_t value, uint64_t timeoutMS) override { return AwaitValue(value, timeoutMS); }

    // A notification that is never due dies with the event; one that is due keeps the event alive until it has run.
    void notifyListener(ZRLSharedEventListener* listener, uint64_t value,
                        Block<void(ZRLSharedEvent&, uint64_t)> handler) override {
        const auto notify = [this, listener = Ref<ZRLSharedEventListener>(listener),
                             handler = std::make_shared<decltype(handler)>(std::move(handler))](uint64_t reached,
                                                                                                const Clock& clock) {
            HostObserves(clock);
            listener->dispatchQueue().async(
                [event = Ref<SharedEvent>(this), handler, reached] { (*handler)(*event, reached); });
        };
        if (const std::optional<Clock> clock = ReachedOrElse(value, notify))
            notify(std::max(value, signaledValue()), *clock);
    }
};

} // namespace

const Clock& EventValue::ClockAt(uint64_t value) const {
    return std::ranges::lower_bound(m_recent, value, {}, &Signalled::value)->clock;
}

void EventValue::Signal(uint64_t value, const Clock& clock) {
    std::unique_lock lock(m_mutex);
    if (value < m_recent.back().value && !m_rollsBack)
        return;
    Clock known = m_recent.back().clock;
    known.Join(clock);
    while (!m_recent.empty() && m_recent.back().value >= value)
        m_recent.pop_back();
    m_recent.push_back({value, known});
    if (m_recent.size() > kRememberedSignals)
        m_recent.pop_front();

    std::vector<Waiter> due;
    while (!m_waiters.empty() && m_waiters.begin()->first <= value)
        due.push_back(std::move(m_waiters.extract(m_waiters.begin()).mapped()));
    lock.unlock();
    for (const Waiter& waiter : due)
        waiter(value, known);
}

std::optional<Clock> EventValue::ReachedOrElse(uint64_t value, Waiter waiter) {
    std::scoped_lock lock(m_mutex);
    if (value <= m_recent.back().value)
        return ClockAt(value);
    if (waiter)
        m_waiters.emplace(value, std::move(waiter));
    return std::nullopt;
}

uint64_t EventValue::ObserveValue() const {
    std::scoped_lock lock(m_mutex);
    HostObserves(m_recent.back().clock);
    return m_recent.back().value;
}

// Waits as a queue does, so that a value that is reached and rolled back at once is not missed.
bool EventValue::AwaitValue(uint64_t value, uint64_t timeoutMS) {
    const auto reached = std::make_shared<DispatchSemaphore>();
    Waiter wake;
    if (timeoutMS != 0) {
        wake = [waiting = std::weak_ptr(reached)](uint64_t, const Clock& clock) {
            if (const auto semaphore = waiting.lock()) {
                HostObserves(clock);
                semaphore->signal();
            }
        };
    }
    if (const std::optional<Clock> clock = ReachedOrElse(value, std::move(wake))) {
        HostObserves(*clock);
        return true;
    }
    return timeoutMS != 0 && reached->waitFor(std::chrono::milliseconds(std::min(timeoutMS, kLongestTimeoutMS)));
}

Ref<ZRLEvent> MakeEvent() {
    return MakeRef<Event>();
}

Ref<ZRLSharedEvent> MakeSharedEvent(Flags<ZRLSharedEventOption> options) {
    return MakeRef<SharedEvent>(options.Has(ZRLSharedEventOption::SupportRollback));
}

} // namespace reference::gpu
