#pragma once

// Primitives as Direct3D assembles them from each topology, seen in a row of pixels: each pixel holds the primitive ID
// + 1 of the primitive that covers it, 0 where none does. Direct3D 11 and 12 draw the same cases.

#include "reference/converter/hlsl.h"

#include <d3dcommon.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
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

// Geometry shaders that hand on each primitive as it is, and of a primitive with adjacency the vertices that it draws.
template <Primitive Input, class Stream, uint... Drawn>
Shader PassingGS(std::string name) {
    return GeometryShader(
        std::move(name), {.input = Input, .maxVertexCount = sizeof...(Drawn)},
        [](InArray<float4, "SV_Position"> positions, Out<float4, "SV_Position"> position, Stream stream) {
            for (uint vertex : {Drawn...}) {
                position = positions[vertex];
                stream.Append();
            }
        });
}
inline const Shader kPassPointsGS = PassingGS<Primitive::Point, PointStream, 0>("topologies.passPointsGS");
inline const Shader kPassLinesGS = PassingGS<Primitive::Line, LineStream, 0, 1>("topologies.passLinesGS");
inline const Shader kPassLinesWithAdjacencyGS =
    PassingGS<Primitive::LineAdjacency, LineStream, 1, 2>("topologies.passLinesWithAdjacencyGS");
inline const Shader kPassTrianglesGS =
    PassingGS<Primitive::Triangle, TriangleStream, 0, 1, 2>("topologies.passTrianglesGS");
inline const Shader kPassTrianglesWithAdjacencyGS =
    PassingGS<Primitive::TriangleAdjacency, TriangleStream, 0, 2, 4>("topologies.passTrianglesWithAdjacencyGS");

// The one that takes the primitives of the case.
inline const Shader& PassingGSFor(const TopologyCase& topologyCase) {
    switch (topologyCase.topology) {
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ:
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ: return kPassLinesWithAdjacencyGS;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ: return kPassTrianglesWithAdjacencyGS;
    default: break;
    }
    switch (topologyCase.shape) {
    case Shape::Points: return kPassPointsGS;
    case Shape::Lines: return kPassLinesGS;
    case Shape::Triangles: return kPassTrianglesGS;
    }
    return kPassTrianglesGS;
}

// Long draws, which the pipelines that run geometry shaders split among many threadgroups: each primitive must reach
// the geometry shader once, also where a strip goes on from one threadgroup into the next.
inline constexpr uint32_t kLongDrawVertices = 2400;
struct PrimitiveCount {
    D3D_PRIMITIVE_TOPOLOGY topology;
    Shape shape;
    uint32_t primitives; // of kLongDrawVertices vertices
};
inline const PrimitiveCount kPrimitiveCounts[] = {
    {D3D_PRIMITIVE_TOPOLOGY_POINTLIST, Shape::Points, kLongDrawVertices},
    {D3D_PRIMITIVE_TOPOLOGY_LINELIST, Shape::Lines, kLongDrawVertices / 2},
    {D3D_PRIMITIVE_TOPOLOGY_LINESTRIP, Shape::Lines, kLongDrawVertices - 1},
    {D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, Shape::Lines, kLongDrawVertices / 4},
    {D3D_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ, Shape::Lines, kLongDrawVertices - 3},
    {D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Shape::Triangles, kLongDrawVertices / 3},
    {D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, Shape::Triangles, kLongDrawVertices - 2},
    {D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ, Shape::Triangles, kLongDrawVertices / 6},
};

// Each primitive that reaches these becomes one point in the middle of the viewport, whatever its vertices.
template <Primitive Input>
Shader CountingGS(std::string name) {
    return GeometryShader(std::move(name), {.input = Input, .maxVertexCount = 1},
                          [](InArray<float4, "SV_Position">, Out<float4, "SV_Position"> position, PointStream stream) {
                              position = float4(0, 0, 0.5f, 1);
                              stream.Append();
                          });
}
inline const Shader& CountingGSFor(const PrimitiveCount& count) {
    static const Shader points = CountingGS<Primitive::Point>("topologies.countPointsGS");
    static const Shader lines = CountingGS<Primitive::Line>("topologies.countLinesGS");
    static const Shader linesWithAdjacency = CountingGS<Primitive::LineAdjacency>("topologies.countLinesAdjGS");
    static const Shader triangles = CountingGS<Primitive::Triangle>("topologies.countTrianglesGS");
    static const Shader trianglesWithAdjacency =
        CountingGS<Primitive::TriangleAdjacency>("topologies.countTrianglesAdjGS");
    switch (count.topology) {
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ:
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ: return linesWithAdjacency;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ: return trianglesWithAdjacency;
    default: break;
    }
    return count.shape == Shape::Points ? points : count.shape == Shape::Lines ? lines : triangles;
}

// Counts its invocations in u1[0].
inline const Shader kCountingPS = PixelShader("topologies.countingPS", [](RWStructuredBuffer<uint, 1> count) {
    InterlockedAdd(count[0], 1);
    return uint(1);
});
inline const Shader kNoInputVS = VertexShader("topologies.noInputVS", [] { return float4(0, 0, 0.5f, 1); });

} // namespace topologies
