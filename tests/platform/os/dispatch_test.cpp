/*
 * Runs tasks on serial, concurrent and global queues, waits on a semaphore, starts and releases a
 * timer, and then sets environment variables to see what the process reports. Tasks capture the
 * test's locals by reference, so each queue test finishes them, by draining or through apply,
 * before it reads those locals. The process tests change the environment, which the whole process
 * shares.
 */
#include "os/dispatch.h"
#include "os/lock.h"
#include "reference/os/control.h"

#include <gtest/gtest.h>

#include <latch>
#include <numeric>

namespace {

TEST(Dispatch, ASerialQueueKeepsOrderAndOutlivesItsLastRef) {
    std::vector<int> order, expected(1000);
    std::iota(expected.begin(), expected.end(), 0);
    Ref<DispatchQueue> queue = DispatchQueue::serial("order");
    for (int index : expected)
        queue->async([&order, index] { order.push_back(index); });
    queue.Reset();
    reference::DrainAllQueues();
    EXPECT_EQ(order, expected);
}

TEST(Dispatch, BlockedTasksDoNotHoldBackLaterOnes) {
    constexpr int kTasks = 40;
    std::latch together(kTasks);
    const Ref<DispatchQueue> queue = DispatchQueue::concurrent("blocking");
    // No task returns until all 40 have arrived, so a queue that ran fewer at a time would hang in
    // drain.
    for (int task = 0; task < kTasks; ++task)
        queue->async([&] { together.arrive_and_wait(); });
    queue->drain();
    EXPECT_TRUE(together.try_wait());
}

TEST(Dispatch, ApplyRunsEveryIndexAndTheLockExcludes) {
    UnfairLock lock;
    size_t sum = 0;
    DispatchQueue::global().apply(100'000, [&](size_t index) {
        std::scoped_lock held(lock);
        sum += index;
    });
    // The sum is 4,999,950,000, too large for 32 bits, hence size_t.
    EXPECT_EQ(sum, size_t{100'000} * 99'999 / 2);
}

TEST(Dispatch, ATimerFiresByItselfAndStopsWhenReleased) {
    using namespace std::chrono_literals;
    DispatchSemaphore fired;
    Ref<DispatchTimer> timer = DispatchTimer::start(DispatchQueue::global(), 1ms, 1h, [&] { fired.signal(); });
    fired.wait();
    timer.Reset();
    // Two hours would carry a timer that still ran past its one-hour period.
    reference::AdvanceClock(2h);
    EXPECT_FALSE(fired.waitFor(0s));
}

TEST(Process, TheEnvironmentChoosesTheProfileAndTheCacheDirectory) {
    setenv("VELMORA_PLATFORM_OS", "14.4", 1);
    setenv("VELMORA_PLATFORM_GPU_FAMILY", "1007", 1);
    EXPECT_EQ(PKProcessInfo::operatingSystemVersion(), (PKOperatingSystemVersion{14, 4, 0}));
    EXPECT_EQ(reference::CurrentProfile().gpuFamily, 1007u);

    setenv("XDG_CACHE_HOME", "/x/", 1);
    setenv("HOME", "/h", 1);
    EXPECT_EQ(PKProcessInfo::userCacheDirectory(), "/x");
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(PKProcessInfo::userCacheDirectory(), "/h/.cache");
}

TEST(Process, ImagesAreToldApartByTheirBuild) {
    static const int inThisProgram = 0;
    const auto program = PKProcessInfo::imageUUID(&inThisProgram);
    EXPECT_NE(program, PKProcessInfo::imageUUID(nullptr));
    EXPECT_NE(program, PKProcessInfo::imageUUID(stdout));
}

} // namespace
