#pragma once

// The layer's scaler objects: each keeps the settings that it was made with and the framework's effects that it has
// made for them, one for each combination of texture formats that an encode has brought. One recording thread uses a
// scaler at a time; a scaler outlives the replays of every list that recorded it.

#include "boundary/hash_map.h"
#include "zirelfx/effects.h"

namespace jrl {

class JRLContext;

struct JRLSpatialScalerCreationDesc {
    uint32_t outputWidth, outputHeight;
};

// The textures are not retained. One offset serves the colour and the output.
struct JRLSpatialScalerEncodeDesc {
    ZRLTexture *color, *output;
    uint32_t inputContentWidth, inputContentHeight;
    ZRLFXOffset contentOffset;
};
static_assert(sizeof(JRLSpatialScalerEncodeDesc) == 32);

// The framework's spatial scaler takes no content offsets, so each effect comes with intermediate textures of the
// output's size, which stay resident while the scaler lives.
class JRLSpatialScaler {
public:
    struct Ensured {
        ZRL4FXSpatialScaler* scaler; // null when the framework or the GPU declined
        ZRLTexture *intermediateColor, *intermediateOutput;
    };

    JRLSpatialScaler(JRLContext&, const JRLSpatialScalerCreationDesc&);
    ~JRLSpatialScaler();

    Ensured ensureSpatialScaler(const JRLSpatialScalerEncodeDesc&);
    const JRLSpatialScalerCreationDesc& Creation() const { return m_creation; }

private:
    struct Key {
        ZRLPixelFormat color, output;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const { return CombineHash(uint64_t(key.color), uint64_t(key.output)); }
    };
    struct Value {
        Ref<ZRL4FXSpatialScaler> scaler;
        Ref<ZRLTexture> intermediateColor, intermediateOutput;
    };

    Ref<ZRLTexture> NewIntermediate(ZRLPixelFormat, Flags<ZRLTextureUsage>) const;

    JRLContext& m_context;
    const JRLSpatialScalerCreationDesc m_creation;
    HashMap<Key, Value, KeyHash> m_cache;
};

struct JRLTemporalScalerCreationDesc {
    uint32_t outputWidth, outputHeight;
    bool autoExposureEnabled, outputResolutionMotionVectorsEnabled, jitteredMotionVectorsEnabled, depthReversed;
};

// The textures are not retained.
struct JRLTemporalScalerEncodeDesc {
    ZRLTexture *color, *depth, *motion, *output, *exposure, *reactiveMask;
    uint32_t inputContentWidth, inputContentHeight;
    ZRLFXOffset colorOffset, depthOffset, motionOffset, reactiveMaskOffset, outputOffset;
    float preExposure;
    ZRLFXVector jitterOffset, motionVectorScale;
    uint32_t reset; // the low byte counts
};

class JRLTemporalScaler {
public:
    struct Ensured {
        ZRL4FXTemporalScaler* scaler; // null when the framework declined
        bool changed;                 // another effect than the one handed out before
    };

    JRLTemporalScaler(const JRLContext&, const JRLTemporalScalerCreationDesc&);

    Ensured ensureTemporalScaler(const JRLTemporalScalerEncodeDesc&);
    const JRLTemporalScalerCreationDesc& Creation() const { return m_creation; }

private:
    struct Key {
        ZRLPixelFormat color, depth, motion, output, reactiveMask; // invalid for no reactive mask
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key&) const;
    };

    const JRLContext& m_context;
    const JRLTemporalScalerCreationDesc m_creation;
    ZRL4FXTemporalScaler* m_current = nullptr;
    HashMap<Key, Ref<ZRL4FXTemporalScaler>, KeyHash> m_cache;
};

struct JRLFrameInterpolatorCreationDesc {
    uint32_t outputWidth, outputHeight;
    bool enableDynamicResolutionScaling; // the interpolator takes any content size up to the output's
};

// The textures are not retained. Colour, without a frame without its user interface, is what is interpolated.
struct JRLFrameInterpolatorEncodeDesc {
    ZRLTexture *color, *depth, *motion, *hudless, *outputInterpolated, *outputReal, *distortion;
    ZRLFXMatrix worldToView, viewToClip;
    uint32_t contentWidth, contentHeight;
    ZRLFXOffset depthOffset, motionOffset, outputOffset, distortionOffset;
    ZRLFXSize distortionSize;
    ZRLFXVector motionVectorScale;
    float deltaTime, nearPlane, farPlane, fieldOfView, aspectRatio;
    ZRLFXVector jitterOffset;
    bool shouldResetHistory, depthReversed;
};

