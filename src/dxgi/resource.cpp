#include "dxgi/resource.h"

#include "boundary/log.h"
#include "boundary/private_data.h"
#include "core/device.h"
#include "core/resource.h"
#include "dxgi/write_out.h"

namespace {

bool IsOwnInterface(REFGUID id) {
    return IsOneOf<IUnknown, IDXGIObject, IDXGIDeviceSubObject, IDXGIResource>(id);
}

} // namespace

IDXGIResource* DXGIResource::Wrap(VLMResource& resource, PrivateDataOwner& privateData) {
    return (new DXGIResource(resource, privateData))->GetInterface();
}

DXGIResource::DXGIResource(VLMResource& resource, PrivateDataOwner& privateData)
    : m_resource(&resource), m_privateData(privateData) {}

DXGIResource::~DXGIResource() = default;

// The reference goes to the object whose interface is handed out, since that is where the caller will release it.
HRESULT STDMETHODCALLTYPE DXGIResource::QueryInterface(REFIID id, void** object) {
    return IsOwnInterface(id) ? VLMUnknown::QueryInterface(id, object) : m_resource->QueryInterface(id, object);
}

void* DXGIResource::AsInterface(REFGUID id) {
    return IsOwnInterface(id) ? GetInterface() : m_resource->AsInterface(id);
}

HRESULT DXGIResource::SetPrivateData(REFGUID guid, UINT size, const void* data) {
    return m_privateData.SetPrivateData(guid, size, data);
}

HRESULT DXGIResource::SetPrivateDataInterface(REFGUID guid, const IUnknown* object) {
    return m_privateData.SetPrivateDataInterface(guid, object);
}

HRESULT DXGIResource::GetPrivateData(REFGUID guid, UINT* size, void* data) {
    return m_privateData.GetPrivateData(guid, size, data);
}

HRESULT DXGIResource::GetDevice(REFIID id, void** device) {
    return m_resource->GetCoreDevice().QueryInterface(id, device);
}

HRESULT DXGIResource::SetEvictionPriority(UINT priority) {
    m_evictionPriority = priority;
    return S_OK;
}

HRESULT DXGIResource::GetEvictionPriority(UINT* priority) {
    return WriteOut(priority, m_evictionPriority.load());
}

HRESULT DXGIResource::GetSharedHandle(HANDLE*) {
    VLM_UNSUPPORTED("IDXGIResource::GetSharedHandle");
    return E_NOTIMPL;
}

HRESULT DXGIResource::GetUsage(DXGI_USAGE*) {
    VLM_UNSUPPORTED("IDXGIResource::GetUsage");
    return E_FAIL;
}
