#pragma once

// The software tessellator's rules for factors, and the tables that its GPU half reads.

#include <cstddef>
#include <cstdint>
#include <span>

namespace ST {

enum class TessellationFactorType : uint32_t { Edge, Inside };
enum class TessellationPartitionMode : uint32_t { Integer = 1, PowerOfTwo, FractionalOdd, FractionalEven };

inline constexpr uint32_t kMaxFactor = 64;

// A factor as the shader wrote it, brought into the range and onto the steps of its partition mode.
struct ClampedTessellationFactor {
    ClampedTessellationFactor(TessellationFactorType type, TessellationPartitionMode mode, float factor);

    TessellationFactorType type;
    uint32_t integerFactor = 0;    // 0 for an unknown mode
    uint32_t fixedPointFactor = 0; // 16.16, for the fractional modes
};

// Vertices in the strip that stitches a ring of `insideFactor` segments a side to an edge of `edgeFactor` segments.
constexpr uint32_t StitchVertexCount(uint32_t insideFactor, uint32_t edgeFactor = 0) {
    return insideFactor < 2 ? 0 : 2 * (insideFactor + edgeFactor) + 1;
}

// `counts_and_offset` has a row for each inside factor and in it a pair for each edge factor from 0; the last row has
// only its first pair. A pair locates a strip in `lookup_table`, which has a byte for each vertex.
struct CountAndOffset {
    uint32_t count, offset;
};
inline constexpr uint8_t kOnOuterEdge = 0x80; // in a vertex's byte, beside its position along its side

inline constexpr size_t kCountsAndOffsetSize = 32768;
inline constexpr size_t kLookupTableSize = 701114;
inline constexpr size_t kTablesSize = kCountsAndOffsetSize + kLookupTableSize;

// Writes `counts_and_offset` and then `lookup_table` into kTablesSize bytes.
void WriteTables(std::span<std::byte> destination);

} // namespace ST
