/*
 * Checks the order in which the two generations of queues run work, and what they report about it:
 * events, fences, completion handlers, presentation and the log. Several tests keep work from
 * running, with a GpuHold or an event not yet signalled, and look at the state before letting it
 * go. WaitUntilGpuSettles also returns while work is still blocked, which is what makes those
 * checks in the middle possible.
 */
#include "gpu_test.h"
#include "reference/gpu/drawable.h"

namespace {

using Queues = GpuTest;

TEST_F(Queues, AWaitBeforeItsSignalIsReleasedByAnotherQueue) {
    const Ref<ZRLBuffer> source = NewBuffer(4), destination = NewBuffer(4);
    // Only the newer queue's fill needs this; destination is touched by the older queue alone.
    MakeResident({source.Get()});
    const Ref<ZRLEvent> event = device->newEvent();
    const Ref<ZRLCommandBuffer> waiter = queue->commandBuffer();
    waiter->encodeWaitForEvent(event.Get(), 2, 30);
    Scoped(waiter->blitCommandEncoder())->copyFromBuffer(source.Get(), 0, destination.Get(), 0, 4);
    waiter->commit();

    // 1 is below the awaited 2, so the waiter must stay blocked. Had it run now, it would have
    // copied zeros instead of the 9s written next.
    newerQueue->signalEvent(event.Get(), 1);
    WaitUntilGpuSettles();
    CommitNewer([&](auto& commands) { Scoped(commands.computeCommandEncoder())->fillBuffer(source.Get(), {0, 4}, 9); });
    newerQueue->signalEvent(event.Get(), 2);
    waiter->waitUntilCompleted();
    EXPECT_THAT(Words(destination), ElementsAre(0x09090909));
}

TEST_F(Queues, BuffersRunInCommitOrderOnceTheHoldEnds) {
    const Ref<ZRLBuffer> buffer = NewBuffer(4);
    std::vector<int> completed;
    const Ref<ZRLCommandBuffer> commands[] = {queue->commandBuffer(), queue->commandBuffer()};
    GpuHold hold;
    // Commits the second buffer first, to show that the order of commits counts and not the order
    // of creation. Buffer 0 runs last, so its fill of 1 is what remains.
    for (const int i : {1, 0}) {
        Scoped(commands[i]->blitCommandEncoder())->fillBuffer(buffer.Get(), {0, 4}, uint8_t(i + 1));
        commands[i]->addCompletedHandler([&, i](ZRLCommandBuffer&) { completed.push_back(i); });
        // Set just before each commit so that it applies to that buffer; the empty error lets
        // buffer 0 succeed.
        FailNextCommandBuffer(i ? PKError{"test", 7} : PKError());
        commands[i]->commit();
    }
    WaitUntilGpuSettles();
    EXPECT_THAT(Words(buffer), ElementsAre(0));
    EXPECT_THAT(completed, IsEmpty());

    hold.Release();
    // Waiting for the buffer committed last is enough to have both completed.
    commands[0]->waitUntilCompleted();
    EXPECT_THAT(Words(buffer), ElementsAre(0x01010101));
    EXPECT_THAT(completed, ElementsAre(1, 0));
    EXPECT_EQ(commands[1]->error().code, 7);
    EXPECT_FALSE(commands[0]->error());
}

// A fence orders work only after what has updated it; a fence that nothing updates holds nothing back.
TEST_F(Queues, AFenceThatNothingUpdatesHoldsNothingBack) {
    const Ref<ZRLBuffer> buffer = NewBuffer(8);
    MakeResident({buffer.Get()});
    const Ref<ZRLFence> fence = device->newFence();
    Blit([&](auto& pass) {
        pass.waitForFence(fence.Get());
        pass.fillBuffer(buffer.Get(), {0, 4}, 1);
    });
    CommitNewer([&](auto& commands) {
        // Ends the pass when the lambda returns, before CommitNewer ends the command buffer.
        const Scoped pass(commands.computeCommandEncoder());
        pass->waitForFence(fence.Get(), ZRLStage::Blit);
        pass->fillBuffer(buffer.Get(), {4, 4}, 2);
    });
    WaitUntilGpuSettles();
    EXPECT_THAT(Words(buffer), ElementsAre(0x01010101, 0x02020202));
}

TEST_F(Queues, AHandlerThatWaitsDoesNotStopItsQueue) {
    const Ref<ZRLSharedEvent> event = device->newSharedEventWithOptions();
    ZRL4CommitOptions options;
    // The handler waits for a signal that is queued behind its own commit. If it held up the
    // queue, the signal could not run and the wait would time out.
    options.addFeedbackHandler(
        [&](const ZRL4CommitFeedback&) { EXPECT_TRUE(event->waitUntilSignaledValue(1, 60'000)); });
    CommitNewer([](auto&) {}, std::move(options));
    newerQueue->signalEvent(event.Get(), 1);
    WaitUntilGpuSettles();
}

TEST_F(Queues, SharedEventsNotifyAndRollBackOnlyIfAsked) {
    const Ref<ZRLSharedEvent> rising = device->newSharedEventWithOptions();
    const Ref<ZRLSharedEvent> free = device->newSharedEventWithOptions(ZRLSharedEventOption::SupportRollback);
    const auto listener = MakeRef<ZRLSharedEventListener>();
    std::vector<uint64_t> notified;
    for (const uint64_t value : {3, 9})
        free->notifyListener(listener.Get(), value, [&](ZRLSharedEvent&, uint64_t at) { notified.push_back(at); });
    // Blocks the newer queue until free reaches 5, so the signal of rising queued behind it stays
    // pending.
    newerQueue->waitForEvent(free.Get(), 5);
    newerQueue->signalEvent(rising.Get(), 4);
    WaitUntilGpuSettles();
    EXPECT_FALSE(rising->waitUntilSignaledValue(4, 1));

    // Jumps past 3 without stopping there, so that listener is told 5, the value reached; the one
    // for 9 is not called.
    free->setSignaledValue(5);
    // Rolls back at once, yet the queue's wait for 5 counts as met and rising still gets its
    // signal.
    free->setSignaledValue(2);
    EXPECT_TRUE(rising->waitUntilSignaledValue(4, UINT64_MAX));
    // Ignored, since this event was made without rollback.
    rising->setSignaledValue(2);
    EXPECT_EQ(rising->signaledValue(), 4u);
    EXPECT_EQ(free->signaledValue(), 2u);
    // Lets the pending notification finish before the list is read.
    listener->dispatchQueue().drain();
    EXPECT_THAT(notified, ElementsAre(5));
}

TEST_F(Queues, ADrawableIsShownAfterTheWorkThatDrewIt) {
    std::vector<std::pair<uint32_t, double>> shown;
    const auto clearPass = [&](const Ref<Drawable>& drawable, double value) {
        ZRLRenderPassDescriptor pass;
        pass.colorAttachments[0] = {{.texture = drawable->texture(), .loadAction = ZRLLoadAction::Clear}, {value}};
        return pass;
    };
    const auto newDrawable = [&] {
        // Reads the image at the moment it is shown, so the recorded value tells whether the
        // drawing had finished by then.
        return MakeRef<Drawable>(NewTexture(ZRLPixelFormat::R32Uint, 1, 1), [&](ZRLTexture& image, double duration) {
            shown.emplace_back(ValuesOf<uint32_t>(ReadTexture(image))[0], duration);
        });
    };
    const Ref<Drawable> first = newDrawable(), second = newDrawable();
    Run([&](auto& commands) {
        // Encoded ahead of the render pass on purpose: presentation still has to wait for the
        // whole buffer.
        commands.presentDrawable(first.Get(), 0.5);
        commands.renderCommandEncoderWithDescriptor(clearPass(first, 1))->endEncoding();
    });
    {
        // Keeps the pass from running until present has been called; otherwise it might be
        // finished by then and the order would prove nothing.
        GpuHold hold;
        CommitNewer(
            [&](auto& commands) { commands.renderCommandEncoderWithDescriptor(clearPass(second, 2))->endEncoding(); });
        // Ties the drawable to the work committed so far on the newer queue.
        newerQueue->signalDrawable(second.Get());
        second->present();
    }
    WaitUntilGpuSettles();
    EXPECT_THAT(shown, ElementsAre(std::pair(1u, 0.5), std::pair(2u, 0.0)));
}

TEST_F(Queues, WithExecutionOffWorkIsLoggedAndCompletesWithoutRunning) {
    SetGpuExecutes(false);
    const Ref<ZRLBuffer> buffer = NewBuffer(4);
    const Ref<ZRLSharedEvent> event = device->newSharedEventWithOptions();
    Run([&](auto& commands) {
        {
            // The inner scope ends the pass before the signal is encoded, which puts EndPass ahead
            // of SignalEvent in the log.
            const Scoped pass(commands.blitCommandEncoder());
            pass->setLabel("upload");
            pass->fillBuffer(buffer.Get(), {0, 4}, 1);
            pass->updateFence(device->newFence().Get());
        }
        commands.encodeSignalEvent(event.Get(), 6);
    });
    EXPECT_THAT(Words(buffer), ElementsAre(0));
    // Signals still take effect with execution off; only the fill is skipped.
    EXPECT_EQ(event->signaledValue(), 6u);

    using enum GpuEvent;
    const std::vector<GpuLogEntry> log = TakeGpuLog();
    std::vector<GpuEvent> events;
    std::ranges::transform(log, std::back_inserter(events), &GpuLogEntry::event);
    ASSERT_THAT(events, ElementsAre(Commit, BlitPass, Fill, UpdateFence, EndPass, SignalEvent));
    // The label gets no entry of its own but is carried by the entry of its pass.
    EXPECT_EQ(log[1].label, "upload");
    EXPECT_EQ(log[2].object, buffer.Get());
    EXPECT_EQ(log[5].queue, queue.Get());
    EXPECT_FALSE(log[5].onZirel4);
}

TEST_F(Queues, TheLogTellsTheQueuesOfTheTwoGenerationsApart) {
    const Ref<ZRLBuffer> buffer = NewBuffer(4);
    MakeResident({buffer.Get()});
    // Blit waits for completion, so this fill is logged before the one on the newer queue.
    Blit([&](auto& pass) { pass.fillBuffer(buffer.Get(), {0, 4}, 1); });
    CommitNewer([&](auto& commands) { Scoped(commands.computeCommandEncoder())->fillBuffer(buffer.Get(), {0, 4}, 2); });
    WaitUntilGpuSettles();

    std::vector<std::pair<const void*, bool>> fills;
    for (const GpuLogEntry& entry : TakeGpuLog()) {
        if (entry.event == GpuEvent::Fill)
            fills.emplace_back(entry.queue, entry.onZirel4);
    }
    EXPECT_THAT(fills, ElementsAre(std::pair<const void*, bool>(queue.Get(), false),
                                   std::pair<const void*, bool>(newerQueue.Get(), true)));
}

} // namespace
