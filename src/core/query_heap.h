#pragma once

// Storage for occlusion queries, eight bytes each. The GPU writes only so far into a visibility buffer, so a heap is
// spread over ranges of its device's pool. A slice is a further copy of all the queries, added when first asked for.
// Any thread may use it.

#include "boundary/ref.h"
#include "boundary/unknown.h"
#include "core/visibility_pool.h"

#include <memory>
#include <vector>

class VLMDevice;
class VLMResource;

class VLMQueryHeap : public virtual VLMUnknown {
public:
    static constexpr uint32_t kEntrySize = VLMVisibilityPool::kEntrySize;

    using VisibilityBuffer = VLMVisibilityPool::Range;

    // When there is no memory, the construction result is E_OUTOFMEMORY and the heap is only to be released.
    VLMQueryHeap(VLMDevice*, uint32_t queryCount);
    ~VLMQueryHeap() override;

    void* AsInterface(REFGUID) override;

    uint32_t GetQueryCount() const { return m_queryCount; }

    // The buffer that holds a query, its place there in entries, and the bytes from there to the buffer's end. Null
    // for a query past the heap, or when a new slice finds no memory: the caller then ignores the query.
    VLMResource* GetBufferForIndex(uint64_t slice, uint64_t query, uint64_t& entryOffset, uint64_t& bytesLeft);
    VLMResource* GetResolveBufferForIndex(uint64_t query, uint64_t& entryOffset, uint64_t& bytesLeft) {
        return GetBufferForIndex(0, query, entryOffset, bytesLeft);
    }

private:
    using Slice = std::vector<VisibilityBuffer>;

    bool GrowSlices(uint64_t count);
    void ReturnToPool(const Slice&);

    InternalRef<VLMDevice> m_device;
    std::shared_ptr<VLMVisibilityPool> m_pool;
    const uint32_t m_queryCount;
    UnfairLock m_lock;
    std::vector<Slice> m_slices;
};
VLM_DECLARE_UUID(VLMQueryHeap, GUIDFromText("d094aa70-eec5-40af-b163-2e9a4c07d5b8"))
