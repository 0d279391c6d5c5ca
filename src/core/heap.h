#pragma once

// Memory that resources are placed in: a GPU heap of its own, or a block of the device's sub-allocator. A heap does
// not hold its device. Any thread may place resources.

#include "boundary/hash_map.h"
#include "boundary/unknown.h"
#include "core/allocator.h"
#include "core/resource_desc.h"

class VLMResource;

class VLMHeap : public virtual VLMUnknown {
public:
    // When the GPU refuses the memory, the construction result is E_OUTOFMEMORY and the heap is only to be released.
    VLMHeap(VLMDevice*, const VLMHeapDesc&, bool forceGPUHeap);
    ~VLMHeap() override;

    // Makes the heap resident and known by its addresses, and has it zeroed where the CPU could not do that.
    void Finalize();

    void* AsInterface(REFGUID) override;

    // Null when the GPU refuses.
    Ref<ZRLBuffer> NewBufferWithSize(uint64_t length, ZRLResourceOptions, uint64_t offset);
    Ref<ZRLTexture> NewTextureWithDescriptor(const ZRLTextureDescriptor&, uint64_t offset);

    // With RemapOffsets, packs textures in the order in which their offsets are first seen.
    uint64_t GetOffsetForTexture(uint64_t offset, const ZRLTextureDescriptor&);

    const VLMHeapDesc& GetHeapDesc() const { return m_desc; }
    uint64_t GetSize() const { return m_size; } // may exceed what was asked for
    ZRLHeap* GetZirelHeap() const { return m_gpuHeap.Get(); }
    uint64_t GetBaseOffset() const { return m_block ? m_block->offset : 0; } // where it begins in that GPU heap
    ZRLResourceOptions GetResourceOptions() const { return m_gpuHeap->resourceOptions(); }
    ZRLBuffer* GetPlacementBuffer() const { return m_placementBuffer.Get(); } // covers the whole heap

private:
    void TakeAllocatorBlock(ZRLResourceOptions);
    void CreateGPUHeap(ZRLResourceOptions);

    VLMDevice& m_device;
    VLMHeapDesc m_desc;
    uint64_t m_size = 0;
    VLMAllocator::Handle m_block;
    Ref<ZRLHeap> m_gpuHeap;
    Ref<ZRLBuffer> m_placementBuffer;
    InternalRef<VLMResource> m_heapBuffer; // what the address lookup answers with
    bool m_registered = false;
    bool m_needsZeroing = false;
    bool m_initialisationEnqueued = false;

    UnfairLock m_remapLock;
    HashMap<uint64_t, uint64_t> m_remappedOffsets;
    uint64_t m_nextFreeOffset = 0;
    uint64_t m_lastRemappedOffset = 0;
};
