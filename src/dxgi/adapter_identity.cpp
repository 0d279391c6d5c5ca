/*
 * Builds the description by which a GPU presents itself to Windows programs. DescribeAdapter takes
 * it whole from the prefix's gpuinfo file if that can be read, and otherwise from environment
 * variables, with defaults from the detected application, a table of vendors and the host. The two
 * sources are never mixed. Either may leave a memory size as kSizeOfDevice, which DescribeAdapter
 * settles last from the GPU device.
 */
#include "dxgi/adapter_identity.h"

#include "boundary/diagnostics.h"
#include "boundary/host_services.h"
#include "boundary/text.h"
#include "core/application.h"
#include "dxgi/adapter.h"
#include "zirel/device.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

namespace {

// The first row doubles as the answer for unlisted vendors, so its position matters and the table
// must not become empty.
constexpr VendorDriver VendorDrivers[] = {
    {kVendorAMD, "Advanced Micro Devices", "31.0.14051.5006", 0x66AF, "AMD Compatibility Mode"},
    {kVendorNVIDIA, "NVIDIA", "32.0.16.1656", 0x2684, "AMD Compatibility Mode"},
    {kPlatformVendorID, "Orvelle", "1.1.1.1", 0, "Orvelle"},
};

// A memory size that is left to the GPU device.
constexpr SIZE_T kSizeOfDevice = ~SIZE_T{0};

// Copies at most 127 of the 128 characters and writes no terminator, so the description must still
// be zeroed when this is called.
void SetDescriptionText(DXGI_ADAPTER_DESC3& desc, std::u16string_view text) {
    text.copy(desc.Description, std::size(desc.Description) - 1);
}

// Nothing when neither variable is set, the file does not open or a read fails. An empty file
// still counts as found and gives empty text.
std::optional<std::string> ReadGpuInfoFile() {
    char path[1024];
    if (const char* prefix = std::getenv("WINEPREFIX"))
        std::snprintf(path, sizeof path, "%s/gpuinfo", prefix);
    else if (const char* home = std::getenv("HOME"))
        std::snprintf(path, sizeof path, "%s/.wine/gpuinfo", home);
    else
        return std::nullopt;

    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
    if (!file)
        return std::nullopt;
    std::string text;
    char block[4096];
    while (const size_t size = std::fread(block, 1, sizeof block, file.get()))
        text.append(block, size);
    // fread gives zero both at the end and on an error. Only ferror tells them apart, and a
    // half-read file is dropped.
    return std::ferror(file.get()) ? std::nullopt : std::optional(std::move(text));
}

// Zero for a key that is missing or holds no number.
uint64_t NumberAt(const nlohmann::json& object, const char* key) {
    const auto value = object.find(key);
    if (value == object.end() || !value->is_number())
        return 0;
    // Whole numbers skip the double, which is exact only up to 2^53. A negative one wraps, so -1
    // becomes 2^64 - 1.
    if (!value->is_number_float())
        return value->get<uint64_t>();
    // Converting a double outside the integer's range is undefined, so values below zero become 0
    // and those from 2^64 up become the maximum.
    const double number = std::max(value->get<double>(), 0.0);
    return number < 0x1p64 ? static_cast<uint64_t>(number) : UINT64_MAX;
}

// Text that is not a JSON object has no keys, which leaves every field zero.
DXGI_ADAPTER_DESC3 IdentityFromGpuInfo(const std::string& text) {
    const auto info = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    DXGI_ADAPTER_DESC3 desc{
        .VendorId = static_cast<UINT>(NumberAt(info, "VendorId")),
        .DeviceId = static_cast<UINT>(NumberAt(info, "DeviceId")),
        .SubSysId = static_cast<UINT>(NumberAt(info, "SubSysId")),
        .Revision = static_cast<UINT>(NumberAt(info, "Revision")),
        .DedicatedVideoMemory = NumberAt(info, "DedicatedVideoMemory"),
        .DedicatedSystemMemory = NumberAt(info, "DedicatedSystemMemory"),
        .SharedSystemMemory = NumberAt(info, "SharedSystemMemory"),
        .AdapterLuid = std::bit_cast<LUID>(NumberAt(info, "LUID")),
    };
    if (const auto description = info.find("Description"); description != info.end() && description->is_string())
        SetDescriptionText(desc, PKStringToUTF16(description->get_ref<const std::string&>()));
    return desc;
}

UINT NumberFromEnvironment(const char* name, UINT whenUnset) {
    return static_cast<UINT>(getEnvUint64Public(name, whenUnset));
}

LUID FindLuid(const ZRLDevice& gpuDevice) {
    LUID luid{};
    if (TAVIOSInterface::Adapter && TAVIOSInterface::Adapter->GetAdapterLuid(&luid, 1) != 0)
        return luid;
    // When the host reports no LUID, the device's registry ID stands in, with its 64 bits spread
    // over both halves.
    return std::bit_cast<LUID>(gpuDevice.registryID());
}

DXGI_ADAPTER_DESC3 IdentityFromEnvironment(const ZRLDevice& gpuDevice) {
    // Programs look for the NGX library only on its vendor's GPUs.
    const UINT usualVendor = DXGIAdapter::nvngxDLLLocation() ? kVendorNVIDIA : VLMDetectApplication().vendorID;
    // The vendor is settled first because its row supplies the default device ID and description.
    // An unlisted vendor ID is still reported as given, but with the first row's 0x66AF as the
    // default device ID.
    const UINT vendorId = NumberFromEnvironment("VLM_VENDOR_ID", usualVendor);
    const VendorDriver& driver = FindVendorDriver(vendorId);
    DXGI_ADAPTER_DESC3 desc{
        .VendorId = vendorId,
        .DeviceId = NumberFromEnvironment("VLM_DEVICE_ID", driver.deviceId),
        .SubSysId = NumberFromEnvironment("VLM_DEVICE_SUBSYS", 0),
        .Revision = NumberFromEnvironment("VLM_DEVICE_REVISION", 0),
        .DedicatedVideoMemory = kSizeOfDevice,
        .DedicatedSystemMemory = kSizeOfDevice,
        .SharedSystemMemory = kSizeOfDevice,
        .AdapterLuid = FindLuid(gpuDevice),
    };
    const char* description = std::getenv("VLM_DEVICE_DESCRIPTION");
    SetDescriptionText(desc, wstringFromLPCSTR(description ? description : driver.description));
    return desc;
}

} // namespace

const VendorDriver& FindVendorDriver(uint32_t vendorId) {
    const auto* row = std::ranges::find(VendorDrivers, vendorId, &VendorDriver::vendorId);
    return row != std::end(VendorDrivers) ? *row : VendorDrivers[0];
}

DXGI_ADAPTER_DESC3 DescribeAdapter(const ZRLDevice& gpuDevice) {
    const std::optional<std::string> gpuInfo = ReadGpuInfoFile();
    DXGI_ADAPTER_DESC3 desc = gpuInfo ? IdentityFromGpuInfo(*gpuInfo) : IdentityFromEnvironment(gpuDevice);

    // A gpuinfo size of -1, or of 2^64 and above, equals the marker too and is replaced here,
    // while a missing size is 0 and stays 0.
    if (desc.DedicatedVideoMemory == kSizeOfDevice)
        desc.DedicatedVideoMemory = gpuDevice.recommendedMaxWorkingSetSize();
    if (desc.DedicatedSystemMemory == kSizeOfDevice)
        desc.DedicatedSystemMemory = 0;
    if (desc.SharedSystemMemory == kSizeOfDevice)
        desc.SharedSystemMemory = gpuDevice.recommendedMaxWorkingSetSize();
    return desc;
}
