#pragma once

#include "boundary/external_interface.h"

#include <dxgi.h>

class PrivateDataOwner;
class VLMResource;

// The IDXGIResource face of a Direct3D resource. Every query for it makes a new one, which keeps the resource alive.
// Usable from any thread.
class DXGIResource final : public VLMExternalInterface<DXGIResource, IDXGIResource> {
public:
    // For a front end's CreateDXGIResource: the caller owns the reference. The private data is the resource's own.
    static IDXGIResource* Wrap(VLMResource& resource, PrivateDataOwner& privateData);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    void* AsInterface(REFGUID id) override;

    HRESULT SetPrivateData(REFGUID guid, UINT size, const void* data);
    HRESULT SetPrivateDataInterface(REFGUID guid, const IUnknown* object);
    HRESULT GetPrivateData(REFGUID guid, UINT* size, void* data);
    HRESULT GetParent(REFIID id, void** parent) { return GetDevice(id, parent); }
    HRESULT GetDevice(REFIID id, void** device);

    HRESULT SetEvictionPriority(UINT priority);
    HRESULT GetEvictionPriority(UINT* priority);

    HRESULT GetSharedHandle(HANDLE*);
    HRESULT GetUsage(DXGI_USAGE*);

private:
    DXGIResource(VLMResource& resource, PrivateDataOwner& privateData);
    ~DXGIResource() override;

    const AppRef<VLMResource> m_resource;
    PrivateDataOwner& m_privateData;
    std::atomic<UINT> m_evictionPriority = DXGI_RESOURCE_PRIORITY_NORMAL;
};
