#pragma once

#include "core/fence.h"
#include "d3d11/device_child.h"

// The core fence has the other methods of ID3D11Fence as they are.
class D3D11Fence final : public D3D11Object<D3D11Fence, D3D11DeviceChild, ID3D11Fence>, public VLMFence {
public:
    D3D11Fence(D3D11Device&, uint64_t initialValue);

    void* AsInterface(REFGUID id) override;

    HRESULT CreateSharedHandle(const SECURITY_ATTRIBUTES*, DWORD, LPCWSTR, HANDLE*);
};
