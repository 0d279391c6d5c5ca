// Latency markers and sleep. The markers go to the store of the device that they name, where frame generation finds
// them; there is no low-latency mode, so sleeping never waits and every report is zero.

#include "core/device.h"
#include "d3d11/device.h"
#include "d3d12/command_queue.h"
#include "d3d12/device.h"
#include "vendor/nvapi/nvapi.h"
#include "vendor/own_object.h"

#include <cstring>

namespace nvapi {
namespace {

struct NV_LATENCY_MARKER_PARAMS {
    static constexpr uint32_t kVersions[] = {VersionWord(1, 88)};

    uint32_t version;
    // Padding puts the 64-bit fields on multiples of 8: frameID at 8, markerType at 16, value at
    // 24 and reserved at 32, which ends at 88.
    uint64_t frameID;
    uint32_t markerType;
    uint64_t value; // read only by the asynchronous frame marker
    uint8_t reserved[56];
};
static_assert(sizeof(NV_LATENCY_MARKER_PARAMS) == 88 && offsetof(NV_LATENCY_MARKER_PARAMS, markerType) == 16 &&
              offsetof(NV_LATENCY_MARKER_PARAMS, value) == 24);
using NV_ASYNC_FRAME_MARKER_PARAMS = NV_LATENCY_MARKER_PARAMS;

struct NV_GET_SLEEP_STATUS_PARAMS {
    static constexpr uint32_t kVersions[] = {VersionWord(1, 136)};

    uint32_t version;
    // Three status bytes and one reserved byte fill offsets 4 to 7, so the interval falls at 8
    // without hidden padding.
    uint8_t lowLatencyMode, fullscreenVRR, controlPanelVSyncOverride;
    uint8_t reserved0;
    uint32_t sleepIntervalMicroseconds;
    uint8_t useGameSleep;
    uint8_t reserved[123];
};
static_assert(sizeof(NV_GET_SLEEP_STATUS_PARAMS) == 136 &&
              offsetof(NV_GET_SLEEP_STATUS_PARAMS, sleepIntervalMicroseconds) == 8 &&
              offsetof(NV_GET_SLEEP_STATUS_PARAMS, useGameSleep) == 12);

struct NV_SET_SLEEP_MODE_PARAMS {
    static constexpr uint32_t kVersions[] = {VersionWord(1, 44)};

    // The version word claims 44 bytes, but nothing after it is read, so nothing after it is
    // declared.
    uint32_t version;
};

struct NV_LATENCY_RESULT_PARAMS {
    static constexpr uint32_t kVersions[] = {VersionWord(1, 15'400)};
    static constexpr size_t kFrameReportSize = 240, kFrameReports = 64;

    uint32_t version;
    uint32_t reserved0;
    // 64 reports of 240 bytes are 15'360; the two words before and the 32 bytes after make 15'400.
    uint8_t frameReports[kFrameReports][kFrameReportSize];
    uint8_t reserved[32];
};
static_assert(sizeof(NV_LATENCY_RESULT_PARAMS) == 15'400);

// A Direct3D 11 device answers through its DXGI face as well.
LatencyMarkers* MarkersOfDevice(IUnknown* device) {
    // Null means that the object is neither kind of our devices.
    if (const auto d3d12 = FindOwnObject<D3D12Device>(device))
        return &d3d12->GetLatencyMarkers();
    if (const auto d3d11 = FindOwnObject<D3D11Device>(device))
        return &d3d11->GetLatencyMarkers();
    return nullptr;
}

} // namespace

// The store outlives the call: the program holds the device that it passed in.
NVAPI_FUNCTION(NvAPI_D3D_SetLatencyMarker, IUnknown* device, const NV_LATENCY_MARKER_PARAMS* params) {
    // The version is checked before any other field is read, since a different layout would put
    // the marker elsewhere.
    if (const NvAPI_Status status = CheckVersion(params, NVAPI_ERROR); status != NVAPI_OK)
        return status;
    // For a device that is not ours the marker is dropped, and the program is still told that the
    // call succeeded.
    if (LatencyMarkers* markers = MarkersOfDevice(device))
        markers->update(params->frameID, params->markerType);
    return NVAPI_OK;
}

NVAPI_FUNCTION(NvAPI_D3D12_SetAsyncFrameMarker, ID3D12CommandQueue* queue, const NV_ASYNC_FRAME_MARKER_PARAMS* params) {
    if (const NvAPI_Status status = CheckVersion(params, NVAPI_ERROR); status != NVAPI_OK)
        return status;
    // The queue leads to its owning device, so these markers reach the same store as those set
    // through the device. The extra value goes along as a third argument.
    if (const auto found = FindOwnObject<D3D12CommandQueue>(queue))
        found->OwningDevice().GetLatencyMarkers().update(params->frameID, params->markerType, params->value);
    return NVAPI_OK;
}

NVAPI_FUNCTION(NvAPI_D3D_GetSleepStatus, IUnknown*, NV_GET_SLEEP_STATUS_PARAMS* params) {
    return Fill(params, NVAPI_ERROR, [](NV_GET_SLEEP_STATUS_PARAMS& status) {
        // The reserved bytes are not written.
        status.lowLatencyMode = status.fullscreenVRR = status.controlPanelVSyncOverride = 0;
        status.sleepIntervalMicroseconds = 0;
        status.useGameSleep = 0;
    });
}

NVAPI_FUNCTION(NvAPI_D3D_SetSleepMode, IUnknown*, const NV_SET_SLEEP_MODE_PARAMS* params) {
    // The version alone decides the answer; the requested mode is not stored, which is why the
    // sleep status stays zero.
    return CheckVersion(params, NVAPI_ERROR);
}

NVAPI_FUNCTION(NvAPI_D3D_GetLatency, IUnknown*, NV_LATENCY_RESULT_PARAMS* params) {
    return Fill(params, NVAPI_ERROR, [](NV_LATENCY_RESULT_PARAMS& result) {
        // Just the reports are cleared; the reserved parts around them keep the caller's bytes.
        std::memset(result.frameReports, 0, sizeof result.frameReports);
    });
}

NVAPI_CONSTANT(NvAPI_D3D_Sleep, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_D3D12_NotifyOutOfBandCommandQueue, NVAPI_OK);

} // namespace nvapi
