/*
 * Checks a fence from both sides: GPU queues that signal or wait for a value, and CPU code that
 * signals, adds handlers or hands over a host event. A GPU signal takes three steps: PrepareSignal
 * returns a generation, the encoded command runs, and FinishSignal tells the fence. RunSignal does
 * only the middle step, so a test can look at the state in between or finish late. The first suite
 * runs with both kinds of event, the second with plain ones alone.
 */
#include "core/core_fixture.h"
#include "core/fence.h"
#include "host/host.h"
#include "support/captured_log.h"

#include <thread>

using testing::ElementsAre;

// The parameter chooses shared events. No application's record asks for them, so the switch is set by hand.
class FenceTest : public CoreFixture, public testing::WithParamInterface<bool> {
protected:
    // Creating a device fills in the static switches, so Device() has to run before the override
    // or it would undo it. The fence comes last because it must see the chosen value.
    FenceTest() {
        Device();
        VLMDevice::UseSharedFenceEvents = GetParam();
        fence = Device().New<VLMFence>(0);
    }

    // A queue of its own that waits for the fence and then writes a byte.
    class Waiter {
    public:
        // Prepares the wait at once, so the waiter is tied to the event that is current now. The
        // other constructor takes an event prepared earlier, for tests that change the fence
        // between preparing and encoding.
        Waiter(ZRLDevice& gpu, VLMFence& fence, uint64_t value) : Waiter(gpu, fence, fence.PrepareWait(value), value) {}

        Waiter(ZRLDevice& gpu, VLMFence& fence, const Ref<ZRLEvent>& event, uint64_t value)
            : m_queue(gpu.newCommandQueue()), m_mark(gpu.newBufferWithLength(1, {})) {
            const auto commands = m_queue->commandBuffer();
            fence.EncodeWaitZRL3(*commands, event.Get(), value);
            const auto blit = commands->blitCommandEncoder();
            blit->fillBuffer(m_mark.Get(), {0, 1}, 1);
            blit->endEncoding();
            commands->commit();
        }

        // The blit sits behind the wait in the same command buffer, so the byte stays zero for as
        // long as the queue is held. Letting the GPU settle first makes a zero mean "still
        // waiting" and not "not there yet".
        bool Released() const {
            reference::WaitUntilGpuSettles();
            return reference::ReadBuffer(*m_mark)[0] != std::byte{0};
        }

    private:
        Ref<ZRLCommandQueue> m_queue;
        Ref<ZRLBuffer> m_mark;
    };

    Waiter WaitFor(uint64_t value) { return {Gpu(), *fence, value}; }

    // Runs a prepared signal on the GPU, leaving it to the test to finish it.
    void RunSignal(uint64_t generation, uint64_t value) {
        const auto queue = Gpu().newCommandQueue();
        const auto commands = queue->commandBuffer();
        fence->EncodeSignalZRL3(*commands, generation, value);
        commands->commit();
        commands->waitUntilCompleted();
    }

    // The GPU has to settle first, since its completions may put more work on the queues that are
    // drained next.
    static void Settle() {
        reference::WaitUntilGpuSettles();
        reference::DrainAllQueues();
    }

    InternalRef<VLMFence> fence;
};

TEST_P(FenceTest, AQueueWaitsUntilTheValueIsSignalled) {
    const Waiter early = WaitFor(3), late = WaitFor(10);
    // 9 goes past 3 without ever equalling it, so a wait is met by any value at or above its own.
    fence->Signal(9);
    EXPECT_TRUE(early.Released());
    EXPECT_FALSE(late.Released());
    fence->Signal(10);
    EXPECT_TRUE(late.Released());
    EXPECT_TRUE(WaitFor(10).Released());
}

