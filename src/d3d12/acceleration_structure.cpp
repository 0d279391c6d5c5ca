/*
 * Backs an acceleration-structure resource with a range of a GPU heap and makes the structures
 * inside it on demand. Both constructors end in Init, which finds the storage and then enters its
 * addresses in the lookup table. FindAccelerationStructure goes from a GPU address through that
 * table to the resource, whose GetAccelerationStructure finds or makes the sub-resource at that
 * offset. Sub-resources stay in the map until the resource dies, and a lock guards the map.
 */
#include "d3d12/acceleration_structure.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/heap.h"
#include "d3d12/device.h"
#include "d3d12/resource_description.h"

#include <atomic>

using Table = VLMVirtualMemoryLookup::Type;

namespace {

constexpr ZRLResourceOptions kPrivate{ZRLStorageMode::Private};
constexpr ZRLResourceOptions kPrivateUntracked{ZRLStorageMode::Private, ZRLHazardTrackingMode::Untracked};

// A block of the device's heaps is reached through its heap; its buffer only names where it starts.
constexpr uint64_t kBlockBufferLength = sizeof(AccelerationStructureGPUHeader);

// Relaxed increments are enough, because a serial has only to be unique and orders no other
// memory.
std::atomic<uint32_t> nextSerial{0};

} // namespace

D3D12AccelerationStructure::D3D12AccelerationStructure(D3D12Device& device, const D3D12ResourceMemory& memory,
                                                       const D3D12_RESOURCE_DESC& desc)
    : D3D12ResourceObject(device, DeviceHold::Application, desc, memory, &device, VLMHeapType::Default,
                          VLMResourceType::AccelerationStructure, D3D12ToVLMResourceDesc(desc), false) {
    Init(nullptr, 0);
}

D3D12AccelerationStructure::D3D12AccelerationStructure(D3D12Device& device, VLMHeap& heap, uint64_t offset,
                                                       const D3D12_RESOURCE_DESC& desc,
                                                       const D3D12ResourceMemory& memory)
    : D3D12ResourceObject(device, DeviceHold::Application, desc, memory, &device, &heap,
                          VLMResourceType::AccelerationStructure, D3D12ToVLMResourceDesc(desc), false) {
    Init(&heap, offset);
}

HRESULT D3D12AccelerationStructure::MapImpl(const MapQueue*, uint32_t, MapType, const MapRange*, void**, uint32_t&,
                                            uint32_t&) {
    VLM_UNSUPPORTED("ID3D12Resource(AccelerationStructure)::MapImpl");
    return E_FAIL;
}

void D3D12AccelerationStructure::UnmapImpl(uint32_t, MapType, void*, const MapRange*) {
    VLM_UNSUPPORTED("ID3D12Resource(AccelerationStructure)::UnmapImpl");
}

// Takes the storage from the program's heap, from the device's allocator or from a heap made for
// this resource alone. Each way must leave m_heap and m_heapOffset naming the first byte, because
// sub-resources are later placed straight into that heap.
void D3D12AccelerationStructure::Init(VLMHeap* placedIn, uint64_t offset) {
    const uint64_t width = Desc().Width;
    ZRLDevice& gpu = *GetCoreDevice().GetZirelDevice();
    m_structureAlignment = gpu.heapAccelerationStructureSizeAndAlignWithSize(width).align;

    if (placedIn) {
        // The two offsets differ in origin: m_heapOffset counts from the start of the Zirel heap,
        // while the buffer call takes the offset within `placedIn`. With a base of 65536 and an
        // offset of 4096, m_heapOffset is 69632.
        AdoptStorage(placedIn->GetZirelHeap(), placedIn->GetBaseOffset() + offset,
                     Entry(placedIn->NewBufferWithSize(width, placedIn->GetResourceOptions(), offset)));
    } else if (VLMDevice::UseInternalHeaps) {
        VLMAllocator::Handle block = GetCoreDevice().GetAllocator().createBuffer(
            width, kPrivateUntracked, m_structureAlignment, kBlockBufferLength);
        // The heap range and the buffer are read out before the block is moved into the entry.
        // Without a block, all of them stay empty and the check of m_entry below ends the setup.
        const VLMAllocator::HeapRange range = block ? VLMAllocator::getHeap(block) : VLMAllocator::HeapRange{};
        Ref<ZRLBuffer> buffer = block ? static_cast<ZRLBuffer*>(block->object.Get()) : nullptr;
        AdoptStorage(range.heap, range.offset, Entry(std::move(buffer), std::move(block)));
    } else {
        m_heap = gpu.newHeapWithDescriptor({width, kPrivate});
        m_ownsHeap = true;
        AdoptStorage(m_heap.Get(), 0, Entry(m_heap ? m_heap->newBufferWithLength(width, kPrivate, 0) : nullptr));
        // The heap joins the residency set only if its buffer was made, which matches the
        // destructor: it returns early without an entry and so removes only what was added.
        if (m_entry)
            GetCoreDevice().AddToResidencySet(m_heap.Get());
    }
    // A failed resource keeps a storage size of 0, so GetAccelerationStructure returns null for
    // whatever address it is given.
    if (!m_entry)
        return;
    m_storageSize = width;
    Register();
    // The reservation comes last, since from here on a lookup on another thread can reach this
    // object and needs its heap, offset and size.
    VLMVirtualMemoryLookup::ReserveRange(this, m_entry.gpuAddress, width, Table::AccelerationStructures);
}

