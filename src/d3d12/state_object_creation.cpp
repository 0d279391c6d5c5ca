#include "d3d12/device.h"

void D3D12Device::GetRaytracingAccelerationStructurePrebuildInfo(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS*,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO*) {
    // TODO: the sizes of acceleration structures and opacity micromap arrays, and InstanceDescriptorBufferSize.
}
