/*
 * Ties an object to the device that made it and answers the identifiers that such objects share.
 */
#include "d3d11/device_child.h"

#include "d3d11/device.h"

D3D11DeviceChild::D3D11DeviceChild(D3D11Device& device) : m_owningDevice(&device) {}

D3D11DeviceChild::~D3D11DeviceChild() = default;

void* D3D11DeviceChild::AsInterface(REFGUID id) {
    if (IsOneOf<D3D11DeviceChild>(id))
        return this;
    if (IsOneOf<ID3DDestructionNotifier>(id))
        return GetDestructionNotifierInterface();
    return VLMUnknown::AsInterface(id);
}

void D3D11DeviceChild::GetDevice(ID3D11Device** device) {
    // The query adds a reference, which the caller has to release.
    m_owningDevice->QueryInterface(__uuidof(ID3D11Device), reinterpret_cast<void**>(device));
}
