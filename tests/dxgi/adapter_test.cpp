#include "dxgi/dxgi_fixture.h"

#include "reference/os/control.h"

#include <fstream>

namespace {

using namespace std::chrono_literals;

// Stands for the size of the GPU's working set.
constexpr uint64_t kOfDevice = ~uint64_t{0};

struct IdentityCase {
    const char* name;
    std::vector<std::pair<const char*, std::string>> environment;
    std::optional<std::string> gpuInfo;
    std::array<UINT, 4> ids; // vendor, device, subsystem, revision
    std::u16string description;
    std::array<uint64_t, 3> memory; // video, dedicated system, shared system
    std::optional<uint64_t> luid;   // the GPU's registry ID unless given
};

const std::u16string kStockName = u"AMD Compatibility Mode";
constexpr std::array<uint64_t, 3> kStockMemory{kOfDevice, 0, kOfDevice};

const IdentityCase kIdentities[] = {
    {"Default", {}, {}, {0x1002, 0x66AF}, kStockName, kStockMemory},
    {"KnownVendor", {{"VLM_VENDOR_ID", "0x10DE"}}, {}, {0x10DE, 0x2684}, kStockName, kStockMemory},
    {"UnknownVendor", {{"VLM_VENDOR_ID", "1234"}}, {}, {1234, 0x66AF}, kStockName, kStockMemory},
    {"EveryVariable",
     {{"VLM_VENDOR_ID", "none"},
      {"VLM_DEVICE_ID", "010"},
      {"VLM_DEVICE_SUBSYS", "0x100000005"},
      {"VLM_DEVICE_REVISION", "3"},
      {"VLM_DEVICE_DESCRIPTION", std::string(200, 'x')}},
     {},
     {0, 8, 5, 3},
     std::u16string(127, u'x'),
     kStockMemory},
    {"FileOverVariables",
     {{"VLM_VENDOR_ID", "0x10DE"}, {"VLM_DEVICE_DESCRIPTION", "Ignored"}},
     R"({"LUID": 18364758544493064721, "VendorId": 1, "DeviceId": 2, "SubSysId": 3, "Revision": 4,
         "DedicatedVideoMemory": 18446744073709551615, "DedicatedSystemMemory": 18446744073709551615,
         "SharedSystemMemory": 4096, "Description": "G\u00e9\u4e2d\ud83d\ude00", "Other": []})",
     {1, 2, 3, 4},
     u"G\u00e9\u4e2d\U0001F600",
     {kOfDevice, 0, 4096},
     0xFEDCBA9876543211},
    {"FileWithWrongTypes",
     {},
     R"({"VendorId": 4318, "DeviceId": "2", "Description": 5, "LUID": null})",
     {0x10DE},
     u"",
     {},
     0},
    {"FileWithLongDescription",
     {},
     R"({"Description": ")" + std::string(300, 'y') + "\"}",
     {},
     std::u16string(127, u'y'),
     {},
     0},
    {"FileCutShort", {}, R"({"VendorId": 4318, "Dev)", {}, u"", {}, 0},
    {"FileEmpty", {}, "", {}, u"", {}, 0},
    {"FileOfNestedArrays", {}, std::string(100'000, '[') + std::string(100'000, ']'), {}, u"", {}, 0},
};

class Identity : public DXGIFixture, public testing::WithParamInterface<IdentityCase> {};
INSTANTIATE_TEST_SUITE_P(, Identity, testing::ValuesIn(kIdentities), [](const auto& info) { return info.param.name; });

TEST_P(Identity, IsWhatProgramsSee) {
    const IdentityCase& expected = GetParam();
    for (const auto& [name, value] : expected.environment)
        setenv(name, value.c_str(), 1);
    if (expected.gpuInfo)
        std::ofstream(TestDirectory() / "gpuinfo") << *expected.gpuInfo;

    const DXGI_ADAPTER_DESC3 desc = AdapterDesc();
    const Ref<ZRLDevice> gpu = ZRLCopyAllDevices().at(0);
    std::array memory = expected.memory;
    std::ranges::replace(memory, kOfDevice, gpu->recommendedMaxWorkingSetSize());
    EXPECT_EQ((std::array{desc.VendorId, desc.DeviceId, desc.SubSysId, desc.Revision}), expected.ids);
    EXPECT_EQ(desc.Description, expected.description);
    EXPECT_EQ((std::array{desc.DedicatedVideoMemory, desc.DedicatedSystemMemory, desc.SharedSystemMemory}), memory);

    const auto luid = std::bit_cast<LUID>(expected.luid.value_or(gpu->registryID()));
    AppRef<IDXGIAdapter4> found;
    EXPECT_EQ(Factory()->EnumAdapterByLuid(luid, IID_PPV_ARGS(found.Put())), S_OK);
    EXPECT_EQ(found, Adapter());
}

