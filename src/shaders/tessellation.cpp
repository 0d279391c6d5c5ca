/*
 * Cuts patches into triangles or lines by their tessellation factors, and writes tables of the
 * strips that join a patch's edge to its first inner ring. A raw factor is clamped to its
 * partition mode, then turned into a segment count and point positions, which is all that the
 * geometry code uses. GetVertex keeps no state: each call rebuilds the patch and finds its
 * primitive by index. The tables and the triangle path share the Stitch walk, so both join the
 * same points.
 */
#include "shaders/tessellation.h"

#include "boundary/arithmetic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace ST {
namespace {

constexpr uint32_t kFixedPointOne = 1 << 16;

// To nearest, with exact halves going down.
uint32_t ToFixedPoint(float factor) {
    // Just above 1, a product of 65536.5 becomes 65536, and anything larger up to 65537.5 becomes
    // 65537.
    return uint32_t(std::ceil(double(factor) * kFixedPointOne - 0.5));
}

// Walks two parallel sides from one corner to the next. Each step, along the side that lags behind, is a triangle.
struct Stitch {
    uint32_t Steps() const { return outerSegments + innerSegments; }
    // Compares the midpoints of the next segment on each side, cross-multiplied to stay in
    // integers, and a tie goes to the outer side. With 3 outer segments and 1 inner, the steps are
    // outer, outer, inner, outer. Neither side runs past its end within Steps() steps, even when
    // the inner one has no segments.
    void Step() { ++((2 * outer + 1) * innerSegments <= (2 * inner + 1) * outerSegments ? outer : inner); }

    uint32_t outerSegments, innerSegments;
    uint32_t outer = 0, inner = 0;
};

// The strip ends by repeating a vertex, so that the next can follow it.
void WriteStitch(std::byte* vertex, Stitch stitch) {
    // Writes a pair for the start and for each step, then one byte more: 2 * (outer + inner) + 3
    // bytes. As the inner side has two segments fewer than the inside factor, this equals
    // StitchVertexCount, which WriteTables relies on for its offsets.
    for (uint32_t step = 0; step <= stitch.Steps(); ++step, stitch.Step()) {
        *vertex++ = std::byte(stitch.outer | kOnOuterEdge);
        *vertex++ = std::byte(stitch.inner);
    }
    *vertex = vertex[-1];
}

ComputedTessellationFactor Compute(TessellationFactorType type, TessellationPartitionMode mode, float factor) {
    return ComputedTessellationFactor({type, mode, factor});
}

// A triangle or quad as rings, each two segments a side shorter than the one around it. Ring 0 is the edges.
class RingedPatch {
public:
    using Triangle = std::array<DomainLocation, 3>;

    RingedPatch(TessellationDomain domain, TessellationPartitionMode mode, const PatchFactors& factors)
        : m_sides(domain == TessellationDomain::Triangle ? 3 : 4) {
        // A triangle has one inside factor, so it is used for both directions.
        const std::array inside{factors.inside[0], factors.inside[m_sides == 4]};
        const auto exceedsOne = [](float factor) { return factor > 1; };
        const bool isCut = std::ranges::any_of(std::span(factors.edge).first(m_sides), exceedsOne) ||
                           std::ranges::any_of(inside, exceedsOne);

        // Once anything is cut, the edges need a ring to be stitched to.
        constexpr float kJustOverOne = 1 + 1.0f / kFixedPointOne;
        // Just over 1 rounds up to 2 segments, or to 3 under FractionalOdd, so at least one ring
        // is stitched. The negated comparison also catches NaN.
        for (float factor : inside)
            m_inside.push_back(
                Compute(TessellationFactorType::Inside, mode, isCut && !(factor > 1) ? kJustOverOne : factor));
        for (float factor : factors.edge)
            m_edges.push_back(Compute(TessellationFactorType::Edge, mode, factor));
    }

    // Counts off whole sides, ring by ring, until the index falls within one. A triangle with
    // every factor 3 in Integer mode has 3 sides of 3 + 1 steps and then one centre triangle, 13
    // in all.
    std::optional<Triangle> TriangleAt(uint32_t index) const {
        const uint32_t stitchedRings = std::min(m_inside[0].Segments(), m_inside[1].Segments()) / 2;
        for (uint32_t ring = 0; ring < stitchedRings; ++ring) {
            for (uint32_t side = 0; side < m_sides; ++side) {
                const Stitch stitch{Segments(ring, side), Segments(ring + 1, side)};
                if (index < stitch.Steps())
                    return StitchTriangle(ring, side, stitch, index);
                index -= stitch.Steps();
            }
        }
        return CentreTriangle(stitchedRings, index);
    }

private:
    // A quad's even sides run along v.
    const ComputedTessellationFactor& Along(uint32_t side) const { return m_inside[side % 2 == 0]; }

