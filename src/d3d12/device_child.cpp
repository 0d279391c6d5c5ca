/*
 * Implements naming and the tie between a child and its device: each child holds the device for
 * the library, and the program's own children hold it for the program too.
 */
#include "d3d12/device_child.h"

#include "d3d12/device.h"

#include <string_view>

HRESULT D3D12Object::SetName(LPCWSTR name) {
    const std::u16string_view text = name ? name : u"";
    // The size is in bytes and leaves out the terminator: a name of three characters gives 6.
    m_privateData.setData(WKPDID_D3DDebugObjectNameW, static_cast<UINT>(text.size() * sizeof(WCHAR)), text.data());
    return S_OK;
}

D3D12DeviceChild::D3D12DeviceChild(D3D12Device& device, DeviceHold hold)
    : m_owningDevice(&device), m_applicationHold(hold == DeviceHold::Application ? &device : nullptr) {}

D3D12DeviceChild::~D3D12DeviceChild() = default;

void* D3D12DeviceChild::AsInterface(REFGUID id) {
    if (IsOneOf<D3D12DeviceChild>(id))
        return this;
    if (IsOneOf<ID3DDestructionNotifier>(id))
        return GetDestructionNotifierInterface();
    return VLMUnknown::AsInterface(id);
}

HRESULT D3D12DeviceChild::GetDevice(REFIID id, void** device) {
    return m_owningDevice->QueryInterface(id, device);
}
