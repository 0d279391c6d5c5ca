#pragma once

#include "core/address_lookup.h"
#include "core/buffer.h"
#include "d3d12/resource.h"

// Whether a buffer can be found by its GPU addresses, as root views and vertex-buffer views name it.
enum class AddressLookup : bool { Unlisted, Listed };

// When the GPU refuses the memory, the construction result is E_OUTOFMEMORY.
class D3D12Buffer final : public D3D12ResourceObject<D3D12Buffer, VLMBuffer> {
public:
    // Committed. The CPU can see such a buffer whatever its heap type.
    D3D12Buffer(D3D12Device&, const D3D12ResourceMemory&, const D3D12_RESOURCE_DESC&,
                AddressLookup = AddressLookup::Listed, DeviceHold = DeviceHold::Application);

    // Placed. An internal one is its heap's own, and so neither holds the heap nor is listed.
    D3D12Buffer(D3D12Device&, VLMHeap&, uint64_t offset, const D3D12_RESOURCE_DESC&, const D3D12ResourceMemory&,
                DeviceHold = DeviceHold::Application);

    // Reserved.
    D3D12Buffer(D3D12Device&, const D3D12_RESOURCE_DESC&);

    ~D3D12Buffer() override;

    ZRLBuffer* GetZirelBuffer() const { return m_entry.Buffer(); }

    D3D12_GPU_VIRTUAL_ADDRESS GetGPUVirtualAddress() const { return m_entry.gpuAddress; }
    HRESULT GetProtectedResourceSession(REFIID, void**);

private:
    void ListIn(VLMVirtualMemoryLookup::Type table);

    Flags<VLMVirtualMemoryLookup::Type> m_listedIn;
};
