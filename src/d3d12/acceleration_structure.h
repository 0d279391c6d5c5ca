#pragma once

// A buffer made in the acceleration-structure state. The program builds, copies and queries structures at addresses of
// its own choosing inside it; each such address gets a sub-resource that pairs a GPU structure with the 64-byte header
// (zirel/acceleration_structure_helpers.h) that lies at the address itself, where shaders and helpers look for it.
// Any thread may use it.

#include "core/address_lookup.h"
#include "core/allocator.h"
#include "d3d12/resource.h"
#include "zirel/acceleration_structure_helpers.h"

#include <memory>
#include <unordered_map>
#include <vector>

struct AccelerationStructureSubResource {
    Ref<ZRLAccelerationStructure> structure; // reaches to the end of the resource's storage
    Ref<ZRLBuffer> header;
    ZRLGPUAddress headerAddress = 0, structureAddress = 0;

    // As the last build or copy left them.
    bool topLevel = false;
    uint64_t structureSize = 0, structureAlignment = 0;

    // For the dumps of D3D12Device::SaveAS, which alone use them.
    uint32_t serial = 0;                                               // unique in the process
    std::vector<const AccelerationStructureSubResource*> bottomLevels; // of the last dumped build's instances
};

class D3D12AccelerationStructure final : public D3D12ResourceObject<D3D12AccelerationStructure, VLMResource> {
public:
    // Committed.
    D3D12AccelerationStructure(D3D12Device&, const D3D12ResourceMemory&, const D3D12_RESOURCE_DESC&);
    // Placed.
    D3D12AccelerationStructure(D3D12Device&, VLMHeap&, uint64_t offset, const D3D12_RESOURCE_DESC&,
                               const D3D12ResourceMemory&);
    ~D3D12AccelerationStructure() override;

    // The structure whose header lies at `address`, made on first use. Null when the header and a structure behind it
    // do not fit in the resource.
    AccelerationStructureSubResource* GetAccelerationStructure(ZRLGPUAddress address);

    // The structure of the first address that has one, or null.
    ZRLAccelerationStructure* GetDefaultAccelerationStructure();

    void IterateResources(const ResourceVisitor&) const override;
    // The bytes are the GPU's alone: a map fails with E_FAIL.
    HRESULT MapImpl(const MapQueue*, uint32_t subresource, MapType, const MapRange*, void** data, uint32_t& rowPitch,
                    uint32_t& depthPitch) override;
    void UnmapImpl(uint32_t subresource, MapType, void* data, const MapRange*) override;

    D3D12_GPU_VIRTUAL_ADDRESS GetGPUVirtualAddress() const { return m_entry.gpuAddress; }
    HRESULT GetProtectedResourceSession(REFIID, void**);

private:
    void Init(VLMHeap* placedIn, uint64_t offset);
    void AdoptStorage(ZRLHeap*, uint64_t heapOffset, VLMResource::Entry backing);

    Ref<ZRLHeap> m_heap; // where the storage lies
    uint64_t m_heapOffset = 0, m_storageSize = 0;
    uint64_t m_structureAlignment = 0;
    bool m_ownsHeap = false;

    mutable UnfairLock m_lock;
    std::unordered_map<uint64_t, std::unique_ptr<AccelerationStructureSubResource>> m_subResources; // by offset
};

struct FoundAccelerationStructure {
    D3D12AccelerationStructure* resource = nullptr;
    AccelerationStructureSubResource* structure = nullptr;

    explicit operator bool() const { return structure != nullptr; }
};

// The structure at an address of any acceleration-structure resource; nothing when no such resource holds it.
FoundAccelerationStructure FindAccelerationStructure(ZRLGPUAddress);

// The GPU's name for the structure at the address, or `fallback` when the address names none.
ZRLResourceID BVHResourceID(ZRLGPUAddress, ZRLResourceID fallback);
