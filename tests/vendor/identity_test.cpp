/*
 * Asks each NvAPI function that fills a structure for its answer and checks it byte by byte. A
 * call gets a buffer filled with 0xCD in which only the leading version word is set, so a byte
 * that changes was written by the function. One table lists which bytes each version may change,
 * and a second gives the values they must hold, both running through Call with the handle that
 * SetUp enumerates. SetUp first writes the adapter data from which the expected ids and memory
 * sizes follow. Further tests read single values, and one shows that driver settings are accepted
 * but not kept.
 */
#include "nvapi_fixture.h"

#include <fstream>
#include <functional>
#include <numeric>

namespace {

using nvapi::VersionWord;
using testing::ElementsAre;
using testing::IsEmpty;

using Handle = void*;

// Half open: begin is the first offset and end the one after the last, so {4, 8} means bytes 4, 5,
// 6 and 7.
struct Range {
    size_t begin, end;
};

// A structure that a function fills, how the function is called, and the bytes that a version of it changes.
struct Filled {
    const char* function;
    uint32_t version;
    // Must be ascending and free of overlaps, because the expanded list is compared in order with
    // that of ChangedBytes. The version word at 0 to 3 is left out, as the search starts at 4.
    std::vector<Range> changed;
    // A row that leaves this out expects NVAPI_ERROR for a version word that the function does not
    // know.
    NvAPI_Status onWrongVersion = NVAPI_ERROR;
};

// Expands the ranges in the order given, without sorting or merging: {{4, 6}, {8, 9}} becomes 4,
// 5, 8. A range whose end equals its begin adds nothing.
std::vector<size_t> Offsets(const std::vector<Range>& ranges) {
    std::vector<size_t> offsets;
    for (const auto [begin, end] : ranges) {
        for (size_t offset = begin; offset < end; ++offset)
            offsets.push_back(offset);
    }
    return offsets;
}

// Large enough for every structure, so that what lies beyond one is seen to stay.
using Buffer = std::array<std::byte, 16'384>;

// Calls a function by name in the one form that the tables need. The same GPU handle goes first to
// every function, also to those named for Direct3D, so a row needs no arguments of its own.
NvAPI_Status Call(const char* function, std::byte* structure, Handle gpu) {
    const std::string_view name = function;
    // This function takes one more number between the handle and the structure. Called with the
    // shorter signature, it would take the structure's address for that number.
    if (name == "NvAPI_GPU_GetThermalSettings")
        return NvAPI<NvAPI_Status(Handle, uint32_t, std::byte*)>(name)(gpu, 0, structure);
    return NvAPI<NvAPI_Status(Handle, std::byte*)>(name)(gpu, structure);
}

// One single-byte range for every 8 bytes: begin 16 and count 31 give {16, 17}, {24, 25} and so on
// up to {256, 257}.
std::vector<Range> EveryEighthFrom(size_t begin, size_t count) {
    std::vector<Range> ranges;
    for (size_t index = 0; index < count; ++index)
        ranges.push_back({begin + 8 * index, begin + 8 * index + 1});
    return ranges;
}

// The first list is taken by value and extended, so a shared constant such as kPState can be
// passed for several rows and stays as it is.
std::vector<Range> Join(std::vector<Range> ranges, const std::vector<Range>& more) {
    ranges.insert(ranges.end(), more.begin(), more.end());
    return ranges;
}

// Domain 0 fills its 8 bytes at 8 to 15. Of the 31 entries after it only the first byte changes,
// and the last of them starts at 256, which ends the structure at 264. This and kPState must stay
// above kFilled, which copies them while the file's globals are initialized in order.
const std::vector<Range> kClockDomains = Join({{8, 16}}, EveryEighthFrom(16, 31)); // only bit 0 of the absent ones
// The first range covers thirteen 4-byte fields, 4 to 55, and the second six, 380 to 403. The
// bytes between them belong to entries that the answer does not use, and they must stay untouched.
const std::vector<Range> kPState = {{4, 56}, {380, 404}}; // counts, the state, its clock and its base voltage

// Some functions appear once for each version they accept, and NvAPI_D3D_GetCurrentSLIState
// appears twice under version 1, with 28 and with 32 bytes. The size is therefore as much a part
// of the key as the number.
const Filled kFilled[] = {
    {"NvAPI_GetDisplayDriverVersion", VersionWord(1, 140), {{4, 20}, {76, 84}}},
    {"NvAPI_GPU_GetArchInfo", VersionWord(1, 16), {{4, 16}}},
    {"NvAPI_GPU_GetArchInfo", VersionWord(2, 16), {{4, 16}}},
    {"NvAPI_GPU_GetGPUInfo", VersionWord(1, 8), {{4, 5}}},
    {"NvAPI_GPU_GetGPUInfo", VersionWord(2, 80), {{4, 5}, {16, 24}}},
    {"NvAPI_GPU_GetThermalSettings", VersionWord(1, 68), {{4, 8}}},
    {"NvAPI_GPU_GetThermalSettings", VersionWord(2, 68), {{4, 8}}},
    {"NvAPI_GPU_GetMemoryInfoEx", VersionWord(1, 80), {{8, 80}}},
    {"NvAPI_D3D_GetCurrentSLIState", VersionWord(1, 28), {{4, 28}}},
    {"NvAPI_D3D_GetCurrentSLIState", VersionWord(1, 32), {{4, 32}}},
    {"NvAPI_GPU_GetAllClockFrequencies", VersionWord(1, 264), Join({{4, 8}}, kClockDomains)},
    {"NvAPI_GPU_GetAllClockFrequencies", VersionWord(2, 264), Join({{4, 8}}, kClockDomains)},
    {"NvAPI_GPU_GetAllClockFrequencies", VersionWord(3, 264), Join({{4, 8}}, kClockDomains)},
    {"NvAPI_GPU_GetPstates20", VersionWord(1, 7316), kPState},
    {"NvAPI_GPU_GetPstates20", VersionWord(2, 7416), Join(kPState, {{7316, 7344}})},
    {"NvAPI_GPU_GetPstates20", VersionWord(3, 7416), Join(kPState, {{7316, 7344}})},
    {"NvAPI_D3D_GetSleepStatus", VersionWord(1, 136), {{4, 7}, {8, 13}}},
    {"NvAPI_D3D_GetLatency", VersionWord(1, 15'400), {{8, 15'368}}},
};

