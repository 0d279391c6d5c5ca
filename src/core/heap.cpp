/*
 * Gets memory from the GPU or the sub-allocator, clears it, publishes its addresses and creates
 * buffers and textures at offsets inside it. The constructor picks the source and records failure
 * in the construction result, which Finalize checks before it registers anything. Both sources
 * leave a GPU heap and a buffer over the memory, so the placing methods differ only in how they
 * work out the offset. Finalize has to follow construction, because private memory is only queued
 * for zeroing there.
 */
#include "core/heap.h"

#include "boundary/arithmetic.h"
#include "core/address_lookup.h"
#include "core/conversions.h"
#include "core/device.h"
#include "core/resource.h"

#include <algorithm>
#include <cstring>

namespace {

// Remapped textures take this GPU's footprints, which may be larger than those that the heap was sized for.
std::optional<uint64_t> GrowForRemapping(uint64_t size) {
    constexpr uint64_t kLargeHeapSize = 100 * 1024 * 1024;
    const uint64_t percent = size <= kLargeHeapSize ? 50 : 20;
    // Dividing first keeps the product from overflowing and drops at most 99 bytes from the base
    // of the percentage: 65536 gives 655 * 50 = 32750 more, 98286 in all. A sum that overflows
    // comes back empty.
    return CheckedAdd(size, size / 100 * percent);
}

} // namespace

VLMHeap::VLMHeap(VLMDevice* device, const VLMHeapDesc& desc, bool forceGPUHeap) : m_device(*device), m_desc(desc) {
    const ZRLResourceOptions options = VLMHeapTypeToZRLHeapResourceOptions(
        desc.type, desc.cpuCaching, VLMDevice::GetDefaultHazardTrackingResourceOption(), forceGPUHeap);
    if (!forceGPUHeap && VLMDevice::UseInternalHeaps && !VLMDevice::RemapOffsets)
        TakeAllocatorBlock(options);
    else
        CreateGPUHeap(options);

    // Both helpers return early on failure, so a missing buffer stands for every way that they can
    // fail, an overflowing size included.
    if (!m_placementBuffer) {
        m_constructionResult = E_OUTOFMEMORY;
        return;
    }
    if (desc.flags == VLMHeapFlag::NotZeroed)
        return;
    // The CPU cannot map private memory, so its clearing waits for Finalize.
    if (options.storageMode == ZRLStorageMode::Private)
        m_needsZeroing = true;
    else
        std::memset(m_placementBuffer->contents(), 0, m_placementBuffer->length());
}

VLMHeap::~VLMHeap() {
    // The queue was given a bare pointer to this heap, so the request is withdrawn before the
    // members go.
    if (m_initialisationEnqueued)
        m_device.CancelResourceInitialisation(this);
    if (m_heapBuffer)
        VLMVirtualMemoryLookup::ReleaseEntry(m_heapBuffer.Get(), m_heapBuffer->GetCurrentEntry().gpuAddress,
                                             VLMVirtualMemoryLookup::Type::Heaps);
    if (m_registered)
        m_device.UnregisterHeap(this);
}

void VLMHeap::TakeAllocatorBlock(ZRLResourceOptions options) {
    m_block = m_device.GetAllocator().createHeap(m_desc.size, options);
    if (!m_block)
        return;
    // The GPU heap belongs to the allocator and the block may start anywhere in it, hence the base
    // offset added when placing.
    m_size = m_desc.size;
    m_gpuHeap = VLMAllocator::getHeap(m_block).heap;
    m_placementBuffer = static_cast<ZRLBuffer*>(m_block->object.Get());
}

void VLMHeap::CreateGPUHeap(ZRLResourceOptions options) {
    const std::optional<uint64_t> size = VLMDevice::RemapOffsets ? GrowForRemapping(m_desc.size) : m_desc.size;
    if (!size)
        return;
    m_gpuHeap = m_device.GetZirelDevice()->newHeapWithDescriptor(
        {*size, options, VLMDevice::PlacementSparseEnabled ? ZRLSparsePageSize::Size64KiB : ZRLSparsePageSize::None});
    if (!m_gpuHeap)
        return;
    m_size = *size;
    m_placementBuffer = m_gpuHeap->newBufferWithLength(m_size, options, 0);
}

void VLMHeap::Finalize() {
    if (FAILED(m_constructionResult))
        return;

    // A block is resident, and found by address, with the allocator's heap around it.
    if (!m_block) {
        m_device.RegisterHeap(this);
        m_registered = true;
        m_heapBuffer = m_device.CreateBufferForHeap(this);
    }
    if (m_heapBuffer)
        VLMVirtualMemoryLookup::ReserveRange(m_heapBuffer.Get(), m_heapBuffer->GetCurrentEntry().gpuAddress, m_size,
                                             VLMVirtualMemoryLookup::Type::Heaps);
    if (std::exchange(m_needsZeroing, false)) {
        m_initialisationEnqueued = true;
        m_device.EnqueueResourceInitialisation(this);
    }
}

void* VLMHeap::AsInterface(REFGUID id) {
    return IsOneOf<VLMHeap>(id) ? this : VLMUnknown::AsInterface(id);
}

Ref<ZRLBuffer> VLMHeap::NewBufferWithSize(uint64_t length, ZRLResourceOptions options, uint64_t offset) {
    return m_gpuHeap->newBufferWithLength(length, options, GetBaseOffset() + offset);
}

Ref<ZRLTexture> VLMHeap::NewTextureWithDescriptor(const ZRLTextureDescriptor& descriptor, uint64_t offset) {
    return m_gpuHeap->newTextureWithDescriptor(descriptor, m_block ? m_block->offset + offset
                                                                   : GetOffsetForTexture(offset, descriptor));
}

uint64_t VLMHeap::GetOffsetForTexture(uint64_t offset, const ZRLTextureDescriptor& descriptor) {
    if (!VLMDevice::RemapOffsets)
        return offset;
    const auto [size, alignment] = m_device.GetZirelDevice()->heapTextureSizeAndAlignWithDescriptor(descriptor);

    std::scoped_lock lock(m_remapLock);
    // An offset seen before keeps its first place, so textures that alias still share memory. With
    // 64 KiB alignment, a 100 KiB texture at offset 0 stays at 0, and the next, at offset 64 KiB,
    // moves to 128 KiB.
    const auto [entry, isNew] =
        m_remappedOffsets.try_emplace(offset, AlignUp(m_nextFreeOffset, std::max<uint64_t>(alignment, 1)));
    const uint64_t remapped = entry->second;
    if (isNew)
        m_lastRemappedOffset = remapped;

    // Only the last place can grow for a larger texture that aliases it.
    if (remapped == m_lastRemappedOffset)
        m_nextFreeOffset = std::max(m_nextFreeOffset, remapped + size);
    return remapped;
}
