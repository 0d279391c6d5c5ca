#pragma once

// The part of a queue that runs. It outlives the queue for as long as it has work.

#include "reference/gpu/execution.h"
#include "zirel/synchronization.h"

#include <deque>

namespace reference::gpu {

class Timeline;

// Either a wait for an event or something to run.
struct Step {
    Block<void(Timeline&)> run;
    Ref<ZRLEvent> awaited;
    uint64_t value = 0;

    static Step Wait(ZRLEvent& event, uint64_t value) { return {nullptr, &event, value}; }
    static Step Signal(ZRLEvent&, uint64_t value);
};

class Timeline : public std::enable_shared_from_this<Timeline> {
public:
    // The steps come after everything that the CPU has seen finish by now.
    void Submit(std::vector<Step>);

    // The rest is for steps.
    QueueOrder& Order() { return m_order; }
    void UseResidencySets(ResidencySets sets) { m_sets = std::move(sets); }
    void Run(const Pass& pass) { Execution::Run(pass, m_order, m_sets); }

    // Handlers run in order on another thread, so that one which waits does not stop the queue.
    void Complete(Block<void()> handler);

private:
    void Resume(Clock learned = {});
    void RunSteps();

    const Ref<DispatchQueue> m_worker = DispatchQueue::serial("Zirel.Queue");
    const Ref<DispatchQueue> m_completions = DispatchQueue::serial("Zirel.Completion");
    QueueOrder m_order;
    ResidencySets m_sets;

    std::mutex m_mutex;
    std::deque<Step> m_steps;
    bool m_active = false; // running, held or waiting for an event
};

} // namespace reference::gpu
