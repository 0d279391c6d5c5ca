#pragma once

// What the framework's temporal scalers are told of a frame beside the contents of its textures, as the tests of each
// NGX parameter compare it: every field that a parameter can reach, so that a value read into the wrong field, or from
// the wrong key, shows as a difference in one place.

#include "ngx_fixture.h"
#include "reference/fx/control.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <span>
#include <variant>
#include <vector>

struct ScalerTold {
    ZRLFXVector jitter, motionVectorScale{1, 1};
    ZRLFXSize content;
    ZRLFXPerTexture<ZRLFXOffset> offsets;
    float preExposure = 1;
    bool reset = false, depthReversed = false, exposureTexture = false;
    ZRLFXPerTexture<bool> textures; // which the frame has
    ZRLFXMatrix worldToView, viewToClip;
    // Of the scaler's descriptor. A denoised scaler has no content properties: its input is that of its frames.
    bool autoExposure = false, outputResolutionMotion = false, jitteredMotion = false;
    ZRLFXSize scalerInput, scalerOutput;
    bool contentProperties = false;
    float minScale = 0, maxScale = 0;

    bool operator==(const ScalerTold&) const = default;
};

template <class Descriptor, class Frame>
ScalerTold ToldOf(const reference::EffectRun<Descriptor, Frame>& run) {
    const Frame& frame = run.frame;
    ScalerTold told{.jitter = frame.motion.jitterOffset,
                    .motionVectorScale = frame.motion.motionVectorScale,
                    .content = frame.contentSize,
                    .offsets = frame.contentOffsets,
                    .preExposure = frame.exposure.preExposure,
                    .reset = frame.motion.shouldResetHistory,
                    .depthReversed = frame.motion.depthReversed,
                    .exposureTexture = frame.exposure.texture != nullptr,
                    .autoExposure = run.descriptor.autoExposureEnabled,
                    .outputResolutionMotion = run.descriptor.outputResolutionMotionVectorsEnabled,
                    .jitteredMotion = run.descriptor.jitteredMotionVectorsEnabled,
                    .scalerOutput = run.descriptor.outputSize};
    for (ZRLFXTexture role : kZRLFXTextures)
        told.textures[role] = frame.textures[role] != nullptr;
    if constexpr (requires { run.descriptor.inputContentPropertiesEnabled; }) {
        told.scalerInput = run.descriptor.inputSize;
        told.contentProperties = run.descriptor.inputContentPropertiesEnabled;
        told.minScale = run.descriptor.inputContentMinScale;
        told.maxScale = run.descriptor.inputContentMaxScale;
    }
    // A denoised scaler takes no content size: its input is that of its frames.
    if constexpr (requires { frame.matrices; }) {
        told.content = run.descriptor.inputSize;
        told.worldToView = frame.matrices.worldToView;
        told.viewToClip = frame.matrices.viewToClip;
    }
    return told;
}

inline void PrintTo(const ZRLFXMatrix& matrix, std::ostream* out) {
    for (const auto& column : matrix.columns)
        *out << " (" << column[0] << ", " << column[1] << ", " << column[2] << ", " << column[3] << ")";
}

inline void PrintTo(const ScalerTold& told, std::ostream* out) {
    *out << "jitter (" << told.jitter.x << ", " << told.jitter.y << "), motion-vector scale ("
         << told.motionVectorScale.x << ", " << told.motionVectorScale.y << "), content " << told.content.width << "x"
         << told.content.height << ", pre-exposure " << told.preExposure << ", reset " << told.reset
         << ", depth reversed " << told.depthReversed << ", exposure texture " << told.exposureTexture
         << ", auto exposure " << told.autoExposure << ", output-resolution motion " << told.outputResolutionMotion
         << ", jittered motion " << told.jitteredMotion << ", scaler " << told.scalerInput.width << "x"
         << told.scalerInput.height << " to " << told.scalerOutput.width << "x" << told.scalerOutput.height
         << ", content properties " << told.contentProperties << " from " << told.minScale << " to " << told.maxScale
         << ", offsets";
    for (ZRLFXTexture role : kZRLFXTextures) {
        if (const ZRLFXOffset offset = told.offsets[role]; !offset.isZero())
            *out << " [" << int(role) << "] (" << offset.x << ", " << offset.y << ")";
    }
    *out << ", textures";
    for (ZRLFXTexture role : kZRLFXTextures) {
        if (told.textures[role])
            *out << " " << int(role);
    }
    *out << ", world to view";
    PrintTo(told.worldToView, out);
    *out << ", view to clip";
    PrintTo(told.viewToClip, out);
}

