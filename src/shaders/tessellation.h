#pragma once

// The software tessellator: its rules for factors, the vertices it makes of a patch, and the tables that its GPU half
// reads.

#include "boundary/export.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// Where a factor puts the points along a side of length 1.
class VLM_EXPORT ComputedTessellationFactor {
public:
    explicit ComputedTessellationFactor(const ClampedTessellationFactor&);

    uint32_t Segments() const { return m_segments; }

    // Of points 0 to Segments(). Under a fractional factor the two segments beside the middle are the short ones.
    float Position(uint32_t point) const;

private:
    uint32_t m_segments;
    float m_factor;
};

enum class TessellationDomain : uint32_t { Isoline = 1, Triangle, Quad };

// As the hull shader wrote them. An isoline patch has the number of its lines and their segments as its first two
// edges.
struct PatchFactors {
    std::array<float, 4> edge;
    std::array<float, 2> inside;
};

using DomainLocation = std::array<float, 3>;

// The n-th vertex of the list of triangles or lines that a patch is cut into, or nothing past the last. The second
// function winds each primitive the other way.
VLM_EXPORT std::optional<DomainLocation> GetVertex(TessellationDomain, TessellationPartitionMode, const PatchFactors&,
                                                   uint32_t n);
VLM_EXPORT std::optional<DomainLocation> GetVertexREV(TessellationDomain, TessellationPartitionMode,
                                                      const PatchFactors&, uint32_t n);

// Vertices in the strip that stitches one edge of a patch to the first ring inside it.
constexpr uint32_t StitchVertexCount(uint32_t insideFactor, uint32_t edgeFactor = 1) {
    return insideFactor < 2 ? 0 : 2 * (insideFactor + edgeFactor) - 1;
}

// `counts_and_offset` has a row for each inside factor and in it a pair for each edge factor; the last row has only its
// first pair. A pair locates a strip in `lookup_table`, which has a byte for each vertex.
struct CountAndOffset {
    uint32_t count, offset;
};
inline constexpr uint8_t kOnOuterEdge = 0x80; // in a vertex's byte, beside the number of its point along its side

inline constexpr size_t kCountsAndOffsetSize = 32768;
inline constexpr size_t kLookupTableSize = 701114;
inline constexpr size_t kTablesSize = kCountsAndOffsetSize + kLookupTableSize;

// Writes `counts_and_offset` and then `lookup_table` into kTablesSize bytes.
void WriteTables(std::span<std::byte> destination);

} // namespace ST