// Gives every test an adapter with known ids and memory sizes, and one enumerated GPU handle in
// gpus[0].
class GPUIdentity : public NvAPIFixture {
protected:
    void SetUp() override {
        // No byte of these is 0xCD, so that each is seen to be written.
        std::ofstream(TestDirectory() / "gpuinfo") << R"({"VendorId": 4318, "DeviceId": 74885, "SubSysId": 291,
            "Revision": 161, "DedicatedVideoMemory": 25769803776, "DedicatedSystemMemory": 1048576,
            "SharedSystemMemory": 34359738368})";
        // The stream above is a temporary, so the file is flushed and closed before the host is
        // installed here.
        Initialize();
        uint32_t count = 0;
        // A fatal failure in SetUp keeps the test body from running, so the tests may use gpus[0]
        // without checking it.
        ASSERT_EQ(NvAPI<NvAPI_Status(Handle*, uint32_t*)>("NvAPI_EnumPhysicalGPUs")(gpus.data(), &count), NVAPI_OK);
        ASSERT_EQ(count, 1u);
    }

    // The function is given no capacity, so the array has the 64 entries that NvAPI defines as the
    // most it returns.
    std::array<Handle, 64> gpus{};
};

// Tests declared with TEST_F share this fixture further down. They run without a parameter, so
// they must not call GetParam.
class Identity : public GPUIdentity, public testing::WithParamInterface<Filled> {};

