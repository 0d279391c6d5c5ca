#include "d3d12/lists/jrl_list.h"

void D3D12GraphicsCommandListJRL::BuildRaytracingAccelerationStructure(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC*, UINT,
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC*) {
    // TODO: build acceleration structures.
}

void D3D12GraphicsCommandListJRL::EmitRaytracingAccelerationStructurePostbuildInfo(
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC*, UINT, const D3D12_GPU_VIRTUAL_ADDRESS*) {
    // TODO: emit post-build information.
}

void D3D12GraphicsCommandListJRL::CopyRaytracingAccelerationStructure(
    D3D12_GPU_VIRTUAL_ADDRESS, D3D12_GPU_VIRTUAL_ADDRESS, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE) {
    // TODO: copy acceleration structures.
}

ZRLResource* D3D12GraphicsCommandListJRL::DefaultAccelerationStructure(VLMResource&) {
    // TODO: ask the acceleration-structure resource.
    return nullptr;
}