using Adapters = DXGIOnBothRoads;
ON_BOTH_ROADS(Adapters);

TEST_P(Adapters, EachDescriptionFillsItsOwnSize) {
    host.adapter.luid = LUID{7, -9};
    struct {
        DXGI_ADAPTER_DESC desc;
        uint32_t guard = 0xABABABAB;
    } oldest;
    DXGI_ADAPTER_DESC1 desc1;
    ASSERT_EQ(Adapter()->GetDesc(&oldest.desc), S_OK);
    ASSERT_EQ(Adapter()->GetDesc1(&desc1), S_OK);

    EXPECT_EQ(oldest.guard, 0xABABABAB);
    EXPECT_EQ(oldest.desc.AdapterLuid.LowPart, 7u);
    EXPECT_EQ(oldest.desc.AdapterLuid.HighPart, -9);
    EXPECT_EQ(desc1.Flags, 0u);
    EXPECT_EQ(AdapterDesc().Flags, DXGI_ADAPTER_FLAG3_SUPPORT_MONITORED_FENCES);
}

TEST_P(Adapters, HalfOfEachBudgetCanBeReserved) {
    std::ofstream(TestDirectory() / "gpuinfo") << R"({"DedicatedVideoMemory": 10000000001, "SharedSystemMemory": 600})";
    const auto adapter = Adapter();
    const Ref<ZRLDevice> gpu = ZRLCopyAllDevices().at(0);
    const Ref<ZRLBuffer> inUse = gpu->newBufferWithLength(1 << 20, {});

    for (const auto& [group, budget] : {std::pair(DXGI_MEMORY_SEGMENT_GROUP_LOCAL, UINT64{10000000001}),
                                        std::pair(DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL, UINT64{600})}) {
        EXPECT_EQ(adapter->SetVideoMemoryReservation(0, group, budget / 2), S_OK);
        EXPECT_EQ(adapter->SetVideoMemoryReservation(0, group, budget / 2 + 1), E_INVALIDARG);
        EXPECT_EQ(adapter->SetVideoMemoryReservation(1, group, 0), E_INVALIDARG);

        DXGI_QUERY_VIDEO_MEMORY_INFO info;
        ASSERT_EQ(adapter->QueryVideoMemoryInfo(0, group, &info), S_OK);
        EXPECT_EQ(info.Budget, budget);
        EXPECT_GE(info.CurrentUsage, inUse->length());
        EXPECT_EQ(info.AvailableForReservation, budget / 2);
        EXPECT_EQ(info.CurrentReservation, budget / 2);
    }
    EXPECT_EQ(adapter->SetVideoMemoryReservation(0, DXGI_MEMORY_SEGMENT_GROUP(2), 0), E_INVALIDARG);
}

class BudgetEvents : public DXGIFixture, public testing::WithParamInterface<uint32_t> {};
INSTANTIATE_TEST_SUITE_P(ServiceVersion, BudgetEvents, testing::Values(2u, 3u), testing::PrintToStringParamName());

TEST_P(BudgetEvents, AreSetAtOnceAndEveryTenSeconds) {
    host.events.version = GetParam();
    const size_t duplicates = GetParam() >= 3;
    const auto adapter = Adapter();
    const HANDLE event = host.events.CreateEvent();

    // The periodic task first runs as it is installed.
    adapter->UnregisterVideoMemoryBudgetChangeNotification(99);
    reference::AdvanceClock(0s);

    DWORD cookie = 99;
    ASSERT_EQ(adapter->RegisterVideoMemoryBudgetChangeNotificationEvent(event, &cookie), S_OK);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(host.events.OpenHandles(), 1 + duplicates);
    for (uint64_t times = 1; times <= 3; ++times) {
        EXPECT_EQ(host.events.TimesSignalled(event), times);
        reference::AdvanceClock(10s);
    }

    adapter->UnregisterVideoMemoryBudgetChangeNotification(cookie);
    adapter->UnregisterVideoMemoryBudgetChangeNotification(cookie);
    reference::AdvanceClock(10s);
    EXPECT_EQ(host.events.TimesSignalled(event), 4u);
    EXPECT_EQ(host.events.OpenHandles(), 1u);
    EXPECT_EQ(host.events.BadHandleUses(), 0u);
}

} // namespace
