/*
 * Hands out heap numbers from a bitmap under a lock, and publishes each heap in an atomic slot.
 */
#include "d3d12/descriptor_heap_registry.h"

#include <algorithm>
#include <bit>

namespace {
constexpr size_t kBitsPerWord = 64;
}

std::optional<uint16_t> DescriptorHeapRegistry::Register(D3D12DescriptorHeap* heap) {
    std::scoped_lock lock(m_lock);
    const size_t word = std::ranges::find_if(m_used, [](uint64_t bits) { return bits != UINT64_MAX; }) - m_used.begin();
    if (word == kCapacity / kBitsPerWord)
        return std::nullopt;
    // Every word is full. Doubling from 1 reaches exactly 1024 words, the capacity, where the
    // check above stops it.
    if (word == m_used.size())
        m_used.resize(2 * word);

    // The count of trailing ones is the lowest free bit: 0b1011 gives 2.
    const int bit = std::countr_one(m_used[word]);
    m_used[word] |= uint64_t{1} << bit;
    const auto index = static_cast<uint16_t>(word * kBitsPerWord + bit);
    m_heaps[index].store(heap, std::memory_order_release);
    return index;
}

void DescriptorHeapRegistry::Unregister(uint16_t index) {
    std::scoped_lock lock(m_lock);
    m_heaps[index].store(nullptr, std::memory_order_relaxed);
    m_used[index / kBitsPerWord] &= ~(uint64_t{1} << index % kBitsPerWord);
}
