#pragma once

#include "os/lock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

class D3D12DescriptorHeap;

// Numbers the descriptor heaps, so that a CPU handle can name its heap in its top 16 bits: a handle is then read only
// as far as its heap reaches, and as the kind of descriptor that its heap holds. Index 0 stands for no heap, as in the
// handles that the library makes for descriptors of its own. Any thread may call; looking up takes no lock.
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