    uint32_t Segments(uint32_t ring, uint32_t side) const {
        return ring ? Along(side).Segments() - 2 * ring : m_edges[side].Segments();
    }

    // An inner ring starts as many points in from the side's start as its number, hence ring +
    // point. Depth is measured with the factor of the direction across the side. For a triangle
    // the three coordinates sum to 1, and a depth of 1/2 with along at 1/2 gives the centre, 1/3
    // each.
    DomainLocation Location(uint32_t ring, uint32_t side, uint32_t point) const {
        const float along = ring ? Along(side).Position(ring + point) : m_edges[side].Position(point);
        const float depth = Along(side + 1).Position(ring);
        if (m_sides == 4) {
            const DomainLocation bySide[] = {
                {depth, 1 - along}, {along, depth}, {1 - depth, along}, {1 - along, 1 - depth}};
            return bySide[side];
        }
        DomainLocation location;
        location[side] = 2 * depth / 3;
        location[(side + 1) % 3] = 1 - along - depth / 3;
        location[(side + 2) % 3] = along - depth / 3;
        return location;
    }

    // Replays the walk from the corner up to this step. The point that the step moves to goes in
    // the middle, which keeps the winding the same whichever side advances.
    Triangle StitchTriangle(uint32_t ring, uint32_t side, Stitch before, uint32_t step) const {
        while (step--)
            before.Step();
        Stitch after = before;
        after.Step();
        return {Location(ring, side, before.outer),
                after.outer != before.outer ? Location(ring, side, after.outer) : Location(ring + 1, side, after.inner),
                Location(ring + 1, side, before.inner)};
    }

    // An odd factor leaves a triangle, or a row of cells, inside the last ring.
    std::optional<Triangle> CentreTriangle(uint32_t ring, uint32_t index) const {
        const uint32_t columns = m_inside[0].Segments() - 2 * ring, rows = m_inside[1].Segments() - 2 * ring;
        // A cell of a quad is two triangles, while a triangle patch has at most one left over. A
        // quad of 5 by 3 segments has one stitched ring and 3 by 1 cells, so 6 triangles. When no
        // columns are left, this returns before the division by columns below.
        if (index >= columns * rows * (m_sides - 2))
            return std::nullopt;
        if (m_sides == 3)
            return Triangle{Location(ring, 0, 0), Location(ring, 1, 0), Location(ring, 2, 0)};

        const uint32_t column = ring + index / 2 % columns, row = ring + index / 2 / columns;
        const auto corner = [&](uint32_t right, uint32_t up) {
            return DomainLocation{m_inside[0].Position(column + right), m_inside[1].Position(row + up)};
        };
        return index % 2 ? Triangle{corner(0, 0), corner(1, 1), corner(0, 1)}
                         : Triangle{corner(0, 0), corner(1, 0), corner(1, 1)};
    }

    const uint32_t m_sides;
    std::vector<ComputedTessellationFactor> m_inside, m_edges;
};

std::optional<DomainLocation> IsolineVertex(TessellationPartitionMode mode, const PatchFactors& factors, uint32_t n) {
    const auto lines = Compute(TessellationFactorType::Edge, TessellationPartitionMode::Integer, factors.edge[0]);
    const auto line = Compute(TessellationFactorType::Edge, mode, factors.edge[1]);
    const uint32_t segment = n / 2;
    if (segment >= lines.Segments() * line.Segments())
        return std::nullopt;
    return DomainLocation{line.Position(segment % line.Segments() + n % 2), lines.Position(segment / line.Segments())};
}

} // namespace

