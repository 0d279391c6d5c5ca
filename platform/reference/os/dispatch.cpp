#include "os/dispatch.h"

#include "reference/os/control.h"

#include <algorithm>
#include <deque>
#include <thread>

namespace {

using Task = Block<void()>;

// The task also dies outside the lock: what it owns may dispatch more work.
void RunFirst(std::deque<Task>& tasks, std::unique_lock<std::mutex>& lock) {
    Task task = std::move(tasks.front());
    tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
}

// The threads behind all queues. Since tasks may block, it starts another whenever none is idle.
class ThreadPool {
public:
    static ThreadPool& Instance() {
        static auto* const pool = new ThreadPool;
        return *pool;
    }

    void Run(Task job) {
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(std::move(job));
        ++m_unfinished;
        if (m_jobs.size() > m_idleThreads) {
            ++m_idleThreads;
            std::thread([this] { Work(); }).detach();
            return;
        }
        lock.unlock();
        m_jobAdded.notify_one();
    }

    void Drain() {
        std::unique_lock lock(m_mutex);
        m_drained.wait(lock, [this] { return m_unfinished == 0; });
    }

private:
    static constexpr std::chrono::seconds kIdleLifetime{5};

    void Work() {
        std::unique_lock lock(m_mutex);
        while (m_jobAdded.wait_for(lock, kIdleLifetime, [this] { return !m_jobs.empty(); })) {
            --m_idleThreads;
            RunFirst(m_jobs, lock);
            ++m_idleThreads;
            if (--m_unfinished == 0)
                m_drained.notify_all();
        }
        --m_idleThreads;
    }

    std::mutex m_mutex;
    std::condition_variable m_jobAdded, m_drained;
    std::deque<Task> m_jobs;
    size_t m_idleThreads = 0, m_unfinished = 0;
};

thread_local const DispatchQueue* t_currentQueue;

// Runs up to `width` of its tasks at a time.
class Queue final : public DispatchQueue {
public:
    Queue(std::string_view label, size_t width) : m_label(label), m_width(width) {}

    const std::string& label() const override { return m_label; }

    bool isCurrent() const override { return t_currentQueue == this; }

    void async(Task task) override {
        Ref<Queue> self(this);
        {
            std::scoped_lock lock(m_mutex);
            m_tasks.push_back(std::move(task));
            if (m_runners == m_width)
                return;
            ++m_runners;
        }
        ThreadPool::Instance().Run([self = std::move(self)] { self->RunUntilEmpty(); });
    }

    void drain() override {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_runners == 0; });
    }

private:
    void RunUntilEmpty() {
        std::unique_lock lock(m_mutex);
        t_currentQueue = this;
        while (!m_tasks.empty())
            RunFirst(m_tasks, lock);
        t_currentQueue = nullptr;
        if (--m_runners == 0)
            m_idle.notify_all();
    }

    const std::string m_label;
    const size_t m_width;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<Task> m_tasks;
    size_t m_runners = 0;
};

constexpr size_t kConcurrentWidth = 64;

} // namespace

Ref<DispatchQueue> DispatchQueue::serial(std::string_view label, QualityOfService) {
    return MakeRef<Queue>(label, 1);
}

Ref<DispatchQueue> DispatchQueue::concurrent(std::string_view label, QualityOfService) {
    return MakeRef<Queue>(label, kConcurrentWidth);
}

DispatchQueue& DispatchQueue::global() {
    static DispatchQueue* const queue = concurrent("global").Detach();
    return *queue;
}

// No run loop owns this process's first thread, so the main queue is a serial queue like any other.
DispatchQueue& DispatchQueue::main() {
    static DispatchQueue* const queue = serial("main").Detach();
    return *queue;
}

void DispatchQueue::sync(Task task) {
    DispatchSemaphore done;
    async([&] {
        task();
        done.signal();
    });
    done.wait();
}

void DispatchQueue::apply(size_t count, const Block<void(size_t)>& body) {
    DispatchSemaphore done;
    std::atomic<size_t> next = 0;
    const size_t workers = std::min<size_t>(count, std::max(std::thread::hardware_concurrency(), 1u));
    for (size_t worker = 0; worker < workers; ++worker) {
        async([&] {
            for (size_t index = next++; index < count; index = next++)
                body(index);
            done.signal();
        });
    }
    for (size_t worker = 0; worker < workers; ++worker)
        done.wait();
}

void DispatchSemaphore::signal() {
    // Notified under the lock, since the waiter may destroy the semaphore as soon as it has it.
    std::scoped_lock lock(m_mutex);
    ++m_count;
    m_available.notify_one();
}

void DispatchSemaphore::wait() {
    std::unique_lock lock(m_mutex);
    m_available.wait(lock, [this] { return m_count > 0; });
    --m_count;
}

bool DispatchSemaphore::waitFor(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_available.wait_for(lock, timeout, [this] { return m_count > 0; }))
        return false;
    --m_count;
    return true;
}

void reference::DrainAllQueues() {
    ThreadPool::Instance().Drain();
}
