/*
 * Creates D3D12 heaps on top of the core heap and translates heap types into custom heap
 * properties. CreateHeap validates the description before it constructs anything, and
 * OpenExistingHeapFromAddress goes through it with a description of its own making. Each heap
 * keeps an adjusted copy of its description for GetDesc.
 */
#include "d3d12/heap.h"

#include "boundary/log.h"
#include "core/application.h"
#include "d3d12/device.h"
#include "d3d12/resource_description.h"
#include "d3d12/resource_validation.h"

#include <algorithm>

namespace {

// Searched by type, so the order of the rows is free. A type without a row, such as custom, gets
// unknown properties from GetCustomHeapProperties.
constexpr struct {
    D3D12_HEAP_TYPE type;
    D3D12_CPU_PAGE_PROPERTY pages;
    D3D12_MEMORY_POOL pool;
} kCustomEquivalents[] = {
    {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE, D3D12_MEMORY_POOL_L1},
    {D3D12_HEAP_TYPE_UPLOAD, D3D12_CPU_PAGE_PROPERTY_WRITE_COMBINE, D3D12_MEMORY_POOL_L0},
    {D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_WRITE_BACK, D3D12_MEMORY_POOL_L0},
    {D3D12_HEAP_TYPE_GPU_UPLOAD, D3D12_CPU_PAGE_PROPERTY_WRITE_COMBINE, D3D12_MEMORY_POOL_L1},
};

// The size of the heap that the one program which cannot do without an existing heap is given.
constexpr UINT64 kStandInHeapSize = 4 << 20;

// A trace player puts the size of an allocation in the word before it.
UINT64 SizeOfTracedAllocation(const void* address) {
    UINT64 size = 0;
    // The address points just past the size, hence the step back of 8 bytes. Null is not read and
    // gives 0.
    if (address)
        std::memcpy(&size, static_cast<const std::byte*>(address) - sizeof size, sizeof size);
    return size;
}

} // namespace

D3D12Heap::D3D12Heap(D3D12Device& device, const D3D12_HEAP_DESC& desc)
    : D3D12ChildObject(device), VLMHeap(&device, D3D12ToVLMHeapDesc(desc), false), m_creationDesc(desc) {
    // Taken from the core heap, which is constructed by now, so GetDesc reports the alignment that
    // the core heap holds and not the one asked for.
    m_creationDesc.Alignment = GetHeapDesc().alignment;
    // A mask of 0 is reported as 1, the first node; other masks stay as given.
    m_creationDesc.Properties.CreationNodeMask = std::max(desc.Properties.CreationNodeMask, 1u);
    m_creationDesc.Properties.VisibleNodeMask = std::max(desc.Properties.VisibleNodeMask, 1u);
    if (SUCCEEDED(ConstructionResult()))
        Finalize();
}

// The D3D12 interfaces come first; the core heap is asked only for an id that they do not know.
void* D3D12Heap::AsInterface(REFGUID id) {
    void* part = D3D12ChildObject::AsInterface(id);
    return part ? part : VLMHeap::AsInterface(id);
}

HRESULT D3D12Heap::GetProtectedResourceSession(REFIID, void**) {
    VLM_UNSUPPORTED("ID3D12Heap1::GetProtectedResourceSession");
    return E_NOTIMPL;
}

HRESULT D3D12Device::CreateHeap(const D3D12_HEAP_DESC* desc, REFIID id, void** heap) {
    // Checked before the output pointer, so a bad description is refused even when no heap is
    // asked for. A good one without an output pointer gives S_FALSE and creates nothing.
    if (!validateHeapDescriptor(desc))
        return Refuse(heap);
    return heap ? CreateObject<D3D12Heap>(id, heap, *this, *desc) : S_FALSE;
}

// The heap is a new one: it does not share the memory at the address.
HRESULT D3D12Device::OpenExistingHeapFromAddress(const void* address, REFIID id, void** heap) {
    VLM_UNSUPPORTED("OpenExistingHeapFromAddress");
    static const bool traced = RemapOffsets;
    if (!traced && VLMDetectApplication().applicationID != ApplicationID::Starfield)
        return E_NOTIMPL;

    const D3D12_HEAP_DESC desc{.SizeInBytes = traced ? SizeOfTracedAllocation(address) : kStandInHeapSize,
                               .Properties = {D3D12_HEAP_TYPE_READBACK},
                               .Alignment = D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT};
    return CreateHeap(&desc, id, heap);
}

// For example, the upload type gives custom, write-combine and L0. The node mask is ignored: both
// masks are 1.
D3D12_HEAP_PROPERTIES D3D12Device::GetCustomHeapProperties(UINT, D3D12_HEAP_TYPE type) {
    for (const auto& row : kCustomEquivalents) {
        if (row.type == type)
            return {D3D12_HEAP_TYPE_CUSTOM, row.pages, row.pool, 1, 1};
    }
    return {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
}