// Compares both ways: a listed byte that stays 0xCD fails, and so does a changed byte that is not
// listed, even one beyond the structure's end. The values themselves are left to IdentityValues.
TEST_P(Identity, ExactlyTheListedBytesAreWritten) {
    const Filled& filled = GetParam();
    Buffer buffer;
    buffer.fill(kUntouched);
    // The function reads this word to choose the layout, so it has to be in place before the call.
    Put(buffer, 0, filled.version);
    EXPECT_EQ(Call(filled.function, buffer.data(), gpus[0]), NVAPI_OK);
    EXPECT_EQ(ChangedBytes(buffer, 4), Offsets(filled.changed));
}

// Adding 4 to the version number turns 1, 2 and 3 into 5, 6 and 7, which no row uses. Moving the
// size by 2 also misses every accepted size: around 28 and 32 it gives 26, 30 and 34.
TEST_P(Identity, AnotherVersionIsRefusedAndNothingIsWritten) {
    const Filled& filled = GetParam();
    // Another version number, or the same number with another size.
    for (const uint32_t wrong : {filled.version + (4 << 16), filled.version + 2, filled.version - 2}) {
        // A fresh buffer for each wrong word, so that bytes written for one cannot be blamed on
        // the next.
        Buffer buffer;
        buffer.fill(kUntouched);
        Put(buffer, 0, wrong);
        EXPECT_EQ(Call(filled.function, buffer.data(), gpus[0]), filled.onWrongVersion) << std::hex << wrong;
        EXPECT_THAT(ChangedBytes(buffer, 4), IsEmpty()) << std::hex << wrong;
    }
    // A missing structure is told apart from a wrong version by its own status.
    EXPECT_EQ(Call(filled.function, nullptr, gpus[0]), NVAPI_INVALID_ARGUMENT);
}

// Cuts the six characters of "NvAPI_" and adds version and size, as in GPU_GetArchInfo_2_16. The
// size is needed for unique names, because one function has two sizes under version 1.
INSTANTIATE_TEST_SUITE_P(, Identity, testing::ValuesIn(kFilled), [](const auto& info) {
    return std::string(info.param.function).substr(6) + "_" + std::to_string(info.param.version >> 16) + "_" +
           std::to_string(info.param.version & 0xFFFF);
});

// The bytes of a field as a program reads them.
struct FieldBytes {
    size_t offset;
    std::vector<std::byte> bytes;
};

// The type of the value decides how many bytes are expected, so it must be the field's exact type:
// uint8_t{0} claims one byte, uint32_t{0} four.
template <class T>
FieldBytes Field(size_t offset, T value) {
    std::vector<std::byte> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return {offset, bytes};
}

// A string with its terminating NUL.
FieldBytes Text(size_t offset, std::string_view text) {
    // The vector starts as zeros and is one longer than the text, which supplies the NUL.
    // "r616_41" thus takes 8 bytes, 12 to 19, and whatever follows the NUL in the field must stay
    // untouched.
    std::vector<std::byte> bytes(text.size() + 1);
    std::memcpy(bytes.data(), text.data(), text.size());
    return {offset, bytes};
}

// An untouched byte whose bit 0 is cleared: a flag said to be off, beside bits that stay.
FieldBytes ClearedBit0(size_t offset) {
    // 0xCD has bit 0 set, so clearing it gives 0xCC. A function that wrote the whole byte as 0
    // would fail here.
    return {offset, {kUntouched & ~std::byte{1}}};
}

struct Valued {
    const char* function;
    uint32_t version;
    std::vector<FieldBytes> fields; // every byte that the answer writes, with its value
};

// The counterpart for fields. When one argument is a bare braced list, the type of the other picks
// the overload.
std::vector<FieldBytes> Join(std::vector<FieldBytes> fields, const std::vector<FieldBytes>& more) {
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
}

