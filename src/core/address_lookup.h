#pragma once

// Finds the resource behind a GPU address. There is a table for each kind of object, shared by the whole process; any
// thread may use them. They hold no references: an object releases its entry before it goes.

#include "os/flags.h"
#include "os/lock.h"

#include <cstdint>
#include <vector>

class VLMResource;

class VLMVirtualMemoryLookup {
public:
    enum class Type : uint32_t {
        None = 0,
        Buffers = 1,
        AccelerationStructures = 2,
        Heaps = 4, // and sparse buffers
        CPUDescriptorHeaps = 8,
        All = 0xFF
    };

    struct Result {
        VLMResource* object = nullptr;
        uint64_t base = 0, size = 0;
        Type type = Type::None;

        explicit operator bool() const { return object != nullptr; }
    };

    explicit VLMVirtualMemoryLookup(Type type) : m_type(type) {}

    static VLMVirtualMemoryLookup& instance(Type);
    static void ReserveRange(VLMResource* object, uint64_t base, uint64_t size, Type type) {
        instance(type).reserveRange(object, base, size);
    }
    static void ReleaseEntry(VLMResource* object, uint64_t base, Type type) {
        instance(type).releaseEntry(object, base);
    }

    // Tries buffers, acceleration structures, descriptor heaps and heaps in turn. Asking for heaps ends with buffers.
    static Result FindEntryWithAddress(uint64_t address, uint64_t size, Flags<Type>);

    // Ranges may overlap. Of those that hold all the bytes asked for, the one that ends first is found.
    void reserveRange(VLMResource*, uint64_t base, uint64_t size);
    void releaseEntry(VLMResource*, uint64_t base);
    Result findEntryWithAddress(uint64_t address, uint64_t size) const;

private:
    struct Entry {
        VLMResource* object;
        uint64_t base;
        uint64_t lowestBase; // of this entry and all behind it, so that a miss need not scan to the end
    };

    size_t FirstEndingAtOrAfter(uint64_t address) const;
    void UpdateLowestBasesBefore(size_t index);

    const Type m_type;
    mutable UnfairLock m_lock;
    std::vector<uint64_t> m_ends; // ascending; kept apart from the entries so that a search touches little memory
    std::vector<Entry> m_entries;
};
PK_FLAGS(VLMVirtualMemoryLookup::Type);
