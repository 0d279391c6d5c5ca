#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// A 32-bit lock for short sections, not recursive and not fair. Taken with std::scoped_lock or std::unique_lock.
class UnfairLock {
public:
    void lock() {
        if (!try_lock()) [[unlikely]]
            LockContended();
    }
    bool try_lock() {
        uint32_t expected = kFree;
        return m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire);
    }
    void unlock() {
        if (m_state.exchange(kFree, std::memory_order_release) == kContended) [[unlikely]]
            WakeWaiter();
    }

private:
    static constexpr uint32_t kFree = 0, kHeld = 1, kContended = 2;

    void LockContended();
    void WakeWaiter();

    std::atomic<uint32_t> m_state = kFree;
};

using RecursiveUnfairLock = std::recursive_mutex;

// Runs a body once, however many threads ask. After that a call costs one load.
class RunOnce {
public:
    template <class F>
    void operator()(F&& body) {
        if (m_done.load(std::memory_order_acquire)) [[likely]]
            return;
        std::scoped_lock lock(m_lock);
        if (!m_done.load(std::memory_order_relaxed)) {
            body();
            m_done.store(true, std::memory_order_release);
        }
    }

private:
    std::atomic<bool> m_done = false;
    UnfairLock m_lock;
};
