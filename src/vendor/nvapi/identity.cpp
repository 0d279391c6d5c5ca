// The driver release and the GPU that programs are told of. Only the PCI ids and the memory sizes are the adapter's.

#include "dxgi/adapter.h"
#include "vendor/nvapi/nvapi.h"
#include "vendor/nvapi/topology.h"

namespace nvapi {
namespace {

constexpr uint32_t kDriverVersion = 57602;
constexpr char kBuildBranch[] = "r616_41";
constexpr uint32_t kCoreCount = 16, kRayTracingCores = 58, kTensorCores = 232;
constexpr uint32_t kGraphicsClockKHz = 2'235'000;
constexpr uint32_t kArchitecture = 0x190, kImplementation = 4, kRevision = 0xA1;
constexpr uint32_t kCoreMicrovoltsVersion1 = 1'000'000, kCoreMicrovolts = 1'050'000;

struct NV_DISPLAY_DRIVER_VERSION {
    // The word holds the version in its high half and the size in bytes in its low half: version 1
    // with 140 bytes is 0x1008C. The size is three words and two short strings, 12 + 2 * 64.
    static constexpr uint32_t kVersions[] = {VersionWord(1, 140)};

    uint32_t version, driverVersion, buildChangeList;
    char buildBranch[kShortStringSize], adapter[kShortStringSize];
};
static_assert(sizeof(NV_DISPLAY_DRIVER_VERSION) == 140);

struct NV_GPU_ARCH_INFO {
    // Both versions have the same 16 bytes, so one fill serves both.
    static constexpr uint32_t kVersions[] = {VersionWord(1, 16), VersionWord(2, 16)};

    uint32_t version, architecture, implementation, revision;
};

struct NV_GPU_INFO {
    // Version 1 ends after the flag word, at 8 bytes. The fields from reserved onwards belong to
    // version 2, of whose 80 bytes just the first 24 are declared; the rest keeps what the caller
    // had there.
    static constexpr uint32_t kVersion1 = VersionWord(1, 8), kVersions[] = {kVersion1, VersionWord(2, 80)};

    uint32_t version;
    uint32_t isExternalGPU : 1, : 31;
    uint32_t reserved[2];
    uint32_t rayTracingCores, tensorCores;
};

struct NV_GPU_THERMAL_SETTINGS {
    // Of the 68 bytes just the first 8 are declared, since a count of zero sensors leaves nothing
    // more to fill in.
    static constexpr uint32_t kVersions[] = {VersionWord(1, 68), VersionWord(2, 68)};

    uint32_t version, sensorCount;
};

struct NV_GPU_MEMORY_INFO_EX_V1 {
    static constexpr uint32_t kVersions[] = {VersionWord(1, 80)};

    uint32_t version;
    // The 64-bit fields start at offset 8, after 4 bytes of padding: 8 + 5 * 8 + 4 * 8 = 80.
    uint64_t dedicatedVideoMemory, availableDedicatedVideoMemory, systemVideoMemory, sharedSystemMemory;
    uint64_t currentlyAvailableDedicatedVideoMemory;
    uint64_t evictionsAndPromotions[4];
};
static_assert(sizeof(NV_GPU_MEMORY_INFO_EX_V1) == 80);

struct NV_GET_CURRENT_SLI_STATE {
    // Both layouts carry version number 1 and differ in size alone: seven words make 28 bytes, and
    // vrSLIGPUCount as the eighth makes 32. The whole word must therefore be compared, not just
    // its high half.
    static constexpr uint32_t kWithVR = VersionWord(1, 32), kVersions[] = {VersionWord(1, 28), kWithVR};

    uint32_t version, maxAFRGroups, afrGroups, currentAFRIndex, nextAFRIndex, previousAFRIndex, isAFRGroupNew;
    uint32_t vrSLIGPUCount;
};

struct NV_GPU_CLOCK_FREQUENCIES {
    // All three versions share one layout: two words and 32 domains of 8 bytes, 8 + 256 = 264.
    // They differ in the meaning of clockType.
    static constexpr uint32_t kVersion1 = VersionWord(1, 264);
    static constexpr uint32_t kVersions[] = {kVersion1, VersionWord(2, 264), VersionWord(3, 264)};

