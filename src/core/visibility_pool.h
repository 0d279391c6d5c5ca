#pragma once

// The buffers into which a device's GPU counts occlusion queries, handed out in ranges, first fit. A buffer stays for
// later heaps. Any thread may use it; its lock is taken inside that of a query heap.

#include "boundary/ref.h"
#include "os/lock.h"

#include <vector>

class VLMDevice;
class VLMResource;

class VLMVisibilityPool {
public:
    static constexpr uint32_t kEntrySize = 8;

    struct Range {
        VLMResource* buffer = nullptr;
        uint32_t firstEntry = 0, entryCount = 0;
    };

    explicit VLMVisibilityPool(VLMDevice&);
    ~VLMVisibilityPool();

    // The entries of one buffer: as far as the GPU can write.
    uint32_t MaxVisibilityBufferSize() const { return m_entriesPerBuffer; }

    // The buffer is null when there is no memory.
    Range AllocateVisibilityBuffer(uint32_t entryCount);
    void DeallocateVisibilityBuffer(Range);

private:
    struct Buffer {
        InternalRef<VLMResource> resource;
        std::vector<Range> freeRanges; // ascending, and never merged
    };

    static Range TakeFrom(Buffer&, uint32_t entryCount);

    VLMDevice& m_device;
    const uint32_t m_entriesPerBuffer;
    UnfairLock m_lock;
    std::vector<Buffer> m_buffers;
};
