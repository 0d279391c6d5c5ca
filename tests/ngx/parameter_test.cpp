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

    template <class T>
    void Set(const char* name, T value) {
        Call<void>(kSetSlot<T>, name, value);
    }
    template <class T>
    NVSDK_NGX_Result Get(const char* name, T* value) {
        return Call<NVSDK_NGX_Result>(kSetSlot<T> + 8, name, value);
    }
    void Reset() { Call<void>(16); }

private:
    // The slots of Set, in the table's order; those of Get follow eight later.
    template <class T>
    static constexpr size_t kSetSlot = [] {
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
        return reinterpret_cast<Function>((*reinterpret_cast<void* const* const*>(m_block))[slot])(m_block, args...);
    }

    NVSDK_NGX_Parameter* m_block = nullptr;
};

template <class T>
T Read(ProgramsBlock& block, const char* name) {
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

    block.Set("Minus", -1);
    EXPECT_EQ(Read<unsigned>(block, "Minus"), 4294967295u);
    EXPECT_EQ(Read<unsigned long long>(block, "Minus"), kU64Max);

    block.Set("Negative", -2.0f);
    EXPECT_EQ(Read<unsigned>(block, "Negative"), 0u);
    EXPECT_EQ(Read<void*>(block, "Negative"), nullptr);
    block.Set("Truncated", -3.9);
    EXPECT_EQ(Read<int>(block, "Truncated"), -3);

    block.Set("Large", 5e9f);
    block.Set("LargeDouble", 5e9);
    block.Set("Huge", 1e20f);
    for (const char* name : {"Large", "LargeDouble"}) {
        EXPECT_EQ(Read<unsigned>(block, name), 4294967295u);
        EXPECT_EQ(Read<int>(block, name), 2147483647);
    }
    EXPECT_EQ(Read<unsigned long long>(block, "Huge"), kU64Max);

    block.Set("High", 1ull << 63);
    EXPECT_EQ(Read<double>(block, "High"), 9223372036854775808.0);

    auto* const address = reinterpret_cast<void*>(uintptr_t{0x1234'5678'9ABC});
    block.Set("Pointer", address);
    EXPECT_EQ(Read<ID3D12Resource*>(block, "Pointer"), address);
    EXPECT_EQ(Read<ID3D11Resource*>(block, "Pointer"), address);
    EXPECT_EQ(Read<unsigned>(block, "Pointer"), 0x5678'9ABCu);
}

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
    int value = 42;
    EXPECT_EQ(block.Get("Missing", &value), NVSDK_NGX_Result_Fail);
    EXPECT_EQ(value, 42);

    block.Set<int>(nullptr, 3);
    block.Set("Present", 3);
    EXPECT_EQ(block.Get<int>(nullptr, &value), NVSDK_NGX_Result_Fail);
    EXPECT_EQ(block.Get<int>("Present", nullptr), NVSDK_NGX_Result_Fail);
    EXPECT_EQ(value, 42);

    block.Reset();
    EXPECT_EQ(block.Get("Present", &value), NVSDK_NGX_Result_Fail);
    block.Reset();
    block.Set("Present", 5);
    EXPECT_EQ(Read<int>(block, "Present"), 5);
}

} // namespace