    uint32_t version;
    uint32_t clockType : 4, reserved : 28;
    struct Domain {
        uint32_t isPresent : 1, reserved : 31;
        uint32_t frequencyKHz;
    } domains[32]; // graphics first
};
static_assert(sizeof(NV_GPU_CLOCK_FREQUENCIES) == 264);

struct NV_GPU_PERF_PSTATES20_INFO {
    static constexpr uint32_t kVersion1 = VersionWord(1, 7316);
    static constexpr uint32_t kVersions[] = {kVersion1, VersionWord(2, 7416), VersionWord(3, 7416)};

    struct Delta {
        int32_t value, minimum, maximum;
    };
    struct SingleClock {
        uint32_t domain, type, flags;
        Delta delta;
        uint32_t frequencyKHz;
    };
    struct Clock {
        SingleClock single;
        uint32_t range[4];
    };
    struct Voltage {
        uint32_t domain, flags, microvolts;
        Delta delta;
    };
    // A state takes 8 bytes of header, 8 clocks of 44 and 4 voltages of 24, which is 456. Sixteen
    // of them after the five leading words end at 20 + 7296 = 7316, the size of version 1.
    struct PState {
        uint32_t id, flags;
        Clock clocks[8];
        Voltage baseVoltages[4];
    };

    uint32_t version, flags, pstateCount, clockCount, baseVoltageCount;
    PState pstates[16];
    // Everything from here on lies outside a version 1 structure, so it may be written just for
    // later versions: 4 + 4 * 24 bytes bring the size to 7416.
    uint32_t overVoltageCount; // from version 2
    Voltage overVoltages[4];
};
static_assert(sizeof(NV_GPU_PERF_PSTATES20_INFO) == 7416 &&
              offsetof(NV_GPU_PERF_PSTATES20_INFO, overVoltageCount) == 7316);

} // namespace

NVAPI_FUNCTION(NvAPI_GetDisplayDriverVersion, NvDisplayHandle, NV_DISPLAY_DRIVER_VERSION* info) {
    // Fill runs the lambda once the version word is known to match, so the body may write the
    // whole declared layout. A null gives NVAPI_INVALID_ARGUMENT and another version NVAPI_ERROR.
    return Fill(info, NVAPI_ERROR, [](NV_DISPLAY_DRIVER_VERSION& info) {
        info.driverVersion = kDriverVersion;
        info.buildChangeList = 0;
        AnswerText(info.buildBranch, kBuildBranch);
        AnswerText(info.adapter, "Adapter");
    });
}

NVAPI_FUNCTION(NvAPI_SYS_GetDriverAndBranchVersion, uint32_t* driverVersion, char* buildBranch) {
    // Both pointers are tested before either is written, so a refused call leaves no half answer.
    if (!driverVersion || !buildBranch)
        return NVAPI_INVALID_ARGUMENT;
    *driverVersion = kDriverVersion;
    return AnswerText(buildBranch, kBuildBranch);
}

NVAPI_FUNCTION(NvAPI_GetInterfaceVersionString, char* text) {
    return AnswerText(text, "1.0\n");
}

NVAPI_FUNCTION(NvAPI_GPU_GetFullName, NvGpuHandle, char* name) {
    return AnswerText(name, "RTX 4090");
}

NVAPI_FUNCTION(NvAPI_GPU_GetArchInfo, NvGpuHandle, NV_GPU_ARCH_INFO* info) {
    return Fill(info, NVAPI_ERROR, [](NV_GPU_ARCH_INFO& info) {
        // The assignment replaces the whole structure, so the caller's version word has to be
        // carried over.
        info = {.version = info.version,
                .architecture = kArchitecture,
                .implementation = kImplementation,
                .revision = kRevision};
    });
}

NVAPI_FUNCTION(NvAPI_GPU_GetGPUInfo, NvGpuHandle, NV_GPU_INFO* info) {
    return Fill(info, NVAPI_ERROR, [](NV_GPU_INFO& info) {
        info.isExternalGPU = false;
        // A version 1 caller owns 8 bytes; writing the core counts would overrun its memory.
        if (info.version != info.kVersion1) {
            info.rayTracingCores = kRayTracingCores;
            info.tensorCores = kTensorCores;
        }
    });
}

NVAPI_FUNCTION(NvAPI_GPU_GetGpuCoreCount, NvGpuHandle, uint32_t* count) {
    // A null count still gives NVAPI_OK; there is simply nothing to write.
    AnswerIfAsked(count, kCoreCount);
    return NVAPI_OK;
}

NVAPI_FUNCTION(NvAPI_GPU_GetThermalSettings, NvGpuHandle, uint32_t, NV_GPU_THERMAL_SETTINGS* settings) {
    return Fill(settings, NVAPI_ERROR, [](NV_GPU_THERMAL_SETTINGS& settings) { settings.sensorCount = 0; });
}

// One performance state, with the graphics clock and the core voltage. Each of the three has the id 0.
NVAPI_FUNCTION(NvAPI_GPU_GetPstates20, NvGpuHandle, NV_GPU_PERF_PSTATES20_INFO* info) {
    return Fill(info, NVAPI_ERROR, [](NV_GPU_PERF_PSTATES20_INFO& info) {
        // The version decides two things: the voltage reported, 1.0 V for version 1 and 1.05 V for
        // later ones, and whether the over-voltage fields exist at all.
        const bool isVersion1 = info.version == info.kVersion1;
        const uint32_t microvolts = isVersion1 ? kCoreMicrovoltsVersion1 : kCoreMicrovolts;
        // The members that are not named become zero, so the domain, the flags and the permitted
        // delta are all 0.
        const NV_GPU_PERF_PSTATES20_INFO::Voltage voltage{.microvolts = microvolts};
        info.flags = 0;
        // The counts tell the caller how far to read. Array entries beyond the first are left as
        // they were.
        info.pstateCount = info.clockCount = info.baseVoltageCount = 1;

        auto& pstate = info.pstates[0];
        pstate.id = pstate.flags = 0;
        // Naming just the frequency zeroes the domain, type, flags and delta of this clock. The
        // range words after it are not written.
        pstate.clocks[0].single = {.frequencyKHz = kGraphicsClockKHz};
        pstate.baseVoltages[0] = voltage;
        if (!isVersion1) {
            info.overVoltageCount = 1;
            info.overVoltages[0] = voltage;
        }
    });
}

NVAPI_FUNCTION(NvAPI_GPU_GetAllClockFrequencies, NvGpuHandle, NV_GPU_CLOCK_FREQUENCIES* clocks) {
    return Fill(clocks, NVAPI_ERROR, [](NV_GPU_CLOCK_FREQUENCIES& clocks) {
        clocks.reserved = 0;
        // Version 1 has its clock type cleared. In later versions the caller's value stays, and
        // the same frequency is given for whichever type it holds.
        if (clocks.version == clocks.kVersion1)
            clocks.clockType = 0;
        // Each entry is marked absent before the first is filled, so stale bits in the caller's
        // memory cannot pass for clocks. The frequencies of absent domains are not cleared.
        for (auto& domain : clocks.domains)
            domain.isPresent = false;
        clocks.domains[0] = {.isPresent = true, .reserved = 0, .frequencyKHz = kGraphicsClockKHz};
    });
}

NVAPI_FUNCTION(NvAPI_GPU_GetPCIIdentifiers, NvGpuHandle gpu, uint32_t* deviceID, uint32_t* subsystemID,
               uint32_t* revision, uint32_t* extendedDeviceID) {
    // The handle is checked because it is dereferenced below; the functions that answer with
    // constants leave theirs unread.
    if (!IsAdapter(gpu))
        return NVAPI_INVALID_ARGUMENT;
    const DXGI_ADAPTER_DESC3& adapter = gpu->Description();
    // The device id goes in the high half and the vendor id in the low half: device 0x1234 of
    // vendor 0x5678 gives 0x12345678, and the extended id below gives 0x1234. Each out pointer may
    // be null on its own.
    AnswerIfAsked(deviceID, adapter.DeviceId << 16 | static_cast<uint16_t>(adapter.VendorId));
    AnswerIfAsked(subsystemID, adapter.SubSysId);
    AnswerIfAsked(revision, adapter.Revision);
    AnswerIfAsked(extendedDeviceID, static_cast<uint16_t>(adapter.DeviceId));
    return NVAPI_OK;
}

NVAPI_FUNCTION(NvAPI_GPU_GetMemoryInfoEx, NvGpuHandle gpu, NV_GPU_MEMORY_INFO_EX_V1* info) {
    if (!IsAdapter(gpu))
        return NVAPI_INVALID_ARGUMENT;
    // The capture calls Description() before Fill looks at info, so the adapter check has to come
    // first. The reference is used just within this call.
    return Fill(info, NVAPI_ERROR, [&adapter = gpu->Description()](NV_GPU_MEMORY_INFO_EX_V1& info) {
        // The whole dedicated memory is reported as total, as available and as currently
        // available; memory in use is not subtracted.
        info.dedicatedVideoMemory = info.availableDedicatedVideoMemory = adapter.DedicatedVideoMemory;
        info.currentlyAvailableDedicatedVideoMemory = adapter.DedicatedVideoMemory;
        info.systemVideoMemory = adapter.DedicatedSystemMemory;
        info.sharedSystemMemory = adapter.SharedSystemMemory;
        std::ranges::fill(info.evictionsAndPromotions, 0);
    });
}

NVAPI_FUNCTION(NvAPI_D3D_GetCurrentSLIState, IUnknown*, NV_GET_CURRENT_SLI_STATE* state) {
    return Fill(state, NVAPI_ERROR, [](NV_GET_CURRENT_SLI_STATE& state) {
        // One group with one member means that the current, next and previous indices are all 0.
        state.maxAFRGroups = state.afrGroups = 1;
        state.currentAFRIndex = state.nextAFRIndex = state.previousAFRIndex = state.isAFRGroupNew = 0;
        // The shorter layout ends before this field, so the write depends on the exact version
        // word.
        if (state.version == state.kWithVR)
            state.vrSLIGPUCount = 0;
    });
}

// There are no shader extensions, resource hints, stereo or mosaics.

NVAPI_FUNCTION(NvAPI_D3D12_IsNvShaderExtnOpCodeSupported, IUnknown*, uint32_t, bool* supported) {
    return Answer(supported, false);
}
// Neither the device nor the operation code is read, so one function can answer for both Direct3D
// versions.
NVAPI_REGISTER(NvAPI_D3D11_IsNvShaderExtnOpCodeSupported, NvAPI_D3D12_IsNvShaderExtnOpCodeSupported);

NVAPI_FUNCTION(NvAPI_D3D_SetResourceHint, IUnknown*, void*, uint32_t, uint32_t, uint32_t* value) {
    return Answer(value, 0);
}

NVAPI_FUNCTION(NvAPI_Stereo_IsEnabled, uint8_t* enabled) {
    return Answer(enabled, false);
}

// These succeed without reading an argument, so the slot that a program sets is not kept.
NVAPI_CONSTANT(NvAPI_D3D12_SetNvShaderExtnSlotSpace, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_D3D12_SetNvShaderExtnSlotSpaceLocalThread, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_D3D_RegisterDevice, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_D3D_GetObjectHandleForResource, NVAPI_ERROR);
NVAPI_CONSTANT(NvAPI_Mosaic_GetDisplayViewportsByResolution, NVAPI_MOSAIC_NOT_ACTIVE);

} // namespace nvapi