void D3D12AccelerationStructure::AdoptStorage(ZRLHeap* heap, uint64_t heapOffset, VLMResource::Entry backing) {
    m_heap = heap;
    m_heapOffset = heapOffset;
    Adopt(std::move(backing));
}

D3D12AccelerationStructure::~D3D12AccelerationStructure() {
    if (!m_entry)
        return;
    Unregister();
    VLMVirtualMemoryLookup::ReleaseEntry(this, m_entry.gpuAddress, Table::AccelerationStructures);
    if (m_ownsHeap)
        GetCoreDevice().RemoveFromResidencySet(m_heap.Get());
}

// The lock is held from the search to the insertion, so two threads asking for the same address
// get one sub-resource. The map owns each through a pointer, so the result stays valid when the
// map grows.
AccelerationStructureSubResource* D3D12AccelerationStructure::GetAccelerationStructure(ZRLGPUAddress address) {
    // An address below the start would wrap round in the subtraction that makes the key.
    if (address < m_entry.gpuAddress)
        return nullptr;
    const uint64_t key = address - m_entry.gpuAddress;
    std::scoped_lock lock(m_lock);
    if (const auto found = m_subResources.find(key); found != m_subResources.end())
        return found->second.get();

    // The header must fit, and so must a structure of at least one alignment unit behind it.
    const ZRLGPUAddress structureAddress =
        AlignUp(address + sizeof(AccelerationStructureGPUHeader), m_structureAlignment);
    // For example, with a start of 0x10000, a size of 0x1000 and an alignment of 0x100, address
    // 0x10100 has its header end at 0x10140. The structure then starts at 0x10200, which is offset
    // 0x200, and gets the remaining 0xE00 bytes.
    const uint64_t structureOffset = structureAddress - m_entry.gpuAddress;
    if (structureOffset >= m_storageSize)
        return nullptr;

    auto made = std::make_unique<AccelerationStructureSubResource>();
    // Only an address is known here, not the size of what will be built, so the structure takes
    // all that is left. Its range may therefore overlap those of sub-resources at higher
    // addresses.
    made->structure =
        m_heap->newAccelerationStructureWithSize(m_storageSize - structureOffset, m_heapOffset + structureOffset);
    // Placed at the heap offset that matches `address`, so the header shares its bytes with the
    // resource's own storage there.
    made->header = m_heap->newBufferWithLength(sizeof(AccelerationStructureGPUHeader), kPrivate, m_heapOffset + key);
    // Nothing has been stored yet, so a later call for the same address tries again.
    if (!made->structure || !made->header)
        return nullptr;
    made->headerAddress = made->header->gpuAddress();
    made->structureAddress = structureAddress;
    made->serial = nextSerial.fetch_add(1, std::memory_order_relaxed);
    return m_subResources.emplace(key, std::move(made)).first->second.get();
}

ZRLAccelerationStructure* D3D12AccelerationStructure::GetDefaultAccelerationStructure() {
    std::scoped_lock lock(m_lock);
    return m_subResources.empty() ? nullptr : m_subResources.begin()->second->structure.Get();
}

void D3D12AccelerationStructure::IterateResources(const ResourceVisitor& visit) const {
    if (VLMDevice::UseInternalHeaps)
        return;
    visit(m_entry.resource.Get());
    // A residency set holds the heap, which covers them; otherwise each pass is told of each.
    if (VLMDevice::ResidencySetsEnabled)
        return;
    // The lock stays held during the visits, so a visitor must not call back into a method of this
    // resource that takes it.
    std::scoped_lock lock(m_lock);
    for (const auto& [key, subResource] : m_subResources) {
        visit(subResource->structure.Get());
        visit(subResource->header.Get());
    }
}

HRESULT D3D12AccelerationStructure::GetProtectedResourceSession(REFIID, void**) {
    VLM_UNSUPPORTED("ID3D12Resource1(AccelerationStructure)::GetProtectedResource");
    return E_NOTIMPL;
}

FoundAccelerationStructure FindAccelerationStructure(ZRLGPUAddress address) {
    // A length of 1 asks only which resource holds the address; whether a header and a structure
    // fit there is left to GetAccelerationStructure.
    const auto found = VLMVirtualMemoryLookup::FindEntryWithAddress(address, 1, Table::AccelerationStructures);
    if (!found)
        return {};
    // The cast relies on this table holding only objects of this class, as Init enters them.
    auto* resource = static_cast<D3D12AccelerationStructure*>(found.object);
    // The resource can be set while the structure is null, as for an address in the last 32 bytes,
    // where the 64-byte header does not fit. Such a result tests false.
    return {resource, resource->GetAccelerationStructure(address)};
}

// Asking for the name can itself make the structure, so an address where nothing has been built
// yet still gets a name of its own and not `fallback`.
ZRLResourceID BVHResourceID(ZRLGPUAddress address, ZRLResourceID fallback) {
    const FoundAccelerationStructure found = FindAccelerationStructure(address);
    return found ? found.structure->structure->gpuResourceID() : fallback;
}
