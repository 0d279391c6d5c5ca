#pragma once

// What the decoders of the direct path's acceleration-structure records share. They run on the encoding thread of the
// list that holds the record.

#include "core/helper_library.h"
#include "encoding/command_header.h"
#include "zirel/acceleration_structure_helpers.h"

#include <d3d12.h>

#include <optional>
#include <vector>

class D3D12CommandEncoder;
class ZRLComputeCommandEncoder;
struct AccelerationStructureSubResource;

namespace D3D12 {

// Follows a build while D3D12Device::SaveAS is on.
struct SerializeRaytracingAccelerationStructureCommand
    : CommandOf<VLMCommandType::SerializeRaytracingAccelerationStructure, EncoderType::Compute> {
    AccelerationStructureSubResource* structure;
    // Only its GPU addresses may be read: the program's geometry descriptions lie in memory that it has since reused.
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc;
};
static_assert(sizeof(SerializeRaytracingAccelerationStructureCommand) == 64);

} // namespace D3D12

// Writes, for a top-level build, which bottom-level structure each instance names, into "mapping_tlas_<serial>.bin"
// in the working directory: the identifier that the GPU gave that structure when its own dump ran, or 0.
void EncodeSerializeRaytracingAccelerationStructure(D3D12CommandEncoder&,
                                                    const D3D12::SerializeRaytracingAccelerationStructureCommand&);

// The open compute pass with one of the device's helper pipelines set, the compute pipeline marked dirty. Null, after
// an error in the log, when the device has no such helper.
ZRLComputeCommandEncoder* HelperPass(D3D12CommandEncoder&, Helper);

// The instance descriptions of a top-level build as the GPU holds them when the work recorded before it has run. The
// command buffer is committed and waited for on the way, and the encoder goes on in a new one. Nothing, after an error
// in the log, when they cannot be read; a description behind an address that lies in no buffer reads as zeros.
std::optional<std::vector<DXRInstanceDesc>>
GetInstanceDescriptorsOnCPU(D3D12CommandEncoder&, const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC&);
