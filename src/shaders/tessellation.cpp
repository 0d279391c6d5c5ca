#include "shaders/tessellation.h"

#include "boundary/arithmetic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ST {
namespace {

constexpr uint32_t kFixedPointOne = 1 << 16;

// To nearest, with exact halves going down.
uint32_t ToFixedPoint(float factor) {
    return uint32_t(std::ceil(double(factor) * kFixedPointOne - 0.5));
}

// Walks both sides from one corner to the next, always stepping along the side that lags behind.
void WriteStitch(std::byte* vertex, uint32_t insideFactor, uint32_t edgeFactor) {
    uint32_t inside = 0, edge = 0;
    *vertex++ = std::byte(kOnOuterEdge);
    while (inside < insideFactor || edge < edgeFactor) {
        const bool edgeLags = (2 * edge + 1) * insideFactor <= (2 * inside + 1) * edgeFactor;
        ++(edgeLags ? edge : inside);
        *vertex++ = std::byte(inside);
        *vertex++ = std::byte(edge | kOnOuterEdge);
    }
}

} // namespace

ClampedTessellationFactor::ClampedTessellationFactor(TessellationFactorType type, TessellationPartitionMode mode,
                                                     float factor)
    : type(type) {
    constexpr float kMax = kMaxFactor;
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
        integerFactor = DivideRoundingUp(fixedPointFactor, kFixedPointOne) | 1;
        break;
    case TessellationPartitionMode::FractionalEven:
        fixedPointFactor = ToFixedPoint(std::clamp(factor, 2.0f, kMax));
        integerFactor = AlignUp(DivideRoundingUp(fixedPointFactor, kFixedPointOne), 2u);
        break;
    }
}

void WriteTables(std::span<std::byte> destination) {
    constexpr uint32_t kPairsPerRow = kMaxFactor + 1;
    constexpr uint32_t kPairCount = kCountsAndOffsetSize / sizeof(CountAndOffset);

    std::memset(destination.data(), 0, kTablesSize);
    const std::span<std::byte> lookupTable = destination.subspan(kCountsAndOffsetSize, kLookupTableSize);

    // The row of inside factor 1 stays zero: such a patch has no ring.
    uint32_t offset = 0;
    for (uint32_t index = kPairsPerRow; index < kPairCount; ++index) {
        const uint32_t insideFactor = index / kPairsPerRow + 1, edgeFactor = index % kPairsPerRow;
        const CountAndOffset pair{StitchVertexCount(insideFactor, edgeFactor), offset};
        std::memcpy(&destination[index * sizeof pair], &pair, sizeof pair);
        WriteStitch(&lookupTable[offset], insideFactor, edgeFactor);
        offset += pair.count;
    }
}

} // namespace ST
