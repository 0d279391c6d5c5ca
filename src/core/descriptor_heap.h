#pragma once

// Descriptors in a buffer that both the CPU and shaders read. As in Direct3D 12, writing them is not synchronised.
// Resources and samplers are described by an ABEntry, attachments by a VLMAttachmentDescriptor.

#include "core/argument_buffer.h"
#include "core/resource.h"

struct [[gnu::packed]] VLMAttachmentDescriptor {
    static constexpr uint16_t kReadOnlyDepth = 1, kReadOnlyStencil = 2;

    ZRLTexture* view; // borrowed from the resource
    DXGI_FORMAT format;
    uint16_t firstSlice;
    uint16_t sliceCount;
    uint16_t depthStencilFlags;
};
static_assert(sizeof(VLMAttachmentDescriptor) == 18);

// Whether two descriptors attach the same slices of the same view, whatever their formats and flags.
constexpr bool IsSameAttachment(const VLMAttachmentDescriptor& a, const VLMAttachmentDescriptor& b) {
    return a.view == b.view && a.firstSlice == b.firstSlice && a.sliceCount == b.sliceCount;
}

// A CPU handle is the descriptor's address, with the heap's index in the device's registry above it.
struct VLMCPUDescriptorHandle {
    static constexpr unsigned kAddressBits = 48;

    static VLMCPUDescriptorHandle Make(uint16_t heapIndex, const void* descriptor) {
        return {uint64_t{heapIndex} << kAddressBits | reinterpret_cast<uintptr_t>(descriptor)};
    }

    uint16_t HeapIndex() const { return uint16_t(value >> kAddressBits); }
    uintptr_t Address() const { return value & ((uint64_t{1} << kAddressBits) - 1); }

    template <class Descriptor>
    Descriptor* As() const {
        return reinterpret_cast<Descriptor*>(Address());
    }

    uint64_t value;
};

class VLMDescriptorHeap : public virtual VLMUnknown {
public:
    static constexpr uint32_t kHeaderSize = 8;

    // When the buffer cannot be made, the construction result is E_OUTOFMEMORY and the heap is only to be released.
    VLMDescriptorHeap(VLMDevice*, uint32_t count, uint32_t descriptorSize);
    ~VLMDescriptorHeap() override;

    uint32_t GetDescriptorCount() const { return m_count; }
    uint32_t GetDescriptorSize() const { return m_descriptorSize; }
    VLMResource* GetBuffer() const { return m_buffer.Get(); }

    // Both of descriptor 0.
    std::byte* GetHeapCPUStartPtr() const { return m_cpuStart; }
    ZRLGPUAddress GetHeapGPUStartPtr() const { return m_gpuStart; }

    // Which descriptor a handle of this heap names, and so its slot in a texture view pool.
    uint32_t IndexOf(VLMCPUDescriptorHandle handle) const {
        return uint32_t((handle.As<std::byte>() - m_cpuStart) / m_descriptorSize);
    }

private:
    InternalRef<VLMDevice> m_device;
    uint32_t m_count;
    uint32_t m_descriptorSize;
    InternalRef<VLMResource> m_buffer;
    std::byte* m_cpuStart = nullptr;
    ZRLGPUAddress m_gpuStart = 0;
};

// The buffer that a heap keeps its descriptors in. Null for no heap.
inline ZRLBuffer* DescriptorBufferOf(const VLMDescriptorHeap* heap) {
    return heap ? heap->GetBuffer()->GetCurrentEntry().Buffer() : nullptr;
}

// Where shaders find descriptor 0 of the heap whose buffer this is. Zero for no heap.
inline ZRLGPUAddress FirstDescriptorAddress(const ZRLBuffer* heapBuffer) {
    return heapBuffer ? heapBuffer->gpuAddress() + VLMDescriptorHeap::kHeaderSize : 0;
}
