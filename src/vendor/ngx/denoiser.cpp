/*
 * Turns the parameters of a ray-reconstruction evaluation into one record on a Direct3D 12 list or
 * a Direct3D 11 context. Create reads the lasting settings from a block. Each Evaluate overload
 * then finds its target and enters EvaluateOn, which reads the frame's inputs with
 * ReadDenoiserFrame, fetches a scaler and staging textures from EnsureDenoiser, and fills the
 * record. The evaluations are const, yet they update the scaler cache, the last jitter and the
 * last scaler, so their order decides when history is reset.
 */
#include "vendor/ngx/denoiser.h"

#include "boundary/log.h"
#include "d3d12/device.h"
#include "vendor/ngx/creation_flags.h"
#include "vendor/ngx/targets.h"

namespace ngx {
namespace {

// Where each input is found in the block: its resource and the base of its region.
struct InputKeys {
    Denoiser::Input input;
    const char *resource, *baseX, *baseY;
};

// Rows are found by their input and not by position, so their order is free. DenoiseStrengthMask
// has no row, because no key names it.
constexpr InputKeys kInputKeys[] = {
    {Denoiser::Color, "Color", "DLSS.Input.Color.Subrect.Base.X", "DLSS.Input.Color.Subrect.Base.Y"},
    {Denoiser::Depth, "Depth", "DLSS.Input.Depth.Subrect.Base.X", "DLSS.Input.Depth.Subrect.Base.Y"},
    {Denoiser::Motion, "MotionVectors", "DLSS.Input.MV.Subrect.Base.X", "DLSS.Input.MV.Subrect.Base.Y"},
    {Denoiser::DiffuseAlbedo, "DLSS.Input.DiffuseAlbedo", "DLSS.Input.DiffuseAlbedo.Subrect.Base.X",
     "DLSS.Input.DiffuseAlbedo.Subrect.Base.Y"},
    {Denoiser::SpecularAlbedo, "DLSS.Input.SpecularAlbedo", "DLSS.Input.SpecularAlbedo.Subrect.Base.X",
     "DLSS.Input.SpecularAlbedo.Subrect.Base.Y"},
    {Denoiser::Normal, "GBuffer.Normals", "DLSS.Input.Normals.Subrect.Base.X", "DLSS.Input.Normals.Subrect.Base.Y"},
    {Denoiser::Roughness, "GBuffer.Roughness", "DLSS.Input.Roughness.Subrect.Base.X",
     "DLSS.Input.Roughness.Subrect.Base.Y"},
    {Denoiser::SpecularHitDistance, "DLSSD.SpecularHitDistance", "DLSSD.SpecularHitDistance.Subrect.Base.X",
     "DLSSD.SpecularHitDistance.Subrect.Base.Y"},
    {Denoiser::TransparencyOverlay, "DLSSD.ColorBeforeParticles", "DLSSD.ColorBeforeParticles.Subrect.Base.X",
     "DLSSD.ColorBeforeParticles.Subrect.Base.Y"},
    {Denoiser::Output, "Output", "DLSS.Output.Subrect.Base.X", "DLSS.Output.Subrect.Base.Y"},
    {Denoiser::ReactiveMask, "DLSS.Input.Bias.Current.Color.Mask", "DLSS.Input.Bias.Current.Color.Subrect.Base.X",
     "DLSS.Input.Bias.Current.Color.Subrect.Base.Y"},
};

// The result of the search is dereferenced directly, so the input must have a row in the table;
// DenoiseStrengthMask must not be passed.
const InputKeys& KeysOf(Denoiser::Input input) {
    return *std::ranges::find(kInputKeys, input, &InputKeys::input);
}

// Indexed by Denoiser::Input, so the order must follow that enumeration exactly.
constexpr ZRLFXTexture kRoles[] = {
    ZRLFXTexture::Color,
    ZRLFXTexture::Depth,
    ZRLFXTexture::Motion,
    ZRLFXTexture::DiffuseAlbedo,
    ZRLFXTexture::SpecularAlbedo,
    ZRLFXTexture::Normal,
    ZRLFXTexture::Roughness,
    ZRLFXTexture::SpecularHitDistance,
    ZRLFXTexture::DenoiseStrengthMask,
    ZRLFXTexture::TransparencyOverlay,
    ZRLFXTexture::Output,
    ZRLFXTexture::ReactiveMask,
};
// This proves the count alone. Two swapped entries would still compile and give the scaler formats
// under the wrong roles.
static_assert(std::size(kRoles) == Denoiser::kInputCount);

// The red channel of a view of the normals is their alpha.
constexpr ZRLTextureSwizzleChannels kRoughnessFromAlpha{ZRLTextureSwizzle::Alpha, ZRLTextureSwizzle::Zero,
                                                        ZRLTextureSwizzle::Zero, ZRLTextureSwizzle::Zero};

// Passes null through, so a caller need not test whether the normals' texture exists.
Ref<ZRLTexture> RoughnessViewOf(ZRLTexture* normals) {
    return normals ? normals->newTextureViewWithPixelFormat(normals->pixelFormat(), normals->textureType(), {0, 1},
                                                            {0, 1}, kRoughnessFromAlpha)
                   : nullptr;
}

} // namespace

// Covers the same fields as the key's equality, so equal keys hash alike. A field added to Key
// belongs in this hash too, or keys that differ only there would collide.
size_t Denoiser::KeyHash::operator()(const Key& key) const {
    uint64_t hash = uint64_t(key.formats[0]);
    for (ZRLPixelFormat format : std::span(key.formats).subspan(1))
        hash = CombineHash(hash, uint64_t(format));
    hash = CombineHash(hash, key.inputSize.width);
    return CombineHash(hash, key.inputSize.height);
}

Denoiser::Denoiser(ZRLDevice& device, const Settings& settings) : m_device(&device), m_settings(settings) {
    m_cache.max_load_factor(0.8f);
}

// Here Width and Height are the render size and OutWidth and OutHeight the display size, the
// reverse of the optimal-settings query. The optional keys fall back to zero.
std::unique_ptr<Denoiser> Denoiser::Create(ZRLDevice& device, const NVSDK_NGX_Parameter& block) {
    if (!ZRLFXTemporalDenoisedScalerDescriptor::supportsDevice(device))
        return nullptr;
    uint32_t width, height, outWidth, outHeight;
    if (!block.TryGet("Width", &width) || !block.TryGet("Height", &height) || !block.TryGet("OutWidth", &outWidth) ||
        !block.TryGet("OutHeight", &outHeight))
        return nullptr;
    const CreationFlags flags(block.GetOr("DLSS.Feature.Create.Flags", 0));
    const int32_t roughnessMode = block.GetOr("DLSS.Roughness.Mode", 0);
    const bool outputSubrects = LowByteSet(block.GetOr("DLSS.Enable.Output.Subrects", 0));
    const uint32_t useHardwareDepth = block.GetOr("DLSS.Use.HW.Depth", 0u);
    // Only the output size is refused when zero. The input size may still come from the render
    // dimensions that each evaluation gives.
    if (outWidth == 0 || outHeight == 0)
        return nullptr;

    // The motion-vector resolution is the inverse of its flag: with no flags set, the vectors are
    // taken to be at output resolution. Flags of 75, which is 1 + 2 + 8 + 64, mean HDR,
    // render-resolution vectors, inverted depth and automatic exposure.
    auto denoiser = std::make_unique<Denoiser>(
        device, Settings{.hdr = flags.Has(CreationFlag::HDR),
                         .autoExposure = flags.Has(CreationFlag::AutoExposure),
                         .inputSize = {width, height},
                         .outputSize = {outWidth, outHeight},
                         .depthInverted = flags.Has(CreationFlag::DepthInverted),
                         .outputSubrects = outputSubrects,
                         .outputResolutionMotionVectors = !flags.Has(CreationFlag::RenderResolutionMotionVectors),
                         .jitteredMotionVectors = flags.Has(CreationFlag::JitteredMotionVectors),
                         .roughnessMode = roughnessMode,
                         .useHardwareDepth = useHardwareDepth});
    // The interface hands over a const block, but the hints have to be left in the program's own
    // block. A failed creation returns earlier and leaves it without them.
    SetCreationParameterValues(const_cast<NVSDK_NGX_Parameter&>(block));
    return denoiser;
}

std::unique_ptr<Denoiser> Denoiser::Create(D3D12GraphicsCommandListZRL& list, const NVSDK_NGX_Parameter& block) {
    return Create(*list.OwningDevice().GetZirelDevice(), block);
}

std::unique_ptr<Denoiser> Denoiser::Create(D3D11DeviceContext& context, const NVSDK_NGX_Parameter& block) {
    return Create(*context.OwningDevice().GetZirelDevice(), block);
}

// Empty when no device has a denoised scaler, which AnswerOptimalSettings reports to the program
// as a failure.
std::optional<OptimalSettings> Denoiser::GetOptimalSettings(uint32_t width, uint32_t height, uint32_t quality) {
    const std::optional<ScaleBounds> bounds = denoiserMinAndMaxScale();
    return bounds ? std::optional(ngx::GetOptimalSettings(width, height, quality, *bounds)) : std::nullopt;
}

NVSDK_NGX_Result Denoiser::Evaluate(D3D12GraphicsCommandListZRL& list, const NVSDK_NGX_Parameter& block,
                                    void* callback) const {
    std::optional<D3D12Target> target = D3D12Target::Of(list);
    return target ? EvaluateOn(*target, block, callback) : NVSDK_NGX_Result_Fail;
}

// The generic lambda lets EvaluateOnContext choose the target, and EvaluateOn is instantiated for
// its type.
NVSDK_NGX_Result Denoiser::Evaluate(D3D11DeviceContext& context, const NVSDK_NGX_Parameter& block,
                                    void* callback) const {
    return EvaluateOnContext(context, [&](auto& target) { return EvaluateOn(target, block, callback); });
}

template <class Resource>
std::optional<DenoiserFrame<Resource>> ReadDenoiserFrame(const NVSDK_NGX_Parameter& block, bool hdr,
                                                         bool autoExposure) {
    using enum Denoiser::Input;
    DenoiserFrame<Resource> frame;
    // These keys must be present, but the pointers under them may still be null; EvaluateOn tests
    // for that.
    for (Denoiser::Input required : {Color, Output, Depth, Motion}) {
        if (!block.TryGet(KeysOf(required).resource, &frame.resources[required]))
            return std::nullopt;
    }
    for (const InputKeys& keys : kInputKeys) {
        // The comparison relies on Color, Depth and Motion being the first three inputs. They and
        // Output were read above, and the reactive mask has its own condition below. The result of
        // Get is not checked, since the frame may lack these inputs.
        if (keys.input > Motion && keys.input != Output && keys.input != ReactiveMask)
            block.Get(keys.resource, &frame.resources[keys.input]);
        frame.offsets[keys.input] = {block.GetOr(keys.baseX, 0u), block.GetOr(keys.baseY, 0u)};
    }
    frame.jitter = {block.GetOr("Jitter.Offset.X", 0.0f), block.GetOr("Jitter.Offset.Y", 0.0f)};
    frame.reset = block.GetOr("Reset", 0);
    frame.motionVectorScale = {block.GetOr("MV.Scale.X", 1.0f), block.GetOr("MV.Scale.Y", 1.0f)};
    if (hdr)
        block.Get("ExposureTexture", &frame.exposure);
    // When the mask is not read, the base that the loop stored for it is cleared as well, so the
    // absent input carries no offset.
    if (reactiveMaskMode() == 2)
        block.Get(KeysOf(ReactiveMask).resource, &frame.resources[ReactiveMask]);
    else
        frame.offsets[ReactiveMask] = {};
    // The program's pre-exposure counts only for HDR input without automatic exposure; in the
    // other cases it is 1, which changes nothing.
    frame.preExposure = hdr && !autoExposure ? block.GetOr("DLSS.Pre.Exposure", 1.0f) : 1.0f;
    // The block holds pointers to the matrices' floats, and convertMatrix turns those into the
    // form that the record carries.
    void *worldToView = nullptr, *viewToClip = nullptr;
    block.Get("WorldToViewMatrix", &worldToView);
    block.Get("ViewToClipMatrix", &viewToClip);
    frame.worldToView = convertMatrix(static_cast<const float*>(worldToView));
    frame.viewToClip = convertMatrix(static_cast<const float*>(viewToClip));
    return frame;
}

// The template's body is visible in this source file alone, so users of the header link against
// these two instantiations. Another resource type needs a line of its own.
template std::optional<DenoiserFrame<ID3D12Resource>> ReadDenoiserFrame(const NVSDK_NGX_Parameter&, bool, bool);
template std::optional<DenoiserFrame<ID3D11Resource>> ReadDenoiserFrame(const NVSDK_NGX_Parameter&, bool, bool);

// Every step that can fail comes before the record is appended, so a failed evaluation leaves no
// half-filled record on the target.
template <class Target>
NVSDK_NGX_Result Denoiser::EvaluateOn(Target& target, const NVSDK_NGX_Parameter& block, void* callback) const {
    using Resource = typename Target::Resource;
    std::optional<DenoiserFrame<Resource>> frame =
        ReadDenoiserFrame<Resource>(block, m_settings.hdr, m_settings.autoExposure);
    if (!frame)
        return NVSDK_NGX_Result_Fail;
    std::array<Resource*, kInputCount>& given = frame->resources;
    std::array<ZRLFXOffset, kInputCount>& offsets = frame->offsets;
    const ZRLFXVector jitter = frame->jitter;
    // Each dimension falls back to the creation size by itself when absent or zero. A feature
    // created at 1280 × 720 that is given a width of 960 and no height runs at 960 × 720.
    ZRLFXSize inputSize{block.GetOr("DLSS.Render.Subrect.Dimensions.Width", 0u),
                        block.GetOr("DLSS.Render.Subrect.Dimensions.Height", 0u)};
    inputSize.width = inputSize.width ? inputSize.width : m_settings.inputSize.width;
    inputSize.height = inputSize.height ? inputSize.height : m_settings.inputSize.height;
    bool resetHistory = frame->reset != 0;
    // Unless creation enabled output subrects, a base given for the output is dropped and the
    // result goes to the origin.
    if (!m_settings.outputSubrects)
        offsets[Output] = {};
    if (m_settings.useHardwareDepth == 0)
        given[SpecularHitDistance] = nullptr;

    float exposureScale = 1;
    int invertX = 0, invertY = 0;
    // An exposure scale of 1 and inversions of 0 mean the same as absent keys, so they are not
    // reported. Written as a negated equality, the first test also catches a scale that is not a
    // number.
    if ((block.TryGet("DLSS.Exposure.Scale", &exposureScale) && !(exposureScale == 1.0f)) ||
        (block.TryGet("DLSS.Indicator.Invert.X.Axis", &invertX) && invertX != 0) ||
        (block.TryGet("DLSS.Indicator.Invert.Y.Axis", &invertY) && invertY != 0))
        VLM_UNSUPPORTED("The app is using an unsupported feature.");

    // The jitter history moves on even when this evaluation fails from here on.
    ZRLFXVector previousJitter = std::exchange(m_lastJitter, jitter);
    // A required key can be present and hold null, which ReadDenoiserFrame lets through.
    if (!given[Color] || !given[Depth] || !given[Motion] || !given[Output])
        return NVSDK_NGX_Result_Fail;

    // The raw pointers are obtained from the entries of textures, which stays in scope until the
    // end of the function and is used again for formats and for target.Use.
    std::array<decltype(GetInternalResource(given[Color])), kInputCount> textures;
    std::array<ZRLTexture*, kInputCount> gpuTextures{};
    for (size_t input = 0; input < kInputCount; ++input) {
        textures[input] = GetInternalResource(given[input]);
        gpuTextures[input] = GetZirelTexture(textures[input].Get());
    }
    const auto exposure = GetInternalResource(frame->exposure);
    // A resource may yield no texture. For these four that is an error at once, while the albedos
    // and the normals are checked through their views further down.
    if (!gpuTextures[Color] || !gpuTextures[Depth] || !gpuTextures[Motion] || !gpuTextures[Output])
        return NVSDK_NGX_Result_Fail;

    // Packed roughness is used when the program asks for it, and also when it gives normals but no
    // roughness texture. In mode 1 a separate roughness texture is ignored even if given.
    const bool packed = gpuTextures[Normal] && (m_settings.roughnessMode == 1 || !gpuTextures[Roughness]);
    if (packed)
        gpuTextures[Roughness] = nullptr;
    Key key{.inputSize = inputSize};
    for (size_t input = 0; input < kInputCount; ++input)
        key.formats[input] = gpuTextures[input] ? GetZRLPixelFormat(textures[input].Get()) : ZRLPixelFormat::Invalid;
    // The packed view keeps the normals' pixel format, so the scaler must be built to expect that
    // format for roughness. Left invalid, the key would describe a scaler without a roughness
    // input.
    if (packed)
        key.formats[Roughness] = key.formats[Normal];

    // The reference points into m_cache. Nothing below inserts into the cache, so it holds for the
    // rest of this evaluation.
    const State& state = EnsureDenoiser(key);
    // A failed attempt is retried by the next evaluation; nothing is recorded.
    if (!state.scaler)
        return NVSDK_NGX_Result_Fail;
    // History belongs to one scaler, so any switch resets it, even back to a scaler used earlier:
    // going from 960 × 540 to 1280 × 720 and back resets twice. Comparing addresses is enough
    // because the cache keeps each scaler it has made, and no address is reused.
    if (state.scaler.Get() != m_lastScaler) {
        m_lastScaler = state.scaler.Get();
        previousJitter = {};
        resetHistory = true;
    }

    std::array<Ref<ZRLTexture>, kInputCount> views;
    // The views take the formats recorded in the key, which are the ones the scaler was built for.
    for (size_t input = 0; input < kInputCount; ++input)
        views[input] = CreateTextureView(gpuTextures[input], key.formats[input]);
    Ref<ZRLTexture> exposureView = CreateTextureView(GetZirelTexture(exposure.Get()));
    // The albedos and the normals become mandatory here. Roughness is not listed, because with
    // normals present and no roughness texture the packed path supplies it.
    for (Input required : {Color, Depth, Motion, DiffuseAlbedo, SpecularAlbedo, Normal, Output}) {
        if (!views[required])
            return NVSDK_NGX_Result_Fail;
    }

    // The scaler reads roughness from the normals' alpha through a view that swizzles it into red.
    Ref<ZRLTexture> packedView, packedTemporary;
    if (packed) {
        const Flags<ZRLTextureUsage> wanted = state.scaler->textureUsage(ZRLFXTexture::Roughness);
        // This has to come before place(Normal), which moves the normals' view out of the array.
        packedView = RoughnessOf(views[Normal]);
        // The normals can be read in place only if they start at the origin and have all the usage
        // bits the scaler wants for roughness. Wanted bits 101 against a usage of 001 leave 001,
        // which differs, so the temporary is used.
        if (!offsets[Normal].isZero() || (views[Normal]->usage() & wanted) != wanted)
            packedTemporary = state.temporaryRoughness;
        if (!packedView)
            return NVSDK_NGX_Result_Fail;
    }
    if (callback)
        VLM_UNSUPPORTED("InCallback is unsupported.");

    RecordingHold& hold = target.hold;
    // Hands one input to the hold together with its cached temporary and its offset. The view is
    // moved out, so each input can be placed once.
    const auto place = [&](Input input) {
        return hold.repositionTexture(std::move(views[input]), state.temporaries[input].Get(), offsets[input]);
    };
    // From here on nothing returns early, and the record's fields are filled through this
    // reference.
    auto& record = AppendUpscalingRecord<DenoiseZRLFXCommand>(target);
    // The scaler is passed without a move, since the cache must keep its own reference for later
    // evaluations.
    record.scaler = hold.Keep(state.scaler);
    record.resetHistory = resetHistory;
    record.color = place(Color);
    record.previousJitter = previousJitter;
    record.jitter = jitter;
    record.jitteredMotionVectors = m_settings.jitteredMotionVectors;
    record.exposure = hold.Keep(std::move(exposureView));
    record.preExposure = frame->preExposure;
    record.depth = place(Depth);
    record.depthReversed = m_settings.depthInverted;
    // Jittered or output-resolution vectors take the unconditional path even at a zero offset, as
    // they need preparing before the scaler reads them. Their temporary has the input size, so
    // vectors at output resolution cannot simply be passed on.
    record.motion = m_settings.jitteredMotionVectors || m_settings.outputResolutionMotionVectors
                        ? hold.repositionTextureUnconditionally(std::move(views[Motion]),
                                                                state.temporaries[Motion].Get(), offsets[Motion])
                        : place(Motion);
    record.outputResolutionMotionVectors = m_settings.outputResolutionMotionVectors;
    record.motionVectorScale = frame->motionVectorScale;
    record.diffuseAlbedo = place(DiffuseAlbedo);
    record.specularAlbedo = place(SpecularAlbedo);
    record.normal = place(Normal);
    // Exactly one of roughness and packedRoughness is filled, and the other stays empty. The
    // packed one shares the normals' offset because it reads the same texels.
    record.roughness = packed ? RepositionedTexture{} : place(Roughness);
    record.packedRoughness = packed ? RepositionedTexture{hold.Keep(std::move(packedView)),
                                                          hold.Keep(std::move(packedTemporary)), offsets[Normal]}
                                    : RepositionedTexture{};
    record.specularHitDistance = place(SpecularHitDistance);
    record.denoiseStrengthMask = {};
    record.transparencyOverlay = place(TransparencyOverlay);
    record.reactiveMask = place(ReactiveMask);
    record.output = place(Output);
    record.worldToView = frame->worldToView;
    record.viewToClip = frame->viewToClip;
    // Covers every input slot, including a separate roughness texture that packing has set aside.
    for (const auto& texture : textures)
        target.Use(texture.Get());
    target.Use(exposure.Get());
    return NVSDK_NGX_Result_Success;
}

// Finds the entry for the key or inserts an empty one. A non-null scaler marks an entry as
// complete; a failed attempt leaves the entry without one, and the next call with that key tries
// again.
const Denoiser::State& Denoiser::EnsureDenoiser(const Key& key) const {
    State& state = m_cache.try_emplace(key).first.value();
    if (state.scaler)
        return state;
    state = {};

    ZRLFXTemporalDenoisedScalerDescriptor descriptor;
    descriptor.inputSize = key.inputSize;
    descriptor.outputSize = m_settings.outputSize;
    // Absent inputs are passed on as the invalid format, so the scaler is made for exactly the set
    // of inputs in the key.
    for (size_t input = 0; input < kInputCount; ++input)
        descriptor.textureFormats[kRoles[input]] = key.formats[input];
    descriptor.autoExposureEnabled = m_settings.autoExposure;
    Ref<ZRLFXTemporalDenoisedScaler> scaler = descriptor.newTemporalDenoisedScalerWithDevice(*m_device);
    if (!scaler)
        return state;

    for (size_t input = 0; input < kInputCount; ++input) {
        // A temporary stands in for the program's texture, so it needs at least the usage that the
        // scaler asks of that role.
        Flags<ZRLTextureUsage> usage = scaler->textureUsage(kRoles[input]);
        // The preparing passes write the inputs' temporaries; the normals' also serves as packed roughness.
        if (input != Output)
            usage |= ZRLTextureUsage::ShaderWrite;
        if (input == Normal)
            usage |= scaler->textureUsage(ZRLFXTexture::Roughness);
        // The output's temporary has the display size and all others the render size: for 1280 ×
        // 720 scaled to 2560 × 1440, only the output's is 2560 × 1440.
        const ZRLFXSize size = input == Output ? m_settings.outputSize : key.inputSize;
        state.temporaries[input] =
            CreateTemporary2DTexture(*m_device, key.formats[input], size.width, size.height, usage);
    }
    // Must follow the loop, since it is a view of the normals' temporary created there.
    state.temporaryRoughness = RoughnessViewOf(state.temporaries[Normal].Get());
    // Stored last, so that an entry with a scaler already has its temporaries.
    state.scaler = std::move(scaler);
    return state;
}

// A cache of one view, replaced when other normals arrive. The reference is to a member that a
// later call may change, so the caller copies it before moving anything into a record.
const Ref<ZRLTexture>& Denoiser::RoughnessOf(const Ref<ZRLTexture>& normals) const {
    if (normals.Get() != m_roughnessNormals.Get()) {
        m_roughness = RoughnessViewOf(normals.Get());
        // After a failure no normals are remembered, so the next call tries again instead of
        // returning the null view as a match.
        m_roughnessNormals = m_roughness ? normals : nullptr;
    }
    return m_roughness;
}

} // namespace ngx
