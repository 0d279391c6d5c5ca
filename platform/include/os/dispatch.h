#pragma once

// Queues that run work on the platform's threads, and the means to wait for it.

#include "os/block.h"
#include "os/object.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

enum class QualityOfService { Background, Utility, Default, UserInitiated, UserInteractive };

// Tasks start in the order given. A task may block: a concurrent queue then starts the next on another thread.
// Pending tasks keep their queue alive, so its last Ref may be dropped at any time, also by one of them.
class DispatchQueue : public PKObject {
public:
    static Ref<DispatchQueue> serial(std::string_view label, QualityOfService = QualityOfService::Default);
    static Ref<DispatchQueue> concurrent(std::string_view label, QualityOfService = QualityOfService::Default);
    static DispatchQueue& global();
    static DispatchQueue& main();

    virtual const std::string& label() const = 0;

    // Whether the caller is one of the queue's tasks.
    virtual bool isCurrent() const = 0;

    virtual void async(Block<void()> task) = 0;
    void sync(Block<void()> task);

    // Runs body(0) to body(count - 1) side by side and returns when all have.
    void apply(size_t count, const Block<void(size_t)>& body);

    // Returns once the queue is idle. Not to be called from one of its tasks.
    virtual void drain() = 0;
};

// Runs a handler on a queue after a delay and then at an interval, until the timer is released.
class DispatchTimer : public PKObject {
public:
    static Ref<DispatchTimer> start(DispatchQueue& queue, std::chrono::nanoseconds delay,
                                    std::optional<std::chrono::nanoseconds> interval, Block<void()> handler);
};

// A counting semaphore. It may be destroyed as soon as a wait has returned.
class DispatchSemaphore {
public:
    explicit DispatchSemaphore(int64_t count = 0) : m_count(count) {}

    void signal();
    void wait();
    bool waitFor(std::chrono::nanoseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_available;
    int64_t m_count;
};

// The clock that timers run on.
std::chrono::nanoseconds MonotonicTime();
