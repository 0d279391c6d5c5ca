/*
 * Runs queued steps one at a time on a serial worker. Submit appends them and starts the worker
 * unless it is already active; RunSteps then takes them from the front until none is left or an
 * event is not yet reached, whose callback resumes it. The lock is released before a step runs.
 */
#include "reference/gpu/timeline.h"

#include "reference/gpu/events.h"
#include "reference/gpu/switches.h"

namespace reference::gpu {

Step Step::Signal(ZRLEvent& event, uint64_t value) {
    return {[event = Ref<ZRLEvent>(&event), value](Timeline& timeline) {
        EventValue::Of(*event).Signal(value, timeline.Order().Finished());
    }};
}

void Timeline::Submit(std::vector<Step> steps) {
    // The clock is read now, on the submitting thread, not when the step runs.
    Step followHost{[clock = HostClock()](Timeline& timeline) { timeline.Order().Follow(clock); }};
    std::unique_lock lock(m_mutex);
    m_steps.push_back(std::move(followHost));
    std::ranges::move(steps, std::back_inserter(m_steps));
    if (std::exchange(m_active, true))
        return;
    lock.unlock();
    Resume();
}

void Timeline::Complete(Block<void()> handler) {
    RunAsGpuActivity(*m_completions, std::move(handler));
}

void Timeline::Resume(Clock learned) {
    RunAsGpuActivity(*m_worker, [self = shared_from_this(), learned = std::move(learned)] {
        self->m_order.Follow(learned);
        self->RunSteps();
    });
}

void Timeline::RunSteps() {
    while (!ParkWhileHeld([self = shared_from_this()] { self->Resume(); })) {
        std::unique_lock lock(m_mutex);
        if (m_steps.empty()) {
            m_active = false;
            return;
        }
        const Step step = std::move(m_steps.front());
        m_steps.pop_front();
        lock.unlock();

        if (step.run) {
            step.run(*this);
            continue;
        }
        const std::optional<Clock> reached =
            EventValue::Of(*step.awaited)
                .ReachedOrElse(step.value,
                               [self = shared_from_this()](uint64_t, const Clock& clock) { self->Resume(clock); });
        // m_active stays true during the wait, so a Submit meanwhile only appends. The awaited
        // step is already popped, and the callback goes on with the next.
        if (!reached)
            return;
        m_order.Follow(*reached);
    }
}

} // namespace reference::gpu
