/*
 * Answers what a program may ask about the features before it creates them.
 * NVSDK_NGX_Parameter::Prepopulate fills a block according to three gates, each settled once per
 * process, and stores pointers to the exported callbacks in it. The optimal-settings callbacks
 * read a display size and quality from the block and hand them to the feature's own function. For
 * the denoiser that leads through denoiserMinAndMaxScale to GetOptimalSettings, whose result goes
 * back into the same block. The hints are written later, when a feature is created.
 */
#include "vendor/ngx/capabilities.h"

#include "core/application.h"
#include "core/switches.h"
#include "vendor/ngx/denoiser.h"
#include "vendor/ngx/temporal_super_sampler.h"
#include "zirelfx/effects.h"

#include <cmath>
#include <limits>

namespace ngx {
namespace {

// The scale of each quality value that a program may ask for; beyond them, the middle of the bounds.
constexpr float kQualityScales[] = {2.0f, 1.724f, 1.5f, 3.0f, 1.3f, 1.0f};

// Intersects the scale ranges of the supporting devices, so that a size chosen within the result
// suits each of them. Devices with ranges 1 to 3 and 1.2 to 2 give 1.2 to 2.
template <class Descriptor>
std::optional<ScaleBounds> BoundsOver() {
    // The widest possible range, which the first supporting device always narrows.
    ScaleBounds bounds{-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    for (const Ref<ZRLDevice>& device : ZRLCopyAllDevices()) {
        if (!Descriptor::supportsDevice(*device))
            continue;
        bounds.minimum = std::max(bounds.minimum, Descriptor::supportedInputContentMinScaleForDevice(*device));
        bounds.maximum = std::min(bounds.maximum, Descriptor::supportedInputContentMaxScaleForDevice(*device));
    }
    // With no supporting device the minimum is still negative infinity, which this test turns into
    // an absent result.
    if (bounds.minimum < 0 || std::isinf(bounds.maximum) || bounds.maximum < 0)
        return std::nullopt;
    return bounds;
}

using OptimalSettingsOf = std::optional<OptimalSettings> (*)(uint32_t, uint32_t, uint32_t);

// Shared body of the two optimal-settings callbacks, which differ just in settingsOf. On failure
// nothing has been written to the block.
NVSDK_NGX_Result AnswerOptimalSettings(NVSDK_NGX_Parameter* block, OptimalSettingsOf settingsOf) {
    uint32_t width, height, quality;
    // The three locals have no value until their Get succeeds, so they may be used only after the
    // whole chain has passed.
    if (!block || !NVSDK_NGX_SUCCEED(block->Get("Width", &width)) ||
        !NVSDK_NGX_SUCCEED(block->Get("Height", &height)) ||
        !NVSDK_NGX_SUCCEED(block->Get("PerfQualityValue", &quality)))
        return NVSDK_NGX_Result_Fail;
    const std::optional<OptimalSettings> settings = settingsOf(width, height, quality);
    if (!settings)
        return NVSDK_NGX_Result_Fail;
    // Width and Height came in as the display size, and OutWidth and OutHeight go out as the
    // render size. Feature creation uses the same keys the other way round.
    block->Set("OutWidth", settings->outputWidth);
    block->Set("OutHeight", settings->outputHeight);
    block->Set("DLSS.Get.Dynamic.Max.Render.Width", settings->maxWidth);
    block->Set("DLSS.Get.Dynamic.Max.Render.Height", settings->maxHeight);
    block->Set("DLSS.Get.Dynamic.Min.Render.Width", settings->minWidth);
    block->Set("DLSS.Get.Dynamic.Min.Render.Height", settings->minHeight);
    block->Set("DLSSMode", settings->mode);
    block->Set("Sharpness", settings->sharpness);
    return NVSDK_NGX_Result_Success;
}

} // namespace

// The static local is initialised once even when several threads arrive together, so later callers
// get the same answer.
bool taauRuntimeCheck() {
    static const bool open = IsAtLeastOSVersions({26, 0});
    return open;
}

// Both conditions must hold: the framework offers interpolation here, and the detected application
// carries the flag. The application is not asked about when the first one fails.
bool frameInterpolationRuntimeCheck() {
    static const bool open =
        ZRLFXFrameInterpolatorDescriptor::isAvailable() && VLMDetectApplication().Has(AppFlag::FrameGenerationRuntime);
    return open;
}

bool denoisingRuntimeCheck() {
    static const bool open =
        ZRLFXTemporalDenoisedScalerDescriptor::isAvailable() && VLMDetectApplication().Has(AppFlag::DenoiserRuntime);
    return open;
}

// Turns a quality value into a scale, clamps it to the bounds and divides the display size by it.
// For 1920 across, quality 0 and bounds 1 to 3, the scale is 2, the render width 960, the largest
// 1920 and the smallest 640.
OptimalSettings GetOptimalSettings(uint32_t width, uint32_t height, uint32_t quality, ScaleBounds bounds) {
    const auto [lo, hi] = bounds;
    // The index is checked first, so a quality of 6 or more takes the middle of the bounds: 2 for
    // bounds 1 to 3.
    const float scale = quality < std::size(kQualityScales) ? kQualityScales[quality] : (lo + hi) * 0.5f;
    const float effective = lo > scale ? lo : scale > hi ? hi : scale;
    const bool pinned = VLMDetectApplication().Has(AppFlag::PinUpscalerRenderSize);

    struct Extent {
        uint32_t render, largest, smallest;
    };
    // Works on one axis. The largest extent is rounded down and the smallest up, so that neither
    // steps outside the scale bounds. A display of 1000 at scale 3 rounds to 333, but the smallest
    // extent is 334, so 334 is used.
    const auto along = [&](uint32_t display) {
        const float extent = float(display);
        const auto largest = uint32_t(std::floor(extent / lo)), smallest = uint32_t(std::ceil(extent / hi));
        const auto rounded = uint32_t(double(extent / effective) + 0.5);
        return Extent{rounded < smallest ? smallest : std::min(rounded, largest), largest, smallest};
    };
    const Extent x = along(width), y = along(height);
    // Equal render, largest and smallest sizes leave the program no range for dynamic resolution.
    if (pinned)
        return {x.render, y.render, x.render, y.render, x.render, y.render};
    // Narrow bounds can cross the two limits. With both bounds at 1.5 and a display of 1000, the
    // largest is 666 and the smallest 667, so they are ordered again here.
    return {x.render,
            y.render,
            std::max(x.largest, x.smallest),
            std::max(y.largest, y.smallest),
            std::min(x.smallest, x.largest),
            std::min(y.smallest, y.largest)};
}

std::optional<ScaleBounds> minAndMaxScale() {
    return BoundsOver<ZRLFXTemporalScalerDescriptor>();
}

std::optional<ScaleBounds> denoiserMinAndMaxScale() {
    return BoundsOver<ZRLFXTemporalDenoisedScalerDescriptor>();
}

// Writes the same fixed hints whichever feature is being created; Denoiser::Create calls it once
// its checks have passed.
void SetCreationParameterValues(NVSDK_NGX_Parameter& block) {
    constexpr std::pair<const char*, uint32_t> kHints[] = {
        {"DLSS.Hint.Render.Preset.DLAA", 0x80000006},
        {"DLSS.Hint.Render.Preset.Quality", 0x80000005},
        {"DLSS.Hint.Render.Preset.Balanced", 0x80000005},
        {"DLSS.Hint.Render.Preset.Performance", 0x80000005},
        {"DLSS.Hint.Render.Preset.UltraQuality", 0x80000006},
        {"DLSS.Hint.Render.Preset.UltraPerformance", 0x80000006},
        {"RayReconstruction.Hint.Render.Preset.DLAA", 0x80000002},
        {"RayReconstruction.Hint.Render.Preset.Quality", 0x80000002},
        {"RayReconstruction.Hint.Render.Preset.Balanced", 0x80000002},
        {"RayReconstruction.Hint.Render.Preset.Performance", 0x80000002},
        {"RayReconstruction.Hint.Render.Preset.UltraQuality", 0x80000002},
        {"RayReconstruction.Hint.Render.Preset.UltraPerformance", 0x80000002},
    };
    for (const auto& [key, value] : kHints)
        block.Set(key, value);
}

} // namespace ngx

void NVSDK_NGX_Parameter::Prepopulate() {
    using Callback = NVSDK_NGX_Callback;
    // When a gate is closed its keys are not written here at all, rather than written as zero.
    if (ngx::taauRuntimeCheck()) {
        // The literal's type is part of the value given to Set: plain 0 is signed and 0u unsigned.
        Set("SuperSampling.NeedsUpdatedDriver", 0);
        Set("SuperSampling.MinDriverVersionMajor", 0u);
        Set("SuperSampling.MinDriverVersionMinor", 0u);
        Set("SuperSampling.Available", 1);
        Set("#\x01", 1);
        Set("SuperSampling.FeatureInitResult", 1);
    }
    // These two callbacks are stored whatever the gates say. The program calls them through the
    // bare pointer, so their signature must stay that of NVSDK_NGX_Callback.
    Set("DLSSOptimalSettingsCallback", reinterpret_cast<void*>(Callback(NVSDK_NGX_DLSS_GetOptimalSettings)));
    Set("DLSSGetStatsCallback", reinterpret_cast<void*>(Callback(NVSDK_NGX_DLSS_GetStats)));
    if (ngx::frameInterpolationRuntimeCheck()) {
        Set("FrameGeneration.Available", 1);
        Set("DLSSG.MustCallEval", 0u);
        Set("DLSSG.BurstCaptureRunning", 0u);
    }
    // Unlike the super-sampling callback, the denoiser's is offered only behind its gate.
    if (ngx::denoisingRuntimeCheck()) {
        Set("SuperSamplingDenoising.NeedsUpdatedDriver", 0);
        Set("SuperSamplingDenoising.MinDriverVersionMajor", 0u);
        Set("SuperSamplingDenoising.MinDriverVersionMinor", 0u);
        Set("SuperSamplingDenoising.Available", 1);
        Set("DLSSDOptimalSettingsCallback", reinterpret_cast<void*>(Callback(NVSDK_NGX_DLSSD_GetOptimalSettings)));
    }
}

extern "C" NVSDK_NGX_Result WINAPI NVSDK_NGX_DLSS_GetOptimalSettings(NVSDK_NGX_Parameter* block) {
    return ngx::AnswerOptimalSettings(block, ngx::TemporalSuperSampler::GetOptimalSettings);
}

extern "C" NVSDK_NGX_Result WINAPI NVSDK_NGX_DLSSD_GetOptimalSettings(NVSDK_NGX_Parameter* block) {
    return ngx::AnswerOptimalSettings(block, ngx::Denoiser::GetOptimalSettings);
}

// Reports zero for each figure and succeeds for any block that is not null.
extern "C" NVSDK_NGX_Result WINAPI NVSDK_NGX_DLSS_GetStats(NVSDK_NGX_Parameter* block) {
    if (!block)
        return NVSDK_NGX_Result_Fail;
    block->Set("SizeInBytes", 0ull);
    block->Set("#D", 0u);
    block->Set("#E", 0u);
    return NVSDK_NGX_Result_Success;
}
