/*
 * Replaces the global operator new and delete, so that benchmarks can read a thread's allocation
 * count and the bytes a run keeps. Both forms of new pass their memory to Taken, and every delete
 * here ends in the one that calls Given. While a HeapGrowth lives, these two move one shared
 * atomic total up and down.
 */
#include "support/allocations.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local uint64_t t_allocations = 0;

// Off but for one load, so that timed benchmarks pay nothing for it.
std::atomic<bool> g_measuring = false;
std::atomic<int64_t> g_heapGrowth = 0;

// Both sides count the usable size, which is what the allocator really gave.
void Taken(void* memory) {
    if (g_measuring.load(std::memory_order_relaxed))
        g_heapGrowth.fetch_add(int64_t(malloc_usable_size(memory)), std::memory_order_relaxed);
}

// For null the usable size is 0, so deleting null leaves the total as it was.
void Given(void* memory) {
    if (g_measuring.load(std::memory_order_relaxed))
        g_heapGrowth.fetch_sub(int64_t(malloc_usable_size(memory)), std::memory_order_relaxed);
}

} // namespace

uint64_t AllocationCount() {
    return t_allocations;
}

HeapGrowth::HeapGrowth() {
    // The total is cleared before measuring is turned on, so nothing counted is lost.
    g_heapGrowth = 0;
    g_measuring = true;
}

HeapGrowth::~HeapGrowth() {
    g_measuring = false;
}

int64_t HeapGrowth::Bytes() const {
    return g_heapGrowth.load();
}

void* operator new(size_t size) {
    ++t_allocations;
    // malloc may return null for zero bytes, which would look like a failure here.
    if (void* memory = std::malloc(size ? size : 1)) {
        Taken(memory);
        return memory;
    }
    throw std::bad_alloc();
}

void* operator new(size_t size, std::align_val_t alignment) {
    const size_t align = size_t(alignment);
    // The size is rounded up to a multiple of the alignment: 100 bytes at 64 become (100 + 63) /
    // 64 * 64 = 128.
    if (void* memory = std::aligned_alloc(align, (std::max<size_t>(size, 1) + align - 1) / align * align)) {
        Taken(memory);
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    // The size has to be read before free gives the block back.
    Given(memory);
    std::free(memory);
}

void operator delete(void* memory, size_t) noexcept {
    operator delete(memory);
}

void operator delete(void* memory, std::align_val_t) noexcept {
    operator delete(memory);
}

void operator delete(void* memory, size_t, std::align_val_t) noexcept {
    operator delete(memory);
}
