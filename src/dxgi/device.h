#pragma once

#include "boundary/external_interface.h"
#include "boundary/private_data.h"

#include <dxgi1_5.h>

class VLMDevice;

// The IDXGIDevice face of a Direct3D 11 device. It is a member of the device and shares its reference count, so a
// program may keep either and release the other. Usable from any thread.
class DXGIDevice final : public VLMExternalInterface<DXGIDevice, IDXGIDevice4>, public PrivateDataOwner {
public:
    explicit DXGIDevice(VLMDevice& device);

    VLMDevice& Device() const { return m_device; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    void* AsInterface(REFGUID id) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT GetParent(REFIID id, void** parent);
    HRESULT GetAdapter(IDXGIAdapter** adapter);
    HRESULT SetGPUThreadPriority(INT priority);
    HRESULT GetGPUThreadPriority(INT* priority);
    HRESULT SetMaximumFrameLatency(UINT frames);
    HRESULT GetMaximumFrameLatency(UINT* frames);

    // Offered resources are simply kept, so reclaiming always finds them whole.
    HRESULT OfferResources(UINT, IDXGIResource* const*, DXGI_OFFER_RESOURCE_PRIORITY) { return S_OK; }
    HRESULT OfferResources1(UINT, IDXGIResource* const*, DXGI_OFFER_RESOURCE_PRIORITY, UINT) { return S_OK; }
    HRESULT ReclaimResources(UINT count, IDXGIResource* const*, BOOL* discarded);
    HRESULT ReclaimResources1(UINT count, IDXGIResource* const*, DXGI_RECLAIM_RESOURCE_RESULTS* results);
    void Trim() {}

    HRESULT CreateSurface(const DXGI_SURFACE_DESC*, UINT, DXGI_USAGE, const DXGI_SHARED_RESOURCE*, IDXGISurface**);
    HRESULT QueryResourceResidency(IUnknown* const*, DXGI_RESIDENCY*, UINT);
    HRESULT EnqueueSetEvent(HANDLE);

private:
    VLMDevice& m_device;
    std::atomic<INT> m_gpuThreadPriority = 0;
};
