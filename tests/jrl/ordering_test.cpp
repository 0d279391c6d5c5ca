/*
 * Checks that fills, copies, dispatches and draws take effect in the order that barriers ask for,
 * within a list, across lists and across submissions. Most of the proof is in the data: values
 * pass through a chain of buffers, so a command that ran too early leaves a wrong number at the
 * end. Other tests count barriers and encoders, or compare the order of passes, to show that no
 * more ordering is imposed than needed. NextList keeps the work in one batch, while Commit sends
 * it off and lets recording go on.
 */
#include "jrl/jrl_fixture.h"

namespace {

using namespace scope;

class Ordering : public JRLTest {
public:
    // The value goes from the fill to a, by copy to b, plus one to c and by copy to d, so 7
    // arrives as 8. Each of the three hops needs its own barrier; leaving out the first lets the
    // copy read a while the fill may still be writing it.
    void FillCopyDispatchCopy(bool threeLists, bool firstBarrier) {
        list->fillBuffer(a, {0, 8}, 7);
        if (firstBarrier)
            list->resourceBarrier({kUnorderedAccess, kCopySource}, a);
        if (threeLists)
            NextList();
        Copy(b, a);
        if (threeLists)
            NextList();
        list->resourceBarrier({kCopyDestination, kNonPixelResource}, b);
        Increment(c, b);
        list->barrierAfterStages(JRLStage::Compute, JRLStage::Blit);
        Copy(d, c);
        Submit();
    }

    // 'R' or 'C' for each platform encoder.
    std::string Passes() const {
        std::string passes;
        for (const GpuLogEntry& entry : log) {
            if (entry.event == GpuEvent::RenderPass || entry.event == GpuEvent::ComputePass)
                passes += entry.event == GpuEvent::RenderPass ? 'R' : 'C';
        }
        return passes;
    }

