#pragma once

#include "os/lock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

class D3D12DescriptorHeap;

// Numbers the descriptor heaps that own a texture view pool, so that a CPU handle can name its heap in its top 16
// bits. Index 0 stands for no heap. Any thread may call; looking up takes no lock.
class DescriptorHeapRegistry {
public:
    static constexpr uint32_t kCapacity = 1 << 16;

    // The lowest free index, or nothing when all are taken.
    std::optional<uint16_t> Register(D3D12DescriptorHeap*);
    void Unregister(uint16_t index);

    D3D12DescriptorHeap* Find(uint16_t index) const { return m_heaps[index].load(std::memory_order_acquire); }

private:
    UnfairLock m_lock;
    std::vector<uint64_t> m_used{1}; // one bit an index

    // Whole from the start, so that it never moves under a reader.
    std::array<std::atomic<D3D12DescriptorHeap*>, kCapacity> m_heaps{};
};
