// The methods of the device that only report themselves. None writes through its arguments.

#include "boundary/log.h"
#include "d3d11/device.h"

// The counter pointer is not set to null, so a caller has to go by the result before it touches
// the pointer.
HRESULT D3D11Device::CreateCounter(const D3D11_COUNTER_DESC*, ID3D11Counter**) {
    VLM_UNSUPPORTED("ID3D11Device4::CreateCounter");
    return E_NOTIMPL;
}

// With no result to return, the log is the only sign of the refusal. The caller's structure keeps
// what it held before.
void D3D11Device::CheckCounterInfo(D3D11_COUNTER_INFO*) {
    VLM_UNSUPPORTED("ID3D11Device4::CheckCounterInfo");
}

HRESULT D3D11Device::CheckCounter(const D3D11_COUNTER_DESC*, D3D11_COUNTER_TYPE*, UINT*, LPSTR, UINT*, LPSTR, UINT*,
                                  LPSTR, UINT*) {
    VLM_UNSUPPORTED("ID3D11Device4::CheckCounter");
    return E_NOTIMPL;
}

// As with the other two ways to open a shared resource below, the caller's pointer stays as it was
// and only the result tells of the failure.
HRESULT D3D11Device::OpenSharedResource(HANDLE, REFIID, void**) {
    VLM_UNSUPPORTED("ID3D11Device4::OpenSharedResource");
    return E_NOTIMPL;
}

HRESULT D3D11Device::OpenSharedResource1(HANDLE, REFIID, void**) {
    VLM_UNSUPPORTED("ID3D11Device4::OpenSharedResource1");
    return E_NOTIMPL;
}

HRESULT D3D11Device::OpenSharedResourceByName(LPCWSTR, DWORD, REFIID, void**) {
    VLM_UNSUPPORTED("ID3D11Device4::OpenSharedResourceByName");
    return E_NOTIMPL;
}

HRESULT D3D11Device::OpenSharedFence(HANDLE, REFIID, void**) {
    VLM_UNSUPPORTED("ID3D11Device5::OpenSharedFence");
    return E_NOTIMPL;
}

// Neither the state object nor the chosen feature level is delivered.
HRESULT D3D11Device::CreateDeviceContextState(UINT, const D3D_FEATURE_LEVEL*, UINT, UINT, REFIID, D3D_FEATURE_LEVEL*,
                                              ID3DDeviceContextState**) {
    VLM_UNSUPPORTED("ID3D11Device4::CreateDeviceContextState");
    return E_NOTIMPL;
}

// Returns nothing, so tile counts and shapes that the caller did not initialize stay
// uninitialized.
void D3D11Device::GetResourceTiling(ID3D11Resource*, UINT*, D3D11_PACKED_MIP_DESC*, D3D11_TILE_SHAPE*, UINT*, UINT,
                                    D3D11_SUBRESOURCE_TILING*) {
    VLM_UNSUPPORTED("ID3D11Device4::GetResourceTiling");
}

// The newer description adds a plane index for planar formats. ToD3D11ViewDesc takes the older one
// and finds the plane by the view's format.
HRESULT D3D11Device::CreateShaderResourceView1(ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC1*,
                                               ID3D11ShaderResourceView1**) {
    VLM_UNSUPPORTED("ID3D11Device4::CreateShaderResourceView1");
    return E_NOTIMPL;
}

HRESULT D3D11Device::CreateUnorderedAccessView1(ID3D11Resource*, const D3D11_UNORDERED_ACCESS_VIEW_DESC1*,
                                                ID3D11UnorderedAccessView1**) {
    VLM_UNSUPPORTED("ID3D11Device4::CreateUnorderedAccessView1");
    return E_NOTIMPL;
}

HRESULT D3D11Device::CreateRenderTargetView1(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC1*,
                                             ID3D11RenderTargetView1**) {
    VLM_UNSUPPORTED("ID3D11Device4::CreateRenderTargetView1");
    return E_NOTIMPL;
}

// The cookie is not written, so the caller gets nothing that it could later hand to
// UnregisterDeviceRemoved.
HRESULT D3D11Device::RegisterDeviceRemovedEvent(HANDLE, DWORD*) {
    VLM_UNSUPPORTED("ID3D11Device4::RegisterDeviceRemovedEvent");
    return E_NOTIMPL;
}

void D3D11Device::UnregisterDeviceRemoved(DWORD) {
    VLM_UNSUPPORTED("ID3D11Device4::UnregisterDeviceRemoved");
}
