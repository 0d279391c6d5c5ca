#pragma once

// Every parameter of ray reconstruction that the denoised scaler is told of beside its textures' contents, on its own:
// the rows are shared by the tests of each API and path. The denoiser renders at kDenoisedRender square.

#include "scaler_parameters.h"

inline constexpr UINT kDenoisedRender = 4;

// A program's matrices, each float of which tells where it went.
inline float gWorldToView[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
inline float gProjection[16] = {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

inline ZRLFXMatrix MatrixOf(const float (&floats)[16]) {
    ZRLFXMatrix matrix;
    for (size_t i = 0; i < 16; ++i)
        matrix.columns[i / 4][i % 4] = floats[i];
    return matrix;
}

// Each parameter of the denoiser that the scaler is told of beside its textures' contents, on its own. The scene's
// roughness is in the normals' alpha.
inline const std::vector<ScalerRow> kRayReconstructionRows = Rows(
    {
        {"the plainest frame"},
        // A frame that gives no render size of its own has that of creation, on each axis.
        {"render width of creation", {{"Width", 3u}}, {}, {}, [](ScalerTold& t, bool) { t.content.width = 3; }},
        {"render height of creation", {{"Height", 2u}}, {}, {}, [](ScalerTold& t, bool) { t.content.height = 2; }},
        // The scaler is made for the output's size, on each axis.
        {"output width", {{"OutWidth", 6u}}, {}, {}, [](ScalerTold& t, bool) { t.scalerOutput.width = 6; }},
        {"output height", {{"OutHeight", 5u}}, {}, {}, [](ScalerTold& t, bool) { t.scalerOutput.height = 5; }},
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
        // The JRL path keeps the input size of creation.
        {"render width",
         {},
         {{"DLSS.Render.Subrect.Dimensions.Width", 3u}},
         {},
         [](ScalerTold& t, bool jrl) { t.content.width = jrl ? kDenoisedRender : 3; }},
        {"render height",
         {},
         {{"DLSS.Render.Subrect.Dimensions.Height", 2u}},
         {},
         [](ScalerTold& t, bool jrl) { t.content.height = jrl ? kDenoisedRender : 2; }},
    },
    kResetAndExposureRows,
    {
        {"jittered motion vectors",
         {{"DLSS.Feature.Create.Flags", kNgxJitteredMotion}},
         {},
         {},
         [](ScalerTold& t, bool jrl) { t.jitteredMotion = jrl; }},
        {"depth inverted",
         {{"DLSS.Feature.Create.Flags", kNgxDepthInverted}},
         {},
         {},
         [](ScalerTold& t, bool) { t.depthReversed = true; }},
        {"the flags that mean nothing", {{"DLSS.Feature.Create.Flags", 0x10 | 0x20 | 0x80}}},
        {"world to view",
         {},
         {{"WorldToViewMatrix", static_cast<void*>(gWorldToView)}},
         {},
         [](ScalerTold& t, bool) { t.worldToView = MatrixOf(gWorldToView); }},
        {"view to clip",
         {},
         {{"ViewToClipMatrix", static_cast<void*>(gProjection)}},
         {},
         [](ScalerTold& t, bool) { t.viewToClip = MatrixOf(gProjection); }},
        {"null matrices",
         {},
         {{"WorldToViewMatrix", static_cast<void*>(nullptr)}, {"ViewToClipMatrix", static_cast<void*>(nullptr)}}},
        {"a specular hit distance",
         {{"DLSS.Use.HW.Depth", 1u}},
         {},
         {"DLSSD.SpecularHitDistance"},
         [](ScalerTold& t, bool) { t.textures[ZRLFXTexture::SpecularHitDistance] = true; }},
        // The JRL path does not read the switch.
        {"a specular hit distance without hardware depth",
         {},
         {},
         {"DLSSD.SpecularHitDistance"},
         [](ScalerTold& t, bool jrl) { t.textures[ZRLFXTexture::SpecularHitDistance] = jrl; }},
        // The direct path takes roughness from the normals' alpha when there is no roughness texture; the JRL path only
        // when creation says so.
        {"no roughness in the normals' alpha",
         {{"DLSS.Roughness.Mode", 0}},
         {},
         {},
         [](ScalerTold& t, bool jrl) { t.textures[ZRLFXTexture::Roughness] = !jrl; }},
        {"a transparency overlay",
         {},
         {},
         {"DLSSD.ColorBeforeParticles"},
         [](ScalerTold& t, bool) { t.textures[ZRLFXTexture::TransparencyOverlay] = true; }},
        {"a reactive mask",
         {},
         {},
         {"DLSS.Input.Bias.Current.Color.Mask"},
         [](ScalerTold& t, bool) { t.textures[ZRLFXTexture::ReactiveMask] = true; }},
    });