TEST_P(FenceTest, WaitsSurviveLowering) {
    fence->Signal(5);
    const Waiter six = WaitFor(6), ten = WaitFor(10);
    // Lowers the fence from 5 to 2. The waits for 6 and 10 were prepared before that and must
    // still be met later, while a new wait for 4 has to block although the fence once stood at 5.
    fence->Signal(2);
    EXPECT_EQ(fence->GetCompletedValue(), 2u);
    const Waiter four = WaitFor(4);
    EXPECT_FALSE(four.Released());

    const uint64_t generation = fence->PrepareSignal(7);
    RunSignal(generation, 7);
    // FinishSignal has not been called yet, so the GPU's signal alone must free waiters from both
    // before and after the lowering.
    EXPECT_TRUE(four.Released());
    EXPECT_TRUE(six.Released());
    EXPECT_FALSE(ten.Released());
    fence->FinishSignal(generation, 7);
    EXPECT_EQ(fence->GetCompletedValue(), 7u);

    fence->Signal(10);
    EXPECT_TRUE(ten.Released());
}

TEST_P(FenceTest, HandlersRunWhenTheirValueIsReached) {
    std::vector<int> ran;
    // Added in falling order, yet expected to run in rising order of value. The 0 is already
    // reached when its handler is added.
    for (int value : {7, 5, 0})
        fence->AddHandler(value, [&ran, value](ZRLSharedEvent*, uint64_t) { ran.push_back(value); });
    fence->Signal(6);
    Settle();
    EXPECT_THAT(ran, ElementsAre(0, 5));

    std::thread signaller([&] { fence->Signal(7); });
    // A null event makes the call block until the value is reached. It works whichever thread gets
    // there first: if the signal has already happened, the call just returns.
    fence->SetEventOnCompletion(7, nullptr);
    EXPECT_EQ(fence->GetCompletedValue(), 7u);
    signaller.join();
    Settle();
    EXPECT_THAT(ran, ElementsAre(0, 5, 7));
}

TEST_P(FenceTest, AHostEventIsSetOnceAndItsDuplicateClosed) {
    HostEvents& events = Host::Install().events;
    const HANDLE event = events.CreateEvent(), closedEarly = events.CreateEvent();
    fence->SetEventOnCompletion(4, event);
    fence->SetEventOnCompletion(4, closedEarly);
    events.CloseHandle(closedEarly);
    // Two events and a duplicate of each make four handles, less the one just closed. The fence's
    // duplicate of closedEarly stays usable after its owner has closed the original.
    EXPECT_EQ(events.OpenHandles(), 3u);

    fence->Signal(4);
    fence->Signal(5);
    Settle();
    EXPECT_EQ(events.TimesSignalled(event), 1u);

    // 5 is already reached, so the event is set before the call returns, with no Settle in
    // between.
    fence->SetEventOnCompletion(5, event);
    EXPECT_EQ(events.TimesSignalled(event), 2u);

    fence->SetEventOnCompletion(99, event);
    // Dropping the fence with a wait for 99 pending must close the duplicate without setting the
    // event, which leaves only the application's own handle open.
    fence.Reset();
    Settle();
    EXPECT_EQ(events.TimesSignalled(event), 2u);
    EXPECT_EQ(events.OpenHandles(), 1u);
    EXPECT_EQ(events.BadHandleUses(), 0u);
}