class JRLFrameInterpolator {
public:
    struct Ensured {
        ZRL4FXFrameInterpolator* interpolator; // null when the framework declined
        bool changed;
    };

    JRLFrameInterpolator(const JRLContext&, const JRLFrameInterpolatorCreationDesc&);

    Ensured ensureFrameInterpolator(const JRLFrameInterpolatorEncodeDesc&);
    const JRLFrameInterpolatorCreationDesc& Creation() const { return m_creation; }

private:
    struct Key {
        ZRLPixelFormat color, depth, motion, hudless, output;
        ZRLFXSize contentSize; // empty with dynamic resolution
        bool distortion;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            uint64_t hash = uint64_t(key.color);
            for (const uint64_t field :
                 {uint64_t(key.depth), uint64_t(key.motion), uint64_t(key.hudless), uint64_t(key.output),
                  uint64_t(key.contentSize.width), uint64_t(key.contentSize.height), uint64_t(key.distortion)})
                hash = CombineHash(hash, field);
            return hash;
        }
    };

    const JRLContext& m_context;
    const JRLFrameInterpolatorCreationDesc m_creation;
    ZRL4FXFrameInterpolator* m_current = nullptr;
    HashMap<Key, Ref<ZRL4FXFrameInterpolator>, KeyHash> m_cache;
};

struct JRLTemporalDenoisedScalerCreationDesc {
    uint32_t inputWidth, inputHeight, outputWidth, outputHeight;
    bool autoExposureEnabled, outputResolutionMotionVectorsEnabled, jitteredMotionVectorsEnabled, depthReversed;
    bool roughnessPacked; // the roughness is the alpha of the normals
};

// The textures are not retained. Colour, depth, motion, both albedos, the normals and the output are required; an
// input's region starts at its offset and has the scaler's input size.
struct JRLTemporalDenoisedScalerEncodeDesc {
    ZRLTexture *color, *depth, *motion, *diffuseAlbedo, *specularAlbedo, *normal, *roughness, *specularHitDistance,
        *denoiseStrengthMask, *transparencyOverlay, *output, *exposure, *reactiveMask;
    ZRLFXMatrix worldToView, viewToClip;
    ZRLFXOffset colorOffset, depthOffset, motionOffset, diffuseAlbedoOffset, specularAlbedoOffset, normalOffset,
        roughnessOffset, specularHitDistanceOffset, denoiseStrengthMaskOffset, transparencyOverlayOffset, outputOffset,
        reactiveMaskOffset;
    float preExposure;
    ZRLFXVector jitterOffset, motionVectorScale;
    bool shouldResetHistory;
};

// Where the effect reads an input whose region does not lie at the origin, and writes an output that does not: each
// has the output's size. Not retained; null where the encode had no such texture.
struct JRLDenoisedIntermediates {
    ZRLTexture *color, *depth, *motion, *diffuseAlbedo, *specularAlbedo, *normal, *roughness;
    // Read the roughness from the alpha of the normals, into red: of the program's normals, and of the intermediate.
    ZRLTexture *normalRoughness, *intermediateNormalRoughness;
    ZRLTexture *specularHitDistance, *denoiseStrengthMask, *transparencyOverlay, *output, *reactiveMask;
};

// Each input of a denoised scale: what it is to the effect, and where its texture, its offset and its intermediate are.
struct JRLDenoisedInput {
    ZRLFXTexture role;
    ZRLTexture* JRLTemporalDenoisedScalerEncodeDesc::* texture;
    ZRLFXOffset JRLTemporalDenoisedScalerEncodeDesc::* offset;
    ZRLTexture* JRLDenoisedIntermediates::* intermediate;
};

