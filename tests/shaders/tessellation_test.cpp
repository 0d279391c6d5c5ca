/*
 * Checks the tessellator from single factors up to whole patches: rounding a factor, the lookup
 * tables of triangle strips, and the vertices that GetVertex yields for a domain, partition mode
 * and patch. The patch tests rely on geometry rather than on stored vertices, and on GetVertex
 * returning nothing past the last vertex.
 */
#include "shaders/tessellation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace ST;
using enum TessellationPartitionMode;

TEST(Tessellation, FactorsAreClampedAndRoundedByPartitionMode) {
    const struct {
        TessellationPartitionMode mode;
        float factor;
        // The fixed-point value has 16 fraction bits, so 2.5 becomes 163840, and it stays 0 in the
        // two modes without fractions. The integer is rounded from the fixed-point value: just
        // above 1, the odd mode gives 1 and not 3.
        uint32_t integer, fixedPoint;
    } cases[] = {
        {Integer, 0.3f, 1, 0},
        {Integer, 3.01f, 4, 0},
        {Integer, 64.7f, 64, 0},
        {Integer, NAN, 1, 0},
        {PowerOfTwo, 5, 8, 0},
        {FractionalOdd, 4, 5, 262144},
        {FractionalOdd, 100, 63, 63 << 16},
        {FractionalOdd, 1 + 0.5f / 65536, 1, 65536}, // an exact half goes down
        {FractionalEven, 1, 2, 131072},
        {FractionalEven, 2.5f, 4, 163840},
    };
    for (const auto& expected : cases) {
        const ClampedTessellationFactor clamped(TessellationFactorType::Edge, expected.mode, expected.factor);
        EXPECT_EQ(clamped.integerFactor, expected.integer) << expected.factor;
        EXPECT_EQ(clamped.fixedPointFactor, expected.fixedPoint) << expected.factor;
    }
}

TEST(Tessellation, TablesLocateStripsThatSpanTheirSides) {
    // 4096 entries of 8 bytes take 32768, and the strips the other 701114.
    std::vector<std::byte> tables(733882, std::byte(0xCD));
    WriteTables(tables);

    for (uint32_t index = 0; index < 4096; ++index) {
        CountAndOffset pair;
        std::memcpy(&pair, &tables[index * 8], sizeof pair);
        // Index 67, for example, is inside factor 2 and column 2, with a count of 2 * 2 + 1 + 2 *
        // 2 = 9. An inside factor of 1 has no strip.
        const uint32_t insideFactor = index / 65 + 1, column = index % 65;
        ASSERT_EQ(pair.count, insideFactor == 1 ? 0 : 2 * insideFactor + 1 + 2 * column);
        if (pair.count == 0)
            continue;
        ASSERT_LE(pair.offset + pair.count, 701114u);
        const std::byte* end = &tables[32768 + pair.offset + pair.count];
        ASSERT_EQ(end[-3], std::byte((column + 1) | kOnOuterEdge));
        ASSERT_EQ(end[-1], std::byte(insideFactor - 2));
    }
}

TEST(Tessellation, TrianglesOfAPatchWindOneWayAndCoverIt) {
    const PatchFactors patches[] = {{{1, 1, 1, 1}, {1, 1}},
                                    {{4, 4, 4, 4}, {4, 4}},
                                    {{3, 1, 7.5f, 2}, {1, 1}},
                                    {{2, 9, 5, 64}, {5.2f, 8.7f}},
                                    {{1, 2, 3, 4}, {64, 3}}};
    for (auto domain : {TessellationDomain::Triangle, TessellationDomain::Quad})
        for (auto mode : {Integer, PowerOfTwo, FractionalOdd, FractionalEven})
            for (const PatchFactors& patch : patches) {
                double area = 0;
                for (uint32_t n = 0; GetVertex(domain, mode, patch, n); n += 3) {
                    const auto a = *GetVertex(domain, mode, patch, n), b = *GetVertex(domain, mode, patch, n + 1),
                               c = *GetVertex(domain, mode, patch, n + 2);
                    // Twice the signed area. A triangle wound the other way would be negative; the
                    // tolerance admits degenerate ones.
                    const double twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
                    ASSERT_GT(twice, -1e-6);
                    // The reversed order starts each triangle at its third vertex.
                    ASSERT_EQ(GetVertexREV(domain, mode, patch, n), c);
                    area += twice / 2;
                }
                // The quad domain is the unit square and the triangle domain half of it. A gap
                // would make the sum too small, an overlap too large.
                EXPECT_NEAR(area, domain == TessellationDomain::Quad ? 1 : 0.5, 1e-4);
            }
}

TEST(Tessellation, IsolinesLeaveOutTheLastLine) {
    const PatchFactors patch{.edge = {2, 4}};
    // Two lines of four segments with two vertices each make 16 vertices. Vertex 15 ends the
    // second line, at v = 1/2; no line is drawn at v = 1.
    EXPECT_EQ(GetVertex(TessellationDomain::Isoline, Integer, patch, 15), (DomainLocation{1, 0.5f}));
    EXPECT_FALSE(GetVertex(TessellationDomain::Isoline, Integer, patch, 16));
}

} // namespace