// One value of an NGX key, of the kind that a program sets it with.
struct NgxSetting {
    const char* key;
    std::variant<float, unsigned, int, void*> value;

    template <class Block>
    void ApplyTo(Block& block) const {
        std::visit([&](auto value) { block.Set(key, value); }, value);
    }
};

// "DLSS.Feature.Create.Flags"
enum NgxCreationFlag : int {
    kNgxHDR = 1,
    kNgxRenderResolutionMotion = 2,
    kNgxJitteredMotion = 4,
    kNgxDepthInverted = 8,
    kNgxAutoExposure = 64,
};

// A parameter, or a creation flag, set on its own. The scaler is made with the creation settings, and frames are
// evaluated with the settings and with the scene's own texture for each resource key; `expect` turns what the
// plainest frame tells the scaler into what this one must tell it, on the JRL path or the other.
struct ScalerRow {
    const char* what;
    std::vector<NgxSetting> creation, settings;
    std::vector<const char*> resources;
    void (*expect)(ScalerTold&, bool jrl) = [](ScalerTold&, bool) {};
};

// What the plainest frame of a super sampler made for `render` and `output` square tells its scaler: one that takes
// input up to the output's size, with content properties between the bounds that the framework gives for the GPU, and
// motion vectors at the output's size.
inline ScalerTold PlainestSuperSampling(uint32_t render, uint32_t output) {
    ZRLDevice& gpu = *ZRLCopyAllDevices().front();
    ScalerTold told{.content = {render, render},
                    .outputResolutionMotion = true,
                    .scalerInput = {output, output},
                    .scalerOutput = {output, output},
                    .contentProperties = true,
                    .minScale = ZRLFXTemporalScalerDescriptor::supportedInputContentMinScaleForDevice(gpu),
                    .maxScale = ZRLFXTemporalScalerDescriptor::supportedInputContentMaxScaleForDevice(gpu)};
    for (ZRLFXTexture role : {ZRLFXTexture::Color, ZRLFXTexture::Depth, ZRLFXTexture::Motion, ZRLFXTexture::Output})
        told.textures[role] = true;
    return told;
}

// Reset, exposure and the resolution of the motion vectors, which the super sampler and the denoiser read alike.
inline const ScalerRow kResetAndExposureRows[] = {
    {"reset", {}, {{"Reset", 1}}, {}, [](ScalerTold& t, bool) { t.reset = true; }},
    // The JRL path takes only the low byte.
    {"reset beyond the low byte", {}, {{"Reset", 256}}, {}, [](ScalerTold& t, bool jrl) { t.reset = !jrl; }},
    {"pre-exposure and exposure without HDR", {}, {{"DLSS.Pre.Exposure", 2.0f}}, {"ExposureTexture"}},
    {"pre-exposure of HDR",
     {{"DLSS.Feature.Create.Flags", kNgxHDR}},
     {{"DLSS.Pre.Exposure", 2.0f}},
     {},
     [](ScalerTold& t, bool) { t.preExposure = 2; }},
    {"exposure of HDR",
     {{"DLSS.Feature.Create.Flags", kNgxHDR}},
     {},
     {"ExposureTexture"},
     [](ScalerTold& t, bool) { t.exposureTexture = true; }},
    {"auto exposure",
     {{"DLSS.Feature.Create.Flags", kNgxHDR | kNgxAutoExposure}},
     {{"DLSS.Pre.Exposure", 2.0f}},
     {"ExposureTexture"},
     [](ScalerTold& t, bool) { t.exposureTexture = t.autoExposure = true; }},
    // The direct path brings the motion vectors to the scaler's kind itself.
    {"motion vectors at render resolution",
     {{"DLSS.Feature.Create.Flags", kNgxRenderResolutionMotion}},
     {},
     {},
     [](ScalerTold& t, bool) { t.outputResolutionMotion = false; }},
};

// The rows of a table with the shared rows between its own.
inline std::vector<ScalerRow> Rows(std::initializer_list<ScalerRow> before, std::span<const ScalerRow> shared,
                                   std::initializer_list<ScalerRow> after) {
    std::vector<ScalerRow> rows(before);
    rows.insert(rows.end(), shared.begin(), shared.end());
    rows.insert(rows.end(), after);
    return rows;
}

