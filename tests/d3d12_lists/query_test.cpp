/*
 * Checks what queries answer, from the draws they enclose, through ResolveQueryData into a buffer,
 * to the reader of that buffer. The row is single-sampled and painted without a depth target, so
 * an occlusion count equals the number of points painted, even where they land on pixels already
 * painted. Answers are 8 bytes each, except for pipeline statistics. Painting state must be on the
 * list before a query counts, and a slot may be counted again after a resolve, which must keep the
 * earlier answer.
 */
#include "d3d12_lists/list_fixture.h"

namespace {

using Counts = std::vector<uint64_t>;
// Both kinds use the occlusion heap that CreateQueryHeap makes, but a slot must be begun, ended
// and resolved with the same type.
constexpr D3D12_QUERY_TYPE kCounting = D3D12_QUERY_TYPE_OCCLUSION, kBinary = D3D12_QUERY_TYPE_BINARY_OCCLUSION;

class Queries : public ListTest {
protected:
    // Needs a list prepared for painting. Writes 1 into the first `pixels` pixels of the bound
    // row; with 0 the query encloses an empty draw and answers 0.
    void CountPixels(ID3D12QueryHeap* heap, UINT index, UINT pixels, D3D12_QUERY_TYPE type = kCounting) {
        List()->BeginQuery(heap, type, index);
        Paint(List(), 1, 0, pixels);
        List()->EndQuery(heap, type, index);
    }
};
INSTANTIATE_D3D12_TEST_SUITE(Queries);

TEST_P(Queries, ResultsAreThereForReadersBehindAnyKindOfBarrier) {
    const auto heap = CreateQueryHeap(1);
    const auto results = CreateResource(BufferDesc(8)), seen = CreateResource(BufferDesc(24));
    const Target row = BeginPainting();
    // Makes the copy's read wait for the resolve's write. The buffer barrier in the second round
    // takes its fields from here, so both say the same.
    const D3D12_GLOBAL_BARRIER global{D3D12_BARRIER_SYNC_COPY, D3D12_BARRIER_SYNC_COPY, D3D12_BARRIER_ACCESS_COPY_DEST,
                                      D3D12_BARRIER_ACCESS_COPY_SOURCE};
    const D3D12_BARRIER_GROUP group{.Type = D3D12_BARRIER_TYPE_GLOBAL, .NumBarriers = 1, .pGlobalBarriers = &global};
    for (UINT i = 0; i < 3; ++i) {
        // The same slot counts 3, 4 and 5 in turn, so a reader that runs too early would see a
        // value from another round.
        CountPixels(heap.Get(), 0, 3 + i);
        List()->ResolveQueryData(heap.Get(), kCounting, 0, 1, results.Get(), 0);
        if (i == 0)
            Transition(List(), results.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
        else if (i == 1)
            BufferBarrier(results.Get(), global.SyncBefore, global.AccessBefore, global.SyncAfter, global.AccessAfter);
        else
            List()->Barrier(1, &group);
        List()->CopyBufferRegion(seen.Get(), 8 * i, results.Get(), 0, 8);
        // A resolve needs its destination in the copy destination state, so the next round depends
        // on this.
        Transition(List(), results.Get(), D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_DEST);
    }
    EXPECT_EQ(ReadBack<uint64_t>(seen.Get()), (Counts{3, 4, 5}));
}

TEST_P(Queries, TheLaterOfTwoWritesToOnePlaceStays) {
    const auto heap = CreateQueryHeap(1);
    const auto values = CreateUploadBuffer(Counts{10, 20, 30}), results = CreateResource(BufferDesc(16));
    const Target row = BeginPainting();
    CountPixels(heap.Get(), 0, 3);
    // The resolve puts 3 at byte 0 and the copy after it puts 10 there, so a resolve carried out
    // late would leave 3. At byte 8 two copies compete, and 30 follows 20.
    List()->ResolveQueryData(heap.Get(), kCounting, 0, 1, results.Get(), 0);
    List()->CopyBufferRegion(results.Get(), 0, values.Get(), 0, 8);
    List()->CopyBufferRegion(results.Get(), 8, values.Get(), 8, 8);
    List()->CopyBufferRegion(results.Get(), 8, values.Get(), 16, 8);
    EXPECT_EQ(ReadBack<uint64_t>(results.Get()), (Counts{10, 30}));
}

TEST_P(Queries, TwoHeapsUsedOutOfOrderKeepTheirCountsApart) {
    const AppRef<ID3D12QueryHeap> heaps[] = {CreateQueryHeap(4), CreateQueryHeap(4)};
    const auto results = CreateResource(BufferDesc(80));
    // Ten places filled with 99, so that the ones no resolve should touch can be told from a count
    // of 0.
    Upload(results.Get(), Counts(10, 99));
    const Target row = BeginPainting();
    // Query 6 is slot 2 of the second heap and counts 6 pixels. The order jumps between heaps and
    // between slots.
    for (const UINT query : {6, 1, 2, 3, 7, 0, 4, 5})
        CountPixels(heaps[query / 4].Get(), query % 4, query);
    // Byte 8 is place 1, so the second heap's 4 to 7 fill places 1 to 4; the first heap's 0 to 3
    // follow from byte 40, in places 5 to 8.
    List()->ResolveQueryData(heaps[1].Get(), kCounting, 0, 4, results.Get(), 8);
    List()->ResolveQueryData(heaps[0].Get(), kCounting, 0, 4, results.Get(), 40);
    // Neither the buffer nor the heap has room for these.
    List()->ResolveQueryData(heaps[0].Get(), kCounting, 0, 4, results.Get(), 72);
    CountPixels(heaps[0].Get(), 4, 9);
    // Slots 2 to 4 run one past the end of the heap. Nothing is written, not even for slots 2 and
    // 3, so place 0 keeps 99.
    List()->ResolveQueryData(heaps[0].Get(), kCounting, 2, 3, results.Get(), 0);
    // In 32 bits 1 + UINT_MAX wraps to 0, so a range check that merely adds the two would let this
    // through.
    List()->ResolveQueryData(heaps[1].Get(), kCounting, 1, UINT_MAX, results.Get(), 0);
    EXPECT_EQ(ReadBack<uint64_t>(results.Get()), (Counts{99, 4, 5, 6, 7, 0, 1, 2, 3, 99}));
}

// Each query that a resolve of the whole large heap covers is counted again after it, and resolved again in a range
// inside it: both resolves keep what was counted before them.
TEST_P(Queries, AResolveOfALargeHeapKeepsEachCount) {
    constexpr UINT kCount = 4096, kLast = kCount - 1;
    const auto heap = CreateQueryHeap(kCount);
    const auto whole = CreateResource(BufferDesc(8 * kCount)), inside = CreateResource(BufferDesc(8 * 16));
    const Target row = BeginPainting();
    // Slots 0, 2000 and 4095 count 1, 3 and 1, since 2000 % 3 is 2 and 4095 is divisible by 3.
    for (const UINT query : {0u, 2000u, kLast})
        CountPixels(heap.Get(), query, 1 + query % 3);
    List()->ResolveQueryData(heap.Get(), kCounting, 0, kCount, whole.Get(), 0);
    CountPixels(heap.Get(), 2000, 4);
    CountPixels(heap.Get(), kLast, 5);
    // Covers slots 4080 to 4095. Only the last of them was counted, so only the last result is
    // compared.
    List()->ResolveQueryData(heap.Get(), kCounting, kLast - 15, 16, inside.Get(), 0);
    const std::vector<uint64_t> wholeResults = ReadBack<uint64_t>(whole.Get()),
                                insideResults = ReadBack<uint64_t>(inside.Get());
    // Stops the test here if the size is wrong, before the indexing below.
    ASSERT_EQ(wholeResults.size(), kCount);
    EXPECT_EQ((Counts{wholeResults[0], wholeResults[2000], wholeResults[kLast]}), (Counts{1, 3, 1}));
    EXPECT_EQ(insideResults.back(), 5u);
}

// A query over draws in three passes counts the samples of all of them, and a binary one answers 1 for them, whether
// its own list resolves it or a later submission does.
TEST_P(Queries, AQuerySpansPassesAndIsResolvedInItsListOrByALaterSubmission) {
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "resolved by a later submission" : "resolved in its own list");
        const auto heap = CreateQueryHeap(2);
        const auto results = CreateResource(BufferDesc(16));
        const Target rows[] = {BeginPainting(), CreateTarget(), CreateTarget()};
        for (const UINT index : {0, 1}) {
            List()->BeginQuery(heap.Get(), index ? kBinary : kCounting, index);
            for (const Target& row : rows) {
                // Each change of target starts another pass while the query stays open. The
                // pipeline and vertices from BeginPainting remain set, so the count is 3 * 4 = 12.
                BindTarget(List(), row);
                Paint(List(), 1, 0, 4);
            }
            List()->EndQuery(heap.Get(), index ? kBinary : kCounting, index);
        }
        if (later)
            Submit();
        // A resolve takes one query type, so the two slots need a call each.
        List()->ResolveQueryData(heap.Get(), kCounting, 0, 1, results.Get(), 0);
        List()->ResolveQueryData(heap.Get(), kBinary, 1, 1, results.Get(), 8);
        EXPECT_EQ(ReadBack<uint64_t>(results.Get()), (Counts{12, 1}));
    }
}