// The graphics clock alone is there, whatever was asked; the 31 other domains are marked absent.
std::vector<FieldBytes> ClockDomains() {
    // The first field is a full word of value 1, while an absent domain loses just bit 0. Entry n
    // starts at 8 + 8 * n, so the last one, 31, is at 256.
    std::vector<FieldBytes> fields{Field(8, uint32_t{1}), Field(12, uint32_t{2'235'000})};
    for (size_t domain = 1; domain < 32; ++domain)
        fields.push_back(ClearedBit0(8 + 8 * domain));
    return fields;
}

// One performance state with one graphics clock and one core voltage, each with no range or delta.
std::vector<FieldBytes> PState(uint32_t microvolts) {
    return {Field(4, uint32_t{0}),          Field(8, uint32_t{1}),   Field(12, uint32_t{1}),  Field(16, uint32_t{1}),
            Field(20, uint32_t{0}),         Field(24, uint32_t{0}),  Field(28, uint32_t{0}),  Field(32, uint32_t{0}),
            Field(36, uint32_t{0}),         Field(40, int32_t{0}),   Field(44, int32_t{0}),   Field(48, int32_t{0}),
            Field(52, uint32_t{2'235'000}), Field(380, uint32_t{0}), Field(384, uint32_t{0}), Field(388, microvolts),
            Field(392, int32_t{0}),         Field(396, int32_t{0}),  Field(400, int32_t{0})};
}

// These fields start at 7316, exactly where the version 1 structure ends, so they may be expected
// only of the 7416-byte versions.
std::vector<FieldBytes> OverVoltage() {
    return {Field(7316, uint32_t{1}),         Field(7320, uint32_t{0}), Field(7324, uint32_t{0}),
            Field(7328, uint32_t{1'050'000}), Field(7332, int32_t{0}),  Field(7336, int32_t{0}),
            Field(7340, int32_t{0})};
}

// Covers the 28-byte layout completely. The 32-byte one has the same version number and adds one
// more field at 28.
std::vector<FieldBytes> SLIState() {
    return {Field(4, uint32_t{1}),  Field(8, uint32_t{1}),  Field(12, uint32_t{0}),
            Field(16, uint32_t{0}), Field(20, uint32_t{0}), Field(24, uint32_t{0})};
}

