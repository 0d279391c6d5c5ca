#pragma once

// What the helper library and converted shaders find at the Direct3D 12 address of an acceleration structure, and the
// arguments of the helpers that keep it. The functions here are shared by the CPU and those helpers.

#include "zirel/acceleration_structures.h"

#include <algorithm>
#include <cstddef>

// The threadgroup width of the helpers that run a thread for each instance.
inline constexpr uint32_t kInstancesPerThreadgroup = 32;

// The structure follows at the next multiple of its alignment, and is itself followed by the contributions: the
// InstanceContributionToHitGroupIndex of each instance, as 32-bit words.
struct AccelerationStructureGPUHeader {
    ZRLResourceID accelerationStructureID;
    ZRLGPUAddress instanceContributions; // 0 without instances
    uint64_t currentSize, compactedSize;
    uint64_t instanceCount;
    uint64_t extraSize; // the widest gap between header and structure
    ZRLDispatchThreadgroupsIndirectArguments instanceThreadgroups;
    uint32_t reserved;
};
static_assert(sizeof(AccelerationStructureGPUHeader) == 64);

struct InitialiseBVHParams {
    ZRLGPUAddress header;
    ZRLResourceID resourceID;
    uint64_t size, instanceCount;
    ZRLGPUAddress structure;
    uint64_t extraSize;
};

struct CopyAndCompactParams {
    ZRLGPUAddress sourceHeader, destinationHeader;
    ZRLResourceID destinationID;
    ZRLGPUAddress destinationStructure;
};

// An address of 0 is not used.
struct WriteSizesParams {
    ZRLGPUAddress header;
    ZRLGPUAddress compactedSize, currentSize, serializedSize, bottomLevelCount;
};

constexpr ZRLGPUAddress InstanceContributionsAddress(ZRLGPUAddress base, uint64_t instanceCount, uint64_t offset) {
    return instanceCount ? base + offset : 0;
}

// The size that Direct3D 12 is told: of header, gap, structure and contributions.
constexpr uint64_t AccelerationStructureChameleonSize(uint64_t size, uint64_t extra, uint64_t instanceCount) {
    constexpr uint64_t kGranularity = 256;
    const uint64_t bytes = sizeof(AccelerationStructureGPUHeader) + extra + size + instanceCount * sizeof(uint32_t);
    return (bytes + kGranularity - 1) / kGranularity * kGranularity;
}

constexpr void InitialiseBVH(AccelerationStructureGPUHeader& header, const InitialiseBVHParams& params) {
    header.accelerationStructureID = params.resourceID;
    header.instanceContributions = InstanceContributionsAddress(params.structure, params.instanceCount, params.size);
    header.currentSize = header.compactedSize = params.size;
    header.instanceCount = params.instanceCount;
    header.extraSize = params.extraSize;
    const uint32_t threadgroups =
        (uint32_t(params.instanceCount) + kInstancesPerThreadgroup - 1) / kInstancesPerThreadgroup;
    header.instanceThreadgroups = {{threadgroups, 1, 1}};
}

constexpr void CopyAndCompactHeader(AccelerationStructureGPUHeader& destination,
                                    const AccelerationStructureGPUHeader& source, const CopyAndCompactParams& params) {
    destination = source;
    destination.accelerationStructureID = params.destinationID;
    destination.currentSize = source.compactedSize;
    destination.instanceContributions =
        InstanceContributionsAddress(params.destinationStructure, source.instanceCount, source.compactedSize);
}

constexpr void WriteSizesCore(const AccelerationStructureGPUHeader& header, uint64_t* compacted, uint64_t* current,
                              uint64_t* serialized, uint64_t* bottomLevelCount) {
    const auto sizeWith = [&](uint64_t structure) {
        return AccelerationStructureChameleonSize(structure, header.extraSize, header.instanceCount);
    };
    const uint64_t whole = sizeWith(std::max(header.currentSize, header.compactedSize));
    if (compacted)
        *compacted = sizeWith(header.compactedSize);
    if (current)
        *current = whole;
    if (serialized)
        *serialized = whole;
    if (bottomLevelCount)
        *bottomLevelCount = header.instanceCount;
}

// The layout of D3D12_RAYTRACING_INSTANCE_DESC.
struct DXRInstanceDesc {
    ZRLPackedFloat4x3 transform; // by rows
    uint32_t instanceID : 24, instanceMask : 8;
    uint32_t contributionToHitGroupIndex : 24, flags : 8;
    ZRLGPUAddress accelerationStructure;
};
static_assert(sizeof(DXRInstanceDesc) == 64);

constexpr ZRLPackedFloat4x3 MapDXRTransformToZirelTransform(const ZRLPackedFloat4x3& m, bool rowMajor) {
    return rowMajor ? m : ZRLPackedFloat4x3{m[0], m[4], m[8], m[1], m[5], m[9], m[2], m[6], m[10], m[3], m[7], m[11]};
}

constexpr ZRLAccelerationStructureInstance MapDXRInstance(const DXRInstanceDesc& desc,
                                                          bool noIntersectionFunctionTables, bool rowMajor) {
    using enum ZRLAccelerationStructureInstanceOption;
    using Options = Flags<ZRLAccelerationStructureInstanceOption>;
    constexpr Options kSharedFlags =
        DisableTriangleCulling | TriangleFrontFacingWindingCounterClockwise | Opaque | NonOpaque;
    return {MapDXRTransformToZirelTransform(desc.transform, rowMajor), Options::FromBits(desc.flags) & kSharedFlags,
            desc.instanceMask, noIntersectionFunctionTables ? 0u : uint32_t(desc.contributionToHitGroupIndex)};
}

// The descriptions lie at `array`, or behind the addresses at `pointers`.
struct InstanceDescAddresses {
    ZRLGPUAddress array, pointers;
};

struct MapInstanceContributionsParams {
    bool arrayOfPointers;
    bool destinationIsHeader; // the contributions go where that header says, which only the GPU knows after compaction
    InstanceDescAddresses instances;
    ZRLGPUAddress destination;
};
static_assert(sizeof(MapInstanceContributionsParams) == 32);

struct MapInstanceDescsParams {
    bool arrayOfPointers, rowMajor;
    InstanceDescAddresses instances;
    ZRLGPUAddress destination;
    uint32_t noIntersectionFunctionTables;
    ZRLResourceID nullStructure; // for an instance whose address is that of no structure
};
static_assert(sizeof(MapInstanceDescsParams) == 48);

// Of copyBufferCompute, which runs a thread for each 32-bit word.
struct CopyBufferParams {
    ZRLGPUAddress source, destination;
};
