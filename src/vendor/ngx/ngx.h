#pragma once

// What the NGX entry points exchange with a program, laid out as programs built for Windows expect it.

#include <windows.h>

#include <cstdint>

struct ID3D11Resource;
struct ID3D12Resource;
struct IDXGIAdapter;

using NVSDK_NGX_Result = uint32_t;
inline constexpr NVSDK_NGX_Result NVSDK_NGX_Result_Success = 1;
inline constexpr NVSDK_NGX_Result NVSDK_NGX_Result_Fail = 0xBAD00000;

inline constexpr bool NVSDK_NGX_SUCCEED(NVSDK_NGX_Result result) {
    return result == NVSDK_NGX_Result_Success;
}

// The features that a program may ask for. No other is made.
enum NVSDK_NGX_Feature : uint32_t {
    NVSDK_NGX_Feature_SuperSampling = 1,
    NVSDK_NGX_Feature_FrameGeneration = 11,
    NVSDK_NGX_Feature_RayReconstruction = 13,
};

// What a program holds of a feature. The library never reads or writes its field.
struct NVSDK_NGX_Handle {
    uint32_t Id;
};

struct NVSDK_NGX_FeatureDiscoveryInfo {
    uint32_t SDKVersion;
    uint32_t FeatureID;
    // The rest is not read.
};

#pragma pack(push, 1)
struct NVSDK_NGX_FeatureRequirement {
    uint32_t FeatureSupported; // 0 when supported
    uint32_t MinHWArchitecture;
    char MinOSVersion[255];
};
#pragma pack(pop)
static_assert(sizeof(NVSDK_NGX_FeatureRequirement) == 263);

class NVSDK_NGX_Parameter;

// The callbacks that a capability block hands out.
using NVSDK_NGX_Callback = NVSDK_NGX_Result(WINAPI*)(NVSDK_NGX_Parameter*);