    ZRLBuffer *a = Buffer(2), *b = Buffer(2), *c = Buffer(2), *d = Buffer(2);
};

TEST_F(Ordering, BarriersOrderOneListOrThree) {
    for (const bool threeLists : {false, true}) {
        // A new buffer, so that the 8s of the first round can't satisfy the second.
        d = Buffer(2);
        FillCopyDispatchCopy(threeLists, true);
        EXPECT_THAT(Words(d), Each(8));
    }
}

TEST_F(Ordering, WithoutItsBarrierTheCopyIsAHazard) {
    FillCopyDispatchCopy(false, false);
    EXPECT_THAT(TakeReportKinds(), testing::Contains(ReportKind::Hazard));
}

TEST_F(Ordering, CopiesOfTwoListsIntoOneBufferLeaveTheLatersBytes) {
    Copy(a, Buffer({1, 1}));
    NextList();
    // No barrier is recorded between the two copies, so the order of the lists alone has to decide
    // which bytes stay.
    Copy(a, Buffer({2, 2}));
    Submit();
    EXPECT_THAT(Words(a), Each(2));
}

TEST_F(Ordering, OnlyOverlappingBufferCopiesGetABarrier) {
    ZRLBuffer* source = Buffer({1, 2});
    list->copyFromBuffer(source, 0, a, 0, 4);
    // Bytes 0 to 3 and 4 to 7 of the destination don't overlap, so these two copies may run
    // together.
    list->copyFromBuffer(source, 0, a, 4, 4);
    Submit();
    EXPECT_EQ(Count(GpuEvent::PassBarrier), 0u);

    Copy(a, source);
    // Word 0 was just written as 1 and now becomes 2, so this copy must wait. The next one writes
    // another buffer and adds no barrier, which keeps the count at 1.
    list->copyFromBuffer(source, 4, a, 0, 4);
    list->copyFromBuffer(source, 0, b, 0, 4);
    Submit();
    EXPECT_EQ(Count(GpuEvent::PassBarrier), 1u);
    EXPECT_THAT(Words(a), ElementsAre(2, 2));
}

TEST_F(Ordering, ASplitBarrierSpansListsAndSubmissions) {
    // What the end half leads to may be transitioned again, whole or split, before anything uses it.
    enum class Then { Use, Transition, SplitTransition };
    for (const bool twoSubmissions : {false, true}) {
        for (const Then then : {Then::Use, Then::Transition, Then::SplitTransition}) {
            SCOPED_TRACE(testing::Message() << twoSubmissions << int(then));
            // With Use, the split leads straight to the state that the final copy reads in.
            // Otherwise it stops at the copy destination state, and a second transition goes on
            // from there.
            const JRLBarrier split{kUnorderedAccess, then == Then::Use ? kCopySource : kCopyDestination};
            const JRLBarrier next{kCopyDestination, kCopySource};
            list->fillBuffer(a, {0, 8}, 4 + twoSubmissions);
            list->resourceBarrier(split, a, JRLBarrierFlag::BeginOnly);
            // Both arms of the conditional must be void, hence the cast on Commit, which returns
            // statistics.
            twoSubmissions ? void(Commit()) : NextList();
            list->resourceBarrier(split, a, JRLBarrierFlag::EndOnly);
            if (then == Then::Transition)
                list->resourceBarrier(next, a);
            if (then == Then::SplitTransition) {
                list->resourceBarrier(next, a, JRLBarrierFlag::BeginOnly);
                list->resourceBarrier(next, a, JRLBarrierFlag::EndOnly);
            }
            Copy(b, a);
            Submit();
            EXPECT_THAT(Words(b), Each(4 + twoSubmissions));
        }
    }
}

TEST_F(Ordering, OneBarrierServesComputeInOneListAndFragmentsInTheNext) {
    ZRLTexture* target = Target();
    Copy(a, Buffer({5, 5}));
    list->resourceBarrier({kCopyDestination, kShaderResource}, a);
    Increment(b, a);
    NextList();
    DrawFrom(target, a);
    Submit();
    EXPECT_THAT(Words(b), Each(6));
    EXPECT_THAT(Pixels(target), Each(5));
}

TEST_F(Ordering, AListOfBarriersAloneOrdersTheSubmissionsAroundIt) {
    list->fillBuffer(a, {0, 8}, 3);
    Commit();
    // This list encodes nothing, so its statistics are empty, yet its barrier must still hold the
    // copy of the third submission behind the fill of the first.
    list->barrierAfterStages(JRLStage::Compute, JRLStage::Blit);
    EXPECT_EQ(Commit(), JROReplayStatistics());
    Copy(b, a);
    Submit();
    EXPECT_THAT(Words(b), Each(3));
}

TEST_F(Ordering, AWriterFollowsReadersThatAnEarlierBarrierLeftBehind) {
    for (const bool twoSubmissions : {false, true}) {
        ZRLBuffer* shared = Buffer({1, 1});
        Increment(b, shared);
        list->resourceBarrier({kNonPixelResource, kCopySource}, shared);
        twoSubmissions ? void(Commit()) : NextList();
        list->resourceBarrier({kCopySource, kPixelResource}, shared);
        DrawFrom(Target(), shared);
        twoSubmissions ? void(Commit()) : NextList();
        // The barrier names just the fragment reader, but the dispatch that read the buffer two
        // barriers ago may still be running. If the copy didn't wait for it as well, the dispatch
        // could read the zeros from a and leave 1 instead of 2.
        list->resourceBarrier({kPixelResource, kCopyDestination}, shared);
        Copy(shared, a);
        Submit();
        EXPECT_THAT(Words(b), Each(2));
    }
}

TEST_F(Ordering, RenderWorkRunsAheadOfIndependentComputeWork) {
    for (const bool lastDrawWaits : {false, true}) {
        // The second dispatch has an encoder of its own, since a copy that follows the first must precede it.
        Increment(b, a);
        Draw(Target(), 1);
        list->barrierAfterStages(JRLStage::Compute, JRLStage::Blit);
        Copy(c, b);
        list->barrierAfterStages(JRLStage::Blit, JRLStage::Compute);
        Increment(d, c);
        if (lastDrawWaits)
            list->barrierAfterStages(JRLStage::Compute, JRLStage::Fragment);
        Draw(Target(), 2);
        Submit();
        // Without the last barrier both draws go ahead of the dispatch, copy and dispatch. With it
        // the second draw has to come after the compute work.
        EXPECT_EQ(Passes(), lastDrawWaits ? "RCCCR" : "RRCCC");
    }
}

TEST_F(Ordering, ListsShareAnEncoderWithABarrierOnlyWhereOneIsNeeded) {
    Increment(b, a);
    NextList();
    Increment(c, a);
    EXPECT_EQ(Submit(), JROReplayStatistics{.computeEncoderCount = 1});
    EXPECT_EQ(Count(GpuEvent::PassBarrier), 0u);

    Increment(b, a);
    NextList();
    list->resourceBarrier({kUnorderedAccess, kNonPixelResource}, b);
    Increment(c, b);
    EXPECT_EQ(Submit(), JROReplayStatistics{.computeEncoderCount = 1});
    EXPECT_THAT(Words(c), Each(2));
}

TEST_F(Ordering, ABarrierOnAliasedMemoryWaitsForTheOtherResourcesCopies) {
    const Ref<ZRLHeap> heap = device->newHeapWithDescriptor({4096, kUntracked});
    MakeResident({heap.Get()});
    // Both buffers are placed at offset 0 of the heap and share their bytes. The barrier on the
    // second must therefore wait for the copy out of the first, or a would receive 9s instead of
    // zeros.
    ZRLBuffer* first = Keep(heap->newBufferWithLength(8, kUntracked, 0));
    ZRLBuffer* second = Keep(heap->newBufferWithLength(8, kUntracked, 0));
    Copy(a, first);
    list->resourceBarrier({kAnyUse, kAnyUse}, first, JRLBarrierFlag::FlushClears);
    list->resourceBarrier({kAnyUse, kAnyUse}, second, JRLBarrierFlag::Merge);
    Copy(second, Buffer({9, 9}));
    Submit();
    EXPECT_THAT(Words(a), Each(0));
}

TEST_F(Ordering, TheSerializingOptionsOrderEveryDispatchAndCopy) {
    CreateContext(JRLOption::SerializeDispatches | JRLOption::SerializeBlits);
    list->fillBuffer(a, {0, 8}, 1);
    Increment(a, a);
    // No barrier separates the fill and the two increments, or the two copies below; the options
    // order them, giving 1, 2, 3. The change from dispatches to copies still has a barrier of its
    // own.
    Increment(a, a);
    list->barrierAfterStages(JRLStage::Compute, JRLStage::Blit);
    Copy(b, a);
    Copy(c, b);
    Submit();
    EXPECT_THAT(Words(c), Each(3));
}

} // namespace
