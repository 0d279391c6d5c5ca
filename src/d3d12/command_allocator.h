#pragma once

#include "d3d12/device_child.h"
#include "encoding/command_allocator.h"

// At most one list records into an allocator at a time, and while one does it cannot be reset.
class D3D12CommandAllocator final
    : public D3D12ChildObject<D3D12CommandAllocator, ID3D12CommandAllocator, ID3D12Pageable>,
      public VLMCommandAllocator {
public:
    D3D12CommandAllocator(D3D12Device&, D3D12_COMMAND_LIST_TYPE, DeviceHold = DeviceHold::Application);

    void* AsInterface(REFGUID id) override;

    HRESULT Reset();

    D3D12_COMMAND_LIST_TYPE ListType() const { return m_listType; }

    // Whether a list of that type may begin to record into it.
    bool Accepts(D3D12_COMMAND_LIST_TYPE type) { return type == m_listType && !BoundList().load(); }

    // Fails when a list is bound already, even this one.
    bool Bind(const VLMCommandList* list) {
        const VLMCommandList* none = nullptr;
        return BoundList().compare_exchange_strong(none, list);
    }

    // Does nothing unless this list is the bound one.
    void Unbind(const VLMCommandList* list) { BoundList().compare_exchange_strong(list, nullptr); }

private:
    const D3D12_COMMAND_LIST_TYPE m_listType;
};
