/*
 * Builds stock shaders as inline constants, each from a name and a lambda in the HLSL-like C++ of
 * hlsl.h. Stages meet by semantic: a vertex shader returns the clip-space position and may write a
 * COLOR or TEXCOORD that a pixel shader here reads. Resources sit in slot 0 of their register
 * class, so a test binds b0, t0, s0 or u0 as the shader's parameters ask. The hull and domain
 * shaders work as a pair, and the amplification shader can launch the mesh shader.
 */
#pragma once

// Shaders that many tests want. Each serves Direct3D 11 and 12.

#include "reference/converter/hlsl.h"

namespace shaders {

using namespace hlsl;

// Three vertices, without buffers, cover the viewport. TEXCOORD runs from (0, 0) at its top left to (1, 1).
inline const Shader kFullScreenVS = VertexShader("stock.fullScreenVS", [](SV_VertexID id, Out<float2, "TEXCOORD"> uv) {
    // IDs 0, 1 and 2 give (0, 0), (2, 0) and (0, 2).
    const float2 corner((id << 1) & 2, id & 2);
    uv = corner;
    // The corners become (-1, 1), (3, 1) and (-1, -3), whose long edge just touches the viewport's
    // corner at (1, -1). Y is negated because clip space points up while TEXCOORD runs down. The
    // order is clockwise, so Direct3D's default culling keeps the triangle.
    return float4(corner.x * 2 - 1, 1 - corner.y * 2, 0, 1);
});

// POSITION is in clip space. Components that its format lacks are (0, 0, 0, 1).
inline const Shader kPositionVS =
    VertexShader("stock.positionVS", [](In<float4, "POSITION"> position) { return position; });

inline const Shader kPositionColorVS = VertexShader(
    "stock.positionColorVS", [](In<float4, "POSITION"> position, In<float4, "COLOR"> color, Out<float4, "COLOR"> out) {
        out = color;
        return position;
    });

inline const Shader kPositionTexCoordVS =
    VertexShader("stock.positionTexCoordVS",
                 [](In<float4, "POSITION"> position, In<float2, "TEXCOORD"> uv, Out<float2, "TEXCOORD"> out) {
                     out = uv;
                     return position;
                 });

inline const Shader kRedPS = PixelShader("stock.redPS", [] { return float4(1, 0, 0, 1); });
inline const Shader kGreenPS = PixelShader("stock.greenPS", [] { return float4(0, 1, 0, 1); });
inline const Shader kVertexColorPS =
    PixelShader("stock.vertexColorPS", [](In<float4, "COLOR"> color) { return color; });
inline const Shader kConstantColorPS =
    PixelShader("stock.constantColorPS", [](ConstantBuffer<float4, 0> color) { return color; });

// Sample picks the mip level from the derivatives of uv across neighbouring pixels.
inline const Shader kTexturePS =
    PixelShader("stock.texturePS", [](In<float2, "TEXCOORD"> uv, Texture2D<float4, 0> texture,
                                      SamplerState<0> sampler) { return texture.Sample(sampler, uv); });

// The compute shaders have one thread to a group.
inline const Shader kEmptyCS = ComputeShader("stock.emptyCS", {1, 1, 1}, [] {});

// u0[x] = b0 + x
inline const Shader kFillCS = ComputeShader("stock.fillCS", {1, 1, 1},
                                            [](SV_DispatchThreadID id, ConstantBuffer<uint, 0> first,
                                               RWStructuredBuffer<uint, 0> out) { out[id.x] = first + id.x; });

// With one thread to a group, Dispatch(n, 1, 1) copies elements 0 to n - 1.
inline const Shader kCopyCS = ComputeShader("stock.copyCS", {1, 1, 1},
                                            [](SV_DispatchThreadID id, StructuredBuffer<uint, 0> in,
                                               RWStructuredBuffer<uint, 0> out) { out[id.x] = in[id.x]; });

// Counts the threads that ran in u0[0].
inline const Shader kCountCS =
    ComputeShader("stock.countCS", {1, 1, 1}, [](RWStructuredBuffer<uint, 0> count) { InterlockedAdd(count[0], 1); });

// A dispatch of width by height groups copies that many texels, from the top left.
inline const Shader kCopyTextureCS = ComputeShader(
    "stock.copyTextureCS", {1, 1, 1},
    [](SV_DispatchThreadID id, Texture2D<float4, 0> in, RWTexture2D<float4, 0> out) { out[id.xy()] = in[id.xy()]; });

// Hands on each triangle with its colour inverted.
inline const Shader kInvertGS =
    GeometryShader("stock.invertGS", {.input = Primitive::Triangle, .maxVertexCount = 3},
                   [](InArray<float4, "SV_Position"> positions, InArray<float4, "COLOR"> colors,
                      Out<float4, "SV_Position"> position, Out<float4, "COLOR"> color, TriangleStream stream) {
                       for (uint i = 0; i < 3; ++i) {
                           position = positions[i];
                           // Alpha stays as it is: (1, 0, 0, 1) becomes (0, 1, 1, 1).
                           color = float4(1 - colors[i].xyz(), colors[i].w);
                           // Append emits the current values of both outputs, so both must be set
                           // before it for each vertex.
                           stream.Append();
                       }
                   });

// These two cut each triangle of kPositionVS into 16 that cover the same pixels.
inline const Shader kTriangleHS = HullShader(
    "stock.triangleHS", {.domain = Domain::Triangle, .inputControlPoints = 3, .outputControlPoints = 3},
    [](SV_OutputControlPointID id, InArray<float4, "SV_Position"> points) { return points[id]; },
    [](Out<float3, "SV_TessFactor"> edges, Out<float, "SV_InsideTessFactor"> inside) {
        edges = {4, 4, 4};
        inside = 4;
    });

inline const Shader kTriangleDS =
    DomainShader("stock.triangleDS", 3, [](SV_DomainLocation at, InArray<float4, "POSITION"> points) {
        // The weights sum to 1, so each new vertex stays in the plane of the patch; (1, 0, 0)
        // gives points[0] itself.
        return at.x * points[0] + at.y * points[1] + at.z * points[2];
    });

// Each group covers the viewport.
inline const Shader kFullScreenMS =
    MeshShader("stock.fullScreenMS", {3, 1, 1},
               [](SV_GroupIndex id, OutArray<float4, "SV_Position"> positions, MeshTriangles triangles) {
                   // The counts must be set before any vertex or triangle is written.
                   triangles.SetMeshOutputCounts(3, 1);
                   // Threads 0, 1 and 2 each write one vertex: (-1, 1), (3, 1) and (-1, -3), the
                   // same triangle as kFullScreenVS.
                   positions[id] = {id == 1 ? 3 : -1, id == 2 ? -3 : 1, 0, 1};
                   // All three threads write the same indices, so their order does not matter.
                   triangles.Set(0, {0, 1, 2});
               });

// Each amplification group launches a single mesh group; its payload is 0, and kFullScreenMS reads
// none.
inline const Shader kOneGroupAS =
    AmplificationShader("stock.oneGroupAS", {1, 1, 1}, [](DispatchMesh<uint> dispatch) { dispatch(1, 1, 1, 0); });

} // namespace shaders
