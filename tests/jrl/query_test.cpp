/*
 * Checks occlusion queries: what a count contains, and that resolves and later uses of the same
 * query don't disturb one another. Measure records a draw inside a query, Resolve records the
 * transfer of counts into a new buffer, and Results reads that buffer, which is meaningful once
 * Submit has run. A query can be counted again while an earlier resolve of it is still pending, so
 * the expected numbers differ from use to use and show which count a resolve saw.
 */
#include "jrl/jrl_fixture.h"

namespace {

class Queries : public JRLTest {
public:
    static constexpr auto kCounting = JROVisibilityQueryMode::Counting;

    // Draws the columns from `x` on inside the query.
    void Measure(uint32_t query, uint32_t x, JROVisibilityQueryMode mode = kCounting) {
        list->beginVisibilityQuery(query, mode);
        // The target is 4 by 4, so starting at column 0, 1, 2 or 3 covers 16, 12, 8 or 4 samples.
        // The tests tell uses of a query apart by these numbers.
        Draw(target, 1, x);
        list->endVisibilityQuery(query, mode);
    }

    void MeasureNothing(uint32_t query) {
        list->beginVisibilityQuery(query, kCounting);
        list->endVisibilityQuery(query, kCounting);
    }

    ZRLBuffer* Resolve(uint32_t first, uint32_t count = 1) {
        // Results are 64 bits wide, so each takes two words. They start with all bits set, so that
        // a result that was not written can't pass for a zero count.
        ZRLBuffer* results = Buffer(Values(2 * count, ~0u));
        list->resolveVisibilityQueryResults(first, count, results, 0);
        return results;
    }

    static std::vector<uint64_t> Results(ZRLBuffer* buffer) { return ValuesOf<uint64_t>(ReadBuffer(*buffer)); }

