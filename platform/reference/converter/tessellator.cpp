/*
 * Turns the tessellation factors of one patch into locations in its domain and the indices that
 * join them into primitives. Tessellate checks the edge factors, gets segment counts from
 * SegmentCount and lets Isolines or Surface build an even grid. Afterwards it renumbers the
 * indices for point output or flips them for counter-clockwise triangles, so the builders know
 * nothing of the output kind. No state is kept between calls.
 */
#include "reference/converter/tessellator.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace converter {
namespace {

constexpr float kMaxFactor = 64;

uint32_t SegmentCount(float factor, float limit, IRTessellatorPartitioning partitioning) {
    const auto count = uint32_t(std::ceil(std::max(1.0f, std::min({kMaxFactor, limit, factor}))));
    switch (partitioning) {
    case IRTessellatorPartitioning::PowerOfTwo: return std::bit_ceil(count);
    // A count of 64 would become 65 here, so the odd counts stop at 63.
    case IRTessellatorPartitioning::FractionalOdd: return std::min(count | 1, uint32_t(kMaxFactor) - 1);
    case IRTessellatorPartitioning::FractionalEven: return count + count % 2;
    default: return count;
    }
}

TessellatedPatch Isolines(uint32_t lines, uint32_t segments) {
    TessellatedPatch patch;
    for (uint32_t line = 0; line < lines; ++line) {
        for (uint32_t point = 0; point <= segments; ++point) {
            const auto here = static_cast<uint32_t>(patch.locations.size());
            // Four lines lie at v = 0, 0.25, 0.5 and 0.75; none lies at v = 1.
            patch.locations.push_back({float(point) / segments, float(line) / lines, 0});
            if (point < segments)
                patch.indices.insert(patch.indices.end(), {here, here + 1});
        }
    }
    return patch;
}

// Rows of points along u. Those of a triangle grow shorter as v grows. Triangles are clockwise with v pointing down.
TessellatedPatch Surface(uint32_t segments, bool isTriangle) {
    TessellatedPatch patch;
    for (uint32_t v = 0; v <= segments; ++v) {
        const uint32_t cells = isTriangle ? segments - v : segments;
        for (uint32_t u = 0; u <= cells; ++u) {
            const auto here = static_cast<uint32_t>(patch.locations.size());
            // The coordinates of a triangle add up to 1: with 4 segments, v = 1 and u = 2 give
            // 0.5, 0.25 and 0.25.
            patch.locations.push_back(
                {float(u) / segments, float(v) / segments, isTriangle ? float(cells - u) / segments : 0});
            if (u == cells || v == segments)
                continue;
            // This row has cells + 1 points, so the sum is the point with the same u in the next
            // row.
            const uint32_t below = here + cells + 1;
            patch.indices.insert(patch.indices.end(), {here, here + 1, below});
            // The next row of a triangle is one point shorter, so its last cell has no below + 1
            // and gets one triangle only.
            if (!isTriangle || u + 1 < cells)
                patch.indices.insert(patch.indices.end(), {here + 1, below + 1, below});
        }
    }
    return patch;
}

} // namespace

uint32_t VerticesPerPrimitive(IRTessellatorOutputPrimitive output) {
    switch (output) {
    case IRTessellatorOutputPrimitive::Point: return 1;
    case IRTessellatorOutputPrimitive::Line: return 2;
    default: return 3;
    }
}

TessellatedPatch Tessellate(const HullAttributes& hull, const reference::Float4& edges,
                            const reference::Float4& inside) {
    const bool isIsoline = hull.domain == IRTessellatorDomain::Isoline;
    const bool isTriangle = hull.domain == IRTessellatorDomain::Triangle;
    const std::span edgeFactors = std::span(edges).first(isIsoline ? 2 : isTriangle ? 3 : 4);
    // The comparison is false for NaN too, so such a factor also empties the patch.
    if (!std::ranges::all_of(edgeFactors, [](float factor) { return factor > 0; }))
        return {};

    TessellatedPatch patch;
    if (isIsoline) {
        patch = Isolines(SegmentCount(edges[0], hull.maxTessFactor, IRTessellatorPartitioning::Integer),
                         SegmentCount(edges[1], hull.maxTessFactor, hull.partitioning));
    } else {
        const float largest = std::max({std::ranges::max(edgeFactors), inside[0], inside[1]});
        patch = Surface(SegmentCount(largest, hull.maxTessFactor, hull.partitioning), isTriangle);
    }

    if (hull.output == IRTessellatorOutputPrimitive::Point) {
        // Each location becomes one point, however many triangles or lines shared it.
        patch.indices.resize(patch.locations.size());
        std::iota(patch.indices.begin(), patch.indices.end(), 0);
    } else if (hull.output == IRTessellatorOutputPrimitive::TriangleCCW) {
        for (size_t first = 0; first + 2 < patch.indices.size(); first += 3)
            std::swap(patch.indices[first + 1], patch.indices[first + 2]);
    }
    return patch;
}

} // namespace converter
