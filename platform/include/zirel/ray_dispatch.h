#pragma once

// What the kernels that launch rays read: the converter's ray-generation code and the two helpers that lead to it.

#include "zirel/types.h"

#include <array>

inline constexpr uint32_t kRayArgumentsIndex = 3; // the buffer index of both kinds of arguments
inline constexpr uint32_t kRayThreadsPerThreadgroup = 32;

// The head of a shader record. The record's local root arguments follow it.
struct ShaderIdentifier {
    uint64_t intersectionFunction = 0; // a hit group's any-hit and intersection shaders: an index, or a handle's ID
    uint64_t function = 0;             // an index
    ZRLGPUAddress staticSamplers = 0;  // of the local root signature
    uint64_t reserved = 0;
};
static_assert(sizeof(ShaderIdentifier) == 32);

struct ShaderTable {
    ZRLGPUAddress address;
    uint64_t size, stride;
};

// Laid out as D3D12_DISPATCH_RAYS_DESC.
struct RayDispatchDescription {
    ZRLGPUAddress rayGenerationRecord;
    uint64_t rayGenerationRecordSize;
    ShaderTable missShaders, hitGroups, callableShaders;
    std::array<uint32_t, 3> dimensions;
};
static_assert(sizeof(RayDispatchDescription) == 104);

struct RayDispatchArguments {
    RayDispatchDescription description;
    ZRLGPUAddress rootArguments;
    ZRLGPUAddress resourceHeap, samplerHeap; // of the first descriptor
    ZRLResourceID visibleFunctionTable, intersectionFunctionTable;
    uint64_t reserved;
    ZRLDispatchThreadgroupsIndirectArguments threadgroups;
    uint32_t singleTriangleFunction, singleBoxFunction;
    std::array<uint32_t, 3> padding;
};
static_assert(sizeof(RayDispatchArguments) == 184);

// One of the pipelines of a state object that has one for each ray-generation shader.
struct RayGenerationInfo {
    uint32_t index;
    ZRLResourceID pipeline, visibleFunctionTable, intersectionFunctionTable;
};
static_assert(sizeof(RayGenerationInfo) == 32);

// Of patchExecuteIndirectDispatchRays, whose thread i completes block i from description i. Where a count is given, a
// thread at or beyond it reads no description and makes a dispatch that does nothing.
struct PatchRayDispatchArguments {
    ZRLGPUAddress descriptions, blocks;
    uint32_t descriptionStride;
    bool usesIndirection, usesCommandBuffer;
    ZRLResourceID commandBuffer;
    uint32_t firstCommand, rayGenerationCount;
    ZRLGPUAddress rayGenerationInfo;
    ZRLGPUAddress count; // of a u32; 0 when every thread has its description
};
static_assert(sizeof(PatchRayDispatchArguments) == 56);
