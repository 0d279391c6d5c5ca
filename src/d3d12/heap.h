/*
 * Joins the D3D12 heap interfaces to the core heap in one object.
 */
#pragma once

#include "core/heap.h"
#include "d3d12/device_child.h"

class D3D12Heap final : public D3D12ChildObject<D3D12Heap, ID3D12Heap1, ID3D12Pageable, ID3D12Heap>, public VLMHeap {
public:
    D3D12Heap(D3D12Device&, const D3D12_HEAP_DESC&);

    void* AsInterface(REFGUID id) override;

    D3D12_HEAP_DESC GetDesc() const { return m_creationDesc; }
    HRESULT GetProtectedResourceSession(REFIID, void**);

private:
    /* Not always what the caller passed: the constructor adjusts alignment and node masks. */
    D3D12_HEAP_DESC m_creationDesc;
};
