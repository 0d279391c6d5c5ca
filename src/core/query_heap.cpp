/*
 * Finds the buffer and entry for a query in a given slice, out of ranges borrowed from the
 * device's pool. The constructor obtains the first slice, GetBufferForIndex adds others under the
 * lock, and the destructor gives them all back.
 */
#include "core/query_heap.h"

#include "core/device.h"
#include "core/resource.h"

#include <algorithm>

VLMQueryHeap::VLMQueryHeap(VLMDevice* device, uint32_t queryCount)
    : m_device(device), m_pool(device->GetVisibilityPool()), m_queryCount(queryCount) {
    if (!GrowSlices(1))
        m_constructionResult = E_OUTOFMEMORY;
}

VLMQueryHeap::~VLMQueryHeap() {
    for (const Slice& slice : m_slices)
        ReturnToPool(slice);
}

void* VLMQueryHeap::AsInterface(REFGUID id) {
    return IsOneOf<VLMQueryHeap>(id) ? this : VLMUnknown::AsInterface(id);
}

// A slice is added only once all its ranges are there. On failure its partial ranges return to the
// pool, while slices completed before it stay.
bool VLMQueryHeap::GrowSlices(uint64_t count) {
    while (m_slices.size() < count) {
        Slice slice;
        for (uint32_t remaining = m_queryCount; remaining > 0; remaining -= slice.back().entryCount) {
            const auto range = m_pool->AllocateVisibilityBuffer(std::min(remaining, m_pool->MaxVisibilityBufferSize()));
            if (!range.buffer) {
                ReturnToPool(slice);
                return false;
            }
            slice.push_back(range);
        }
        m_slices.push_back(std::move(slice));
    }
    return true;
}

void VLMQueryHeap::ReturnToPool(const Slice& slice) {
    for (const VisibilityBuffer& range : slice)
        m_pool->DeallocateVisibilityBuffer(range);
}

VLMResource* VLMQueryHeap::GetBufferForIndex(uint64_t slice, uint64_t query, uint64_t& entryOffset,
                                             uint64_t& bytesLeft) {
    entryOffset = bytesLeft = 0;
    std::scoped_lock lock(m_lock);
    if (query >= m_queryCount || !GrowSlices(slice + 1))
        return nullptr;

    const uint32_t perBuffer = m_pool->MaxVisibilityBufferSize();
    // This relies on every range but a slice's last being full. If a buffer took 1000 entries,
    // query 2500 would be entry 500 of the third range, counted from that range's firstEntry.
    const VisibilityBuffer& range = m_slices[slice][query / perBuffer];
    entryOffset = range.firstEntry + query % perBuffer;
    bytesLeft = range.buffer->GetCurrentEntry().Buffer()->length() - entryOffset * kEntrySize;
    return range.buffer;
}
