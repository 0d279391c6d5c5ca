#include "vendor/nvapi/topology.h"

#include "boundary/text.h"
#include "dxgi/adapter.h"
#include "dxgi/factory.h"
#include "dxgi/output.h"
#include "vendor/nvapi/nvapi.h"

namespace nvapi {
namespace {

constexpr uint32_t kMaxGPUs = 64;
constexpr uint32_t kUnknownType = 0;

struct NV_GPU_DISPLAYIDS {
    static constexpr uint32_t kVersions[] = {VersionWord(1, 16), VersionWord(3, 16)};
    static constexpr uint32_t kUnknownConnector = ~0u;

    uint32_t version, connectorType, displayID;
    uint32_t isDynamic : 1, isMultiStreamRootNode : 1, isActive : 1, isCluster : 1, isOSVisible : 1, isWFD : 1,
        isConnected : 1, : 10, isPhysicallyConnected : 1;
};
static_assert(sizeof(NV_GPU_DISPLAYIDS) == 16);

// NV_LOGICAL_GPUS has the same layout.
struct NV_PHYSICAL_GPUS {
    static constexpr uint32_t kVersions[] = {VersionWord(1, 2080)};

    uint32_t version;
    struct {
        NvGpuHandle handle;
        uint32_t adapterType;
        uint32_t reserved[4];
    } gpus[kMaxGPUs];
    uint32_t count;
    uint32_t reserved[4];
};
static_assert(sizeof(NV_PHYSICAL_GPUS) == 2080 && offsetof(NV_PHYSICAL_GPUS, count) == 2056);

struct NV_LOGICAL_GPU_DATA_V1 {
    static constexpr uint32_t kVersions[] = {VersionWord(1, 568)};

    uint32_t version;
    LUID* luid;
    uint32_t physicalGPUCount;
    NvGpuHandle physicalGPUs[kMaxGPUs];
    uint32_t reserved[8];
};
static_assert(sizeof(NV_LOGICAL_GPU_DATA_V1) == 568);

struct NV_DISPLAY_ID_INFO_DATA_V1 {
    static constexpr uint32_t kVersions[] = {VersionWord(1, 32)};

    uint32_t version;
    LUID luid;
    uint32_t targetID;
    uint32_t reserved[4];
};
static_assert(sizeof(NV_DISPLAY_ID_INFO_DATA_V1) == 32);

struct NV_TARGET_INFO_DATA_V1 {
    static constexpr uint32_t kVersions[] = {VersionWord(1, 548)};

    uint32_t version;
    LUID luid;
    uint32_t targetID;
    uint32_t displayIDs[128];
    uint32_t displayIDCount;
    uint32_t reserved[4];
};
static_assert(sizeof(NV_TARGET_INFO_DATA_V1) == 548);

std::span<const AppRef<DXGIAdapter>> adapters() {
    return factory() ? factory()->Adapters() : std::span<const AppRef<DXGIAdapter>>();
}

// Every id counts from 1. The id 0 wraps to an index that names nothing.
DXGIAdapter* AdapterAt(uint32_t index) {
    return index < adapters().size() ? adapters()[index].Get() : nullptr;
}

constexpr uint32_t kDisplayIDAdapterShift = 16;

DXGIAdapter* adapterFromDisplayId(uint32_t displayID) {
    return AdapterAt((displayID - 1) >> kDisplayIDAdapterShift);
}

// An output with all the names that NvAPI has for it.
struct Display {
    DXGIOutput* output;
    DXGIAdapter* adapter;
    uint32_t outputID; // among the outputs of all adapters
    uint32_t targetID; // among those of its adapter
    uint32_t displayID;

