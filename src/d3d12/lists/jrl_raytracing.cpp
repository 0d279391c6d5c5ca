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

void D3D12GraphicsCommandListJRL::SetPipelineState1(ID3D12StateObject*) {
    // TODO: set raytracing state objects.
}

void D3D12GraphicsCommandListJRL::DispatchRays(const D3D12_DISPATCH_RAYS_DESC*) {
    // TODO: dispatch rays.
}

void D3D12GraphicsCommandListJRL::DispatchRaysIndirect(const D3D12CommandSignatureJRL&, const IndirectCall&) {
    // TODO: dispatch rays from an argument buffer.
}

ZRLResource* D3D12GraphicsCommandListJRL::DefaultAccelerationStructure(VLMResource&) {
    // TODO: ask the acceleration-structure resource.
    return nullptr;
}
