/*
 * Resolves the GPU addresses of a build or copy to the structures that contain them, and packs the
 * arguments of the helpers that write headers, instance data and size answers. A build starts with
 * ResolveBuild; SetStructureSizes then stores kind, size and alignment in the destination, and
 * InitialiseParamsFor and ContributionParamsFor read them back, so they have to run after it.
 * ResolveCopy does both steps at once for a copy. These fields change when the call is made, not
 * when the GPU executes the work.
 */
#include "d3d12/acceleration_structure_commands.h"

#include "boundary/log.h"
#include "d3d12/device.h"

#include <algorithm>

namespace {

using Address = unsigned long long;

bool Asks(std::span<const PostbuildInfoDesc> postbuild,
          D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_TYPE type) {
    return std::ranges::any_of(postbuild, [type](const PostbuildInfoDesc& desc) { return desc.InfoType == type; });
}

} // namespace

std::optional<ResolvedBuild> ResolveBuild(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC* desc,
                                          std::span<const PostbuildInfoDesc> postbuild) {
    // A null description yields nothing and writes no log entry.
    if (!desc)
        return std::nullopt;
    const auto& inputs = desc->Inputs;
    // Top level is 0 and bottom level is 1, so one comparison rejects greater values, and from
    // here on whatever is not top level is bottom level.
    if (inputs.Type > D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL) {
        VLM_ERROR("Unknown acceleration structure type %u", uint32_t(inputs.Type));
        return std::nullopt;
    }
    const FoundAccelerationStructure destination = FindAccelerationStructure(desc->DestAccelerationStructureData);
    if (!destination) {
        VLM_ERROR("No acceleration structure at the build destination 0x%llx",
                  Address(desc->DestAccelerationStructureData));
        return std::nullopt;
    }
    // An update whose source is not a structure builds anew.
    const FoundAccelerationStructure source = desc->SourceAccelerationStructureData
                                                  ? FindAccelerationStructure(desc->SourceAccelerationStructureData)
                                                  : FoundAccelerationStructure{};
    // The result keeps a reference to the caller's inputs, so it must not outlive the description.
    // In place is decided by structure rather than by address, and the source alone makes a refit:
    // the build flags are not consulted.
    return ResolvedBuild{inputs,
                         inputs.Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL,
                         destination,
                         source,
                         source.structure == destination.structure,
                         Asks(postbuild, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE),
                         Asks(postbuild, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_CURRENT_SIZE)};
}

template <class Descriptor>
uint64_t SetStructureSizes(D3D12Device& device, const ResolvedBuild& build, const Descriptor* descriptor) {
    AccelerationStructureSubResource& destination = *build.destination.structure;
    destination.topLevel = build.topLevel;
    // A refit keeps the layout of its source, so the GPU is not asked. In place, this copies the
    // fields onto themselves.
    if (build.source) {
        destination.structureSize = build.source.structure->structureSize;
        destination.structureAlignment = build.source.structure->structureAlignment;
        return 0;
    }
    const ZRLDevice& gpu = *device.GetZirelDevice();
    // Without a descriptor the sizes are all zero, the heap query below is skipped, and the
    // destination ends with size and alignment 0.
    const ZRLAccelerationStructureSizes sizes =
        descriptor ? gpu.accelerationStructureSizesWithDescriptor(*descriptor) : ZRLAccelerationStructureSizes{};
    const uint64_t size = sizes.accelerationStructureSize;
    // What is stored is the space the structure takes in a heap, not its raw size;
    // ContributionParamsFor later derives an address from that figure.
    const ZRLSizeAndAlign heap = size ? gpu.heapAccelerationStructureSizeAndAlignWithSize(size) : ZRLSizeAndAlign{};
    destination.structureSize = heap.size;
    destination.structureAlignment = heap.align;
    return sizes.buildScratchBufferSize;
}

// The template's body is visible only here, so a further descriptor type needs its own line or
// callers fail to link.
template uint64_t SetStructureSizes(D3D12Device&, const ResolvedBuild&, const ZRLAccelerationStructureDescriptor*);
template uint64_t SetStructureSizes(D3D12Device&, const ResolvedBuild&, const ZRL4AccelerationStructureDescriptor*);