TEST_P(Queries, ResolvesBetweenDrawsDoNotSplitTheirPass) {
    const auto heap = CreateQueryHeap(4);
    const auto results = CreateResource(BufferDesc(32));
    const Target row = CreateTarget();
    // The render passes counted below are to be only those recorded from here on, so earlier work
    // is submitted and its log taken first. State is bound after this, because a new list starts
    // without any.
    Submit();
    reference::TakeGpuLog();

    BindTarget(List(), row);
    PreparePainting(List());
    // Opens the pass before the first query begins, so queries and resolves all fall between
    // draws.
    Paint(List(), 1, 0);
    for (UINT i = 0; i < 4; ++i) {
        CountPixels(heap.Get(), i, i + 1);
        List()->ResolveQueryData(heap.Get(), kCounting, i, 1, results.Get(), 8 * i);
    }
    Submit();
    if (!UsesJRL()) {
        EXPECT_EQ(Count(reference::TakeGpuLog(), reference::GpuEvent::RenderPass), 1);
    }
    EXPECT_EQ(ReadBack<uint64_t>(results.Get()), (Counts{1, 2, 3, 4}));
}

TEST_P(Queries, AResultOfTheSameListPredicatesDrawsAndDispatches) {
    const auto heap = CreateQueryHeap(2);
    const auto predicates = CreateResource(BufferDesc(16)), dispatches = CreateUAVBuffer(4);
    Upload(dispatches.Get(), Words{0});
    const Target row = BeginPainting();
    // Slot 0 answers 0 and slot 1 answers 1. The second query also leaves the 1 in pixel 0 that
    // the expected row starts with.
    CountPixels(heap.Get(), 0, 0, kBinary);
    CountPixels(heap.Get(), 1, 1, kBinary);
    List()->ResolveQueryData(heap.Get(), kBinary, 0, 2, predicates.Get(), 0);
    Transition(List(), predicates.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PREDICATION);
    // The loop draws and dispatches in turn without setting a pipeline again, so it relies on the
    // graphics and the compute pipeline both staying set.
    PrepareCompute(List(), shaders::kCountCS, dispatches.Get());

    for (UINT i = 0; i < 4; ++i) {
        // The operation names the condition under which work is skipped. Rounds 0 and 2 read the
        // 0, rounds 1 and 3 the 1: round 0 is skipped as equal to zero and round 3 as not equal,
        // while rounds 1 and 2 run.
        List()->SetPredication(predicates.Get(), i % 2 * 8,
                               i < 2 ? D3D12_PREDICATION_OP_EQUAL_ZERO : D3D12_PREDICATION_OP_NOT_EQUAL_ZERO);
        // All 300 draws hit one pixel and the last stays, so a round that runs leaves 300 and a
        // skipped one 0.
        for (UINT number = 1; number <= 300; ++number)
            Paint(List(), number, 1 + i);
        // Each round has its own bit as group count, so the total names the rounds that ran: 2 + 4
        // = 0b0110.
        List()->Dispatch(1 << i, 1, 1);
        UAVBarrier(List());
    }
    // A null buffer ends predication, so the draw of 7 must happen.
    List()->SetPredication(nullptr, 0, D3D12_PREDICATION_OP_EQUAL_ZERO);
    Paint(List(), 7, 5);
    EXPECT_EQ(ReadBack(row.Get()), Row({1, 0, 300, 300, 0, 7}));
    EXPECT_EQ(ReadBack(dispatches.Get()), Words{0b0110});
}

