#pragma once

// The sizes of an emulated draw: how much of it one object threadgroup takes, and with how many threads. Plain
// arithmetic on what the pipeline settled when it was made. No size is 0 for a pipeline that is not a no-op and a
// known primitive type.

#include "core/conversions.h"
#include "zirel/helper_arguments.h"

class VLMDevice;
class VLMGraphicsPipelineState;

inline constexpr uint32_t kMaxThreadgroupsPerMeshGrid = 1024;
inline constexpr uint32_t kMaxVerticesInPayload = 512;

// The vertices of whole primitives that fit in a geometry pipeline's payload.
uint32_t CalculateMaxVerticesInPayloadMemory(uint32_t verticesPerPrimitive, uint32_t vertexSize, bool stripCut);

DrawPrimitivesUniforms CreateUniformsForGeometryPipeline(VLMDevice*, IndexBufferFormat, const VLMGraphicsPipelineState&,
                                                         ZRLPrimitiveTypeExtended, ZRLGPUAddress indexBufferAddress);

// Leaves both counts alone for a pipeline that emulates nothing.
void CalculateThreadgroupSizeForTessellationAndGeometry(VLMDevice*, const VLMGraphicsPipelineState&,
                                                        ZRLPrimitiveTypeExtended, const DrawPrimitivesUniforms&,
                                                        uint32_t& objectThreads, uint32_t& meshThreads);
