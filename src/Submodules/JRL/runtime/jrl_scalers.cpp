/*
 * Creates the framework's scaling and interpolation effects on demand and caches them by what an
 * encode requires of them, chiefly its texture formats. Each ensure call builds a key, returns the
 * cached effect on a hit, and otherwise makes one and stores it if that succeeded. The pointers
 * returned are borrowed: the cache owns the objects for as long as the scaler lives. The temporal
 * effects also report whether the effect differs from the one returned by the call before, which
 * m_current remembers. The spatial and denoised scalers make intermediate textures as well, and
 * keep them in the context's residency set until they are destroyed.
 */
#include "Submodules/JRL/runtime/jrl_scalers.h"

#include "Submodules/JRL/runtime/jrl_context.h"

namespace jrl {
namespace {

// A missing texture becomes the invalid format and so takes part in the key: encodes with and
// without a reactive mask get different scalers.
ZRLPixelFormat FormatOf(const ZRLTexture* texture) {
    return texture ? texture->pixelFormat() : ZRLPixelFormat::Invalid;
}

// An intermediate of a scaler has the output's size, so that one serves however large the input. It is private to the
// GPU and untracked: the replay orders its uses.
ZRLTextureDescriptor IntermediateDescriptor(uint32_t outputWidth, uint32_t outputHeight) {
    // Pixel format and usage are left to the caller, as they depend on the role and on the scaler
    // made for it.
    ZRLTextureDescriptor descriptor{.width = outputWidth, .height = outputHeight};
    descriptor.resourceOptions.storageMode = ZRLStorageMode::Private;
    descriptor.resourceOptions.hazardTrackingMode = ZRLHazardTrackingMode::Untracked;
    return descriptor;
}

} // namespace

JRLSpatialScaler::JRLSpatialScaler(JRLContext& context, const JRLSpatialScalerCreationDesc& creation)
    : m_context(context), m_creation(creation) {
    m_cache.max_load_factor(0.8f);
}

JRLSpatialScaler::~JRLSpatialScaler() {
    // The cache is destroyed after this body, so the textures still exist while they are removed.
    // A cached value has both of them, since incomplete ones are not stored.
    for (const auto& [key, value] : m_cache) {
        m_context.Residency().Remove(value.intermediateColor.Get());
        m_context.Residency().Remove(value.intermediateOutput.Get());
    }
}

Ref<ZRLTexture> JRLSpatialScaler::NewIntermediate(ZRLPixelFormat format, Flags<ZRLTextureUsage> usage) const {
    ZRLTextureDescriptor descriptor = IntermediateDescriptor(m_creation.outputWidth, m_creation.outputHeight);
    descriptor.pixelFormat = format;
    descriptor.usage = usage;
    return m_context.Device().newTextureWithDescriptor(descriptor);
}

JRLSpatialScaler::Ensured JRLSpatialScaler::ensureSpatialScaler(const JRLSpatialScalerEncodeDesc& encode) {
    // Sizes are not part of the key, because the creation fixes them for this object's lifetime.
    const Key key{FormatOf(encode.color), FormatOf(encode.output)};
    const auto found = m_cache.find(key);
    if (found != m_cache.end()) {
        const Value& value = found->second;
        return {value.scaler.Get(), value.intermediateColor.Get(), value.intermediateOutput.Get()};
    }

    ZRLFXSpatialScalerDescriptor descriptor;
    descriptor.textureFormats[ZRLFXTexture::Color] = key.color;
    descriptor.textureFormats[ZRLFXTexture::Output] = key.output;
    // The input is declared as large as the output, and the frame gives the actual content size.
    // With an output of 3840 by 2160, encodes of 1920 by 1080 and of 1280 by 720 share one scaler
    // if their formats agree.
    descriptor.inputSize = descriptor.outputSize = {m_creation.outputWidth, m_creation.outputHeight};
    Value value{.scaler = descriptor.newSpatialScalerWithDevice(m_context.Device(), m_context.Compiler())};
    if (!value.scaler)
        return {};
    // The scaler must exist first, since it tells which usages its textures need.
    value.intermediateColor = NewIntermediate(key.color, value.scaler->textureUsage(ZRLFXTexture::Color));
    value.intermediateOutput = NewIntermediate(key.output, value.scaler->textureUsage(ZRLFXTexture::Output));
    // Nothing is kept of a failed attempt, so that the next encode tries again.
    if (!value.intermediateColor || !value.intermediateOutput)
        return {};
    // Registered once everything has been made, so that a failed attempt leaves nothing in the
    // residency set.
    m_context.Residency().Add(value.intermediateColor.Get());
    m_context.Residency().Add(value.intermediateOutput.Get());
    // The pointers are taken before the move, which leaves the local references empty. They stay
    // valid because the cache now holds the objects.
    const Ensured ensured{value.scaler.Get(), value.intermediateColor.Get(), value.intermediateOutput.Get()};
    m_cache.emplace(key, std::move(value));
    return ensured;
}

size_t JRLTemporalScaler::KeyHash::operator()(const Key& key) const {
    uint64_t hash = uint64_t(key.color);
    for (ZRLPixelFormat format : {key.depth, key.motion, key.output, key.reactiveMask})
        hash = CombineHash(hash, uint64_t(format));
    return hash;
}

JRLTemporalScaler::JRLTemporalScaler(const JRLContext& context, const JRLTemporalScalerCreationDesc& creation)
    : m_context(context), m_creation(creation) {}

JRLTemporalScaler::Ensured JRLTemporalScaler::ensureTemporalScaler(const JRLTemporalScalerEncodeDesc& encode) {
    const Key key{FormatOf(encode.color), FormatOf(encode.depth), FormatOf(encode.motion), FormatOf(encode.output),
                  FormatOf(encode.reactiveMask)};
    if (const auto found = m_cache.find(key); found != m_cache.end()) {
        ZRL4FXTemporalScaler* const scaler = found->second.Get();
        // The exchange yields the effect of the previous call, so the flag also reports a return
        // to a cached one. Encodes with keys A, A, B, A give true, false, true, true.
        return {scaler, std::exchange(m_current, scaler) != scaler};
    }

    ZRLDevice& device = m_context.Device();
    ZRLFXTemporalScalerDescriptor descriptor;
    descriptor.textureFormats[ZRLFXTexture::Color] = key.color;
    descriptor.textureFormats[ZRLFXTexture::Depth] = key.depth;
    descriptor.textureFormats[ZRLFXTexture::Motion] = key.motion;
    descriptor.textureFormats[ZRLFXTexture::Output] = key.output;
    descriptor.textureFormats[ZRLFXTexture::ReactiveMask] = key.reactiveMask;
    descriptor.inputSize = descriptor.outputSize = {m_creation.outputWidth, m_creation.outputHeight};
    descriptor.autoExposureEnabled = m_creation.autoExposureEnabled;
    // The content may change in size from one encode to the next without a new scaler, within the
    // scales that the device supports.
    descriptor.inputContentPropertiesEnabled = true;
    descriptor.inputContentMinScale = ZRLFXTemporalScalerDescriptor::supportedInputContentMinScaleForDevice(device);
    descriptor.inputContentMaxScale = ZRLFXTemporalScalerDescriptor::supportedInputContentMaxScaleForDevice(device);
    descriptor.outputResolutionMotionVectorsEnabled = m_creation.outputResolutionMotionVectorsEnabled;
    descriptor.jitteredMotionVectorsEnabled = m_creation.jitteredMotionVectorsEnabled;
    Ref<ZRL4FXTemporalScaler> scaler = descriptor.newTemporalScalerWithDevice(device, m_context.Compiler());
    // Read before the move below empties the reference. After a failure this is null, nothing is
    // cached, and the next call tries again and reports a change.
    m_current = scaler.Get();
    if (scaler)
        m_cache.emplace(key, std::move(scaler));
    return {m_current, true};
}

JRLFrameInterpolator::JRLFrameInterpolator(const JRLContext& context, const JRLFrameInterpolatorCreationDesc& creation)
    : m_context(context), m_creation(creation) {
    m_cache.max_load_factor(0.8f);
}

JRLFrameInterpolator::Ensured
JRLFrameInterpolator::ensureFrameInterpolator(const JRLFrameInterpolatorEncodeDesc& encode) {
    // With dynamic resolution the key's content size stays zero and one interpolator serves every
    // size. Without it each size gets its own: 1280 by 720 and then 1920 by 1080 make two. Of the
    // distortion texture just its presence counts.
    const bool dynamic = m_creation.enableDynamicResolutionScaling;
    const Key key{.color = FormatOf(encode.color),
                  .depth = FormatOf(encode.depth),
                  .motion = FormatOf(encode.motion),
                  .hudless = FormatOf(encode.hudless),
                  .output = FormatOf(encode.outputInterpolated),
                  .contentSize = dynamic ? ZRLFXSize{} : ZRLFXSize{encode.contentWidth, encode.contentHeight},
                  .distortion = encode.distortion != nullptr};
    if (const auto found = m_cache.find(key); found != m_cache.end()) {
        ZRL4FXFrameInterpolator* const interpolator = found->second.Get();
        return {interpolator, std::exchange(m_current, interpolator) != interpolator};
    }

    const bool hasHudless = encode.hudless != nullptr;
    ZRLFXFrameInterpolatorDescriptor descriptor;
    // With a texture free of UI, that one is interpolated and the colour texture takes the UI
    // role. The replay assigns the frame's textures in the same way, and the two must agree.
    descriptor.textureFormats[ZRLFXTexture::Color] = hasHudless ? key.hudless : key.color;
    descriptor.textureFormats[ZRLFXTexture::Output] = key.output;
    descriptor.textureFormats[ZRLFXTexture::Depth] = key.depth;
    descriptor.textureFormats[ZRLFXTexture::Motion] = key.motion;
    descriptor.textureFormats[ZRLFXTexture::UI] = hasHudless ? key.color : ZRLPixelFormat::Invalid;
    const ZRLFXSize output{m_creation.outputWidth, m_creation.outputHeight};
    // Under dynamic resolution the input is declared at the output's size, as the key holds no
    // content size to use.
    descriptor.inputSize = dynamic ? output : key.contentSize;
    descriptor.outputSize = output;
    descriptor.distortionTextureEnabled = key.distortion;
    descriptor.requiresPrevColorTexture = false;
    Ref<ZRL4FXFrameInterpolator> interpolator =
        descriptor.newFrameInterpolatorWithDevice(m_context.Device(), m_context.Compiler());
    // Null after a failure, so that the next interpolator made counts as changed.
    m_current = interpolator.Get();
    if (interpolator)
        m_cache.emplace(key, std::move(interpolator));
    return {m_current, true};
}

namespace {

// Reading red from such a view gives the alpha of the texture beneath, and the other channels read
// as zero.
constexpr ZRLTextureSwizzleChannels kRedFromAlpha{ZRLTextureSwizzle::Alpha, ZRLTextureSwizzle::Zero,
                                                  ZRLTextureSwizzle::Zero, ZRLTextureSwizzle::Zero};

} // namespace

// The view shares the storage of the normals' first level and slice, so whatever is copied into
// the normals shows up as roughness without a copy of its own.
Ref<ZRLTexture> NewRoughnessView(ZRLTexture& normals) {
    return normals.newTextureViewWithPixelFormat(normals.pixelFormat(), normals.textureType(), {0, 1}, {0, 1},
                                                 kRedFromAlpha);
}

size_t JRLTemporalDenoisedScaler::KeyHash::operator()(const Key& key) const {
    // Colour is the seed and the loop starts at the second value. This covers each format once as
    // long as Color is the first role.
    uint64_t hash = uint64_t(key[ZRLFXTexture::Color]);
    for (ZRLPixelFormat format : std::span(key.values).subspan(1))
        hash = CombineHash(hash, uint64_t(format));
    return hash;
}

JRLTemporalDenoisedScaler::JRLTemporalDenoisedScaler(JRLContext& context,
                                                     const JRLTemporalDenoisedScalerCreationDesc& creation)
    : m_context(context), m_creation(creation) {
    m_cache.max_load_factor(0.8f);
}

JRLTemporalDenoisedScaler::~JRLTemporalDenoisedScaler() {
    for (const auto& [key, value] : m_cache) {
        // Entries are null for roles that got no texture, here as in the loop that adds them.
        for (const Ref<ZRLTexture>& intermediate : value.intermediates.values)
            m_context.Residency().Remove(intermediate.Get());
    }
}

JRLTemporalDenoisedScaler::Ensured
JRLTemporalDenoisedScaler::ensureTemporalDenoisedScaler(const JRLTemporalDenoisedScalerEncodeDesc& encode) {
    Key key;
    // Roles that are neither in the table of inputs nor the output keep the key's default value.
    for (const JRLDenoisedInput& input : kJRLDenoisedInputs)
        key[input.role] = FormatOf(encode.*input.texture);
    key[ZRLFXTexture::Output] = FormatOf(encode.output);

    auto found = m_cache.find(key);
    if (found == m_cache.end()) {
        Value made = Make(key);
        // Nothing is kept of a failure, so that the next encode tries again.
        if (!made.scaler) {
            // Forgetting the current scaler makes the next success count as a change, even if it
            // returns the same scaler as before the failure.
            m_current = nullptr;
            return {nullptr, {}, true};
        }
        for (const Ref<ZRLTexture>& intermediate : made.intermediates.values)
            m_context.Residency().Add(intermediate.Get());
        // A new entry continues on the same path as a found one. Its scaler is not the current
        // one, so Borrow reports a change.
        found = m_cache.emplace(key, std::move(made)).first;
    }
    return Borrow(found->second);
}

// Touches neither the cache nor the residency set. Any failure returns an empty value, whose null
// scaler tells the caller, and what was made until then is released with its references.
JRLTemporalDenoisedScaler::Value JRLTemporalDenoisedScaler::Make(const Key& key) const {
    using enum ZRLFXTexture;
    ZRLDevice& device = m_context.Device();
    const bool packed = m_creation.roughnessPacked;
    ZRLFXTemporalDenoisedScalerDescriptor descriptor;
    descriptor.textureFormats = key;
    // Packed roughness is read through a view of the normals, so it has their format.
    if (packed)
        descriptor.textureFormats[Roughness] = key[Normal];
    descriptor.inputSize = {m_creation.inputWidth, m_creation.inputHeight};
    descriptor.outputSize = {m_creation.outputWidth, m_creation.outputHeight};
    descriptor.autoExposureEnabled = m_creation.autoExposureEnabled;
    descriptor.outputResolutionMotionVectorsEnabled = m_creation.outputResolutionMotionVectorsEnabled;
    descriptor.jitteredMotionVectorsEnabled = m_creation.jitteredMotionVectorsEnabled;
    Value value{.scaler = descriptor.newTemporalDenoisedScalerWithDevice(device, m_context.Compiler())};
    if (!value.scaler)
        return {};

    ZRLTextureDescriptor texture = IntermediateDescriptor(m_creation.outputWidth, m_creation.outputHeight);
    for (const ZRLFXTexture role : kZRLFXTextures) {
        // These four roles get an intermediate in any case, the others if the encode supplies a
        // texture for them. UI gets none, and neither does packed roughness, which is a view of
        // the normals' intermediate.
        const bool required = role == Color || role == Depth || role == Motion || role == Output;
        if (role == UI || (!required && key[role] == ZRLPixelFormat::Invalid) || (role == Roughness && packed))
            continue;
        texture.pixelFormat = key[role];
        // The descriptor is reused from role to role. Assigning the usage afresh keeps the
        // roughness usage that is added for the normals from reaching the next role.
        texture.usage = value.scaler->textureUsage(role);
        // The intermediate normals also serve as the roughness.
        if (role == Normal && packed)
            texture.usage |= value.scaler->textureUsage(Roughness);
        // Inputs get the output's size too, although the scaler is told the smaller input size.
        value.intermediates[role] = device.newTextureWithDescriptor(texture);
        if (!value.intermediates[role])
            return {};
    }
    // Normals are not among the required roles, so there may be nothing to view.
    if (packed && value.intermediates[Normal]) {
        value.intermediateNormalRoughness = NewRoughnessView(*value.intermediates[Normal]);
        if (!value.intermediateNormalRoughness)
            return {};
    }
    return value;
}

JRLTemporalDenoisedScaler::Ensured JRLTemporalDenoisedScaler::Borrow(const Value& value) {
    // The exchange makes this scaler the current one and compares it with the one before in a
    // single step. It must run for each successful encode, or the next comparison would be against
    // an outdated scaler.
    Ensured ensured{value.scaler.Get(), {}, std::exchange(m_current, value.scaler.Get()) != value.scaler.Get()};
    for (const JRLDenoisedInput& input : kJRLDenoisedInputs)
        ensured.intermediates.*input.intermediate = value.intermediates[input.role].Get();
    // The output and the roughness view are set by hand, as they are copied from fields outside
    // the loop over the inputs.
    ensured.intermediates.output = value.intermediates[ZRLFXTexture::Output].Get();
    ensured.intermediates.intermediateNormalRoughness = value.intermediateNormalRoughness.Get();
    return ensured;
}

} // namespace jrl
