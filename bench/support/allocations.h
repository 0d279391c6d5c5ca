#pragma once

#include <cstdint>

// How often this thread has called operator new.
uint64_t AllocationCount();

// The bytes that the whole process has taken from the heap through operator new, less those it has given back
// through operator delete, while the measure lives: what a run keeps, without what the allocator keeps for itself in
// its caches and arenas. One at a time, made and read while no other thread allocates.
class HeapGrowth {
public:
    HeapGrowth();
    ~HeapGrowth();
    HeapGrowth(const HeapGrowth&) = delete;
    HeapGrowth& operator=(const HeapGrowth&) = delete;

    int64_t Bytes() const;
};