std::optional<ResolvedCopy> ResolveCopy(ZRLGPUAddress destination, ZRLGPUAddress source) {
    ResolvedCopy copy{FindAccelerationStructure(destination), FindAccelerationStructure(source)};
    if (copy.destination && copy.source) {
        // Written only once both structures are found, so a failed copy changes nothing. No copy
        // mode is passed in: the destination records the source's full size even if the copy
        // compacts it.
        copy.destination.structure->topLevel = copy.source.structure->topLevel;
        copy.destination.structure->structureSize = copy.source.structure->structureSize;
        copy.destination.structure->structureAlignment = copy.source.structure->structureAlignment;
        return copy;
    }
    // If both are missing, the destination is the one reported.
    VLM_ERROR("No acceleration structure at the copy's %s 0x%llx", copy.destination ? "source" : "destination",
              Address(copy.destination ? source : destination));
    return std::nullopt;
}

InitialiseBVHParams InitialiseParamsFor(const AccelerationStructureSubResource& structure, uint64_t instanceCount) {
    return {structure.headerAddress, structure.structure->gpuResourceID(), structure.structureSize,
            instanceCount,           structure.structureAddress,           structure.structureAlignment};
}

// The source's header comes first in the result, although the destination is the first parameter.
CopyAndCompactParams CopyParamsFor(const AccelerationStructureSubResource& destination,
                                   const AccelerationStructureSubResource& source) {
    return {source.headerAddress, destination.headerAddress, destination.structure->gpuResourceID(),
            destination.structureAddress};
}

// Outside an update in place, the address depends on the destination's structureSize, which
// SetStructureSizes must already have set for this build.
MapInstanceContributionsParams ContributionParamsFor(const ResolvedBuild& build) {
    const auto& inputs = build.inputs;
    const AccelerationStructureSubResource& destination = *build.destination.structure;
    // After a compacting copy the contributions no longer follow the heap size, so an update in place writes them
    // where the header says.
    return {inputs.DescsLayout == D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS,
            build.inPlace,
            {inputs.InstanceDescs, inputs.InstanceDescs},
            build.inPlace ? destination.headerAddress
                          : InstanceContributionsAddress(destination.structureAddress, inputs.NumDescs,
                                                         destination.structureSize)};
}

// The matrix flag is the one by which MakeInstanceDescriptor chooses its layout; the two must
// agree, or the GPU would misread the transforms in the records.
MapInstanceDescsParams InstanceParamsFor(const D3D12Device& device,
                                         const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs,
                                         ZRLGPUAddress records) {
    return {inputs.DescsLayout == D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS,
            D3D12Device::SupportRTRowMajorMatrix,
            {inputs.InstanceDescs, inputs.InstanceDescs},
            records,
            D3D12Device::IFConfig == 0,
            device.GetNullAccelerationStructure().resourceID};
}

// With `offset` 0, a compacted size goes to DestBuffer + 0 and leaves 8; a serialization answer
// for the same buffer then takes + 8 and + 16 and leaves 24.
void AppendPostbuildInfo(WriteSizesParams& entry, ZRLGPUAddress header, const PostbuildInfoDesc& desc,
                         uint64_t& offset) {
    entry = {header};
    const ZRLGPUAddress destination = desc.DestBuffer + offset;
    switch (desc.InfoType) {
    case D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE:
        entry.compactedSize = destination;
        offset += sizeof(uint64_t);
        break;
    case D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_CURRENT_SIZE:
        entry.currentSize = destination;
        offset += sizeof(uint64_t);
        break;
    case D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_SERIALIZATION:
        entry.serializedSize = destination;
        entry.bottomLevelCount = destination + sizeof(uint64_t);
        offset += 2 * sizeof(uint64_t);
        break;
    // An unknown type clears the header and leaves `offset` alone, so it takes up no room.
    default:
        VLM_ERROR("Invalid D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO: %u", uint32_t(desc.InfoType));
        entry.header = 0;
        break;
    }
    // Cleared last, after `offset` has moved: a missing structure still uses up its slot, and the
    // answers after it keep their places.
    if (!header)
        entry = {};
}