    std::u16string Name() const {
        DXGI_OUTPUT_DESC desc;
        output->GetDesc(&desc);
        return {desc.DeviceName, std::ranges::find(desc.DeviceName, u'\0')};
    }
};

std::vector<Display> Displays() {
    std::vector<Display> displays;
    for (uint32_t adapterIndex = 0; const AppRef<DXGIAdapter>& adapter : adapters()) {
        for (uint32_t index = 0; const AppRef<DXGIOutput>& output : adapter->Outputs()) {
            displays.push_back({.output = output.Get(),
                                .adapter = adapter.Get(),
                                .outputID = static_cast<uint32_t>(displays.size()) + 1,
                                .targetID = index + 1,
                                .displayID = (adapterIndex << kDisplayIDAdapterShift | index) + 1});
            ++index;
        }
        ++adapterIndex;
    }
    return displays;
}

template <class Value, class Projection>
std::optional<Display> FindDisplay(Projection projection, const Value& value) {
    const std::vector<Display> displays = Displays();
    const auto found = std::ranges::find(displays, value, projection);
    return found == displays.end() ? std::nullopt : std::optional(*found);
}

std::optional<Display> FindDisplayNamed(const char* name) {
    return name ? FindDisplay(&Display::Name, wstringFromLPCSTR(name)) : std::nullopt;
}

template <class T>
NvAPI_Status AnswerWith(T* out, const std::optional<Display>& display, T Display::* member) {
    return display ? Answer(out, (*display).*member) : NVAPI_INVALID_ARGUMENT;
}

NvAPI_Status AnswerOneGPU(NvGpuHandle gpu, NvGpuHandle* handles, uint32_t* count) {
    if (!gpu || !handles || !count)
        return NVAPI_INVALID_ARGUMENT;
    handles[0] = gpu;
    return Answer(count, 1);
}

uint32_t ReportedGPUCount() {
    return static_cast<uint32_t>(std::min<size_t>(adapters().size(), kMaxGPUs));
}

} // namespace

bool IsAdapter(NvGpuHandle handle) {
    return std::ranges::count(adapters(), handle, &AppRef<DXGIAdapter>::Get) != 0;
}

DXGIOutput* outputFromDisplayId(uint32_t displayID) {
    const auto display = FindDisplay(&Display::displayID, displayID);
    return display ? display->output : nullptr;
}

NVAPI_FUNCTION(NvAPI_EnumPhysicalGPUs, NvGpuHandle* handles, uint32_t* count) {
    if (!handles || !count)
        return NVAPI_INVALID_ARGUMENT;
    *count = ReportedGPUCount();
    for (uint32_t index = 0; index < *count; ++index)
        handles[index] = AdapterAt(index);
    return NVAPI_OK;
}
NVAPI_REGISTER(NvAPI_EnumLogicalGPUs, NvAPI_EnumPhysicalGPUs);

NVAPI_FUNCTION(NvAPI_SYS_GetPhysicalGPUs, NV_PHYSICAL_GPUS* list) {
    return Fill(list, NVAPI_INVALID_ARGUMENT, [](NV_PHYSICAL_GPUS& list) {
        list.count = ReportedGPUCount();
        for (uint32_t index = 0; index < list.count; ++index) {
            list.gpus[index].handle = AdapterAt(index);
            list.gpus[index].adapterType = kUnknownType;
        }
    });
}
NVAPI_REGISTER(NvAPI_SYS_GetLogicalGPUs, NvAPI_SYS_GetPhysicalGPUs);

NVAPI_FUNCTION(NvAPI_GetLogicalGPUFromPhysicalGPU, NvGpuHandle physical, NvGpuHandle* logical) {
    return physical ? Answer(logical, physical) : NVAPI_INVALID_ARGUMENT;
}

NVAPI_FUNCTION(NvAPI_GetPhysicalGPUsFromLogicalGPU, NvGpuHandle logical, NvGpuHandle* handles, uint32_t* count) {
    return AnswerOneGPU(logical, handles, count);
}

NVAPI_FUNCTION(NvAPI_GetPhysicalGPUFromGPUID, uint32_t gpuID, NvGpuHandle* handle) {
    DXGIAdapter* adapter = AdapterAt(gpuID - 1);
    return adapter ? Answer(handle, adapter) : NVAPI_INVALID_ARGUMENT;
}

NVAPI_FUNCTION(NvAPI_GetGPUIDfromPhysicalGPU, NvGpuHandle handle, uint32_t* gpuID) {
    const auto all = adapters();
    const auto found = std::ranges::find(all, handle, &AppRef<DXGIAdapter>::Get);
    return found != all.end() ? Answer(gpuID, static_cast<uint32_t>(found - all.begin()) + 1) : NVAPI_INVALID_ARGUMENT;
}

NVAPI_FUNCTION(NvAPI_GPU_GetGPUType, NvGpuHandle gpu, uint32_t* type) {
    return gpu ? Answer(type, kUnknownType) : NVAPI_INVALID_ARGUMENT;
}

NVAPI_FUNCTION(NvAPI_GPU_GetLogicalGpuInfo, NvGpuHandle gpu, NV_LOGICAL_GPU_DATA_V1* data) {
    if (!IsAdapter(gpu) || CheckVersion(data, NVAPI_INVALID_ARGUMENT) != NVAPI_OK || !data->luid)
        return NVAPI_INVALID_ARGUMENT;
    *data->luid = gpu->Description().AdapterLuid;
    return AnswerOneGPU(gpu, data->physicalGPUs, &data->physicalGPUCount);
}

NVAPI_FUNCTION(NvAPI_GetPhysicalGPUsFromDisplay, NvDisplayHandle handle, NvGpuHandle* handles, uint32_t* count) {
    const auto display = FindDisplay(&Display::output, handle);
    return AnswerOneGPU(display ? display->adapter : nullptr, handles, count);
}

NVAPI_FUNCTION(NvAPI_GetLogicalGPUFromDisplay, NvDisplayHandle handle, NvGpuHandle* gpu) {
    return AnswerWith(gpu, FindDisplay(&Display::output, handle), &Display::adapter);
}

// Past the end it refuses like any other query, and does not answer "end of enumeration".
NVAPI_FUNCTION(NvAPI_EnumNvidiaDisplayHandle, uint32_t index, NvDisplayHandle* handle) {
    return AnswerWith(handle, FindDisplay(&Display::outputID, index + 1), &Display::output);
}

NVAPI_FUNCTION(NvAPI_GetAssociatedNvidiaDisplayHandle, const char* name, NvDisplayHandle* handle) {
    return AnswerWith(handle, FindDisplayNamed(name), &Display::output);
}

NVAPI_FUNCTION(NvAPI_GetAssociatedNvidiaDisplayName, NvDisplayHandle handle, char* name) {
    const auto display = FindDisplay(&Display::output, handle);
    if (!display || !name)
        return NVAPI_INVALID_ARGUMENT;
    // Names are ASCII, and each character is kept to its low byte so that at most 32 and a NUL are written.
    *std::ranges::transform(display->Name(), name, [](char16_t c) { return static_cast<char>(c); }).out = '\0';
    return NVAPI_OK;
}

NVAPI_FUNCTION(NvAPI_GetAssociatedDisplayOutputId, NvDisplayHandle handle, uint32_t* outputID) {
    return AnswerWith(outputID, FindDisplay(&Display::output, handle), &Display::outputID);
}

// The outputs of all adapters, whichever is asked.
NVAPI_FUNCTION(NvAPI_GPU_GetAllOutputs, NvGpuHandle gpu, uint32_t* mask) {
    const size_t outputs = std::min<size_t>(Displays().size(), 32);
    return gpu ? Answer(mask, static_cast<uint32_t>((uint64_t{1} << outputs) - 1)) : NVAPI_INVALID_ARGUMENT;
}
NVAPI_REGISTER(NvAPI_GPU_GetActiveOutputs, NvAPI_GPU_GetAllOutputs);
NVAPI_REGISTER(NvAPI_GPU_GetConnectedOutputs, NvAPI_GPU_GetAllOutputs);
NVAPI_REGISTER(NvAPI_GPU_GetConnectedSLIOutputs, NvAPI_GPU_GetAllOutputs);
NVAPI_REGISTER(NvAPI_GPU_GetConnectedOutputsWithLidState, NvAPI_GPU_GetAllOutputs);
NVAPI_REGISTER(NvAPI_GPU_GetConnectedSLIOutputsWithLidState, NvAPI_GPU_GetAllOutputs);

// `count` is the array's capacity, and then the entries written; without an array, how many there are.
NVAPI_FUNCTION(NvAPI_GPU_GetAllDisplayIds, NvGpuHandle gpu, NV_GPU_DISPLAYIDS* entries, uint32_t* count) {
    if (!IsAdapter(gpu) || !count || (*count != 0 && CheckVersion(entries, NVAPI_INVALID_ARGUMENT) != NVAPI_OK))
        return NVAPI_INVALID_ARGUMENT;
    if (!entries)
        return Answer(count, static_cast<uint32_t>(gpu->Outputs().size()));

    uint32_t written = 0;
    for (const Display& display : Displays()) {
        if (display.adapter != gpu || written == *count)
            continue;
        NV_GPU_DISPLAYIDS& entry = entries[written++];
        entry.connectorType = NV_GPU_DISPLAYIDS::kUnknownConnector;
        entry.displayID = display.displayID;
        entry.isDynamic = entry.isMultiStreamRootNode = entry.isCluster = entry.isWFD = false;
        entry.isActive = entry.isOSVisible = entry.isConnected = entry.isPhysicallyConnected = true;
    }
    return Answer(count, written);
}
NVAPI_REGISTER(NvAPI_GPU_GetConnectedDisplayIds, NvAPI_GPU_GetAllDisplayIds);

NVAPI_FUNCTION(NvAPI_GPU_GetOutputType, NvGpuHandle gpu, uint32_t outputID, uint32_t* type) {
    return gpu && FindDisplay(&Display::outputID, outputID) ? Answer(type, kUnknownType) : NVAPI_INVALID_ARGUMENT;
}

NVAPI_FUNCTION(NvAPI_SYS_GetDisplayIdFromGpuAndOutputId, NvGpuHandle gpu, uint32_t outputID, uint32_t* displayID) {
    const auto display = FindDisplay(&Display::outputID, outputID);
    return display && display->adapter == gpu ? Answer(displayID, display->displayID) : NVAPI_INVALID_ARGUMENT;
}

NVAPI_FUNCTION(NvAPI_SYS_GetGpuAndOutputIdFromDisplayId, uint32_t displayID, NvGpuHandle* gpu, uint32_t* outputID) {
    const auto display = FindDisplay(&Display::displayID, displayID);
    if (!display || !gpu || !outputID)
        return NVAPI_INVALID_ARGUMENT;
    *gpu = display->adapter;
    return Answer(outputID, display->outputID);
}

NVAPI_FUNCTION(NvAPI_SYS_GetPhysicalGpuFromDisplayId, uint32_t displayID, NvGpuHandle* gpu) {
    DXGIAdapter* adapter = adapterFromDisplayId(displayID);
    return adapter ? Answer(gpu, adapter) : NVAPI_INVALID_ARGUMENT;
}

NVAPI_FUNCTION(NvAPI_Disp_GetDisplayIdInfo, uint32_t displayID, NV_DISPLAY_ID_INFO_DATA_V1* info) {
    const auto display = FindDisplay(&Display::displayID, displayID);
    if (!display)
        return NVAPI_INVALID_ARGUMENT;
    return Fill(info, NVAPI_INVALID_ARGUMENT, [&](NV_DISPLAY_ID_INFO_DATA_V1& info) {
        info.luid = display->adapter->Description().AdapterLuid;
        info.targetID = display->targetID;
    });
}

NVAPI_FUNCTION(NvAPI_Disp_GetDisplayIdsFromTarget, NV_TARGET_INFO_DATA_V1* info) {
    if (CheckVersion(info, NVAPI_INVALID_ARGUMENT) != NVAPI_OK)
        return NVAPI_INVALID_ARGUMENT;
    const auto isTarget = [info](const Display& display) {
        const LUID& luid = display.adapter->Description().AdapterLuid;
        return luid.LowPart == info->luid.LowPart && luid.HighPart == info->luid.HighPart &&
               display.targetID == info->targetID;
    };
    const auto display = FindDisplay(isTarget, true);
    if (!display)
        return NVAPI_INVALID_ARGUMENT;
    info->displayIDs[0] = display->displayID;
    return Answer(&info->displayIDCount, 1);
}

NVAPI_FUNCTION(NvAPI_DISP_GetDisplayIdByDisplayName, const char* name, uint32_t* displayID) {
    return AnswerWith(displayID, FindDisplayNamed(name), &Display::displayID);
}

NVAPI_FUNCTION(NvAPI_DISP_GetGDIPrimaryDisplayId, uint32_t* displayID) {
    return Answer(displayID, 1);
}

} // namespace nvapi
