#pragma once

// GPU memory that the CPU writes while it records or encodes. It lasts until its allocator is reset.

#include "zirel/types.h"

#include <cstddef>

class VLMCommandAllocator;
class ZRLBuffer;

struct TransientAllocation {
    static constexpr uint32_t kAlignment = 16;

    template <class T>
    T* As() const {
        return reinterpret_cast<T*>(cpuAddress);
    }

    // The part that begins `bytes` further on.
    TransientAllocation Advanced(uint64_t bytes) const {
        return {cpuAddress + bytes, gpuAddress + bytes, buffer, offset + bytes};
    }

    explicit operator bool() const { return buffer != nullptr; }

    std::byte* cpuAddress = nullptr;
    ZRLGPUAddress gpuAddress = 0;
    ZRLBuffer* buffer = nullptr;
    uint64_t offset = 0;
};

// Cuts small pieces from one block at a time, so that only a refill takes the allocator's lock. For one thread.
class TransientBlock {
public:
    static constexpr uint32_t kSize = 4096;

    // At most kSize bytes.
    TransientAllocation Allocate(VLMCommandAllocator& allocator, uint32_t size) {
        const uint32_t rounded = (size + TransientAllocation::kAlignment - 1) & -TransientAllocation::kAlignment;
        if (!m_block || rounded > kSize - m_used) [[unlikely]]
            Refill(allocator);
        m_used += rounded;
        return m_block.Advanced(m_used - rounded);
    }

    void Forget() { m_block = {}; }

private:
    void Refill(VLMCommandAllocator&);

    TransientAllocation m_block;
    uint32_t m_used = 0;
};