// Each parameter of the super sampler, and each creation flag, on its own, with values that no other field holds.
inline const std::vector<ScalerRow> kSuperSamplingRows = Rows(
    {
        {"the plainest frame"},
        // The scaler is made for the output's size, on each axis.
        {"output width",
         {{"OutWidth", 6u}},
         {},
         {},
         [](ScalerTold& t, bool) { t.scalerInput.width = t.scalerOutput.width = 6; }},
        {"output height",
         {{"OutHeight", 5u}},
         {},
         {},
         [](ScalerTold& t, bool) { t.scalerInput.height = t.scalerOutput.height = 5; }},
        {"jitter X", {}, {{"Jitter.Offset.X", 0.25f}}, {}, [](ScalerTold& t, bool) { t.jitter.x = 0.25f; }},
        {"jitter Y", {}, {{"Jitter.Offset.Y", -0.375f}}, {}, [](ScalerTold& t, bool) { t.jitter.y = -0.375f; }},
        {"motion-vector scale X",
         {},
         {{"MV.Scale.X", 2.0f}},
         {},
         [](ScalerTold& t, bool) { t.motionVectorScale.x = 2; }},
        {"motion-vector scale Y",
         {},
         {{"MV.Scale.Y", -3.0f}},
         {},
         [](ScalerTold& t, bool) { t.motionVectorScale.y = -3; }},
        {"render width",
         {},
         {{"DLSS.Render.Subrect.Dimensions.Width", 3u}},
         {},
         [](ScalerTold& t, bool) { t.content.width = 3; }},
        {"render height",
         {},
         {{"DLSS.Render.Subrect.Dimensions.Height", 2u}},
         {},
         [](ScalerTold& t, bool) { t.content.height = 2; }},
        // A render size given as 0 is that of creation, on each axis.
        {"render width of creation",
         {{"Width", 3u}},
         {{"DLSS.Render.Subrect.Dimensions.Width", 0u}},
         {},
         [](ScalerTold& t, bool) { t.content.width = 3; }},
        {"render height of creation",
         {{"Height", 2u}},
         {{"DLSS.Render.Subrect.Dimensions.Height", 0u}},
         {},
         [](ScalerTold& t, bool) { t.content.height = 2; }},
        {"colour base X",
         {},
         {{"DLSS.Input.Color.Subrect.Base.X", 1u}},
         {},
         [](ScalerTold& t, bool) { t.offsets[ZRLFXTexture::Color] = {1, 0}; }},
        {"colour base Y",
         {},
         {{"DLSS.Input.Color.Subrect.Base.Y", 2u}},
         {},
         [](ScalerTold& t, bool) { t.offsets[ZRLFXTexture::Color] = {0, 2}; }},
        {"depth base X",
         {},
         {{"DLSS.Input.Depth.Subrect.Base.X", 1u}},
         {},
         [](ScalerTold& t, bool) { t.offsets[ZRLFXTexture::Depth] = {1, 0}; }},
        {"depth base Y",
         {},
         {{"DLSS.Input.Depth.Subrect.Base.Y", 2u}},
         {},
         [](ScalerTold& t, bool) { t.offsets[ZRLFXTexture::Depth] = {0, 2}; }},
        {"motion base X",
         {},
         {{"DLSS.Input.MV.Subrect.Base.X", 1u}},
         {},
         [](ScalerTold& t, bool) { t.offsets[ZRLFXTexture::Motion] = {1, 0}; }},
        {"motion base Y",
         {},
         {{"DLSS.Input.MV.Subrect.Base.Y", 2u}},
         {},
         [](ScalerTold& t, bool) { t.offsets[ZRLFXTexture::Motion] = {0, 2}; }},
        {"a reactive mask",
         {},
         {},
         {"DLSS.Input.Bias.Current.Color.Mask"},
         [](ScalerTold& t, bool) { t.textures[ZRLFXTexture::ReactiveMask] = true; }},
        {"reactive base X",
         {},
         {{"DLSS.Input.Bias.Current.Color.Subrect.Base.X", 1u}},
         {"DLSS.Input.Bias.Current.Color.Mask"},
         [](ScalerTold& t, bool) {
             t.textures[ZRLFXTexture::ReactiveMask] = true;
             t.offsets[ZRLFXTexture::ReactiveMask] = {1, 0};
         }},
        {"reactive base Y",
         {},
         {{"DLSS.Input.Bias.Current.Color.Subrect.Base.Y", 2u}},
         {"DLSS.Input.Bias.Current.Color.Mask"},
         [](ScalerTold& t, bool) {
             t.textures[ZRLFXTexture::ReactiveMask] = true;
             t.offsets[ZRLFXTexture::ReactiveMask] = {0, 2};
         }},
        {"output base X",
         {{"DLSS.Enable.Output.Subrects", 1}},
         {{"DLSS.Output.Subrect.Base.X", 3u}},
         {},
         [](ScalerTold& t, bool) { t.offsets[ZRLFXTexture::Output] = {3, 0}; }},
        {"output base Y",
         {{"DLSS.Enable.Output.Subrects", 1}},
         {{"DLSS.Output.Subrect.Base.Y", 4u}},
         {},
         [](ScalerTold& t, bool) { t.offsets[ZRLFXTexture::Output] = {0, 4}; }},
        // Any bit of the switch turns output subrects on.
        {"output base with output subrects beyond the low byte",
         {{"DLSS.Enable.Output.Subrects", 256}},
         {{"DLSS.Output.Subrect.Base.X", 3u}},
         {},
         [](ScalerTold& t, bool) { t.offsets[ZRLFXTexture::Output] = {3, 0}; }},
        // The JRL path always takes the output's offset.
        {"output base without output subrects",
         {},
         {{"DLSS.Output.Subrect.Base.X", 3u}},
         {},
         [](ScalerTold& t, bool jrl) {
             if (jrl)
                 t.offsets[ZRLFXTexture::Output] = {3, 0};
         }},
    },
    kResetAndExposureRows,
    {
        {"jittered motion vectors",
         {{"DLSS.Feature.Create.Flags", kNgxJitteredMotion}},
         {},
         {},
         [](ScalerTold& t, bool) { t.jitteredMotion = true; }},
        {"depth inverted",
         {{"DLSS.Feature.Create.Flags", kNgxDepthInverted}},
         {},
         {},
         [](ScalerTold& t, bool) { t.depthReversed = true; }},
        {"the flags that mean nothing", {{"DLSS.Feature.Create.Flags", 0x10 | 0x20 | 0x80}}},
    });

