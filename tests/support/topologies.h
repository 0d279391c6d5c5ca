#pragma once

// Primitives as Direct3D assembles them from each topology, seen in a row of pixels: each pixel holds the primitive ID
// + 1 of the primitive that covers it, 0 where none does. Direct3D 11 and 12 draw the same cases.

#include "reference/converter/hlsl.h"

#include <d3dcommon.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace topologies {

using namespace hlsl;

inline constexpr uint32_t kRow = 32;

// Positions in pixels along the row, with a height in clip space: tall triangles cross the row's centre line where
// their edges are at whole pixels, so that no pixel centre lies on an edge.
struct Vertex {
    float x, y;
};
inline constexpr float kTop = 3, kBottom = -1;

// Lines along the centre of the row, a quarter pixel after a pixel's start, so that a line from one to the next
// covers the four pixels from the first.
inline const std::vector<Vertex> kPoints = {{0.25f, 0},  {4.25f, 0},  {8.25f, 0},  {12.25f, 0},
                                            {16.25f, 0}, {20.25f, 0}, {24.25f, 0}, {28.25f, 0}};

// Triangles (0, 1, 2) cover pixels 0 and 1, (1, 2, 3) pixels 2 to 7, (2, 3, 4) pixels 8 and 9, and (3, 4, 5) pixels
// 10 to 15.
inline const std::vector<Vertex> kCorners = {{0, kTop},    {0, kBottom}, {8, kTop},
                                             {8, kBottom}, {16, kTop},   {16, kBottom}};

// The corners above, each followed by an adjacent vertex far away that no primitive draws.
inline const std::vector<Vertex> kCornersWithNeighbours = [] {
    std::vector<Vertex> vertices;
    for (const Vertex& corner : kCorners) {
        vertices.push_back(corner);
        vertices.push_back({31, 2 * kTop});
    }
    return vertices;
}();

enum class Shape { Points, Lines, Triangles };

struct TopologyCase {
    const char* name;
    D3D_PRIMITIVE_TOPOLOGY topology;
    Shape shape;
    const std::vector<Vertex>* vertices;
    std::vector<uint32_t> indices; // none for a draw that is not indexed; kCut cuts a strip
    std::vector<uint32_t> pixels;  // the primitive IDs + 1, from pixel 0
};
inline constexpr uint32_t kCut = 0xFFFFFFFF; // written as the cut value of the index size

// Direct3D's meaning of each topology.
inline const std::vector<TopologyCase>& TopologyCases() {
    using enum Shape;
    static const std::vector<TopologyCase> cases = {
        {"point list", D3D_PRIMITIVE_TOPOLOGY_POINTLIST, Points, &kPoints, {}, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0,
                                                                                0, 0, 4, 0, 0, 0, 5, 0, 0, 0,
                                                                                6, 0, 0, 0, 7, 0, 0, 0, 8}},
        {"line list", D3D_PRIMITIVE_TOPOLOGY_LINELIST, Lines, &kPoints, {}, {1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 2, 2, 0, 0,
                                                                             0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 4, 4, 4, 4}},
        {"line strip", D3D_PRIMITIVE_TOPOLOGY_LINESTRIP, Lines, &kPoints, {}, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3,
                                                                               3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
                                                                               6, 6, 6, 6, 7, 7, 7, 7}},
        // Of each four vertices the middle two.
        {"line list with adjacency", D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, Lines, &kPoints, {}, {0, 0, 0, 0, 1, 1,
                                                                                                1, 1, 0, 0, 0, 0,
                                                                                                0, 0, 0, 0, 0, 0,
                                                                                                0, 0, 2, 2, 2, 2}},
        // Of each window of four vertices the middle two: the first and last vertex only neighbour.
        {"line strip with adjacency", D3D_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ, Lines, &kPoints, {}, {0, 0, 0, 0, 1, 1,
                                                                                                  1, 1, 2, 2, 2, 2,
                                                                                                  3, 3, 3, 3, 4, 4,
                                                                                                  4, 4, 5, 5, 5, 5}},
        {"triangle list",
         D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         Triangles,
         &kCorners,
         {},
         {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2}},
        {"triangle strip",
         D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
         Triangles,
         &kCorners,
         {},
         {1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 4, 4}},
        // Of each six vertices the first, third and fifth.
        {"triangle list with adjacency",
         D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ,
         Triangles,
         &kCornersWithNeighbours,
         {},
         {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2}},
        // Indexed strips begin again after a cut, and primitive IDs count on.
        {"indexed line strip with a cut",
         D3D_PRIMITIVE_TOPOLOGY_LINESTRIP,
         Lines,
         &kPoints,
         {0, 1, 2, kCut, 4, 5, 6},
         {1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 4, 4, 4, 4}},
        {"indexed triangle strip with a cut",
         D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
         Triangles,
         &kCorners,
         {0, 1, 2, kCut, 3, 4, 5},
         {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2}},
        {"indexed triangle list",
         D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         Triangles,
         &kCorners,
         {3, 4, 5, 0, 1, 2},
         {2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
    };
    return cases;
}

inline std::vector<uint32_t> RowOf(std::vector<uint32_t> pixels) {
    pixels.resize(kRow);
    return pixels;
}

inline std::vector<float4> ClipPositions(std::span<const Vertex> vertices) {
    std::vector<float4> positions;
    for (const Vertex& vertex : vertices)
        positions.push_back({vertex.x * 2 / kRow - 1, vertex.y, 0.5f, 1});
    return positions;
}

// The indices of a case in 16 or 32 bits, with the cut value of that size.
template <class Index>
std::vector<Index> IndicesOf(const TopologyCase& topologyCase) {
    std::vector<Index> indices;
    for (uint32_t index : topologyCase.indices)
        indices.push_back(index == kCut ? Index(~Index{0}) : Index(index));
    return indices;
}

inline const Shader kPrimitiveIDPS =
    PixelShader("topologies.primitiveIDPS", [](SV_PrimitiveID id) { return uint(id + 1); });

// Where a pixel shader that runs after a geometry shader sees no primitive ID, only whether a pixel is covered counts.
inline const Shader kCoveragePS = PixelShader("topologies.coveragePS", [] { return uint(1); });
inline std::vector<uint32_t> CoverageOf(const TopologyCase& topologyCase) {
    std::vector<uint32_t> covered;
    for (uint32_t pixel : topologyCase.pixels)
        covered.push_back(pixel != 0);
    return covered;
}

// Hands each triangle on as it is.
inline const Shader kPassTrianglesGS = GeometryShader(
    "topologies.passTrianglesGS", {.input = Primitive::Triangle, .maxVertexCount = 3},
    [](InArray<float4, "SV_Position"> positions, Out<float4, "SV_Position"> position, TriangleStream stream) {
        for (uint i = 0; i < 3; ++i) {
            position = positions[i];
            stream.Append();
        }
    });

} // namespace topologies
