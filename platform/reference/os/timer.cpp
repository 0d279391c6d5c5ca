#include "os/dispatch.h"

#include "reference/os/control.h"

#include <algorithm>
#include <list>
#include <thread>

using std::chrono::nanoseconds;

namespace {

std::atomic<nanoseconds::rep> g_advance = 0;

// One thread that hands the handlers of all timers to their queues as they fall due.
class Scheduler {
public:
    struct Entry {
        Ref<DispatchQueue> queue;
        std::shared_ptr<Block<void()>> handler;
        nanoseconds due;
        std::optional<nanoseconds> interval;
        const DispatchTimer* timer; // keeps one that is never released in sight of leak checkers
    };
    using Handle = std::list<Entry>::iterator;

    static Scheduler& Instance() {
        static auto* const scheduler = new Scheduler;
        return *scheduler;
    }

    Handle Add(Entry entry) {
        std::scoped_lock lock(m_mutex);
        const Handle handle = m_entries.insert(m_entries.end(), std::move(entry));
        FireDue();
        m_changed.notify_all();
        return handle;
    }

    void Remove(Handle handle) {
        std::list<Entry> removed;
        std::scoped_lock lock(m_mutex);
        removed.splice(removed.end(), m_entries, handle);
    }

    void Advance(nanoseconds by) {
        std::unique_lock lock(m_mutex);
        g_advance += by.count();
        FireDue();
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_running == 0; });
    }

private:
    static constexpr nanoseconds kNever = nanoseconds::max();

    Scheduler() {
        std::thread([this] { Work(); }).detach();
    }

    [[noreturn]] void Work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            const nanoseconds next = FireDue();
            if (next == kNever)
                m_changed.wait(lock);
            else
                m_changed.wait_for(lock, next - MonotonicTime());
        }
    }

    // Intervals that were missed count as one. Returns when the next timer falls due.
    nanoseconds FireDue() {
        const nanoseconds now = MonotonicTime();
        nanoseconds next = kNever;
        for (Entry& entry : m_entries) {
            if (entry.due <= now) {
                Dispatch(entry);
                entry.due = entry.interval ? now + *entry.interval - (now - entry.due) % *entry.interval : kNever;
            }
            next = std::min(next, entry.due);
        }
        return next;
    }

    void Dispatch(const Entry& entry) {
        ++m_running;
        entry.queue->async([this, handler = entry.handler] {
            (*handler)();
            std::scoped_lock lock(m_mutex);
            --m_running;
            m_changed.notify_all();
        });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Entry> m_entries;
    size_t m_running = 0;
};

class Timer final : public DispatchTimer {
public:
    explicit Timer(Scheduler::Entry entry) {
        entry.timer = this;
        m_handle = Scheduler::Instance().Add(std::move(entry));
    }
    ~Timer() override { Scheduler::Instance().Remove(m_handle); }

private:
    Scheduler::Handle m_handle;
};

} // namespace

nanoseconds MonotonicTime() {
    return std::chrono::steady_clock::now().time_since_epoch() + nanoseconds(g_advance.load());
}

Ref<DispatchTimer> DispatchTimer::start(DispatchQueue& queue, nanoseconds delay, std::optional<nanoseconds> interval,
                                        Block<void()> handler) {
    if (interval)
        interval = std::max(*interval, nanoseconds(1));
    return MakeRef<Timer>(Scheduler::Entry{&queue, std::make_shared<Block<void()>>(std::move(handler)),
                                           MonotonicTime() + delay, interval});
}

void reference::AdvanceClock(nanoseconds by) {
    Scheduler::Instance().Advance(by);
}
