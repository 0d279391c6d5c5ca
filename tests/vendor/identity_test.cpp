#include "nvapi_fixture.h"

#include <fstream>
#include <functional>
#include <numeric>

namespace {

using nvapi::VersionWord;
using testing::ElementsAre;
using testing::IsEmpty;

using Handle = void*;

struct Range {
    size_t begin, end;
};

// A structure that a function fills, how the function is called, and the bytes that a version of it changes.
struct Filled {
    const char* function;
    uint32_t version;
    std::vector<Range> changed;
    NvAPI_Status onWrongVersion = NVAPI_ERROR;
};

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

NvAPI_Status Call(const char* function, std::byte* structure, Handle gpu) {
    const std::string_view name = function;
    if (name == "NvAPI_GPU_GetThermalSettings")
        return NvAPI<NvAPI_Status(Handle, uint32_t, std::byte*)>(name)(gpu, 0, structure);
    return NvAPI<NvAPI_Status(Handle, std::byte*)>(name)(gpu, structure);
}

std::vector<Range> EveryEighthFrom(size_t begin, size_t count) {
    std::vector<Range> ranges;
    for (size_t index = 0; index < count; ++index)
        ranges.push_back({begin + 8 * index, begin + 8 * index + 1});
    return ranges;
}

std::vector<Range> Join(std::vector<Range> ranges, const std::vector<Range>& more) {
    ranges.insert(ranges.end(), more.begin(), more.end());
    return ranges;
}

const std::vector<Range> kClockDomains = Join({{8, 16}}, EveryEighthFrom(16, 31)); // only bit 0 of the absent ones
const std::vector<Range> kPState = {{4, 56}, {380, 404}}; // counts, the state, its clock and its base voltage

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

class Identity : public NvAPIFixture, public testing::WithParamInterface<Filled> {
protected:
    void SetUp() override {
        // No byte of these is 0xCD, so that each is seen to be written.
        std::ofstream(TestDirectory() / "gpuinfo") << R"({"VendorId": 4318, "DeviceId": 74885, "SubSysId": 291,
            "Revision": 161, "DedicatedVideoMemory": 25769803776, "DedicatedSystemMemory": 1048576,
            "SharedSystemMemory": 34359738368})";
        Initialize();
        uint32_t count = 0;
        ASSERT_EQ(NvAPI<NvAPI_Status(Handle*, uint32_t*)>("NvAPI_EnumPhysicalGPUs")(gpus.data(), &count), NVAPI_OK);
        ASSERT_EQ(count, 1u);
    }

    std::array<Handle, 64> gpus{};
};

TEST_P(Identity, ExactlyTheListedBytesAreWritten) {
    const Filled& filled = GetParam();
    Buffer buffer;
    buffer.fill(kUntouched);
    Put(buffer, 0, filled.version);
    EXPECT_EQ(Call(filled.function, buffer.data(), gpus[0]), NVAPI_OK);
    EXPECT_EQ(ChangedBytes(buffer, 4), Offsets(filled.changed));
}

TEST_P(Identity, AnotherVersionIsRefusedAndNothingIsWritten) {
    const Filled& filled = GetParam();
    Buffer buffer;
    buffer.fill(kUntouched);
    Put(buffer, 0, filled.version + (4 << 16));
    EXPECT_EQ(Call(filled.function, buffer.data(), gpus[0]), filled.onWrongVersion);
    EXPECT_THAT(ChangedBytes(buffer, 4), IsEmpty());
    EXPECT_EQ(Call(filled.function, nullptr, gpus[0]), NVAPI_INVALID_ARGUMENT);
}

INSTANTIATE_TEST_SUITE_P(, Identity, testing::ValuesIn(kFilled), [](const auto& info) {
    return std::string(info.param.function).substr(6) + "_" + std::to_string(info.param.version >> 16) + "_" +
           std::to_string(info.param.version & 0xFFFF);
});

TEST_F(Identity, TheGPUIsTheFixedOneWithTheAdaptersPCIIdsAndMemory) {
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
    EXPECT_EQ(NvAPI<NvAPI_Status(Handle, uint32_t*, uint32_t*, uint32_t*, uint32_t*)>("NvAPI_GPU_GetPCIIdentifiers")(
                  gpu, nullptr, nullptr, nullptr, nullptr),
              NVAPI_OK);

    auto memory = Versioned<80>(VersionWord(1, 80));
    ASSERT_EQ(NvAPI<NvAPI_Status(Handle, std::byte*)>("NvAPI_GPU_GetMemoryInfoEx")(gpu, memory.data()), NVAPI_OK);
    EXPECT_THAT((std::array{Get<uint64_t>(memory, 8), Get<uint64_t>(memory, 16), Get<uint64_t>(memory, 24),
                            Get<uint64_t>(memory, 32), Get<uint64_t>(memory, 40), Get<uint64_t>(memory, 48)}),
                ElementsAre(24ull << 30, 24ull << 30, 1u << 20, 32ull << 30, 24ull << 30, 0));

    std::array<char, 64> name{};
    EXPECT_EQ(NvAPI<NvAPI_Status(Handle, char*)>("NvAPI_GPU_GetFullName")(gpu, name.data()), NVAPI_OK);
    EXPECT_STREQ(name.data(), "RTX 4090");
    uint32_t driver = 0, cores = 0;
    std::array<char, 64> branch{};
    EXPECT_EQ(NvAPI<NvAPI_Status(uint32_t*, char*)>("NvAPI_SYS_GetDriverAndBranchVersion")(&driver, branch.data()),
              NVAPI_OK);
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
    pstates = Versioned<7416>(VersionWord(1, 7316));
    ASSERT_EQ(NvAPI<NvAPI_Status(Handle, std::byte*)>("NvAPI_GPU_GetPstates20")(gpus[0], pstates.data()), NVAPI_OK);
    EXPECT_EQ(Get<uint32_t>(pstates, 388), 1'000'000u);

    // The caller's clock type stays.
    auto clocks = Versioned<264>(VersionWord(3, 264));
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
