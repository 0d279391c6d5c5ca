#pragma once

// The effects of the upscaling framework. One is built for fixed formats and sizes, keeps its history on the GPU, and
// encodes passes of its own. It retains nothing, and must itself live until its command buffers have completed.

#include "zirel/device.h"
#include "zirelfx/capabilities.h"

// What a texture is to an effect. Each effect uses some of these.
enum class ZRLFXTexture : uint8_t {
    Color,
    Depth,
    Motion,
    DiffuseAlbedo,
    SpecularAlbedo,
    Normal,
    Roughness,
    SpecularHitDistance,
    DenoiseStrengthMask,
    TransparencyOverlay,
    ReactiveMask,
    UI,
    Output,
};

inline constexpr auto kZRLFXTextures = [] {
    std::array<ZRLFXTexture, size_t(ZRLFXTexture::Output) + 1> all;
    for (size_t index = 0; index < all.size(); ++index)
        all[index] = ZRLFXTexture(index);
    return all;
}();
inline constexpr auto kZRLFXInputs = std::span(kZRLFXTextures).first<size_t(ZRLFXTexture::Output)>();

template <class T>
struct ZRLFXPerTexture {
    std::array<T, kZRLFXTextures.size()> values{};

    T& operator[](ZRLFXTexture role) { return values[size_t(role)]; }
    const T& operator[](ZRLFXTexture role) const { return values[size_t(role)]; }
    bool operator==(const ZRLFXPerTexture&) const = default;
};

struct ZRLFXOffset {
    uint32_t x = 0, y = 0;

    bool isZero() const { return x == 0 && y == 0; }
    bool operator==(const ZRLFXOffset&) const = default;
};

struct ZRLFXSize {
    uint32_t width = 0, height = 0;

    bool isEmpty() const { return width == 0 || height == 0; }
    bool fitsIn(ZRLFXSize other) const { return width <= other.width && height <= other.height; }
    bool operator==(const ZRLFXSize&) const = default;
};

struct ZRLFXVector {
    float x = 0, y = 0;
    bool operator==(const ZRLFXVector&) const = default;
};

// Column by column.
struct ZRLFXMatrix {
    std::array<std::array<float, 4>, 4> columns{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    bool operator==(const ZRLFXMatrix&) const = default;
};

// A motion vector, once scaled, leads in pixels from a texel to where it was in the frame before.
struct ZRLFXMotion {
    ZRLFXVector jitterOffset;
    ZRLFXVector motionVectorScale{1, 1};
    bool shouldResetHistory = false, depthReversed = false;
};

struct ZRLFXExposure {
    ZRLTexture* texture = nullptr;
    float preExposure = 1;
};

struct ZRLFXMatrices {
    ZRLFXMatrix worldToView, viewToClip;
};

struct ZRLFXCamera {
    float deltaTime = 1.0f / 30; // seconds since the frame before
    float nearPlane = 0, farPlane = 0, fieldOfView = 0, aspectRatio = 0;
};

// Displaces depth and motion, in fractions of their size. An empty size is the whole texture.
struct ZRLFXDistortion {
    ZRLTexture* texture = nullptr;
    ZRLFXOffset offset;
    ZRLFXSize size;
};

// The properties of one run. The effect waits for the fence before it reads, and updates it when it has written.
struct ZRLFXFrame {
    ZRLFXPerTexture<ZRLTexture*> textures;
    ZRLFXPerTexture<ZRLFXOffset> contentOffsets; // for temporal scalers and interpolators; see ZRLFXCapability
    ZRLFXSize contentSize;                       // empty: the effect's input size
    ZRLFence* fence = nullptr;
};

struct ZRLFXTemporalScalerFrame : ZRLFXFrame {
    ZRLFXMotion motion;
    ZRLFXExposure exposure;
};

struct ZRLFXTemporalDenoisedScalerFrame : ZRLFXTemporalScalerFrame {
    ZRLFXMatrices matrices;
};

// The content is that of depth and motion. Colour, previous colour and UI lie at the output's offset.
struct ZRLFXFrameInterpolatorFrame : ZRLFXFrame {
    ZRLFXMotion motion;
    ZRLFXMatrices matrices;
    ZRLFXCamera camera;
    ZRLFXDistortion distortion;
    ZRLTexture* prevColorTexture = nullptr;
    bool isUITextureComposited = false;
};

// An optional texture is enabled by giving it a format.
struct ZRLFXDescriptor {
    ZRLFXPerTexture<ZRLPixelFormat> textureFormats;
    ZRLFXSize inputSize, outputSize;
};

class ZRLFXEffect : public PKObject {
public:
    virtual const ZRLFXDescriptor& descriptor() const = 0;
    ZRLFXSize inputSize() const { return descriptor().inputSize; }
    ZRLFXSize outputSize() const { return descriptor().outputSize; }

