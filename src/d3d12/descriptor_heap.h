#pragma once

#include "core/descriptor_heap.h"
#include "d3d12/device_child.h"

// The resource or sampler descriptor at a CPU handle. Render-target and depth-stencil descriptors are read through
// D3D12Device::AttachmentsAt, which holds a handle to its heap.
template <class Descriptor>
Descriptor* DescriptorAt(D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    return VLMCPUDescriptorHandle{handle.ptr}.As<Descriptor>();
}

constexpr UINT DescriptorSize(D3D12_DESCRIPTOR_HEAP_TYPE type) {
    switch (type) {
    case D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV:
    case D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER: return sizeof(ABEntry);
    case D3D12_DESCRIPTOR_HEAP_TYPE_RTV:
    case D3D12_DESCRIPTOR_HEAP_TYPE_DSV: return sizeof(VLMAttachmentDescriptor);
    default: return 0;
    }
}

inline constexpr VLMAttachmentDescriptor kNullRenderTargetDescriptor{.sliceCount = 1};
inline constexpr VLMAttachmentDescriptor kNullDepthStencilDescriptor{};

// The memory of a heap of render-target or depth-stencil descriptors, as D3D12Device::AttachmentsAt last found it.
struct AttachmentHeapRange {
    uintptr_t base = 0, size = 0;
    uint64_t generation = 0; // of the heaps of attachments, when it was found; 0 for none
};

// With texture view pools on, a heap of resource views has a pool with a slot for each descriptor, and its CPU handles
// carry the index by which the device finds it. A heap of render-target or depth-stencil views lists the memory of its
// descriptors among the CPU descriptor heaps of VLMVirtualMemoryLookup, where D3D12Device::AttachmentsAt finds it.
class D3D12DescriptorHeap final : public D3D12ChildObject<D3D12DescriptorHeap, ID3D12DescriptorHeap, ID3D12Pageable>,
                                  public VLMDescriptorHeap {
public:
    D3D12DescriptorHeap(D3D12Device&, const D3D12_DESCRIPTOR_HEAP_DESC&);
    ~D3D12DescriptorHeap() override;

    ZRLTextureViewPool* ViewPool() const { return m_viewPool.Get(); }

    // Copies descriptors from another heap with a pool, or from this one, along with the views in their slots.
    void CopyPooledDescriptors(uint32_t index, const D3D12DescriptorHeap& source, uint32_t sourceIndex, uint32_t count);

    D3D12_DESCRIPTOR_HEAP_DESC GetDesc() const { return m_creationDesc; }
    D3D12_CPU_DESCRIPTOR_HANDLE GetCPUDescriptorHandleForHeapStart() const {
        return {VLMCPUDescriptorHandle::Make(m_registryIndex, GetHeapCPUStartPtr()).value};
    }
    D3D12_GPU_DESCRIPTOR_HANDLE GetGPUDescriptorHandleForHeapStart() const { return {GetHeapGPUStartPtr()}; }

private:
    ABEntry* Entries() const { return reinterpret_cast<ABEntry*>(GetHeapCPUStartPtr()); }
    bool HoldsAttachments() const { return DescriptorSize(m_creationDesc.Type) == sizeof(VLMAttachmentDescriptor); }
    uintptr_t CPUStart() const { return reinterpret_cast<uintptr_t>(GetHeapCPUStartPtr()); }
    uint64_t AttachmentBytes() const { return uint64_t{GetDescriptorCount()} * sizeof(VLMAttachmentDescriptor); }
    HRESULT CreateViewPool();

    D3D12_DESCRIPTOR_HEAP_DESC m_creationDesc;
    Ref<ZRLTextureViewPool> m_viewPool;
    ZRLResourceID m_firstPooledID = 0;
    uint16_t m_registryIndex = 0;
    bool m_listed = false;
};
