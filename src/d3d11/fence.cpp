/*
 * Joins the core fence to the Direct3D 11 object model and lets the device hand such fences to
 * programs.
 */
#include "d3d11/fence.h"

#include "boundary/log.h"
#include "d3d11/device.h"

D3D11Fence::D3D11Fence(D3D11Device& device, uint64_t initialValue)
    : D3D11Object(device), VLMFence(&device, initialValue) {}

void* D3D11Fence::AsInterface(REFGUID id) {
    // The Direct3D 11 side is asked first, so an identifier that both bases know resolves there.
    void* const own = D3D11Object::AsInterface(id);
    return own ? own : VLMFence::AsInterface(id);
}

HRESULT D3D11Fence::CreateSharedHandle(const SECURITY_ATTRIBUTES*, DWORD, LPCWSTR, HANDLE*) {
    VLM_UNSUPPORTED("D3D11Fence::CreateSharedHandle");
    return E_NOTIMPL;
}

HRESULT D3D11Device::CreateFence(UINT64 initialValue, D3D11_FENCE_FLAG, REFIID id, void** fence) {
    if (!fence)
        return E_FAIL;
    *fence = nullptr;
    return HandOut(MakeAppRef<D3D11Fence>(*this, initialValue), id, fence);
}