ClampedTessellationFactor::ClampedTessellationFactor(TessellationFactorType type, TessellationPartitionMode mode,
                                                     float factor)
    : type(type) {
    constexpr float kMax = kMaxFactor;
    // std::clamp would pass NaN through, and converting that to an integer is undefined. Zero is
    // instead raised to the mode's minimum.
    if (std::isnan(factor))
        factor = 0;

    switch (mode) {
    case TessellationPartitionMode::Integer:
    case TessellationPartitionMode::PowerOfTwo:
        integerFactor = uint32_t(std::ceil(std::clamp(factor, 1.0f, kMax)));
        if (mode == TessellationPartitionMode::PowerOfTwo)
            integerFactor = std::bit_ceil(integerFactor);
        break;
    case TessellationPartitionMode::FractionalOdd:
        fixedPointFactor = ToFixedPoint(std::clamp(factor, 1.0f, kMax - 1));
        // Setting the low bit makes the count odd: 3.2 rounds up to 4 and becomes 5. The limit of
        // 63 keeps the result from reaching 65.
        integerFactor = DivideRoundingUp(fixedPointFactor, kFixedPointOne) | 1;
        break;
    case TessellationPartitionMode::FractionalEven:
        fixedPointFactor = ToFixedPoint(std::clamp(factor, 2.0f, kMax));
        integerFactor = AlignUp(DivideRoundingUp(fixedPointFactor, kFixedPointOne), 2u);
        break;
    }
}

// m_segments is declared first, so it is ready when m_factor falls back on it. An unknown mode
// ends up with one segment.
ComputedTessellationFactor::ComputedTessellationFactor(const ClampedTessellationFactor& clamped)
    : m_segments(std::max(clamped.integerFactor, 1u)),
      m_factor(clamped.fixedPointFactor ? float(clamped.fixedPointFactor) / kFixedPointOne : float(m_segments)) {}

float ComputedTessellationFactor::Position(uint32_t point) const {
    const uint32_t half = m_segments / 2;
    if (point > half)
        return 1 - Position(m_segments - point);
    // Whole segments are 1 / m_factor long, and the point at the half takes up what is missing.
    // For factor 2.5 in 3 segments, the shortfall is 0.25, so point 1 lies at 0.75 / 2.5 = 0.3 and
    // point 2 mirrors it at 0.7.
    const float shortfall = point == half && half ? (float(m_segments) - m_factor) / 2 : 0;
    return (float(point) - shortfall) / m_factor;
}

std::optional<DomainLocation> GetVertex(TessellationDomain domain, TessellationPartitionMode mode,
                                        const PatchFactors& factors, uint32_t n) {
    if (domain == TessellationDomain::Isoline)
        return IsolineVertex(mode, factors, n);
    const auto triangle = RingedPatch(domain, mode, factors).TriangleAt(n / 3);
    return triangle ? std::optional((*triangle)[n % 3]) : std::nullopt;
}

std::optional<DomainLocation> GetVertexREV(TessellationDomain domain, TessellationPartitionMode mode,
                                           const PatchFactors& factors, uint32_t n) {
    const uint32_t corners = domain == TessellationDomain::Isoline ? 2 : 3;
    // Reads each primitive's vertices backwards: triangle vertices 3, 4 and 5 become 5, 4 and 3.
    return GetVertex(domain, mode, factors, AlignDown(n, corners) + corners - 1 - n % corners);
}

void WriteTables(std::span<std::byte> destination) {
    constexpr uint32_t kPairsPerRow = kMaxFactor + 1;
    constexpr uint32_t kPairCount = kCountsAndOffsetSize / sizeof(CountAndOffset);

    std::memset(destination.data(), 0, kTablesSize);
    const std::span<std::byte> lookupTable = destination.subspan(kCountsAndOffsetSize, kLookupTableSize);

    // The row of inside factor 1 stays zero: such a patch has no ring.
    uint32_t offset = 0;
    // Strips are packed in pair order. Index 65 is inside factor 2 and edge factor 1, with 5 bytes
    // at offset 0; index 66 follows at offset 5. The strips take 524029 bytes, which fits the
    // lookup table, and what is left stays zero.
    for (uint32_t index = kPairsPerRow; index < kPairCount; ++index) {
        const uint32_t insideFactor = index / kPairsPerRow + 1, edgeFactor = index % kPairsPerRow + 1;
        const CountAndOffset pair{StitchVertexCount(insideFactor, edgeFactor), offset};
        std::memcpy(&destination[index * sizeof pair], &pair, sizeof pair);
        WriteStitch(&lookupTable[offset], {.outerSegments = edgeFactor, .innerSegments = insideFactor - 2});
        offset += pair.count;
    }
}

} // namespace ST
