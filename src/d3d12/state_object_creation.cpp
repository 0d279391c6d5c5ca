#include "d3d12/device.h"

#include "boundary/log.h"

HRESULT D3D12Device::CreateStateObject(const D3D12_STATE_OBJECT_DESC* desc, REFIID, void** stateObject) {
    if (!stateObject)
        return E_FAIL;
    if (!desc)
        return Refuse(stateObject);
    // TODO: collections, raytracing pipelines and executable state objects.
    VLM_UNSUPPORTED("ID3D12Device5::CreateStateObject, unhandled D3D12_STATE_OBJECT_TYPE");
    return Refuse(stateObject, E_NOTIMPL);
}

HRESULT D3D12Device::AddToStateObject(const D3D12_STATE_OBJECT_DESC*, ID3D12StateObject*, REFIID, void** stateObject) {
    // TODO: grow a raytracing pipeline. Anything else is refused.
    return Refuse(stateObject);
}

HRESULT D3D12Device::CreateRootSignatureFromSubobjectInLibrary(UINT, const void*, SIZE_T, LPCWSTR, REFIID,
                                                               void** rootSignature) {
    // TODO: find the root signature in the library's runtime data, and hand its bytes to CreateRootSignature.
    return Refuse(rootSignature, E_FAIL);
}

void D3D12Device::GetRaytracingAccelerationStructurePrebuildInfo(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS*,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO*) {
    // TODO: the sizes of acceleration structures and opacity micromap arrays, and InstanceDescriptorBufferSize.
}
