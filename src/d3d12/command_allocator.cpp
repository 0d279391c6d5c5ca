/*
 * Joins the Direct3D allocator object to the encoder's allocator, and creates one for a device
 * after checking the list type.
 */
#include "d3d12/command_allocator.h"

#include "d3d12/device.h"

D3D12CommandAllocator::D3D12CommandAllocator(D3D12Device& device, D3D12_COMMAND_LIST_TYPE type, DeviceHold hold)
    : D3D12ChildObject(device, hold), VLMCommandAllocator(device), m_listType(type) {}

// The Direct3D interfaces come first; an id they do not answer goes to the other base.
void* D3D12CommandAllocator::AsInterface(REFGUID id) {
    void* part = D3D12ChildObject::AsInterface(id);
    return part ? part : VLMCommandAllocator::AsInterface(id);
}

HRESULT D3D12CommandAllocator::Reset() {
    if (BoundList().load())
        return E_FAIL;
    VLMCommandAllocator::Reset();
    return S_OK;
}

HRESULT D3D12Device::CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID id, void** allocator) {
    // As an unsigned number a negative type becomes a huge one, so one comparison refuses both.
    if (static_cast<UINT>(type) > D3D12_COMMAND_LIST_TYPE_VIDEO_ENCODE)
        return Refuse(allocator);
    return allocator ? CreateObject<D3D12CommandAllocator>(id, allocator, *this, type) : E_FAIL;
}
