/*
 * Carves upload buffers into ranges of entries, and makes another buffer when no free range is
 * long enough. A range names its buffer, by which a returned one finds its free list. The lock
 * covers the buffers and their lists, so TakeFrom must be called with it held.
 */
#include "core/visibility_pool.h"

#include "core/device.h"
#include "core/resource.h"

#include <algorithm>

VLMVisibilityPool::VLMVisibilityPool(VLMDevice& device)
    : m_device(device),
      m_entriesPerBuffer(uint32_t(device.GetZirelDevice()->maxVisibilityQueryOffset() / kEntrySize)) {}

VLMVisibilityPool::~VLMVisibilityPool() = default;

VLMVisibilityPool::Range VLMVisibilityPool::TakeFrom(Buffer& buffer, uint32_t entryCount) {
    const auto free =
        std::ranges::find_if(buffer.freeRanges, [&](const Range& range) { return range.entryCount >= entryCount; });
    if (free == buffer.freeRanges.end())
        return {};

    const Range taken{free->buffer, free->firstEntry, entryCount};
    // The front is handed out and the rest stays in place, which keeps the list ascending: taking
    // 10 from {0, 100} leaves {10, 90}.
    free->firstEntry += entryCount;
    free->entryCount -= entryCount;
    if (free->entryCount == 0)
        buffer.freeRanges.erase(free);
    return taken;
}

VLMVisibilityPool::Range VLMVisibilityPool::AllocateVisibilityBuffer(uint32_t entryCount) {
    std::scoped_lock lock(m_lock);
    for (Buffer& buffer : m_buffers) {
        if (const Range range = TakeFrom(buffer, entryCount); range.buffer)
            return range;
    }

    const auto desc = VLMResourceDesc::Buffer(uint64_t{m_entriesPerBuffer} * kEntrySize, VLMTextureLayout::Unknown);
    const InternalRef<VLMResource> resource = m_device.CreateResource({.type = VLMHeapType::Upload}, desc, true);
    if (!resource)
        return {};
    m_buffers.push_back({resource, {{resource.Get(), 0, m_entriesPerBuffer}}});
    // More than MaxVisibilityBufferSize() entries do not fit even a new buffer, and give a null
    // range.
    return TakeFrom(m_buffers.back(), entryCount);
}

void VLMVisibilityPool::DeallocateVisibilityBuffer(Range range) {
    std::scoped_lock lock(m_lock);
    // The null range of a failed allocation matches no buffer and is ignored.
    const auto buffer = std::ranges::find_if(m_buffers, [&](const Buffer& b) { return b.resource == range.buffer; });
    if (buffer == m_buffers.end())
        return;
    std::vector<Range>& free = buffer->freeRanges;
    free.insert(std::ranges::upper_bound(free, range.firstEntry, {}, &Range::firstEntry), range);
}
