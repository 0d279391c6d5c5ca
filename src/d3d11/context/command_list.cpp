/*
 * A list without an allocator is a bundle, and its last release sends it back to the device's
 * pool.
 */
#include "d3d11/context/command_list.h"

#include "d3d11/device.h"

D3D11CommandList::D3D11CommandList(D3D11Device& device, VLMCommandAllocator* allocator)
    : D3D11Object(device), VLMCommandListZRL(&device, allocator ? Type::Direct : Type::Bundle, allocator) {}

ULONG D3D11CommandList::Release() {
    // Keeps the list alive past the base call, so that it can still be moved to the pool when the
    // count reaches 0.
    InternalRef<D3D11CommandList> self(this);
    const ULONG remaining = VLMUnknown::Release();
    if (remaining == 0 && !Allocator())
        OwningDevice().ReturnCommandList(std::move(self));
    return remaining;
}

void D3D11CommandList::Reset(VLMCommandAllocator* allocator) {
    ReleaseResources();
    VLMCommandListZRL::Reset(allocator);
}
