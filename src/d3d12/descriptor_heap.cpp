/*
 * Sets up descriptor heaps, copies descriptors and resolves attachment handles. The constructor
 * goes by heap type: samplers get a default, resource views may get a texture view pool and a
 * registry index, and attachments are listed for lookup by address; the destructor undoes the
 * registering and the listing. CopyDescriptors cuts its ranges into runs for
 * CopyDescriptorsSimple, which uses CopyPooledDescriptors when both heaps have pools and otherwise
 * moves bytes. AttachmentsAt keeps the last heap found in its caller's range, checked against a
 * generation that changes as heaps come and go.
 */
#include "d3d12/descriptor_heap.h"

#include "boundary/arithmetic.h"
#include "core/address_lookup.h"
#include "d3d12/device.h"

#include <algorithm>

namespace {

// Walks a list of descriptor ranges. Without sizes, each range is one descriptor.
class RangeCursor {
public:
    // A null list of starts counts as no ranges, so a copy that uses one does nothing.
    RangeCursor(UINT rangeCount, const D3D12_CPU_DESCRIPTOR_HANDLE* starts, const UINT* sizes, UINT descriptorSize)
        : m_rangeCount(starts ? rangeCount : 0), m_starts(starts), m_sizes(sizes), m_descriptorSize(descriptorSize) {}

    // What is left of the current range, which becomes the next one that is not empty if need be. 0 at the end.
    UINT Available() {
        // An empty range leaves m_left at 0, so the loop steps past it: sizes {0, 3} yield 3 at
        // once. Asking again without Take changes nothing.
        for (; m_left == 0 && m_nextRange < m_rangeCount; ++m_nextRange) {
            m_position = m_starts[m_nextRange];
            m_left = m_sizes ? m_sizes[m_nextRange] : 1;
        }
        return m_left;
    }

    // The count must not exceed what Available last returned, or m_left wraps. The result is the
    // position before the step.
    D3D12_CPU_DESCRIPTOR_HANDLE Take(UINT count) {
        m_left -= count;
        return std::exchange(m_position, {m_position.ptr + SIZE_T{count} * m_descriptorSize});
    }

private:
    const UINT m_rangeCount;
    const D3D12_CPU_DESCRIPTOR_HANDLE* const m_starts;
    const UINT* const m_sizes;
    const UINT m_descriptorSize;
    UINT m_nextRange = 0, m_left = 0;
    D3D12_CPU_DESCRIPTOR_HANDLE m_position{};
};

} // namespace

// The heap's buffer starts out zero, which is the null descriptor of every resource view.
D3D12DescriptorHeap::D3D12DescriptorHeap(D3D12Device& device, const D3D12_DESCRIPTOR_HEAP_DESC& desc)
    : D3D12ChildObject(device),
      VLMDescriptorHeap(&device, desc.NumDescriptors, DescriptorSize(desc.Type)),
      m_creationDesc(desc) {
    // Nothing is registered or listed yet, so the destructor has nothing to undo.
    if (FAILED(ConstructionResult()))
        return;
    // A zeroed entry is no null sampler, so every slot starts with the device's default one.
    if (desc.Type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER) {
        ABEntry defaultSampler;
        ABEncoder::SetSampler(defaultSampler, device.GetDefaultSampler(), 0);
        std::fill_n(Entries(), desc.NumDescriptors, defaultSampler);
    } else if (desc.Type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV && VLMDevice::TextureViewPoolsEnabled &&
               desc.NumDescriptors != 0) {
        // A heap that cannot get its pool or its index fails as a whole.
        m_constructionResult = CreateViewPool();
    } else if (HoldsAttachments() && desc.NumDescriptors != 0) {
        // The range must be listed before the change is announced. Otherwise a thread could look
        // between the two steps, miss this heap, and see no reason to look again.
        VLMVirtualMemoryLookup::ReserveRange(GetBuffer(), CPUStart(), AttachmentBytes(),
                                             VLMVirtualMemoryLookup::Type::CPUDescriptorHeaps);
        m_listed = true;
        device.AttachmentHeapsChanged();
    }
}

D3D12DescriptorHeap::~D3D12DescriptorHeap() {
    if (m_listed) {
        VLMVirtualMemoryLookup::ReleaseEntry(GetBuffer(), CPUStart(), VLMVirtualMemoryLookup::Type::CPUDescriptorHeaps);
        // Makes ranges that callers have kept go stale; without it they would still match the
        // memory of this heap after it is gone.
        OwningDevice().AttachmentHeapsChanged();
    }
    if (m_registryIndex)
        OwningDevice().DescriptorHeaps().Unregister(m_registryIndex);
}

HRESULT D3D12DescriptorHeap::CreateViewPool() {
    m_viewPool = OwningDevice().GetZirelDevice()->newTextureViewPool(GetDescriptorCount());
    if (!m_viewPool)
        return E_OUTOFMEMORY;
    // The pool's IDs run on from this one, so the view in slot i has the ID m_firstPooledID + i.
    // CopyPooledDescriptors depends on that.
    m_firstPooledID = m_viewPool->baseResourceID();
    // Index 0 is never handed out, so it can stand for a full registry here and for an
    // unregistered heap in the destructor.
    m_registryIndex = OwningDevice().DescriptorHeaps().Register(this).value_or(0);
    return m_registryIndex ? S_OK : E_OUTOFMEMORY;
}

