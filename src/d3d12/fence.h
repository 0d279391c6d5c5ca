#pragma once

#include "core/fence.h"
#include "d3d12/device_child.h"

// The core fence has the methods of ID3D12Fence as they are.
class D3D12Fence final : public D3D12ChildObject<D3D12Fence, ID3D12Fence1, ID3D12Pageable, ID3D12Fence>,
                         public VLMFence {
public:
    D3D12Fence(D3D12Device&, uint64_t initialValue);

    void* AsInterface(REFGUID id) override { return D3D12ChildObject::AsInterface(id); }

    D3D12_FENCE_FLAGS GetCreationFlags();
};
