/*
 * Checks jrl::RangeMap against a plain array that holds one optional value per index. Random
 * half-open ranges are assigned to both, and after each assignment the lookups, the overlap visits
 * and the stored ranges are compared, so a wrong split or join shows at the step that caused it.
 */
#include "Submodules/JRL/common/jrl_range_map.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

// Random assignments over a few indices, against a value for each index.
TEST(RangeMap, HoldsTheLatestValueOfEachIndexAndJoinsWhatAgrees) {
    constexpr uint32_t kIndices = 40;
    std::mt19937 random(7);
    for (int run = 0; run < 200; ++run) {
        jrl::RangeMap<uint32_t> map;
        std::array<std::optional<uint32_t>, kIndices> expected{};
        for (int step = 0; step < 12; ++step) {
            // The length runs from 0 to kIndices - begin, so a range may be empty or reach the
            // last index, but not pass it.
            const uint32_t begin = random() % kIndices, end = begin + random() % (kIndices - begin + 1);
            const uint32_t value = random() % 3;
            map.Assign(begin, end, value);
            for (uint32_t index = begin; index < end; ++index)
                expected[index] = value;

            for (uint32_t index = 0; index < kIndices; ++index) {
                const uint32_t* found = map.Find(index);
                ASSERT_EQ(found ? std::optional(*found) : std::nullopt, expected[index]) << "index " << index;
            }
            const uint32_t from = random() % kIndices, to = from + random() % (kIndices - from + 1);
            uint32_t seen = 0, wanted = 0;
            map.ForEachOverlapping(from, to, [&](uint32_t value) { seen |= 1u << value; });
            for (uint32_t index = from; index < to; ++index)
                wanted |= expected[index] ? 1u << *expected[index] : 0;
            ASSERT_EQ(seen, wanted);

            for (auto range = map.begin(); range != map.end(); ++range) {
                ASSERT_LT(range->begin, range->end);
                if (range != map.begin()) {
                    const auto& before = *std::prev(range);
                    ASSERT_LE(before.end, range->begin);
                    // Ranges that touch may stay apart only if their values differ: [0, 4) and [4,
                    // 8) both holding 1 must be stored as [0, 8).
                    ASSERT_FALSE(before.end == range->begin && before.value == range->value);
                }
            }
        }
    }
}

} // namespace
