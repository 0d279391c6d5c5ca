#pragma once

// The sizes of an emulated draw: how much of it one object threadgroup takes, and with how many threads. Plain
// arithmetic on what the pipeline settled when it was made. No size is 0 for a pipeline that is not a no-op and a
// known primitive type.

#include "core/conversions.h"

class VLMDevice;
class VLMGraphicsPipelineState;

inline constexpr uint32_t kMaxThreadgroupsPerMeshGrid = 1024;
inline constexpr uint32_t kMaxVerticesInPayload = 512;

enum class IndexBufferFormat : uint16_t { None, UInt16, UInt32 };

// What the generated object and mesh functions read of a draw.
struct DrawPrimitivesUniforms {
    IndexBufferFormat indexFormat{};
    ZRLPrimitiveTypeExtended primitiveType{};
    uint8_t threadsPerPatch = 0;
    uint16_t meshThreads = 0;
    uint16_t verticesPerObjectThreadgroup = 0;
    uint16_t outputLimit = 0;
    uint16_t instanceCount = 0;
    uint16_t primitivesPerObjectThreadgroup = 0;
    uint16_t controlPointsPerPatch = 0;
    ZRLGPUAddress indexBufferAddress = 0;
};
static_assert(sizeof(DrawPrimitivesUniforms) == 24);

// The vertices of whole primitives that fit in a geometry pipeline's payload.
uint32_t CalculateMaxVerticesInPayloadMemory(uint32_t verticesPerPrimitive, uint32_t vertexSize, bool stripCut);

DrawPrimitivesUniforms CreateUniformsForGeometryPipeline(VLMDevice*, IndexBufferFormat, const VLMGraphicsPipelineState&,
                                                         ZRLPrimitiveTypeExtended, ZRLGPUAddress indexBufferAddress);

// Leaves both counts alone for a pipeline that emulates nothing.
void CalculateThreadgroupSizeForTessellationAndGeometry(VLMDevice*, const VLMGraphicsPipelineState&,
                                                        ZRLPrimitiveTypeExtended, const DrawPrimitivesUniforms&,
                                                        uint32_t& objectThreads, uint32_t& meshThreads);
