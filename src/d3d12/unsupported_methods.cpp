/*
 * Gives fixed answers for device methods that have no real implementation here. Each one reports
 * its name through VLM_UNSUPPORTED and then returns without doing the work asked for. Most return
 * an error, but a few report success or signal a fence so that the calling program can carry on.
 * Where a method fails, its output parameters are left unwritten, except for the count in
 * EnumerateMetaCommands.
 */
#include "d3d12/device.h"

#include "boundary/log.h"
#include "core/application.h"
#include "d3d12/fence.h"

HRESULT D3D12Device::EnqueueMakeResident(D3D12_RESIDENCY_FLAGS, UINT, ID3D12Pageable* const*,
                                         ID3D12Fence* fenceInterface, UINT64 value) {
    VLM_UNSUPPORTED("ID3D12Device3::EnqueueMakeResident");
    // The list of objects is ignored, but the fence is still signalled, during the call itself. A
    // program that waits for this value would otherwise never wake.
    D3D12Fence* fence = ::As<D3D12Fence>(fenceInterface);
    return fence ? fence->Signal(value) : E_INVALIDARG;
}

// The handle written is the object's own pointer and not an operating system handle, so it has no
// meaning in another process. Attributes, access and name are ignored, and a null handle parameter
// still gives S_OK.
HRESULT D3D12Device::CreateSharedHandle(ID3D12DeviceChild* object, const SECURITY_ATTRIBUTES*, DWORD, LPCWSTR,
                                        HANDLE* handle) {
    VLM_UNSUPPORTED("CreateSharedHandle, faking with passthrough");
    if (handle)
        *handle = object;
    return S_OK;
}

HRESULT D3D12Device::EnumerateMetaCommands(UINT* count, D3D12_META_COMMAND_DESC*) {
    VLM_UNSUPPORTED("D3D12Device5::EnumerateMetaCommands");
    if (!count)
        return E_INVALIDARG;
    *count = 0;
    // The count is zero either way, and the application flag decides only whether that empty list
    // counts as success or as an unsupported feature.
    return VLMDetectApplication().Has(AppFlag::EmptyMetaCommands) ? S_OK : DXGI_ERROR_UNSUPPORTED;
}

// Succeeds without reading the list, so residency is not changed here. Evict does the same, which
// keeps the pair consistent: nothing is evicted that would have to be brought back.
HRESULT D3D12Device::MakeResident(UINT, ID3D12Pageable* const*) {
    VLM_UNSUPPORTED("MakeResident");
    return S_OK;
}

HRESULT D3D12Device::Evict(UINT, ID3D12Pageable* const*) {
    VLM_UNSUPPORTED("Evict");
    return S_OK;
}

HRESULT D3D12Device::OpenSharedHandle(HANDLE, REFIID, void**) {
    VLM_UNSUPPORTED("OpenSharedHandle");
    return E_NOTIMPL;
}

HRESULT D3D12Device::OpenSharedHandleByName(LPCWSTR, DWORD, HANDLE*) {
    VLM_UNSUPPORTED("OpenSharedHandleByName");
    return E_NOTIMPL;
}

HRESULT D3D12Device::OpenExistingHeapFromFileMapping(HANDLE, REFIID, void**) {
    VLM_UNSUPPORTED("ID3D12Device3::OpenExistingHeapFromFileMapping");
    return E_NOTIMPL;
}

// Answers with E_FAIL, unlike the file mapping variant above, which answers E_NOTIMPL.
HRESULT D3D12Device::OpenExistingHeapFromAddress1(const void*, SIZE_T, REFIID, void**) {
    VLM_UNSUPPORTED("ID3D12Device13::OpenExistingHeapFromAddress1");
    return E_FAIL;
}

HRESULT D3D12Device::SetStablePowerState(BOOL) {
    VLM_UNSUPPORTED("ID3D12Device::SetStablePowerState");
    return E_NOTIMPL;
}

