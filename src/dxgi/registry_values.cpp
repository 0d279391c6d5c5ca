#include "dxgi/registry_values.h"

#include "boundary/host_services.h"
#include "boundary/text.h"
#include "dxgi/adapter.h"
#include "dxgi/adapter_identity.h"

#include <algorithm>
#include <memory>

namespace {

using enum TAVIRegistryRoot;

constexpr uint32_t kVolatileKey = 1;

TAVIRegistryInterface& Registry() {
    return *TAVIOSInterface::Registry;
}

struct KeyCloser {
    void operator()(TAVIRegistryKey key) const { Registry().CloseKey(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<TAVIRegistryKey>, KeyCloser>;

Key CreateKey(TAVIRegistryRoot root, const char* path, uint32_t option = 0) {
    return Key(Registry().CreateKey(root, path, option, nullptr));
}

void DeleteValue(const Key& key, const char* name) {
    if (Registry().Version() >= 2)
        Registry().DeleteValue(key.get(), nullptr, name);
}

Key OpenDisplayDriverKey() {
    constexpr std::string_view kMachinePrefix = R"(\Registry\Machine\)";
    const Key deviceMap(Registry().OpenKey(LocalMachine, R"(Hardware\DEVICEMAP\VIDEO)"));
    const auto path = deviceMap ? Registry().GetValue(deviceMap.get(), R"(\Device\Video0)") : std::nullopt;
    if (!path || path->size() <= kMachinePrefix.size())
        return nullptr;
    return Key(Registry().OpenKey(LocalMachine, path->substr(kMachinePrefix.size())));
}

void DescribeDisplayDriver(const DXGI_ADAPTER_DESC3& adapter) {
    constexpr uint64_t kLargest32BitSize = 0xFFF00000;
    const Key key = OpenDisplayDriverKey();
    if (!key)
        return;

    const std::string description = stringFromLPCWSTR(adapter.Description);
    const VendorDriver& driver = FindVendorDriver(adapter.VendorId);
    const std::pair<const char*, std::string> strings[] = {
        {"DriverDesc", description},
        {"ProviderName", driver.providerName},
        {"DriverVersion", driver.driverVersion},
        {"HardwareInformation.ChipType", description},
        {"HardwareInformation.AdapterString", description},
        {"HardwareInformation.BiosString", "BIOS"},
        {"HardwareInformation.DacType", "Internal"},
    };
    for (const auto& [name, value] : strings)
        Registry().SetString(key.get(), name, value);

    const uint64_t memory = adapter.DedicatedVideoMemory;
    Registry().SetDWord(key.get(), "HardwareInformation.MemorySize",
                        static_cast<uint32_t>(std::min(memory, kLargest32BitSize)));
    Registry().SetQWord(key.get(), "HardwareInformation.qwMemorySize", memory);
}

void DisallowGammaChanges() {
    if (const Key key = CreateKey(CurrentUser, R"(Software\Wine\Tarn Driver)"))
        Registry().SetDWord(key.get(), "AllowSetGamma", 0);
}

// The registry outlives the process, so without a directory the values of an earlier run are taken back.
void PublishNGXLocation(const std::optional<std::string>& directory) {
    constexpr const char* kNGXEnabled = "{41FCC608-8496-4DEF-B43E-7D9BD675A6FF}";
    constexpr uint32_t kHardwareSchedulingOn = 2;

    if (const Key key = CreateKey(LocalMachine, R"(Software\Nvidia Corporation\Global\NGXCore)"))
        directory ? Registry().SetString(key.get(), "FullPath", *directory) : DeleteValue(key, "FullPath");

    for (const char* path : {R"(SOFTWARE\NVIDIA Corporation\Global)", R"(SYSTEM\ControlSet001\Services\nvlddmkm)"}) {
        if (const Key key = CreateKey(LocalMachine, path))
            directory ? Registry().SetDWord(key.get(), kNGXEnabled, 1) : DeleteValue(key, kNGXEnabled);
    }

    const Key key = CreateKey(LocalMachine, R"(SYSTEM\CurrentControlSet\Control\GraphicsDrivers)", kVolatileKey);
    if (key && directory)
        Registry().SetDWord(key.get(), "HwSchMode", kHardwareSchedulingOn);
}

} // namespace

void WriteRegistryValues(const DXGI_ADAPTER_DESC3& firstAdapter) {
    if (!TAVIOSInterface::Registry)
        return;
    DescribeDisplayDriver(firstAdapter);
    DisallowGammaChanges();
    PublishNGXLocation(DXGIAdapter::nvngxDLLLocation());
}
