#pragma once

// What the two kinds of command list share when they build, copy and query acceleration structures: the resolution of
// a call's addresses, which either list does while it records, and the size answers of the WriteSizes helper.

#include "d3d12/acceleration_structure.h"

#include <d3d12.h>

#include <optional>
#include <span>

class D3D12Device;

using PostbuildInfoDesc = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC;

struct ResolvedBuild {
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs;
    bool topLevel;
    FoundAccelerationStructure destination;
    FoundAccelerationStructure source; // set for a refit
    bool inPlace;                      // a refit of the destination itself, whose header stays as it is
    bool compactedSizeWanted;
    bool currentSizeWanted;

    uint64_t InstanceCount() const { return topLevel ? inputs.NumDescs : 0; }
};

// Nothing, after an error in the log, for a build that cannot be carried out.
std::optional<ResolvedBuild> ResolveBuild(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC*,
                                          std::span<const PostbuildInfoDesc>);

// Gives the destination the heap size and alignment of its new structure: a refit's are its source's, a build's
// the GPU's for the descriptor. Answers the scratch size that the GPU asks for a build, 0 for a refit.
template <class Descriptor>
uint64_t SetStructureSizes(D3D12Device&, const ResolvedBuild&, const Descriptor*);

// Nothing, after an error in the log, when either address lies in no acceleration structure.
struct ResolvedCopy {
    FoundAccelerationStructure destination, source;
};
std::optional<ResolvedCopy> ResolveCopy(ZRLGPUAddress destination, ZRLGPUAddress source);

// The arguments of the helpers that write a header or copy one, for these structures.
InitialiseBVHParams InitialiseParamsFor(const AccelerationStructureSubResource&, uint64_t instanceCount);
CopyAndCompactParams CopyParamsFor(const AccelerationStructureSubResource& destination,
                                   const AccelerationStructureSubResource& source);
MapInstanceContributionsParams ContributionParamsFor(const ResolvedBuild&);
MapInstanceDescsParams InstanceParamsFor(const D3D12Device&,
                                         const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS&,
                                         ZRLGPUAddress records);

// Fills the next entry for one answer about the structure whose header is at `header` (0: none, which answers
// nothing). `offset` runs on from the description's DestBuffer, so that answers can lie back to back.
void AppendPostbuildInfo(WriteSizesParams& entry, ZRLGPUAddress header, const PostbuildInfoDesc&, uint64_t& offset);
