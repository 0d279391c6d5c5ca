/*
 * Creates query heaps, in the class that fits the path the device runs on, and joins the Direct3D
 * and core halves of the direct path's heap.
 */
#include "d3d12/query_heap.h"

#include "d3d12/device.h"

D3D12QueryHeap::D3D12QueryHeap(D3D12Device& device, const D3D12_QUERY_HEAP_DESC& desc)
    : D3D12ChildObject(device), VLMQueryHeap(&device, desc.Type == D3D12_QUERY_HEAP_TYPE_OCCLUSION ? desc.Count : 0) {}

void* D3D12QueryHeap::AsInterface(REFGUID id) {
    void* part = D3D12ChildObject::AsInterface(id);
    // The Direct3D interfaces are tried first, then the core's.
    return part ? part : VLMQueryHeap::AsInterface(id);
}

HRESULT D3D12Device::CreateQueryHeap(const D3D12_QUERY_HEAP_DESC* desc, REFIID id, void** heap) {
    if (!desc)
        return Refuse(heap);
    if (!heap)
        return S_FALSE;
    return isJRLEnabled() ? CreateObject<D3D12QueryHeapJRL>(id, heap, *this, *desc)
                          : CreateObject<D3D12QueryHeap>(id, heap, *this, *desc);
}
