#pragma once

// Fences and events. Besides their value they carry what their signaller knew to be finished.

#include "reference/gpu/object.h"
#include "reference/gpu/ordering.h"
#include "zirel/synchronization.h"

#include <deque>
#include <map>

namespace reference::gpu {

struct Fence final : Labelled<ZRLFence> {
    Clock clock; // belongs to whoever holds the executor
};

class EventValue {
public:
    using Waiter = Block<void(uint64_t value, const Clock&)>;

    static EventValue& Of(ZRLEvent& event) { return dynamic_cast<EventValue&>(event); }

    void Signal(uint64_t value, const Clock&);

    // The clock of the signal that reached the value. Without one yet, `waiter` will be called by the signaller.
    std::optional<Clock> ReachedOrElse(uint64_t value, Waiter waiter);

protected:
    explicit EventValue(bool rollsBack) : m_rollsBack(rollsBack) {}
    virtual ~EventValue() = default;

    uint64_t ObserveValue() const;
    bool AwaitValue(uint64_t value, uint64_t timeoutMS);

private:
    struct Signalled {
        uint64_t value;
        Clock clock;
    };

    const Clock& ClockAt(uint64_t value) const;

    const bool m_rollsBack;
    mutable std::mutex m_mutex;
    std::deque<Signalled> m_recent{{0, {}}}; // rising; the last is the value now
    std::multimap<uint64_t, Waiter> m_waiters;
};

Ref<ZRLEvent> MakeEvent();
Ref<ZRLSharedEvent> MakeSharedEvent(Flags<ZRLSharedEventOption>);

} // namespace reference::gpu