inline constexpr JRLDenoisedInput kJRLDenoisedInputs[] = {
    {ZRLFXTexture::Color, &JRLTemporalDenoisedScalerEncodeDesc::color,
     &JRLTemporalDenoisedScalerEncodeDesc::colorOffset, &JRLDenoisedIntermediates::color},
    {ZRLFXTexture::Depth, &JRLTemporalDenoisedScalerEncodeDesc::depth,
     &JRLTemporalDenoisedScalerEncodeDesc::depthOffset, &JRLDenoisedIntermediates::depth},
    {ZRLFXTexture::Motion, &JRLTemporalDenoisedScalerEncodeDesc::motion,
     &JRLTemporalDenoisedScalerEncodeDesc::motionOffset, &JRLDenoisedIntermediates::motion},
    {ZRLFXTexture::DiffuseAlbedo, &JRLTemporalDenoisedScalerEncodeDesc::diffuseAlbedo,
     &JRLTemporalDenoisedScalerEncodeDesc::diffuseAlbedoOffset, &JRLDenoisedIntermediates::diffuseAlbedo},
    {ZRLFXTexture::SpecularAlbedo, &JRLTemporalDenoisedScalerEncodeDesc::specularAlbedo,
     &JRLTemporalDenoisedScalerEncodeDesc::specularAlbedoOffset, &JRLDenoisedIntermediates::specularAlbedo},
    {ZRLFXTexture::Normal, &JRLTemporalDenoisedScalerEncodeDesc::normal,
     &JRLTemporalDenoisedScalerEncodeDesc::normalOffset, &JRLDenoisedIntermediates::normal},
    {ZRLFXTexture::Roughness, &JRLTemporalDenoisedScalerEncodeDesc::roughness,
     &JRLTemporalDenoisedScalerEncodeDesc::roughnessOffset, &JRLDenoisedIntermediates::roughness},
    {ZRLFXTexture::SpecularHitDistance, &JRLTemporalDenoisedScalerEncodeDesc::specularHitDistance,
     &JRLTemporalDenoisedScalerEncodeDesc::specularHitDistanceOffset, &JRLDenoisedIntermediates::specularHitDistance},
    {ZRLFXTexture::DenoiseStrengthMask, &JRLTemporalDenoisedScalerEncodeDesc::denoiseStrengthMask,
     &JRLTemporalDenoisedScalerEncodeDesc::denoiseStrengthMaskOffset, &JRLDenoisedIntermediates::denoiseStrengthMask},
    {ZRLFXTexture::TransparencyOverlay, &JRLTemporalDenoisedScalerEncodeDesc::transparencyOverlay,
     &JRLTemporalDenoisedScalerEncodeDesc::transparencyOverlayOffset, &JRLDenoisedIntermediates::transparencyOverlay},
    {ZRLFXTexture::ReactiveMask, &JRLTemporalDenoisedScalerEncodeDesc::reactiveMask,
     &JRLTemporalDenoisedScalerEncodeDesc::reactiveMaskOffset, &JRLDenoisedIntermediates::reactiveMask},
};

// A view that reads a texture's alpha as red, and nothing else.
Ref<ZRLTexture> NewRoughnessView(ZRLTexture& normals);

class JRLTemporalDenoisedScaler {
public:
    struct Ensured {
        ZRL4FXTemporalDenoisedScaler* scaler; // null when the framework declined, or an intermediate failed
        JRLDenoisedIntermediates intermediates;
        bool changed;
    };

    JRLTemporalDenoisedScaler(JRLContext&, const JRLTemporalDenoisedScalerCreationDesc&);
    ~JRLTemporalDenoisedScaler();

    Ensured ensureTemporalDenoisedScaler(const JRLTemporalDenoisedScalerEncodeDesc&);
    const JRLTemporalDenoisedScalerCreationDesc& Creation() const { return m_creation; }

private:
    using Key = ZRLFXPerTexture<ZRLPixelFormat>; // invalid for none
    struct KeyHash {
        size_t operator()(const Key&) const;
    };
    // The intermediates by their role. Among the inputs only those whose texture the encode had.
    struct Value {
        Ref<ZRL4FXTemporalDenoisedScaler> scaler;
        ZRLFXPerTexture<Ref<ZRLTexture>> intermediates;
        Ref<ZRLTexture> intermediateNormalRoughness;
    };

    Value Make(const Key&) const;
    Ensured Borrow(const Value&);

    JRLContext& m_context;
    const JRLTemporalDenoisedScalerCreationDesc m_creation;
    ZRL4FXTemporalDenoisedScaler* m_current = nullptr;
    HashMap<Key, Value, KeyHash> m_cache;
};

} // namespace jrl