    ZRLTexture* const target = Target();
};

TEST_F(Queries, CountsAreExactAndEachUseStartsFromZero) {
    Measure(5, 0);
    // Falls between two queries, so it must add to neither: query 5 stays at 16.
    Draw(target, 1);
    // A boolean query gives 1 for its 12 covered samples.
    Measure(6, 1, JROVisibilityQueryMode::Boolean);
    ZRLBuffer* first = Resolve(5, 2);
    Measure(5, 3);
    ZRLBuffer* second = Resolve(5);
    NextList();
    Measure(5, 2);
    NextList();
    ZRLBuffer* third = Resolve(5);
    Commit();
    Measure(5, 1);
    Submit();
    EXPECT_THAT(Results(first), ElementsAre(16, 1));
    EXPECT_THAT(Results(second), ElementsAre(4));
    EXPECT_THAT(Results(third), ElementsAre(8));
    // The context reports the latest use, which was recorded after Commit, and not one of the uses
    // that were resolved.
    EXPECT_EQ(context->getVisibilityQueryResultForQueryID(5), 12u);
}

// A resolve of thousands of queries orders every query that it covers: a later draw into one of them waits until the
// resolve has read it, and so does one past the end of a smaller resolve inside it, here and in the next list.
TEST_F(Queries, ALargeResolveOrdersEachQueryThatItCovers) {
    constexpr uint32_t kCount = 4096, kLast = kCount - 1;
    Measure(0, 0);
    Measure(3000, 1);
    Measure(kLast, 2);
    ZRLBuffer* whole = Resolve(0, kCount);
    // The resolve above must still see 12 for this query, and the smaller one below must see the
    // new 4, at index 3000 - 2990 = 10.
    Measure(3000, 3);
    ZRLBuffer* inside = Resolve(2990, 20);
    // Lies past the end of the smaller resolve but inside the large one, which must have read 8
    // before this draw changes the count to 4.
    Measure(kLast, 3);
    Measure(5, 2);
    NextList();
    Measure(0, 1);
    Measure(2995, 0);
    ZRLBuffer* again = Resolve(0, kCount);
    Submit();

    const std::vector<uint64_t> wholeResults = Results(whole), insideResults = Results(inside),
                                againResults = Results(again);
    // Checked with ASSERT, so that the test ends before indexing a result that is too short.
    ASSERT_EQ(wholeResults.size(), kCount);
    ASSERT_EQ(againResults.size(), kCount);
    EXPECT_THAT((std::array{wholeResults[0], wholeResults[3000], wholeResults[kLast]}), ElementsAre(16, 12, 8));
    EXPECT_EQ(insideResults[10], 4u);
    EXPECT_THAT(
        (std::array{againResults[0], againResults[5], againResults[2995], againResults[3000], againResults[kLast]}),
        ElementsAre(12, 8, 16, 4, 4));
}

// A resolve of many queries of which only the last was counted waits for that count, whether the count is in its own
// list or in an earlier one of the batch.
TEST_F(Queries, AResolveWaitsForTheCountOfItsLastQuery) {
    constexpr uint32_t kCount = 4096, kLast = kCount - 1;
    for (const bool nextList : {false, true}) {
        SCOPED_TRACE(nextList ? "in the next list" : "in the same list");
        Measure(kLast, 1);
        if (nextList)
            NextList();
        ZRLBuffer* results = Resolve(0, kCount);
        Submit();
        // The range starts at query 0, which has no count here, so the wait has to come from the
        // far end of the range.
        EXPECT_EQ(Results(results).at(kLast), 12u);
    }
}

// Two resolves into two buffers, of ranges that overlap at one end or of which one lies inside the other: a query
// counted again waits for whichever of them read it, here and in the next list.
TEST_F(Queries, ACountAfterOverlappingResolvesWaitsForThem) {
    struct Resolved {
        uint32_t first, count;
        ZRLBuffer* results = nullptr;
    };
    struct Counted {
        uint32_t query, columns;
        uint64_t samples;
    };
    // In the first pair of ranges query 2 is read by the first resolve, 12 by the second and 8 by
    // both. In the second pair the outer resolve reads all three, the inner one reads 8, and 12
    // lies past the end of the inner one.
    constexpr Counted kCounted[]{{2, 0, 16}, {8, 1, 12}, {12, 2, 8}};
    for (const auto& ranges :
         {std::array{Resolved{0, 10}, Resolved{5, 10}}, std::array{Resolved{0, 15}, Resolved{5, 5}}}) {
        for (const bool nextList : {false, true}) {
            for (const Counted& recounted : kCounted) {
                SCOPED_TRACE(testing::Message() << "second resolve of " << ranges[1].count << ", query "
                                                << recounted.query << (nextList ? " in the next list" : ""));
                for (const Counted& counted : kCounted)
                    Measure(counted.query, counted.columns);
                std::array resolves = ranges;
                for (Resolved& resolve : resolves)
                    resolve.results = Resolve(resolve.first, resolve.count);
                if (nextList)
                    NextList();
                // Three columns skipped leave 4 samples, unlike the 16, 12 and 8 before, so a
                // resolve that ran after this draw would show 4.
                Measure(recounted.query, 3);
                ZRLBuffer* again = Resolve(recounted.query);
                Submit();

                for (const Resolved& resolve : resolves) {
                    const std::vector<uint64_t> results = Results(resolve.results);
                    for (const Counted& counted : kCounted) {
                        // A resolve stores its first query at index 0, so query 8 in a resolve
                        // that starts at 5 is found at index 3.
                        if (counted.query >= resolve.first && counted.query < resolve.first + resolve.count) {
                            EXPECT_EQ(results[counted.query - resolve.first], counted.samples)
                                << "query " << counted.query;
                        }
                    }
                }
                EXPECT_THAT(Results(again), ElementsAre(4));
            }
        }
    }
}

TEST_F(Queries, AQueryCountsAcrossPasses) {
    list->beginVisibilityQuery(0, kCounting);
    Draw(target, 1);
    // Clears a single pixel of another target in the middle of the query. It must not be counted:
    // 16 from the first draw and 8 from the second make 24, not 25.
    list->clearTexture(Target(), Color(1), {}, {{}, kOne});
    Draw(Target(), 1, 2);
    list->endVisibilityQuery(0, kCounting);
    ZRLBuffer* result = Resolve(0);
    Submit();
    EXPECT_THAT(Results(result), ElementsAre(24));
}

TEST_F(Queries, AResolveAndACopyIntoTheSameBytesKeepTheLater) {
    Measure(0, 0);
    ZRLBuffer* values = Buffer({7, 0});
    ZRLBuffer* copiedOver = Resolve(0);
    // No barrier is recorded between the resolve and the copy, in this order or in the reverse one
    // below. The later write has to win in both.
    list->copyFromBuffer(values, 0, copiedOver, 0, 8);
    ZRLBuffer* resolvedOver = Buffer(2);
    list->copyFromBuffer(values, 0, resolvedOver, 0, 8);
    list->resolveVisibilityQueryResults(0, 1, resolvedOver, 0);
    Submit();
    EXPECT_THAT(Results(copiedOver), ElementsAre(7));
    EXPECT_THAT(Results(resolvedOver), ElementsAre(16));
}

TEST_F(Queries, AQueryWithoutDrawsIsZero) {
    // Gives the three queries a count of 16 first, so that a stale result would not look like
    // zero.
    for (uint32_t query = 0; query < 3; ++query)
        Measure(query, 0);
    Submit();
    MeasureNothing(0);
    Measure(2, 0);
    MeasureNothing(1);
    // Query 2 has just been counted in this same list; its later, empty use must replace those 16
    // samples.
    MeasureNothing(2);
    ZRLBuffer* results = Resolve(0, 3);
    Submit();
    EXPECT_THAT(Results(results), Each(0));
}

TEST_F(Queries, AListThatContinuesThePassIsNotCounted) {
    Measure(0, 2);
    NextList();
    // Shares the pass that the query ran in, but comes after its end. If counting carried on, the
    // result would be 16 instead of 8.
    Draw(target, 2);
    EXPECT_EQ(Submit().renderEncoderCount, 1u);
    EXPECT_EQ(context->getVisibilityQueryResultForQueryID(0), 8u);
}

TEST_F(Queries, AVertexShaderKeepsItsFirstTwoBuffers) {
    Values seen;
    const auto vertex = [&](ShaderContext& gpu, const VertexInput&, VertexOutput&) {
        seen.push_back(gpu.Argument<uint32_t>(0) + gpu.Argument<uint32_t>(1));
    };
    list->setAddress(Address({10}), 0, JRLBindPoint::Vertex);
    list->setAddress(Address({2}), 1, JRLBindPoint::Vertex);
    // The two addresses are set before this draw, the start of the query and the change of target.
    // They must survive all three, so that each of the three vertices still reads 10 + 2.
    Draw(Target(), 1);
    list->beginVisibilityQuery(0, kCounting);
    SetTargets(target);
    list->setRenderPipelineState(Pipeline(Paint, vertex), 1);
    Draw();
    list->endVisibilityQuery(0, kCounting);
    Submit();
    EXPECT_THAT(seen, ElementsAre(12, 12, 12));
}

} // namespace
