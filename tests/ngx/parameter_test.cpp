/*
 * Checks how a parameter block converts values between the kinds it stores, through raw function
 * pointers as a program would call it. A small wrapper allocates a block, picks a slot from the
 * C++ type of the argument and calls through the table in the block's first word. The tests store
 * a value as one kind, read it back as others and compare with fixed answers. The rest cover NaN,
 * overwritten keys, absent keys, null arguments and reset.
 */
#include "vendor/ngx/entry_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A block as a Windows program sees it: a table of functions in its first word, called with the block first.
class ProgramsBlock {
public:
    ProgramsBlock() { EXPECT_EQ(NVSDK_NGX_D3D12_AllocateParameters(&m_block), NVSDK_NGX_Result_Success); }
    ~ProgramsBlock() { NVSDK_NGX_D3D12_DestroyParameters(m_block); }

    // The type of `value` alone picks the slot, with no conversion first: 1 goes to slot 3 as an
    // int, 1u to slot 4 and 1.5f to slot 6. A test must pass exactly the type it means to store.
    template <class T>
    void Set(const char* name, T value) {
        Call<void>(kSetSlot<T>, name, value);
    }
    template <class T>
    NVSDK_NGX_Result Get(const char* name, T* value) {
        // Get for an int is slot 3 + 8 = 11. The last pair is 7 and 15, which leaves 16 for Reset.
        return Call<NVSDK_NGX_Result>(kSetSlot<T> + 8, name, value);
    }
    void Reset() { Call<void>(16); }

private:
    // The slots of Set, in the table's order; those of Get follow eight later.
    template <class T>
    static constexpr size_t kSetSlot = [] {
        // A type not named here falls through to slot 7, which the tests use for unsigned 64-bit
        // integers, without an error from the compiler.
        if constexpr (std::is_same_v<T, void*>)
            return 0;
        else if constexpr (std::is_same_v<T, ID3D12Resource*>)
            return 1;
        else if constexpr (std::is_same_v<T, ID3D11Resource*>)
            return 2;
        else if constexpr (std::is_same_v<T, int>)
            return 3;
        else if constexpr (std::is_same_v<T, unsigned>)
            return 4;
        else if constexpr (std::is_same_v<T, double>)
            return 5;
        else if constexpr (std::is_same_v<T, float>)
            return 6;
        else
            return 7;
    }();

    template <class R, class... Args>
    R Call(size_t slot, Args... args) {
        using Function = R(WINAPI*)(NVSDK_NGX_Parameter*, Args...);
        // The entry at `slot` is cast to a function with the Windows calling convention. Slot and
        // signature must agree, since the casts leave the compiler nothing to check.
        return reinterpret_cast<Function>((*reinterpret_cast<void* const* const*>(m_block))[slot])(m_block, args...);
    }

    NVSDK_NGX_Parameter* m_block = nullptr;
};

template <class T>
T Read(ProgramsBlock& block, const char* name) {
    // Zeroed first, because a failed Get only marks the test as failed and the value is returned
    // all the same.
    T value{};
    EXPECT_EQ(block.Get(name, &value), NVSDK_NGX_Result_Success) << name;
    return value;
}

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