TEST_P(FenceTest, AnOldHostGetsTheApplicationsOwnHandle) {
    // The version has to be set before Install. With this one no duplicate is made, so the count
    // stays at one and the application's handle itself is signalled.
    Host::Instance().events.version = 2;
    HostEvents& events = Host::Install().events;
    const CapturedLog log;
    const HANDLE event = events.CreateEvent();
    fence->SetEventOnCompletion(1, event);
    EXPECT_EQ(events.OpenHandles(), 1u);
    EXPECT_TRUE(log.Contains("Unsupported: libvelmorahost out of date"));
    fence->Signal(1);
    EXPECT_TRUE(events.Wait(event, 30'000));
}

INSTANTIATE_TEST_SUITE_P(Events, FenceTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Shared" : "Plain"; });

using EmulatedFenceTest = FenceTest;

TEST_P(EmulatedFenceTest, SignalsThatNoQueueAwaitsCostNoGPUWork) {
    Device().New<VLMFence>(7)->Signal(3);
    EXPECT_EQ(Count(reference::TakeGpuLog(), reference::GpuEvent::Commit), 0u);
}

TEST_P(EmulatedFenceTest, ASignalFromBeforeLoweringDoesNotRaiseTheNewEvent) {
    // 2 after 8 is a lowering, so the two signals belong to different generations. The wait for 6
    // is prepared after both and sits on the newer event, which running the 8 must leave alone.
    const uint64_t before = fence->PrepareSignal(8), after = fence->PrepareSignal(2);
    const Waiter queued = WaitFor(6);
    RunSignal(before, 8);
    EXPECT_FALSE(queued.Released());

    // The fence does pass through 8, which meets the waits there are then and no later ones.
    fence->FinishSignal(before, 8);
    EXPECT_TRUE(queued.Released());
    RunSignal(after, 2);
    fence->FinishSignal(after, 2);
    const Waiter later = WaitFor(6);
    EXPECT_FALSE(later.Released());
    fence->Signal(6);
    EXPECT_TRUE(later.Released());
}

TEST_P(EmulatedFenceTest, AWaitThatWasMetStaysMetWhenEncodedAfterLowering) {
    fence->Signal(5);
    // Taken while the fence stands at 5, so the wait is already met. Encoding it after the drop to
    // 0 must not make it block.
    const Ref<ZRLEvent> event = fence->PrepareWait(5);
    fence->Signal(0);
    EXPECT_TRUE(Waiter(Gpu(), *fence, event, 5).Released());
}

TEST_P(EmulatedFenceTest, TheCPUOvertakesASignalThatIsEncodedButHasNotRun) {
    const Waiter waiter = WaitFor(4);
    const auto queue = Gpu().newCommandQueue();
    // Holds a prepared signal of 4 that never reaches the GPU. The CPU's own signal of 4 must
    // therefore free the waiter itself and not leave that to the pending command.
    const auto neverCommitted = queue->commandBuffer();
    fence->EncodeSignalZRL3(*neverCommitted, fence->PrepareSignal(4), 4);
    fence->Signal(4);
    EXPECT_TRUE(waiter.Released());
}

// The queue that signalled reports on a thread of its own, which may come after the waiting queue's report.
TEST_P(EmulatedFenceTest, ACompletedWaitShowsTheValueBeforeTheSignallerReportsIt) {
    bool handled = false;
    fence->AddHandler(3, [&](ZRLSharedEvent*, uint64_t) { handled = true; });
    const uint64_t first = fence->PrepareSignal(1), second = fence->PrepareSignal(3);
    const Ref<ZRLEvent> event = fence->PrepareWait(3);
    RunSignal(first, 1);
    RunSignal(second, 3);
    // The wait's completion proves that 3 was reached, so it raises the fence and runs the handler
    // before returning; handled is read without a Settle. The late report of 1 must then not pull
    // the value back down.
    fence->FinishWait(event.Get(), 3);
    EXPECT_EQ(fence->GetCompletedValue(), 3u);
    EXPECT_TRUE(handled);

    fence->FinishSignal(first, 1);
    EXPECT_EQ(fence->GetCompletedValue(), 3u);
    fence->FinishSignal(second, 3);
    EXPECT_EQ(fence->GetCompletedValue(), 3u);
}

TEST_P(EmulatedFenceTest, AWaitOnAnEventFromBeforeLoweringDoesNotRaiseTheFence) {
    const uint64_t generation = fence->PrepareSignal(5);
    const Ref<ZRLEvent> event = fence->PrepareWait(5);
    RunSignal(generation, 5);
    // The completed value is still 0 here, but 5 has been prepared, so 2 counts as a lowering. The
    // finished wait for 5 belongs to the older event and must not lift the fence to 5.
    fence->Signal(2);
    fence->FinishWait(event.Get(), 5);
    EXPECT_EQ(fence->GetCompletedValue(), 2u);
}

// The alias gives these tests a suite name of their own, so they can run with false alone while
// FenceTest runs with both values.
INSTANTIATE_TEST_SUITE_P(Events, EmulatedFenceTest, testing::Values(false));
