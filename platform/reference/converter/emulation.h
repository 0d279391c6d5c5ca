#pragma once

// Geometry shaders, tessellation and stream output on an object and a mesh stage.
//
// An object threadgroup runs the vertex shader over its share of the draw, and the hull shader if there is one. It
// starts a single mesh threadgroup, which runs the tessellator, the domain shader and the geometry shader, streams
// out, and hands the result to the rasteriser.

#include "reference/converter/stages.h"

namespace converter {

inline constexpr uint32_t kEmulationMeshThreads = 32;
inline constexpr uint32_t kMaxPatchesPerObjectThreadgroup = 32;
inline constexpr uint32_t kGeometryPayloadSize = 16384;
inline constexpr uint32_t kPayloadHeaderSize = 32;

// The control points and the constants that the hull shader leaves in the payload.
uint32_t PatchPayloadSize(const ShaderDefinition& hull);

struct HullFunction final : LinkedShader {
    using LinkedShader::LinkedShader;
};
struct TessellatorFunction final : LinkedShader {
    using LinkedShader::LinkedShader;
};
struct DomainFunction final : LinkedShader {
    using LinkedShader::LinkedShader;
};

void RunVertexObjectStage(const ConvertedShader&, reference::ShaderContext&, const reference::ThreadgroupInput&,
                          reference::ObjectOutput&);

using MeshStage = void(const ConvertedShader&, reference::ShaderContext&, const reference::ThreadgroupInput&,
                       std::span<const std::byte> payload, reference::MeshOutput&);
MeshStage RunVertexPassthrough, RunDomainPassthrough, RunGeometryMeshStage;

} // namespace converter
