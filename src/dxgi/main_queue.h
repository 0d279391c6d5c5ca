#pragma once

#include "os/dispatch.h"

// Runs the task on the main queue, where the platform wants alerts and changes to layers, and waits for it.
inline void RunOnMainQueue(Block<void()> task) {
    if (DispatchQueue::main().isCurrent())
        task();
    else
        DispatchQueue::main().sync(std::move(task));
}
