/*
 * Starts a dispatch timer for each task on one concurrent queue that the whole process shares.
 */
#include "boundary/background_executor.h"

VLMBackgroundExecutor& VLMBackgroundExecutor::Instance() {
    // Never deleted, so tasks can still use the queue during exit.
    static auto* const executor = new VLMBackgroundExecutor;
    return *executor;
}

void VLMBackgroundExecutor::AddTask(Block<void()> task, uint64_t periodMilliseconds) {
    std::optional<std::chrono::nanoseconds> interval;
    if (periodMilliseconds != kOnlyOnce)
        interval = std::chrono::milliseconds(periodMilliseconds);

    // Never released, and so never cancelled.
    (void)DispatchTimer::start(*m_queue, {}, interval, std::move(task)).Detach();
}