// Each version of each structure, field by field, from the published layouts; the adapter's description is that of
// the fixture's gpuinfo.
const Valued kValued[] = {
    {"NvAPI_GetDisplayDriverVersion",
     VersionWord(1, 140),
     {Field(4, uint32_t{57602}), Field(8, uint32_t{0}), Text(12, "r616_41"), Text(76, "Adapter")}},
    {"NvAPI_GPU_GetArchInfo",
     VersionWord(1, 16),
     {Field(4, uint32_t{0x190}), Field(8, uint32_t{4}), Field(12, uint32_t{0xA1})}},
    {"NvAPI_GPU_GetArchInfo",
     VersionWord(2, 16),
     {Field(4, uint32_t{0x190}), Field(8, uint32_t{4}), Field(12, uint32_t{0xA1})}},
    {"NvAPI_GPU_GetGPUInfo", VersionWord(1, 8), {ClearedBit0(4)}},
    {"NvAPI_GPU_GetGPUInfo", VersionWord(2, 80), {ClearedBit0(4), Field(16, uint32_t{58}), Field(20, uint32_t{232})}},
    {"NvAPI_GPU_GetThermalSettings", VersionWord(1, 68), {Field(4, uint32_t{0})}},
    {"NvAPI_GPU_GetThermalSettings", VersionWord(2, 68), {Field(4, uint32_t{0})}},
    {"NvAPI_GPU_GetMemoryInfoEx",
     VersionWord(1, 80),
     {Field(8, uint64_t{24} << 30), Field(16, uint64_t{24} << 30), Field(24, uint64_t{1} << 20),
      Field(32, uint64_t{32} << 30), Field(40, uint64_t{24} << 30), Field(48, uint64_t{0}), Field(56, uint64_t{0}),
      Field(64, uint64_t{0}), Field(72, uint64_t{0})}},
    {"NvAPI_D3D_GetCurrentSLIState", VersionWord(1, 28), SLIState()},
    {"NvAPI_D3D_GetCurrentSLIState", VersionWord(1, 32), Join(SLIState(), {Field(28, uint32_t{0})})},
    // The first version has no clock type to keep; the others keep the four bits that the program asked with.
    {"NvAPI_GPU_GetAllClockFrequencies", VersionWord(1, 264), Join({Field(4, uint32_t{0})}, ClockDomains())},
    {"NvAPI_GPU_GetAllClockFrequencies", VersionWord(2, 264), Join({Field(4, uint32_t{0xD})}, ClockDomains())},
    {"NvAPI_GPU_GetAllClockFrequencies", VersionWord(3, 264), Join({Field(4, uint32_t{0xD})}, ClockDomains())},
    {"NvAPI_GPU_GetPstates20", VersionWord(1, 7316), PState(1'000'000)},
    {"NvAPI_GPU_GetPstates20", VersionWord(2, 7416), Join(PState(1'050'000), OverVoltage())},
    {"NvAPI_GPU_GetPstates20", VersionWord(3, 7416), Join(PState(1'050'000), OverVoltage())},
    {"NvAPI_D3D_GetSleepStatus",
     VersionWord(1, 136),
     {Field(4, uint8_t{0}), Field(5, uint8_t{0}), Field(6, uint8_t{0}), Field(8, uint32_t{0}), Field(12, uint8_t{0})}},
    // All 64 frame reports, of 240 bytes each, and nothing of the 32 bytes after them.
    {"NvAPI_D3D_GetLatency", VersionWord(1, 15'400), {{8, std::vector<std::byte>(64 * 240)}}},
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a parameter.
// Otherwise it would print the raw bytes of the structure.
void PrintTo(const Valued& valued, std::ostream* out) {
    *out << valued.function << " with version word 0x" << std::hex << valued.version;
}

class IdentityValues : public GPUIdentity, public testing::WithParamInterface<Valued> {};

TEST_P(IdentityValues, EachFieldHoldsItsValueAndNothingElseIsWritten) {
    const Valued& valued = GetParam();
    // The whole expected buffer is built, version word and tail included, so a single comparison
    // covers wrong values, missing writes and stray ones.
    Buffer expected;
    expected.fill(kUntouched);
    Put(expected, 0, valued.version);
    for (const FieldBytes& field : valued.fields)
        std::memcpy(expected.data() + field.offset, field.bytes.data(), field.bytes.size());
    Buffer buffer;
    buffer.fill(kUntouched);
    Put(buffer, 0, valued.version);
    ASSERT_EQ(Call(valued.function, buffer.data(), gpus[0]), NVAPI_OK);
    // Collecting offsets makes a failure name the wrong bytes instead of printing two arrays of
    // 16'384.
    std::vector<size_t> differing;
    for (size_t offset = 0; offset < buffer.size(); ++offset) {
        if (buffer[offset] != expected[offset])
            differing.push_back(offset);
    }
    EXPECT_THAT(differing, IsEmpty()) << valued.function << " version " << (valued.version >> 16);
}

INSTANTIATE_TEST_SUITE_P(, IdentityValues, testing::ValuesIn(kValued), [](const auto& info) {
    return std::string(info.param.function).substr(6) + "_" + std::to_string(info.param.version >> 16) + "_" +
           std::to_string(info.param.version & 0xFFFF);
});

TEST_F(Identity, TheGPUIsTheFixedOneWithTheAdaptersPCIIdsAndMemory) {
    // The ids come from the gpuinfo file. In the first result the device id fills the upper 16
    // bits and the vendor id 4318, which is 0x10DE, the lower.
    const Handle gpu = gpus[0];
    uint32_t device = 0, subsystem = 0, revision = 0, extended = 0;
    EXPECT_EQ(NvAPI<NvAPI_Status(Handle, uint32_t*, uint32_t*, uint32_t*, uint32_t*)>("NvAPI_GPU_GetPCIIdentifiers")(
                  gpu, &device, &subsystem, &revision, &extended),
              NVAPI_OK);
    // The device id is cut to 16 bits: 74885 is 0x12485.
    EXPECT_EQ(device, 0x248510DEu);
    EXPECT_EQ(subsystem, 291u);
    EXPECT_EQ(revision, 161u);
    EXPECT_EQ(extended, 0x2485u);
    // Each output pointer may be null, and the call still succeeds.
    EXPECT_EQ(NvAPI<NvAPI_Status(Handle, uint32_t*, uint32_t*, uint32_t*, uint32_t*)>("NvAPI_GPU_GetPCIIdentifiers")(
                  gpu, nullptr, nullptr, nullptr, nullptr),
              NVAPI_OK);

    auto memory = Versioned<80>(VersionWord(1, 80));
    ASSERT_EQ(NvAPI<NvAPI_Status(Handle, std::byte*)>("NvAPI_GPU_GetMemoryInfoEx")(gpu, memory.data()), NVAPI_OK);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas of the braced list. The sizes are those of gpuinfo: 25769803776 is 24 << 30, 1048576
    // is 1 << 20 and 34359738368 is 32 << 30.
    EXPECT_THAT((std::array{Get<uint64_t>(memory, 8), Get<uint64_t>(memory, 16), Get<uint64_t>(memory, 24),
                            Get<uint64_t>(memory, 32), Get<uint64_t>(memory, 40), Get<uint64_t>(memory, 48)}),
                ElementsAre(24ull << 30, 24ull << 30, 1u << 20, 32ull << 30, 24ull << 30, 0));

    // This name is fixed, whereas NvAPI_GetDisplayDriverVersion reports the adapter's own
    // description, "Adapter".
    std::array<char, 64> name{};
    EXPECT_EQ(NvAPI<NvAPI_Status(Handle, char*)>("NvAPI_GPU_GetFullName")(gpu, name.data()), NVAPI_OK);
    EXPECT_STREQ(name.data(), "RTX 4090");
    uint32_t driver = 0, cores = 0;
    std::array<char, 64> branch{};
    EXPECT_EQ(NvAPI<NvAPI_Status(uint32_t*, char*)>("NvAPI_SYS_GetDriverAndBranchVersion")(&driver, branch.data()),
              NVAPI_OK);
    // Driver number and branch must agree with what NvAPI_GetDisplayDriverVersion puts at offsets
    // 4 and 12.
    EXPECT_EQ(driver, 57602u);
    EXPECT_STREQ(branch.data(), "r616_41");
    EXPECT_EQ(NvAPI<NvAPI_Status(Handle, uint32_t*)>("NvAPI_GPU_GetGpuCoreCount")(gpu, &cores), NVAPI_OK);
    EXPECT_EQ(cores, 16u);
    EXPECT_EQ(NvAPI<NvAPI_Status(Handle, uint32_t*)>("NvAPI_GPU_GetGpuCoreCount")(gpu, nullptr), NVAPI_OK);
}

TEST_F(Identity, FilledStructuresHoldTheFixedValues) {
    auto pstates = Versioned<7416>(VersionWord(2, 7416));
    ASSERT_EQ(NvAPI<NvAPI_Status(Handle, std::byte*)>("NvAPI_GPU_GetPstates20")(gpus[0], pstates.data()), NVAPI_OK);
    EXPECT_THAT((std::array{Get<uint32_t>(pstates, 8), Get<uint32_t>(pstates, 52), Get<uint32_t>(pstates, 388),
                            Get<uint32_t>(pstates, 7316), Get<uint32_t>(pstates, 7328)}),
                ElementsAre(1, 2'235'000, 1'050'000, 1, 1'050'000));
    // The array stays 7416 bytes long, and only the version word makes this a version 1 query.
    // Assigning a new array also wipes the previous answer, so the voltage read below is a new
    // one.
    pstates = Versioned<7416>(VersionWord(1, 7316));
    ASSERT_EQ(NvAPI<NvAPI_Status(Handle, std::byte*)>("NvAPI_GPU_GetPstates20")(gpus[0], pstates.data()), NVAPI_OK);
    EXPECT_EQ(Get<uint32_t>(pstates, 388), 1'000'000u);

    // The caller's clock type stays.
    auto clocks = Versioned<264>(VersionWord(3, 264));
    // Only the low four bits are kept, so 0xFFFFFFF2 comes back as 2. Offset 16 is the first
    // absent domain, whose 0xCDCDCDCD turns into 0xCDCDCDCC.
    Put(clocks, 4, uint32_t{0xFFFFFFF2});
    ASSERT_EQ(NvAPI<NvAPI_Status(Handle, std::byte*)>("NvAPI_GPU_GetAllClockFrequencies")(gpus[0], clocks.data()),
              NVAPI_OK);
    EXPECT_THAT((std::array{Get<uint32_t>(clocks, 4), Get<uint32_t>(clocks, 8), Get<uint32_t>(clocks, 12),
                            Get<uint32_t>(clocks, 16)}),
                ElementsAre(2, 1, 2'235'000, 0xCDCDCDCC));

    auto arch = Versioned<16>(VersionWord(1, 16));
    ASSERT_EQ(NvAPI<NvAPI_Status(Handle, std::byte*)>("NvAPI_GPU_GetArchInfo")(gpus[0], arch.data()), NVAPI_OK);
    EXPECT_THAT((std::array{Get<uint32_t>(arch, 4), Get<uint32_t>(arch, 8), Get<uint32_t>(arch, 12)}),
                ElementsAre(0x190, 4, 0xA1));
}

// Sessions and profiles are not kept, so no setting is ever found.
TEST_F(NvAPIFixture, DriverSettingsSucceedWithoutKeepingAnything) {
    using Session = uint64_t;
    // They start at 0 so that the handles are seen to be written. Every handle comes back as the
    // same value with all bits set.
    Session session = 0, profile = 0, created = 0;
    EXPECT_EQ(NvAPI<NvAPI_Status(Session*)>("NvAPI_DRS_CreateSession")(&session), NVAPI_OK);
    EXPECT_EQ(session, ~Session{0});
    EXPECT_EQ(NvAPI<NvAPI_Status(Session, const char16_t*, Session*)>("NvAPI_DRS_FindProfileByName")(session, u"Any",
                                                                                                     &profile),
              NVAPI_OK);
    EXPECT_EQ(profile, ~Session{0});
    EXPECT_EQ(
        NvAPI<NvAPI_Status(Session, const void*, Session*)>("NvAPI_DRS_CreateProfile")(session, nullptr, &created),
        NVAPI_OK);
    EXPECT_EQ(created, ~Session{0});

    // The setting is passed without a version word and is accepted all the same. The lookup that
    // follows must neither find it nor write to the buffer.
    auto setting = Untouched<128>();
    EXPECT_EQ(
        NvAPI<NvAPI_Status(Session, Session, std::byte*)>("NvAPI_DRS_SetSetting")(session, profile, setting.data()),
        NVAPI_OK);
    EXPECT_EQ(NvAPI<NvAPI_Status(Session, Session, uint32_t, std::byte*)>("NvAPI_DRS_GetSetting")(session, profile, 1,
                                                                                                  setting.data()),
              NVAPI_SETTING_NOT_FOUND);
    EXPECT_THAT(ChangedBytes(setting), IsEmpty());
    uint32_t id = 0;
    EXPECT_EQ(NvAPI<NvAPI_Status(const char16_t*, uint32_t*)>("NvAPI_DRS_GetSettingIdFromName")(u"Any", &id), NVAPI_OK);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(NvAPI<NvAPI_Status(Session*)>("NvAPI_DRS_CreateSession")(nullptr), NVAPI_INVALID_ARGUMENT);
}

} // namespace
