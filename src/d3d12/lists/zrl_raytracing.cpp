#include "d3d12/lists/zrl_list.h"

void D3D12GraphicsCommandListZRL::BuildRaytracingAccelerationStructure(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC*, UINT,
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC*) {
    // TODO: build acceleration structures.
}

void D3D12GraphicsCommandListZRL::EmitRaytracingAccelerationStructurePostbuildInfo(
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC*, UINT, const D3D12_GPU_VIRTUAL_ADDRESS*) {
    // TODO: emit post-build information.
}

void D3D12GraphicsCommandListZRL::CopyRaytracingAccelerationStructure(
    D3D12_GPU_VIRTUAL_ADDRESS, D3D12_GPU_VIRTUAL_ADDRESS, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE) {
    // TODO: copy acceleration structures.
}

void D3D12GraphicsCommandListZRL::SetPipelineState1(ID3D12StateObject*) {
    // TODO: set raytracing state objects.
}

void D3D12GraphicsCommandListZRL::DispatchRays(const D3D12_DISPATCH_RAYS_DESC*) {
    // TODO: dispatch rays.
}

void D3D12GraphicsCommandListZRL::DispatchRaysIndirect(const D3D12CommandSignature&, const IndirectCall&) {
    // TODO: dispatch rays from an argument buffer.
}