HRESULT D3D12Device::CreateProtectedResourceSession(const D3D12_PROTECTED_RESOURCE_SESSION_DESC*, REFIID, void**) {
    VLM_UNSUPPORTED("ID3D12Device4::CreateProtectedResourceSession");
    return E_NOTIMPL;
}

HRESULT D3D12Device::CreateProtectedResourceSession1(const D3D12_PROTECTED_RESOURCE_SESSION_DESC1*, REFIID, void**) {
    VLM_UNSUPPORTED("ID3D12Device7::CreateProtectedResourceSession1");
    return E_NOTIMPL;
}

HRESULT D3D12Device::CreateLifetimeTracker(ID3D12LifetimeOwner*, REFIID, void**) {
    VLM_UNSUPPORTED("D3D12Device5::CreateLifetimeTracker");
    return E_NOTIMPL;
}

// There is no return value, so the caller cannot tell from the call that the device stays as it
// was.
void D3D12Device::RemoveDevice() {
    VLM_UNSUPPORTED("D3D12Device5::RemoveDevice");
}

// Neither count is written, so callers must look at the result first. EnumerateMetaCommands lists
// no commands that could be asked about.
HRESULT D3D12Device::EnumerateMetaCommandParameters(REFGUID, D3D12_META_COMMAND_PARAMETER_STAGE, UINT*, UINT*,
                                                    D3D12_META_COMMAND_PARAMETER_DESC*) {
    VLM_UNSUPPORTED("D3D12Device5::EnumerateMetaCommandParameters");
    return DXGI_ERROR_UNSUPPORTED;
}

HRESULT D3D12Device::CreateMetaCommand(REFGUID, UINT, const void*, SIZE_T, REFIID, void**) {
    VLM_UNSUPPORTED("D3D12Device5::CreateMetaCommand");
    return DXGI_ERROR_UNSUPPORTED;
}

// Neither parameter is read, so the answer is the same for every identifier and data type.
D3D12_DRIVER_MATCHING_IDENTIFIER_STATUS
D3D12Device::CheckDriverMatchingIdentifier(D3D12_SERIALIZED_DATA_TYPE,
                                           const D3D12_SERIALIZED_DATA_DRIVER_MATCHING_IDENTIFIER*) {
    VLM_UNSUPPORTED("ID3D12Device5::CheckDriverMatchingIdentifier");
    return D3D12_DRIVER_MATCHING_IDENTIFIER_COMPATIBLE_WITH_DEVICE;
}

HRESULT D3D12Device::SetBackgroundProcessingMode(D3D12_BACKGROUND_PROCESSING_MODE, D3D12_MEASUREMENTS_ACTION, HANDLE,
                                                 BOOL*) {
    VLM_UNSUPPORTED("D3D12Device6::SetBackgroundProcessingMode");
    return E_NOTIMPL;
}

HRESULT D3D12Device::CreateShaderCacheSession(const D3D12_SHADER_CACHE_SESSION_DESC*, REFIID, void**) {
    VLM_UNSUPPORTED("CreateShaderCacheSession");
    return E_FAIL;
}

HRESULT D3D12Device::ShaderCacheControl(D3D12_SHADER_CACHE_KIND_FLAGS, D3D12_SHADER_CACHE_CONTROL_FLAGS) {
    VLM_UNSUPPORTED("ShaderCacheControl");
    return E_FAIL;
}

// The descriptor at the given handle keeps whatever it held before.
void D3D12Device::CreateSampler2(const D3D12_SAMPLER_DESC2*, D3D12_CPU_DESCRIPTOR_HANDLE) {
    VLM_UNSUPPORTED("ID3D12Device11::CreateSampler2");
}

// As with CreateSampler2, no descriptor is written and the caller gets no sign of it.
void D3D12Device::CreateSamplerFeedbackUnorderedAccessView(ID3D12Resource*, ID3D12Resource*,
                                                           D3D12_CPU_DESCRIPTOR_HANDLE) {
    VLM_UNSUPPORTED("ID3D12Device8::CreateSamplerFeedbackUnorderedAccessView");
}