// One input, as the tests of the bases move it: its texels in each of two frames, and what lies around its region,
// which would change the result if it were read. Each differs between the halves of the image in the second frame, so
// that an input left unread shows too.
struct MovedInput {
    const char *key, *baseX, *baseY;
    DXGI_FORMAT format;
    UINT channels;
    Texel (*at)(uint32_t x, uint32_t y, UINT size, bool second);
    Texel around;
};

constexpr MovedInput kMovedColor{
    "Color",
    "DLSS.Input.Color.Subrect.Base.X",
    "DLSS.Input.Color.Subrect.Base.Y",
    DXGI_FORMAT_R32G32B32A32_FLOAT,
    4,
    [](uint32_t x, uint32_t y, UINT, bool second) { return PatternAt(x, y, second ? 16 : 0); },
    {99, 99, 99, 99}};
// Nearer on the left than the first frame, further on the right: the history stays on the left alone.
constexpr MovedInput kMovedDepth{
    "Depth",
    "DLSS.Input.Depth.Subrect.Base.X",
    "DLSS.Input.Depth.Subrect.Base.Y",
    DXGI_FORMAT_R32_FLOAT,
    1,
    [](uint32_t x, uint32_t, UINT size, bool second) { return Texel{second ? (x < size / 2 ? 0.25f : 0.75f) : 0.5f}; },
    {1}};
// The lower half moves one texel to the right, in the texture's own unit.
constexpr MovedInput kMovedMotion{
    "MotionVectors",
    "DLSS.Input.MV.Subrect.Base.X",
    "DLSS.Input.MV.Subrect.Base.Y",
    DXGI_FORMAT_R32G32_FLOAT,
    2,
    [](uint32_t, uint32_t y, UINT size, bool second) { return Texel{second && y >= size / 2 ? -1.0f : 0.0f}; },
    {100, 100}};
// Reactive in the upper half. With the depth and the motion, history is left in the lower left quarter alone.
constexpr MovedInput kMovedReactiveMask{
    "DLSS.Input.Bias.Current.Color.Mask",
    "DLSS.Input.Bias.Current.Color.Subrect.Base.X",
    "DLSS.Input.Bias.Current.Color.Subrect.Base.Y",
    DXGI_FORMAT_R32_FLOAT,
    1,
    [](uint32_t, uint32_t y, UINT size, bool second) { return Texel{second && y < size / 2 ? 1.0f : 0.0f}; },
    {1}};
// What lies around the output's region stays as it was.
constexpr MovedInput kMovedOutput{"Output",
                                  "DLSS.Output.Subrect.Base.X",
                                  "DLSS.Output.Subrect.Base.Y",
                                  DXGI_FORMAT_R32G32B32A32_FLOAT,
                                  4,
                                  [](uint32_t, uint32_t, UINT, bool) { return Texel{-1, -1, -1, -1}; },
                                  {-1, -1, -1, -1}};