    // The least that such a texture must allow.
    virtual Flags<ZRLTextureUsage> textureUsage(ZRLFXTexture) const = 0;

    virtual bool respondsTo(ZRLFXCapability) const = 0;
};

template <class Frame, class CommandBuffer>
class ZRLFXEffectOf : public ZRLFXEffect {
public:
    // Between passes only.
    virtual void encodeToCommandBuffer(CommandBuffer&, const Frame&) = 0;
};

using ZRLFXSpatialScaler = ZRLFXEffectOf<ZRLFXFrame, ZRLCommandBuffer>;
using ZRLFXTemporalScaler = ZRLFXEffectOf<ZRLFXTemporalScalerFrame, ZRLCommandBuffer>;
using ZRLFXTemporalDenoisedScaler = ZRLFXEffectOf<ZRLFXTemporalDenoisedScalerFrame, ZRLCommandBuffer>;
using ZRLFXFrameInterpolator = ZRLFXEffectOf<ZRLFXFrameInterpolatorFrame, ZRLCommandBuffer>;
using ZRL4FXSpatialScaler = ZRLFXEffectOf<ZRLFXFrame, ZRL4CommandBuffer>;
using ZRL4FXTemporalScaler = ZRLFXEffectOf<ZRLFXTemporalScalerFrame, ZRL4CommandBuffer>;
using ZRL4FXTemporalDenoisedScaler = ZRLFXEffectOf<ZRLFXTemporalDenoisedScalerFrame, ZRL4CommandBuffer>;
using ZRL4FXFrameInterpolator = ZRLFXEffectOf<ZRLFXFrameInterpolatorFrame, ZRL4CommandBuffer>;

// Each descriptor's factories answer null when the framework declines. With a compiler they make an effect of the newer
// generation.

struct ZRLFXSpatialScalerDescriptor : ZRLFXDescriptor {
    static bool supportsDevice(ZRLDevice&);

    Ref<ZRLFXSpatialScaler> newSpatialScalerWithDevice(ZRLDevice&) const;
    Ref<ZRL4FXSpatialScaler> newSpatialScalerWithDevice(ZRLDevice&, ZRL4Compiler*) const;
};

struct ZRLFXTemporalScalerDescriptor : ZRLFXDescriptor {
    static bool supportsDevice(ZRLDevice&);
    static bool supportsZirel4FX(ZRLDevice&);
    static float supportedInputContentMinScaleForDevice(ZRLDevice&);
    static float supportedInputContentMaxScaleForDevice(ZRLDevice&);

    Ref<ZRLFXTemporalScaler> newTemporalScalerWithDevice(ZRLDevice&) const;
    Ref<ZRL4FXTemporalScaler> newTemporalScalerWithDevice(ZRLDevice&, ZRL4Compiler*) const;

    // Whether the framework knows this property of such a descriptor.
    bool respondsTo(ZRLFXCapability) const;

    bool autoExposureEnabled = false;
    bool inputContentPropertiesEnabled = false; // frames may have a content size
    float inputContentMinScale = 1, inputContentMaxScale = 1;
    bool outputResolutionMotionVectorsEnabled = false, jitteredMotionVectorsEnabled = false;
};

struct ZRLFXTemporalDenoisedScalerDescriptor : ZRLFXDescriptor {
    static bool isAvailable(); // whether the installed framework has this effect at all
    static bool supportsDevice(ZRLDevice&);
    static float supportedInputContentMinScaleForDevice(ZRLDevice&);
    static float supportedInputContentMaxScaleForDevice(ZRLDevice&);

    Ref<ZRLFXTemporalDenoisedScaler> newTemporalDenoisedScalerWithDevice(ZRLDevice&) const;
    Ref<ZRL4FXTemporalDenoisedScaler> newTemporalDenoisedScalerWithDevice(ZRLDevice&, ZRL4Compiler*) const;

    bool autoExposureEnabled = false;
    // Otherwise the motion vectors are at the input's size and hold no jitter.
    bool outputResolutionMotionVectorsEnabled = false, jitteredMotionVectorsEnabled = false;
};

struct ZRLFXFrameInterpolatorDescriptor : ZRLFXDescriptor {
    static bool isAvailable();
    static bool supportsDevice(ZRLDevice&);

    Ref<ZRLFXFrameInterpolator> newFrameInterpolatorWithDevice(ZRLDevice&) const;
    Ref<ZRL4FXFrameInterpolator> newFrameInterpolatorWithDevice(ZRLDevice&, ZRL4Compiler*) const;

    bool respondsTo(ZRLFXCapability) const; // as a temporal scaler's

    bool distortionTextureEnabled = false;
    bool requiresPrevColorTexture = true; // otherwise the interpolator remembers the frame itself
};
