#pragma once

// What this machine offers an NGX program: the three feature gates, the render sizes that the features suggest, and
// the hints that feature creation leaves in the program's block. Any thread may call.

#include "vendor/ngx/parameter.h"

#include <optional>

namespace ngx {

// Fixed at their first use for the life of the process.
bool taauRuntimeCheck();
bool frameInterpolationRuntimeCheck();
bool denoisingRuntimeCheck();

struct OptimalSettings {
    uint32_t outputWidth, outputHeight; // the render size to use
    uint32_t maxWidth, maxHeight, minWidth, minHeight;
    uint32_t mode = 0;
    float sharpness = 0;
};

struct ScaleBounds {
    float minimum, maximum;
};

// For a display of width × height, the render size of the quality value within the scale bounds.
OptimalSettings GetOptimalSettings(uint32_t width, uint32_t height, uint32_t quality, ScaleBounds);

// Those of the temporal scaler, and of the denoised scaler, over every GPU that has one. Absent when none does.
std::optional<ScaleBounds> minAndMaxScale();
std::optional<ScaleBounds> denoiserMinAndMaxScale();

void SetCreationParameterValues(NVSDK_NGX_Parameter&);

} // namespace ngx

extern "C" {
NVSDK_NGX_Result WINAPI NVSDK_NGX_DLSS_GetOptimalSettings(NVSDK_NGX_Parameter*);
NVSDK_NGX_Result WINAPI NVSDK_NGX_DLSSD_GetOptimalSettings(NVSDK_NGX_Parameter*);
NVSDK_NGX_Result WINAPI NVSDK_NGX_DLSS_GetStats(NVSDK_NGX_Parameter*);
}