// A counting query answers the samples that passed, a binary one whether any did, as 0 or 1. Timing and pipeline
// statistics are not measured: a resolve of those leaves its destination as it was.
TEST_P(Queries, EachTypeResolvesItsOwnAnswer) {
    constexpr uint64_t kUntouched = 0xABABABABABABABAB;
    constexpr UINT kPixels[] = {0, 1, 5};
    constexpr UINT kQueries = std::size(kPixels);
    // CreateQueryHeap makes occlusion heaps only, so these two are created directly.
    const D3D12_QUERY_HEAP_DESC timestamps{D3D12_QUERY_HEAP_TYPE_TIMESTAMP, kQueries},
        statistics{D3D12_QUERY_HEAP_TYPE_PIPELINE_STATISTICS, kQueries};
    const struct {
        D3D12_QUERY_TYPE type;
        AppRef<ID3D12QueryHeap> heap;
        UINT answerSize;
        Counts answers; // none when nothing is measured
    } kTypes[] = {
        {kCounting, CreateQueryHeap(kQueries), 8, {0, 1, 5}},
        {kBinary, CreateQueryHeap(kQueries), 8, {0, 1, 1}},
        {D3D12_QUERY_TYPE_TIMESTAMP, Create<ID3D12QueryHeap>(&ID3D12Device::CreateQueryHeap, &timestamps), 8, {}},
        {D3D12_QUERY_TYPE_PIPELINE_STATISTICS,
         Create<ID3D12QueryHeap>(&ID3D12Device::CreateQueryHeap, &statistics),
         sizeof(D3D12_QUERY_DATA_PIPELINE_STATISTICS),
         {}},
    };
    std::vector<AppRef<ID3D12Resource>> results;
    for (const auto& given : kTypes) {
        // The extra 8 bytes lie behind the last answer and show whether a resolve writes too far.
        // For 8-byte answers that makes 3 + 1 = 4 places.
        results.push_back(CreateResource(BufferDesc(given.answerSize * kQueries + 8)));
        Upload(results.back().Get(), Counts(given.answerSize / 8 * kQueries + 1, kUntouched));
    }

    const Target row = BeginPainting();
    for (size_t type = 0; type < std::size(kTypes); ++type) {
        const auto& given = kTypes[type];
        for (UINT query = 0; query < kQueries; ++query) {
            // A timestamp marks a single moment, so it is ended without being begun.
            if (given.type != D3D12_QUERY_TYPE_TIMESTAMP)
                List()->BeginQuery(given.heap.Get(), given.type, query);
            Paint(List(), 1, 0, kPixels[query]);
            List()->EndQuery(given.heap.Get(), given.type, query);
        }
        List()->ResolveQueryData(given.heap.Get(), given.type, 0, kQueries, results[type].Get(), 0);
    }
    for (size_t type = 0; type < std::size(kTypes); ++type) {
        const auto& given = kTypes[type];
        SCOPED_TRACE(testing::Message() << "query type " << given.type);
        // A type without answers expects every place of its results to hold the fill value still.
        Counts expected = given.answers.empty() ? Counts(given.answerSize / 8 * kQueries, kUntouched) : given.answers;
        expected.push_back(kUntouched);
        EXPECT_EQ(ReadBack<uint64_t>(results[type].Get()), expected);
    }
}
} // namespace
