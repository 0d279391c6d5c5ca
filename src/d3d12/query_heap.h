#pragma once

#include "core/query_heap.h"
#include "d3d12/device_child.h"

// The query heap of the direct path. Only occlusion queries have storage.
class D3D12QueryHeap final : public D3D12ChildObject<D3D12QueryHeap, ID3D12QueryHeap, ID3D12Pageable>,
                             public VLMQueryHeap {
public:
    D3D12QueryHeap(D3D12Device&, const D3D12_QUERY_HEAP_DESC&);

    void* AsInterface(REFGUID id) override;
};

// On the JRL path the results lie in slots of the device, and a heap is only a name for its queries.
class D3D12QueryHeapJRL final : public D3D12ChildObject<D3D12QueryHeapJRL, ID3D12QueryHeap, ID3D12Pageable> {
public:
    D3D12QueryHeapJRL(D3D12Device& device, const D3D12_QUERY_HEAP_DESC& desc)
        : D3D12ChildObject(device),
          m_occlusionQueryCount(desc.Type == D3D12_QUERY_HEAP_TYPE_OCCLUSION ? desc.Count : 0) {}

    // As many as the heap has, or none for a heap of another type.
    UINT OcclusionQueryCount() const { return m_occlusionQueryCount; }

    // What the device knows the query by. No two queries of the process share one.
    uint64_t KeyOf(UINT index) const { return uint64_t{m_serial} << 32 | index; }

private:
    static inline std::atomic<uint32_t> m_heapCount = 0;

    const uint32_t m_serial = ++m_heapCount;
    const UINT m_occlusionQueryCount;
};
