#pragma once

#include "core/device.h"

class D3D11Device;
class D3D11DeviceContext;
class D3D11Fence;
class D3D11Texture;

// Zeroes new textures on a context of its own, so that a program's state and submission ids are left alone. Called
// under the device's initialisation lock.
class D3D11ResourceInitialiser {
public:
    explicit D3D11ResourceInitialiser(D3D11Device&);
    ~D3D11ResourceInitialiser();

    void Initialise(std::span<const InternalRef<VLMUnknown>> textures);

    // What a queue must wait for before it may use any texture that has been given to Initialise.
    VLMDevice::InitialisationFence Outstanding() const;

private:
    void Zero(D3D11Texture&);
    void ClearRenderTarget(D3D11Texture&, UINT mip, UINT slice);
    void ClearDepthStencil(D3D11Texture&, UINT mip, UINT slice);
    void ClearUnorderedAccess(D3D11Texture&, UINT mip, UINT slice);

    D3D11Device& m_device;
    const AppRef<D3D11DeviceContext> m_context;
    const InternalRef<D3D11Fence> m_fence;
    uint64_t m_signalledValue = 0;
};
