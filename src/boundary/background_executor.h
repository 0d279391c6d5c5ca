#pragma once

#include "os/dispatch.h"

// Runs periodic tasks until the process ends. Tasks may run at the same time and do their own locking.
class VLMBackgroundExecutor {
public:
    static constexpr uint64_t kOnlyOnce = ~uint64_t{0};

    static VLMBackgroundExecutor& Instance();

    // Runs the task now, and again after every period.
    void AddTask(Block<void()> task, uint64_t periodMilliseconds);

private:
    VLMBackgroundExecutor() = default;

    Ref<DispatchQueue> m_queue = DispatchQueue::concurrent("");
};
