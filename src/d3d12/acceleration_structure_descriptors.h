#pragma once

// Turns Direct3D 12's build inputs into the GPU's descriptors, for either generation: the older one names memory by
// buffer and offset, and the newer one by address. Either way an address must lie in a heap or buffer of the program's.
// Any thread may call these.

#include "zirel/acceleration_structures.h"

#include <d3d12.h>

#include <optional>
#include <vector>

class D3D12Device;

// Whether the descriptor is for a build, or only for the question how large one would be.
enum class DescriptorUse : bool { Build, SizesOnly };

template <class Memory>
struct PrimitiveDescriptorMade {
    // None when an address lies in no buffer, or a geometry is of an unknown type; the log says which.
    std::optional<ZRLPrimitiveDescriptorIn<Memory>> descriptor;
    // Older generation without row-major matrices: the transform of each transformed triangle geometry, in order. The
    // builder converts them into one buffer and binds it with PatchGeometryTransforms.
    std::vector<ZRLGPUAddress> transforms;
    ZRLAccelerationStructureRefitOptions refitOptions = ZRLAccelerationStructureRefitOptions::VertexData;
};

PrimitiveDescriptorMade<ZRLBufferAndOffset>
MakePrimitiveDescriptor(const D3D12Device&, const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS&, DescriptorUse);
PrimitiveDescriptorMade<ZRL4BufferRange>
MakePrimitiveDescriptor4(const D3D12Device&, const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS&,
                         DescriptorUse);

// Over instance records that the caller writes, `NumDescs` of them.
ZRLInstanceAccelerationStructureDescriptor
MakeInstanceDescriptor(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS&, ZRLBufferAndOffset records);
ZRL4InstanceAccelerationStructureDescriptor
MakeInstanceDescriptor4(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS&, ZRLGPUAddress records);

// The bytes of one instance record that the GPU reads.
uint32_t InstanceRecordStride();

// Points the gathered transforms at `count` converted matrices, 48 bytes each, at buffer and offset.
void PatchGeometryTransforms(ZRLPrimitiveAccelerationStructureDescriptor&,
                             const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS&, ZRLBufferAndOffset);

// For GetRaytracingAccelerationStructurePrebuildInfo: none for inputs that no build could take.
std::optional<ZRLAccelerationStructureDescriptor>
MakeSizesDescriptor(const D3D12Device&, const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS&);
std::optional<ZRL4AccelerationStructureDescriptor>
MakeSizesDescriptor4(const D3D12Device&, const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS&);