TEST(ParameterBlock, GetConvertsWhatWasSetThroughTheProgramsTable) {
    ProgramsBlock block;
    block.Set("Sharpness", 1.5f);
    EXPECT_EQ(Read<int>(block, "Sharpness"), 1);
    EXPECT_EQ(Read<double>(block, "Sharpness"), 1.5);
    EXPECT_EQ(Read<unsigned long long>(block, "Sharpness"), 1u);

    // −1 is extended by its sign to 64 bits and then taken as unsigned, so all bits are set in
    // both widths.
    block.Set("Minus", -1);
    EXPECT_EQ(Read<unsigned>(block, "Minus"), 4294967295u);
    EXPECT_EQ(Read<unsigned long long>(block, "Minus"), kU64Max);

    // A negative float is clamped to 0 for unsigned kinds, where the int above wraps. −3.9 becomes
    // −3, as truncation goes toward zero and not down to −4.
    block.Set("Negative", -2.0f);
    EXPECT_EQ(Read<unsigned>(block, "Negative"), 0u);
    EXPECT_EQ(Read<void*>(block, "Negative"), nullptr);
    block.Set("Truncated", -3.9);
    EXPECT_EQ(Read<int>(block, "Truncated"), -3);

    // 5e9 lies above both 32-bit limits, so it stops at 2^32 − 1 and 2^31 − 1. 1e20 lies above
    // 2^64, about 1.8e19, and stops at the 64-bit maximum.
    block.Set("Large", 5e9f);
    block.Set("LargeDouble", 5e9);
    block.Set("Huge", 1e20f);
    for (const char* name : {"Large", "LargeDouble"}) {
        EXPECT_EQ(Read<unsigned>(block, name), 4294967295u);
        EXPECT_EQ(Read<int>(block, name), 2147483647);
    }
    EXPECT_EQ(Read<unsigned long long>(block, "Huge"), kU64Max);

    // Only the top bit is set, which tells unsigned from signed: taken as signed, this value would
    // read as −2^63.
    block.Set("High", 1ull << 63);
    EXPECT_EQ(Read<double>(block, "High"), 9223372036854775808.0);

    auto* const address = reinterpret_cast<void*>(uintptr_t{0x1234'5678'9ABC});
    block.Set("Pointer", address);
    EXPECT_EQ(Read<ID3D12Resource*>(block, "Pointer"), address);
    EXPECT_EQ(Read<ID3D11Resource*>(block, "Pointer"), address);
    EXPECT_EQ(Read<unsigned>(block, "Pointer"), 0x5678'9ABCu);
}

// What each Get answers for a value of each kind that a Set stored, as the published conversions make it: integers
// keep their low bits or extend by their own sign, floating values are clamped and truncated toward zero, and
// pointers count as signed 64-bit integers.
TEST(ParameterBlock, EachKindReadsAsEachOtherKind) {
    struct Answers {
        uint64_t u64;
        float f32;
        double f64;
        uint32_t u32;
        int32_t i32;
        uint64_t address;
    };
    struct Row {
        const char* what;
        void (*set)(ProgramsBlock&);
        Answers answers;
    };
    // kWide is 2^32 + 2^31 + 5: its low 32 bits are negative as an int, and floats of that size
    // lie 512 apart, so the 5 is lost. kAddress is −2^31 + 16 as a signed number; its nearest
    // float is −2^31, while a double keeps the 16.
    constexpr uint64_t kWide = 0x1'8000'0005, kAddress = 0xFFFF'FFFF'8000'0010, kResource = 0x1234'5678'9ABC;
    const Row kRows[] = {
        {"unsigned 64",
         [](ProgramsBlock& b) { b.Set("Value", kWide); },
         {kWide, 6442450944.0f, 6442450949.0, 0x8000'0005u, -2147483643, kWide}},
        {"float", [](ProgramsBlock& b) { b.Set("Value", 3.75f); }, {3, 3.75f, 3.75, 3, 3, 3}},
        {"negative float", [](ProgramsBlock& b) { b.Set("Value", -2.75f); }, {0, -2.75f, -2.75, 0, -2, 0}},
        {"double",
         [](ProgramsBlock& b) { b.Set("Value", 1e10); },
         {10'000'000'000u, 1e10f, 1e10, 4294967295u, 2147483647, 10'000'000'000u}},
        {"unsigned 32",
         [](ProgramsBlock& b) { b.Set("Value", 0xFFFF'FFFEu); },
         {0xFFFF'FFFEu, 4294967296.0f, 4294967294.0, 0xFFFF'FFFEu, -2, 0xFFFF'FFFEu}},
        {"int 32",
         [](ProgramsBlock& b) { b.Set("Value", -2); },
         {kU64Max - 1, -2.0f, -2.0, 0xFFFF'FFFEu, -2, kU64Max - 1}},
        {"pointer",
         [](ProgramsBlock& b) { b.Set("Value", reinterpret_cast<void*>(kAddress)); },
         {kAddress, -2147483648.0f, -2147483632.0, 0x8000'0010u, -2147483632, kAddress}},
        {"Direct3D 12 resource",
         [](ProgramsBlock& b) { b.Set("Value", reinterpret_cast<ID3D12Resource*>(kResource)); },
         {kResource, float(int64_t{kResource}), double(int64_t{kResource}), 0x5678'9ABCu, 0x5678'9ABC, kResource}},
        {"Direct3D 11 resource",
         [](ProgramsBlock& b) { b.Set("Value", reinterpret_cast<ID3D11Resource*>(kAddress)); },
         {kAddress, -2147483648.0f, -2147483632.0, 0x8000'0010u, -2147483632, kAddress}},
    };
    for (const Row& row : kRows) {
        // A fresh block for each row, so that no row can read what the one before it stored.
        ProgramsBlock block;
        row.set(block);
        const Answers& expected = row.answers;
        EXPECT_EQ(Read<unsigned long long>(block, "Value"), expected.u64) << row.what;
        EXPECT_EQ(Read<float>(block, "Value"), expected.f32) << row.what;
        EXPECT_EQ(Read<double>(block, "Value"), expected.f64) << row.what;
        EXPECT_EQ(Read<unsigned>(block, "Value"), expected.u32) << row.what;
        EXPECT_EQ(Read<int>(block, "Value"), expected.i32) << row.what;
        EXPECT_EQ(reinterpret_cast<uint64_t>(Read<void*>(block, "Value")), expected.address) << row.what;
        EXPECT_EQ(reinterpret_cast<uint64_t>(Read<ID3D12Resource*>(block, "Value")), expected.address) << row.what;
        EXPECT_EQ(reinterpret_cast<uint64_t>(Read<ID3D11Resource*>(block, "Value")), expected.address) << row.what;
    }
}

// A NaN stored as a double is still NaN when read as a float, while integers and pointers get
// zero.
TEST(ParameterBlock, ANaNReadsAsZeroWhereverANumberIsAsked) {
    ProgramsBlock block;
    block.Set("NaN", std::numeric_limits<float>::quiet_NaN());
    block.Set("DoubleNaN", std::nan(""));
    for (const char* name : {"NaN", "DoubleNaN"}) {
        EXPECT_EQ(Read<int>(block, name), 0);
        EXPECT_EQ(Read<unsigned>(block, name), 0u);
        EXPECT_EQ(Read<unsigned long long>(block, name), 0u);
        EXPECT_EQ(Read<void*>(block, name), nullptr);
        EXPECT_TRUE(std::isnan(Read<float>(block, name)));
    }
}

// The second Set replaces the int 7 by a float, so an int read gives 2, truncated from 2.75.
// `width` is a separate key, and a key may hold a control character.
TEST(ParameterBlock, AKeyHasTheKindOfItsLastSetAndKeysDifferByCase) {
    ProgramsBlock block;
    block.Set("Width", 7);
    block.Set("Width", 2.75f);
    block.Set("width", 9u);
    EXPECT_EQ(Read<int>(block, "Width"), 2);
    EXPECT_EQ(Read<float>(block, "Width"), 2.75f);
    EXPECT_EQ(Read<int>(block, "width"), 9);
    block.Set("#\x01", 1);
    EXPECT_EQ(Read<int>(block, "#\x01"), 1);
}

TEST(ParameterBlock, AnAbsentKeyOrANullArgumentFailsAndWritesNothing) {
    ProgramsBlock block;
    // 42 is a marker that has to survive the failed calls below.
    int value = 42;
    EXPECT_EQ(block.Get("Missing", &value), NVSDK_NGX_Result_Fail);
    EXPECT_EQ(value, 42);

    block.Set<int>(nullptr, 3);
    block.Set("Present", 3);
    EXPECT_EQ(block.Get<int>(nullptr, &value), NVSDK_NGX_Result_Fail);
    // The template argument is spelled out because no type can be deduced from a null pointer
    // literal.
    EXPECT_EQ(block.Get<int>("Present", nullptr), NVSDK_NGX_Result_Fail);
    EXPECT_EQ(value, 42);

    block.Reset();
    EXPECT_EQ(block.Get("Present", &value), NVSDK_NGX_Result_Fail);
    // The second Reset meets a block that is already empty, and the block must still take new
    // values afterwards.
    block.Reset();
    block.Set("Present", 5);
    EXPECT_EQ(Read<int>(block, "Present"), 5);
}

} // namespace
