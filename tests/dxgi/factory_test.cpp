#include "dxgi/dxgi_fixture.h"

#include "reference/os/control.h"
#include "support/captured_log.h"

#include <gmock/gmock.h>

#include <fstream>

namespace {

using namespace testing;
using enum TAVIRegistryRoot;
using Value = HostRegistry::Value;

using Objects = DXGIOnBothRoads;
ON_BOTH_ROADS(Objects);

TEST_P(Objects, ParentsLeadBackWithBalancedCounts) {
    const auto adapter = Adapter();
    const auto output = Output();
    const auto counts = [&] {
        return std::array{ReferenceCount(Factory()), ReferenceCount(adapter.Get()), ReferenceCount(output.Get())};
    };
    const auto before = counts();
    {
        AppRef<IDXGIAdapter4> outputParent, preferred;
        AppRef<IDXGIFactory7> adapterParent, second;
        ASSERT_EQ(output->GetParent(IID_PPV_ARGS(outputParent.Put())), S_OK);
        ASSERT_EQ(outputParent->GetParent(IID_PPV_ARGS(adapterParent.Put())), S_OK);
        ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(second.Put())), S_OK);
        ASSERT_EQ(
            second->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_MINIMUM_POWER, IID_PPV_ARGS(preferred.Put())),
            S_OK);
        EXPECT_EQ(outputParent, adapter);
        EXPECT_EQ(preferred, adapter);
        EXPECT_EQ(adapterParent, Factory());
        EXPECT_EQ(second, Factory());
        EXPECT_THAT(counts(), ElementsAre(before[0] + 2, before[1] + 2, before[2]));
    }
    EXPECT_EQ(counts(), before);
}