void D3D12DescriptorHeap::CopyPooledDescriptors(uint32_t index, const D3D12DescriptorHeap& source, uint32_t sourceIndex,
                                                uint32_t count) {
    // Both ranges must fit entirely; a copy that would run over is dropped, not shortened.
    if (!FitsWithin(index, count, GetDescriptorCount()) || !FitsWithin(sourceIndex, count, source.GetDescriptorCount()))
        return;

    const ZRLResourceID firstCopy =
        m_viewPool->copyResourceViewsFromPool(source.ViewPool(), {sourceIndex, count}, index);
    const ZRLResourceID firstOriginal = source.m_firstPooledID + sourceIndex;
    // The source may be this very heap with an overlapping range, hence memmove.
    std::memmove(Entries() + index, source.Entries() + sourceIndex, count * sizeof(ABEntry));
    // Entries that named a copied slot must now name this heap's slot, or they would follow later
    // changes to the source. With originals from 100, copies from 500 and a count of 4, ID 102
    // becomes 502. An ID outside the copied slots stays as it is; one below the first, such as 99,
    // wraps to a huge slot and fails the test.
    for (ABEntry& entry : std::span(Entries() + index, count)) {
        if (const uint64_t slot = entry.textureID - firstOriginal; slot < count)
            entry.textureID = firstCopy + slot;
    }
}

// The heap is looked up only when the handle lies outside the one found last or heaps have come or gone since.
std::span<VLMAttachmentDescriptor> D3D12Device::AttachmentsAt(D3D12_CPU_DESCRIPTOR_HANDLE handle, UINT count,
                                                              AttachmentHeapRange& heap) const {
    const uintptr_t address = VLMCPUDescriptorHandle{handle.ptr}.Address();
    if (!address)
        return {};
    // Read before the lookup: if heaps change meanwhile, the range is stored under the old
    // generation and the next call looks again.
    const uint64_t generation = m_attachmentHeapsGeneration.load(std::memory_order_acquire);
    // An address below the base wraps to a large number, so one comparison covers both ends. A
    // fresh range has size 0 and never matches.
    if (heap.generation != generation || address - heap.base >= heap.size) {
        using Lookup = VLMVirtualMemoryLookup;
        // The device's own attachments are not in a heap, so they are tried before the lookup.
        const uintptr_t own = reinterpret_cast<uintptr_t>(m_ownAttachments.data());
        if (address - own < sizeof m_ownAttachments) {
            heap = {own, sizeof m_ownAttachments, generation};
        } else if (const Lookup::Result found =
                       Lookup::instance(Lookup::Type::CPUDescriptorHeaps).findEntryWithAddress(address, 1)) {
            heap = {found.base, found.size, generation};
        } else {
            return {};
        }
    }
    const uintptr_t offset = address - heap.base;
    // A handle that points into the middle of a descriptor gets nothing.
    if (offset % sizeof(VLMAttachmentDescriptor) != 0)
        return {};
    // The span stops at the end of the heap: from descriptor 6 of 8, a request for 4 gives 2.
    // Callers must go by its size, not by their count.
    const size_t left = (heap.size - offset) / sizeof(VLMAttachmentDescriptor);
    return {reinterpret_cast<VLMAttachmentDescriptor*>(address), std::min<size_t>(count, left)};
}

HRESULT D3D12Device::CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID id, void** heap) {
    if (!desc || DescriptorSize(desc->Type) == 0)
        return Refuse(heap);
    const bool attachments =
        desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_RTV || desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_DSV;
    if (attachments && (desc->Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE))
        return Refuse(heap);
    // Without a place for the result, this only tells whether the description would be accepted.
    return heap ? CreateObject<D3D12DescriptorHeap>(id, heap, *this, *desc) : S_FALSE;
}

void D3D12Device::CopyDescriptorsSimple(UINT count, D3D12_CPU_DESCRIPTOR_HANDLE destination,
                                        D3D12_CPU_DESCRIPTOR_HANDLE source, D3D12_DESCRIPTOR_HEAP_TYPE type) {
    if (count == 0 || !destination.ptr || !source.ptr)
        return;
    D3D12DescriptorHeap* to = GetDescriptorHeap(destination);
    const D3D12DescriptorHeap* from = GetDescriptorHeap(source);
    // Moving bytes alone between pooled heaps would leave the copies naming the source's slots,
    // whose views are replaced when the source is written again.
    if (to && from && type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV)
        to->CopyPooledDescriptors(to->IndexOf({destination.ptr}), *from, from->IndexOf({source.ptr}), count);
    else
        std::memmove(DescriptorAt<void>(destination), DescriptorAt<void>(source), size_t{count} * DescriptorSize(type));
}

void D3D12Device::CopyDescriptors(UINT destinationRangeCount, const D3D12_CPU_DESCRIPTOR_HANDLE* destinationStarts,
                                  const UINT* destinationSizes, UINT sourceRangeCount,
                                  const D3D12_CPU_DESCRIPTOR_HANDLE* sourceStarts, const UINT* sourceSizes,
                                  D3D12_DESCRIPTOR_HEAP_TYPE type) {
    RangeCursor to(destinationRangeCount, destinationStarts, destinationSizes, DescriptorSize(type));
    RangeCursor from(sourceRangeCount, sourceStarts, sourceSizes, DescriptorSize(type));
    // Each run ends where either side's range ends: one destination range of 5 and source ranges
    // of 2 and 3 make copies of 2 and 3. The copy stops when either list runs out.
    while (const UINT count = std::min(to.Available(), from.Available()))
        CopyDescriptorsSimple(count, to.Take(count), from.Take(count), type);
}
