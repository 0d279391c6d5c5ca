#pragma once

// The records of upscaling work. Each names the framework's effect and the textures that it works on; the effect was
// made, and the textures chosen, by whoever recorded it.
//
// A record names objects by plain pointers. The recording keeps them alive until its list is reset or destroyed, and
// each encode keeps them for its own command buffer, so a list may be executed any number of times.

#include "encoding/command_header.h"
#include "zirelfx/effects.h"

// A region of interest within a texture. With a temporary, the region is moved to the temporary's origin before the
// effect runs, and an output is moved back afterwards; without one the effect works on the texture in place, given the
// origin as a content offset where the framework takes them.
struct RepositionedTexture {
    ZRLTexture* texture = nullptr;
    ZRLTexture* temporary = nullptr;
    ZRLFXOffset origin;

    explicit operator bool() const { return texture != nullptr; }
    // What the effect is given.
    ZRLTexture* Effective() const { return temporary ? temporary : texture; }
};
static_assert(sizeof(RepositionedTexture) == 24);

struct TemporallyScaleZRLFXCommand
    : CommandOf<VLMCommandType::TemporallyScaleZRLFX, EncoderType::Compute, EncoderType::Blit> {
    ZRLFXTemporalScaler* scaler; // null when the framework declined
    bool resetHistory;
    RepositionedTexture color;
    uint64_t inputContentWidth, inputContentHeight;
    ZRLFXVector previousJitter, jitter;
    bool convertJitteredMotionVectors; // the scaler takes no jittered vectors: take the jitter out beforehand
    ZRLTexture* exposure;
    float preExposure;
    RepositionedTexture depth;
    bool depthReversed;
    RepositionedTexture motion;
    bool convertOutputResolutionMotionVectors; // likewise, for vectors at output resolution
    ZRLFXVector motionVectorScale;
    RepositionedTexture reactiveMask;
    RepositionedTexture output;
};
static_assert(sizeof(TemporallyScaleZRLFXCommand) == 224);

// The scaler takes no content offsets: a colour region away from the origin comes through its temporary.
struct SpatiallyScaleZRLFXCommand : CommandOf<VLMCommandType::SpatiallyScaleZRLFX, EncoderType::Blit> {
    ZRLFXSpatialScaler* scaler;
    RepositionedTexture color;
    uint64_t inputContentWidth, inputContentHeight;
    RepositionedTexture output;
};
static_assert(sizeof(SpatiallyScaleZRLFXCommand) == 80);

struct InterpolateFrameZRLFXCommand
    : CommandOf<VLMCommandType::InterpolateFrameZRLFX, EncoderType::Render, EncoderType::Compute, EncoderType::Blit> {
    ZRLFXFrameInterpolator* interpolator; // null when the framework declined
    RepositionedTexture color;            // the frame as presented, with its user interface
    ZRLTexture* previousColor;
    RepositionedTexture depth;
    bool depthReversed;
    RepositionedTexture motion;
    ZRLFXVector motionVectorScale;
    bool resetHistory;
    float deltaTime;
    float nearPlane, farPlane, fieldOfView, aspectRatio;
    ZRLFXVector jitter;
    uint32_t contentWidth, contentHeight;
    RepositionedTexture interpolatedOutput, realOutput;
    RepositionedTexture hudless; // the frame without its user interface, if the program gave one
    ZRLTexture* distortionField;
    ZRLFXOffset distortionOrigin;
    ZRLFXSize distortionSize;
    float distortionBias, distortionScale;
    ZRLRenderPipelineState* distortionPipeline; // writes the depth and motion temporaries through the field
    uint64_t reserved;
    ZRLFXMatrix worldToView, viewToClip;
};
static_assert(sizeof(InterpolateFrameZRLFXCommand) == 400);

struct DenoiseZRLFXCommand : CommandOf<VLMCommandType::DenoiseZRLFX, EncoderType::Compute, EncoderType::Blit> {
    ZRLFXTemporalDenoisedScaler* scaler; // null when the framework declined
    bool resetHistory;
    RepositionedTexture color;
    ZRLFXVector previousJitter, jitter;
    bool jitteredMotionVectors; // take the jitter out of them beforehand
    ZRLTexture* exposure;
    float preExposure;
    RepositionedTexture depth;
    bool depthReversed;
    RepositionedTexture motion;
    bool outputResolutionMotionVectors; // bring them to input resolution beforehand
    ZRLFXVector motionVectorScale;
    RepositionedTexture diffuseAlbedo, specularAlbedo, normal;
    RepositionedTexture roughness;       // a texture of its own
    RepositionedTexture packedRoughness; // or the normals' alpha, which wins when present
    RepositionedTexture specularHitDistance, denoiseStrengthMask, transparencyOverlay, reactiveMask, output;
    ZRLFXMatrix worldToView, viewToClip;
};
static_assert(sizeof(DenoiseZRLFXCommand) == 528);