TEST_P(Objects, FailedEnumerationsSayWhy) {
    void* const kUntouched = this;
    void* out = kUntouched;
    EXPECT_EQ(Factory()->EnumAdapterByLuid({123, 456}, IID_IDXGIAdapter, &out), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(Factory()->EnumAdapterByGpuPreference(0, {}, IID_IDXGIOutput, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    out = kUntouched;
    EXPECT_EQ(Factory()->EnumAdapterByGpuPreference(1, {}, IID_IDXGIAdapter, &out), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(out, nullptr);
    auto* output = static_cast<IDXGIOutput*>(kUntouched);
    EXPECT_EQ(Adapter()->EnumOutputs(1, &output), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(output, nullptr);
}

TEST_P(Objects, NullPointersAreRefused) {
    DXGI_MODE_DESC mode{.Format = DXGI_FORMAT_R8G8B8A8_UNORM};
    const HANDLE event = host.events.CreateEvent();
    const std::array results{
        Factory()->EnumAdapters(0, nullptr),
        Factory()->EnumAdapters1(0, nullptr),
        Factory()->EnumAdapterByLuid(AdapterDesc().AdapterLuid, IID_IDXGIAdapter, nullptr),
        Factory()->RegisterAdaptersChangedEvent(event, nullptr),
        Factory()->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, nullptr, 4),
        Adapter()->EnumOutputs(0, nullptr),
        Adapter()->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, nullptr),
        Adapter()->RegisterVideoMemoryBudgetChangeNotificationEvent(event, nullptr),
        Output()->FindClosestMatchingMode(nullptr, &mode, nullptr),
        Output()->FindClosestMatchingMode(&mode, nullptr, nullptr),
        Output()->GetGammaControl(nullptr),
        Output()->GetGammaControlCapabilities(nullptr),
        Output()->CheckHardwareCompositionSupport(nullptr),
    };
    EXPECT_THAT(results, Each(E_INVALIDARG));
    EXPECT_EQ(host.events.TimesSignalled(event), 0u);
    EXPECT_EQ(CreateDXGIFactory(IID_IDXGIFactory, nullptr), E_FAIL);
}

TEST_P(Objects, TearingIsReportedOnlyIntoEnoughRoom) {
    BOOL tearing = FALSE;
    EXPECT_EQ(Factory()->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, 3), E_INVALIDARG);
    EXPECT_EQ(tearing, FALSE);
    EXPECT_EQ(Factory()->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, 4), S_OK);
    EXPECT_EQ(tearing, TRUE);
}

TEST_P(Objects, OnlyQueuesAndDevicesGetSwapChains) {
    // Nothing lies in front of this object's interface pointer that could be mistaken for one of ours.
    struct Stranger : IUnknown {
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
    } stranger;
    const auto adapter = Adapter();
    const ULONG references = ReferenceCount(adapter.Get());
    const HWND window = host.windows.Create(8, 8).Handle();
    const DXGI_SWAP_CHAIN_DESC1 desc{.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .BufferCount = 2};
    IDXGISwapChain1* swapChain = nullptr;

    EXPECT_EQ(Factory()->CreateSwapChainForHwnd(&stranger, window, &desc, nullptr, nullptr, &swapChain), E_FAIL);
    EXPECT_EQ(Factory()->CreateSwapChainForHwnd(adapter.Get(), window, &desc, nullptr, nullptr, &swapChain), E_FAIL);
    EXPECT_EQ(Factory()->CreateSwapChainForHwnd(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(Factory()->CreateSwapChainForComposition(&stranger, &desc, nullptr, &swapChain), E_NOTIMPL);
    EXPECT_EQ(ReferenceCount(adapter.Get()), references);
}

TEST_P(Objects, UnsupportedMethodsReportOnce) {
    const CapturedLog log;
    EXPECT_EQ(Factory()->GetWindowAssociation(nullptr), E_NOTIMPL);
    EXPECT_EQ(Factory()->GetWindowAssociation(nullptr), E_NOTIMPL);
    EXPECT_EQ(Output()->DuplicateOutput(nullptr, nullptr), S_OK);
    EXPECT_EQ(log.Count("Unsupported: IDXGIFactory::GetWindowAssociation"), 1u);
    EXPECT_EQ(log.Count("Unsupported: IDXGIOutput1::DuplicateOutput"), 1u);
}

using StartUp = DXGIFixture;

TEST_F(StartUp, AnUnsupportedMachineEndsTheProcess) {
    for (const reference::Profile& profile : {reference::Profile{.gpuFamily = 1006}, {.os = {13, 6, 0}}}) {
        const ChildResult child = RunInChild([&] {
            dup2(STDOUT_FILENO, STDERR_FILENO);
            reference::SetProfile(profile);
            Factory();
        });
        if (IsChildProcess())
            continue;
        EXPECT_EQ(child.exitStatus, 255);
        EXPECT_THAT(child.output,
                    HasSubstr("VLM: Velmora requires Orvelle silicon and Halvex 14.0 Calvera or higher.\n"));
        EXPECT_THAT(child.output, HasSubstr("Unsupported Environment: This application requires Orvelle silicon and "
                                            "Halvex 14 Calvera or higher. [Cancel]"));
        EXPECT_EQ(child.output.find("GPU not supported: ") != std::string::npos, profile.gpuFamily == 1006);
    }
}

TEST_F(StartUp, NeedsNoHost) {
    AppRef<IDXGIFactory> factory;
    AppRef<IDXGIAdapter> adapter;
    AppRef<IDXGIOutput> output;
    ASSERT_EQ(CreateDXGIFactory(IID_PPV_ARGS(factory.Put())), S_OK);
    ASSERT_EQ(factory->EnumAdapters(0, adapter.Put()), S_OK);
    EXPECT_EQ(adapter->EnumOutputs(0, output.Put()), DXGI_ERROR_NOT_FOUND);

    const auto adapter3 = QueryAs<IDXGIAdapter3>(adapter.Get());
    DWORD cookie;
    EXPECT_EQ(adapter3->RegisterVideoMemoryBudgetChangeNotificationEvent(&cookie, &cookie), S_OK);
    reference::AdvanceClock(std::chrono::seconds(10));
    adapter3->UnregisterVideoMemoryBudgetChangeNotification(cookie);
}

class Registry : public DXGIFixture {
protected:
    static constexpr const char* kDriverKey = R"(System\Video\0000)";
    static constexpr const char* kNGXKey = R"(Software\Nvidia Corporation\Global\NGXCore)";
    static constexpr const char* kNGXEnabled = "{41FCC608-8496-4DEF-B43E-7D9BD675A6FF}";

    void Set(const std::string& path, const std::string& name, const std::string& value) {
        const TAVIRegistryKey key = host.registry.CreateKey(LocalMachine, path, 0, nullptr);
        host.registry.SetString(key, name, value);
        host.registry.CloseKey(key);
    }

    std::optional<Value> Read(const std::string& path, const std::string& name) {
        return host.registry.Read(LocalMachine, path, name);
    }

    // Gives the library's directory as Windows sees it.
    std::string InstallNGX(const std::string& folder = "ngx") {
        std::filesystem::create_directory(TestDirectory() / folder);
        std::ofstream(TestDirectory() / folder / "nvngx.dll") << "MZ";
        std::string directory = "Z:" + (TestDirectory() / folder).string();
        std::ranges::replace(directory, '/', '\\');
        host.paths.defaultLibraryDirectory = PKStringToUTF16(directory);
        return directory;
    }
};

TEST_F(Registry, DescribesTheDriverOnceAndInOrder) {
    std::ofstream(TestDirectory() / "gpuinfo")
        << R"({"VendorId": 7, "Description": "Seven", "DedicatedVideoMemory": 8589934592})";
    Set(R"(Hardware\DEVICEMAP\VIDEO)", R"(\Device\Video0)", R"(\Registry\Machine\)" + std::string(kDriverKey));
    Set(kDriverKey, "Earlier", "");

    Factory();
    AppRef<IDXGIFactory> second;
    CreateDXGIFactory(IID_PPV_ARGS(second.Put()));

    const std::string deleteFlag = "delete " + std::string(kNGXEnabled);
    EXPECT_THAT(host.registry.journal.Lines(),
                ElementsAre(_, _, "set DriverDesc", "set ProviderName", "set DriverVersion",
                            "set HardwareInformation.ChipType", "set HardwareInformation.AdapterString",
                            "set HardwareInformation.BiosString", "set HardwareInformation.DacType",
                            "set HardwareInformation.MemorySize", "set HardwareInformation.qwMemorySize",
                            "set AllowSetGamma", "delete FullPath", deleteFlag, deleteFlag));
    EXPECT_EQ(Read(kDriverKey, "DriverDesc"), Value("Seven"));
    EXPECT_EQ(Read(kDriverKey, "ProviderName"), Value("Advanced Micro Devices"));
    EXPECT_EQ(Read(kDriverKey, "HardwareInformation.MemorySize"), Value(uint32_t{0xFFF00000}));
    EXPECT_EQ(Read(kDriverKey, "HardwareInformation.qwMemorySize"), Value(uint64_t{8} << 30));
    EXPECT_EQ(host.registry.Read(CurrentUser, R"(Software\Wine\Tarn Driver)", "AllowSetGamma"), Value(0u));
    EXPECT_EQ(host.registry.OpenKeys(), 0u);
}

TEST_F(Registry, NGXIsLeftAloneWhileSwitchedOff) {
    InstallNGX();
    EXPECT_EQ(AdapterDesc().VendorId, 0x1002u);
    EXPECT_THAT(host.libraries.journal.Lines(), IsEmpty());
}

TEST_F(Registry, NGXIsPublishedWhenItLoads) {
    setenv("VLM_ENABLE_ZIRELFX", "1", 1);
    const std::string directory = InstallNGX();
    const std::string library = directory + "\\nvngx.dll";

    EXPECT_EQ(AdapterDesc().VendorId, 0x10DEu);
    EXPECT_THAT(host.libraries.journal.Lines(),
                ElementsAre("load " + library, "free " + library, "load nvapi64", "free nvapi64"));
    EXPECT_EQ(Read(kNGXKey, "FullPath"), Value(directory));
    EXPECT_EQ(Read(R"(SYSTEM\ControlSet001\Services\nvlddmkm)", kNGXEnabled), Value(1u));
    EXPECT_EQ(Read(R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)", "HwSchMode"), Value(2u));
}

TEST_F(Registry, NGXIsWithdrawnWhenNVAPIDoesNotLoad) {
    setenv("VLM_ENABLE_ZIRELFX", "1", 1);
    setenv("VLM_NVNGX_PATH", InstallNGX().c_str(), 1);
    host.paths.defaultLibraryDirectory.clear();
    host.libraries.names.clear();
    Set(kNGXKey, "FullPath", "of an earlier run");
    Set(R"(SOFTWARE\NVIDIA Corporation\Global)", kNGXEnabled, "");

    EXPECT_EQ(AdapterDesc().VendorId, 0x1002u);
    EXPECT_THAT(host.libraries.journal.Lines(), ElementsAre(StartsWith("load"), StartsWith("free"), "load nvapi64"));
    EXPECT_EQ(Read(kNGXKey, "FullPath"), std::nullopt);
    EXPECT_EQ(Read(R"(SOFTWARE\NVIDIA Corporation\Global)", kNGXEnabled), std::nullopt);
}

TEST_F(Registry, APathThatNarrowsToAnotherIsNotLoaded) {
    setenv("VLM_ENABLE_ZIRELFX", "1", 1);
    InstallNGX("a");
    InstallNGX("a/b");
    InstallNGX("a\u012Fb");
    EXPECT_EQ(AdapterDesc().VendorId, 0x1002u);
    EXPECT_THAT(host.libraries.journal.Lines(), IsEmpty());
}

} // namespace
