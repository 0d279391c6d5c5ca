#pragma once

// Parameter records packed by hand at literal offsets, for calling unpack functions as the host's call mechanism does,
// without the record layout that the library itself uses.

#include "boundary/tables/call_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

struct RawRecord {
    static constexpr uint8_t kUntouched = 0xCD;
    alignas(8) std::array<uint8_t, 96> bytes;

    explicit RawRecord(void* self) {
        bytes.fill(kUntouched);
        Put(0, self);
    }
    RawRecord& Put(size_t offset, auto value) {
        std::memcpy(&bytes[offset], &value, sizeof value);
        return *this;
    }
    template <class T>
    T At(size_t offset) const {
        T value;
        std::memcpy(&value, &bytes[offset], sizeof value);
        return value;
    }

    // Calls the slot, which must return 0.
    void Call(CallTable unpackTable, size_t slot) {
        EXPECT_EQ(reinterpret_cast<int32_t (*)(void*)>(unpackTable[slot])(bytes.data()), 0) << "slot " << slot;
    }

    // Calls the slot, which must put `result` at the offset and change nothing else.
    void Expect(CallTable unpackTable, size_t slot, size_t offset, auto result) {
        const RawRecord expected = RawRecord(*this).Put(offset, result);
        Call(unpackTable, slot);
        EXPECT_EQ(bytes, expected.bytes) << "slot " << slot;
    }
};

// The slot of a method in its interface's table, from the interface's declaration.
template <class Member>
size_t SlotOf(Member member) {
    // A pointer to a virtual member holds its offset in the table, plus one.
    return std::bit_cast<std::array<uintptr_t, 2>>(member)[0] / sizeof(void*);
}
