/*
 * Appends one temporal-scaling record per evaluation to the stream of a Direct3D 12 list or a
 * Direct3D 11 context. Create turns the parameter block into fixed settings; each evaluation reads
 * a frame with ReadSuperSamplingFrame, and EvaluateOn checks it, gets a scaler for its formats
 * from EnsureTemporalScaler and fills the record. Evaluations share the scaler cache, the last
 * jitter, the last scaler and the two decisions on who converts motion vectors. Because of the
 * jitter and the scaler's history, the order of evaluations matters.
 */
#include "vendor/ngx/temporal_super_sampler.h"

#include "boundary/log.h"
#include "core/switches.h"
#include "d3d12/device.h"
#include "vendor/ngx/creation_flags.h"
#include "vendor/ngx/targets.h"

namespace ngx {
namespace {} // namespace

// The formats are folded in one after another, starting from the first, so all five take part in
// the hash.
size_t TemporalSuperSampler::KeyHash::operator()(const Key& key) const {
    uint64_t hash = uint64_t(key.formats[0]);
    for (ZRLPixelFormat format : std::span(key.formats).subspan(1))
        hash = CombineHash(hash, uint64_t(format));
    return hash;
}

TemporalSuperSampler::TemporalSuperSampler(ZRLDevice& device, const Settings& settings)
    : m_device(&device), m_settings(settings) {
    m_cache.max_load_factor(0.8f);
}

// The block is read once here; later changes to its creation keys do not reach the sampler. An
// absent flags key counts as no flags set, and an output without area is refused.
std::unique_ptr<TemporalSuperSampler> TemporalSuperSampler::Create(ZRLDevice& device,
                                                                   const NVSDK_NGX_Parameter& block) {
    if (!ZRLFXTemporalScalerDescriptor::supportsDevice(device))
        return nullptr;
    uint32_t width, height, outWidth, outHeight;
    if (!block.TryGet("Width", &width) || !block.TryGet("Height", &height) || !block.TryGet("OutWidth", &outWidth) ||
        !block.TryGet("OutHeight", &outHeight))
        return nullptr;
    const CreationFlags flags(block.GetOr("DLSS.Feature.Create.Flags", 0));
    const bool outputSubrects = block.GetOr("DLSS.Enable.Output.Subrects", 0) != 0;
    if (outWidth == 0 || outHeight == 0)
        return nullptr;

    // Without known scale bounds the sampler is still made, with both bounds at 1. The motion
    // vector flag is stored inverted: a program that does not set RenderResolutionMotionVectors is
    // taken to supply vectors at the output's resolution.
    auto sampler = std::make_unique<TemporalSuperSampler>(
        device, Settings{.scale = minAndMaxScale().value_or(ScaleBounds{1, 1}),
                         .hdr = flags.Has(CreationFlag::HDR),
                         .autoExposure = flags.Has(CreationFlag::AutoExposure),
                         .renderSize = {width, height},
                         .outputSize = {outWidth, outHeight},
                         .depthInverted = flags.Has(CreationFlag::DepthInverted),
                         .outputResolutionMotionVectors = !flags.Has(CreationFlag::RenderResolutionMotionVectors),
                         .outputSubrects = outputSubrects,
                         .jitteredMotionVectors = flags.Has(CreationFlag::JitteredMotionVectors)});
    // Programs read the hints back from the block that they created with.
    SetCreationParameterValues(const_cast<NVSDK_NGX_Parameter&>(block));
    return sampler;
}

std::unique_ptr<TemporalSuperSampler> TemporalSuperSampler::Create(D3D12GraphicsCommandListZRL& list,
                                                                   const NVSDK_NGX_Parameter& block) {
    return Create(*list.OwningDevice().GetZirelDevice(), block);
}

std::unique_ptr<TemporalSuperSampler> TemporalSuperSampler::Create(D3D11DeviceContext& context,
                                                                   const NVSDK_NGX_Parameter& block) {
    return Create(*context.OwningDevice().GetZirelDevice(), block);
}

// Without known bounds there is no answer, whereas Create falls back to 1 and 1.
std::optional<OptimalSettings> TemporalSuperSampler::GetOptimalSettings(uint32_t width, uint32_t height,
                                                                        uint32_t quality) {
    const std::optional<ScaleBounds> bounds = minAndMaxScale();
    return bounds ? std::optional(ngx::GetOptimalSettings(width, height, quality, *bounds)) : std::nullopt;
}

NVSDK_NGX_Result TemporalSuperSampler::Evaluate(D3D12GraphicsCommandListZRL& list, const NVSDK_NGX_Parameter& block,
                                                void* callback) const {
    // A list without an allocator fails here, before the block is read, so the jitter history does
    // not move.
    std::optional<D3D12Target> target = D3D12Target::Of(list);
    return target ? EvaluateOn(*target, block, callback) : NVSDK_NGX_Result_Fail;
}

NVSDK_NGX_Result TemporalSuperSampler::Evaluate(D3D11DeviceContext& context, const NVSDK_NGX_Parameter& block,
                                                void* callback) const {
    // EvaluateOnContext builds the target around the context's current list and fails by itself
    // when the stream has no allocator.
    return EvaluateOnContext(context, [&](auto& target) { return EvaluateOn(target, block, callback); });
}

// The four main keys must be present, but their pointers may still be null here; EvaluateOn tests
// for that. Everything else has a default or is optional.
template <class Resource>
std::optional<SuperSamplingFrame<Resource>> ReadSuperSamplingFrame(const NVSDK_NGX_Parameter& block, bool hdr,
                                                                   bool autoExposure) {
    SuperSamplingFrame<Resource> frame;
    if (!block.TryGet("Color", &frame.color) || !block.TryGet("Output", &frame.output) ||
        !block.TryGet("Depth", &frame.depth) || !block.TryGet("MotionVectors", &frame.motion))
        return std::nullopt;
    frame.jitter = {block.GetOr("Jitter.Offset.X", 0.0f), block.GetOr("Jitter.Offset.Y", 0.0f)};
    // An absent dimension reads as 0, which EvaluateOn takes as not specified.
    frame.content = {block.GetOr("DLSS.Render.Subrect.Dimensions.Width", 0u),
                     block.GetOr("DLSS.Render.Subrect.Dimensions.Height", 0u)};
    frame.reset = block.GetOr("Reset", 0);
    frame.motionVectorScale = {block.GetOr("MV.Scale.X", 1.0f), block.GetOr("MV.Scale.Y", 1.0f)};
    // The result of Get is ignored because the texture is optional: an absent key leaves the field
    // as the frame was constructed.
    if (hdr)
        block.Get("ExposureTexture", &frame.exposure);
    if (reactiveMaskMode() == 2)
        block.Get("DLSS.Input.Bias.Current.Color.Mask", &frame.reactive);
    // The program's value counts only for HDR input with manual exposure. In the other cases it is
    // 1, even if the block holds another value.
    frame.preExposure = hdr && !autoExposure ? block.GetOr("DLSS.Pre.Exposure", 1.0f) : 1.0f;
    frame.colorOffset = OffsetOf(block, "DLSS.Input.Color.Subrect.Base.X", "DLSS.Input.Color.Subrect.Base.Y");
    frame.depthOffset = OffsetOf(block, "DLSS.Input.Depth.Subrect.Base.X", "DLSS.Input.Depth.Subrect.Base.Y");
    frame.motionOffset = OffsetOf(block, "DLSS.Input.MV.Subrect.Base.X", "DLSS.Input.MV.Subrect.Base.Y");
    if (frame.reactive)
        frame.reactiveOffset = OffsetOf(block, "DLSS.Input.Bias.Current.Color.Subrect.Base.X",
                                        "DLSS.Input.Bias.Current.Color.Subrect.Base.Y");
    // Read in every case; EvaluateOn replaces it with zero unless the sampler was created with
    // output subrectangles.
    frame.outputOffset = OffsetOf(block, "DLSS.Output.Subrect.Base.X", "DLSS.Output.Subrect.Base.Y");
    return frame;
}

// The body lives in this source, so both resource kinds are instantiated here for callers
// elsewhere.
template std::optional<SuperSamplingFrame<ID3D12Resource>> ReadSuperSamplingFrame(const NVSDK_NGX_Parameter&, bool,
                                                                                  bool);
template std::optional<SuperSamplingFrame<ID3D11Resource>> ReadSuperSamplingFrame(const NVSDK_NGX_Parameter&, bool,
                                                                                  bool);

// The steps run from reading and checking, through the scaler and the views, to the record.
// Whatever can fail stands before AppendUpscalingRecord, so a failed evaluation leaves no
// half-filled record in the stream.
template <class Target>
NVSDK_NGX_Result TemporalSuperSampler::EvaluateOn(Target& target, const NVSDK_NGX_Parameter& block,
                                                  void* callback) const {
    const std::optional<SuperSamplingFrame<typename Target::Resource>> given =
        ReadSuperSamplingFrame<typename Target::Resource>(block, m_settings.hdr, m_settings.autoExposure);
    if (!given)
        return NVSDK_NGX_Result_Fail;
    const ZRLFXVector jitter = given->jitter;
    bool resetHistory = given->reset != 0;
    const ZRLFXOffset outputOffset = m_settings.outputSubrects ? given->outputOffset : ZRLFXOffset{};

    float exposureScale = 1;
    int invertX = 0, invertY = 0;
    // These keys are looked at only to report them; none of the values reaches the record. The
    // negated comparison also reports a NaN scale, which is unequal to 1.
    if ((block.TryGet("DLSS.Exposure.Scale", &exposureScale) && !(exposureScale == 1.0f)) ||
        (block.TryGet("DLSS.Indicator.Invert.X.Axis", &invertX) && invertX != 0) ||
        (block.TryGet("DLSS.Indicator.Invert.Y.Axis", &invertY) && invertY != 0))
        VLM_UNSUPPORTED("The app is using an unsupported feature.");

    // The jitter history moves on even when this evaluation fails from here on.
    ZRLFXVector previousJitter = std::exchange(m_lastJitter, jitter);

    if (!given->color || !given->depth || !given->motion || !given->output)
        return NVSDK_NGX_Result_Fail;
    // One zero dimension is enough for the report. The evaluation goes on with the size from
    // ContentOr, which is given the render size from creation as its fallback.
    if (given->content.width == 0 || given->content.height == 0)
        VLM_UNSUPPORTED("This evaluation's dimensions are not specified.");
    const ZRLFXSize content = given->ContentOr(m_settings.renderSize);
    // The temporaries, and the scaler's input, have the output's size.
    if (!content.fitsIn(m_settings.outputSize))
        return NVSDK_NGX_Result_Fail;

    // These references stay in scope to the end, because the GPU textures taken from them below
    // are not retained. The reactive mask and the exposure may be null without failing the
    // evaluation.
    const auto color = GetInternalResource(given->color), depth = GetInternalResource(given->depth),
               motion = GetInternalResource(given->motion), output = GetInternalResource(given->output),
               reactive = GetInternalResource(given->reactive), exposure = GetInternalResource(given->exposure);
    ZRLTexture* const colorTexture = GetZirelTexture(color.Get());
    ZRLTexture* const depthTexture = GetZirelTexture(depth.Get());
    ZRLTexture* const motionTexture = GetZirelTexture(motion.Get());
    ZRLTexture* const outputTexture = GetZirelTexture(output.Get());
    if (!colorTexture || !depthTexture || !motionTexture || !outputTexture)
        return NVSDK_NGX_Result_Fail;
    ZRLTexture* const reactiveTexture = GetZirelTexture(reactive.Get());

    // The order must match the Input enumerators, which index these formats below. A frame without
    // a mask has Invalid in the last place, so the same textures with and without a mask use
    // different scalers.
    const Key key{{GetZRLPixelFormat(color.Get()), GetZRLPixelFormat(depth.Get()), GetZRLPixelFormat(motion.Get()),
                   GetZRLPixelFormat(output.Get()),
                   reactiveTexture ? GetZRLPixelFormat(reactive.Get()) : ZRLPixelFormat::Invalid}};
    const State& state = EnsureTemporalScaler(key);
    // A failed attempt is retried by the next evaluation; the program sees the failure, and nothing is recorded.
    if (!state.scaler)
        return NVSDK_NGX_Result_Fail;
    // A scaler other than the last one has not seen the preceding frames, so its history is reset
    // and the previous jitter is zero. This holds for a return to a cached scaler too: going from
    // formats A to B and back to A resets twice. The pointer is only compared, not followed.
    if (state.scaler.Get() != m_lastScaler) {
        m_lastScaler = state.scaler.Get();
        previousJitter = {};
        resetHistory = true;
    }

    Ref<ZRLTexture> colorView = CreateTextureView(colorTexture, key.formats[Color]);
    Ref<ZRLTexture> depthView = CreateTextureView(depthTexture, key.formats[Depth]);
    Ref<ZRLTexture> motionView = CreateTextureView(motionTexture, key.formats[Motion]);
    Ref<ZRLTexture> outputView = CreateTextureView(outputTexture, key.formats[Output]);
    Ref<ZRLTexture> reactiveView = CreateTextureView(reactiveTexture, key.formats[Reactive]);
    // The exposure keeps its texture's own format, which is not part of the key, so a change of it
    // does not change the scaler.
    Ref<ZRLTexture> exposureView = CreateTextureView(GetZirelTexture(exposure.Get()));
    // Only the four required views are tested. A null reactive view becomes an empty record entry,
    // and a null exposure view a null pointer.
    if (!colorView || !depthView || !motionView || !outputView)
        return NVSDK_NGX_Result_Fail;
    if (callback)
        VLM_UNSUPPORTED("InCallback is unsupported.");

    // Set when the program's vectors have output resolution but the scaler was not configured to
    // take them, so that the record has to ask for a conversion. EnsureTemporalScaler makes that
    // decision, so this must come after it.
    const bool convertOutputResolution =
        m_settings.outputResolutionMotionVectors && m_outputResolutionHandling != Handling::Configured;
    const bool convertJittered = m_settings.jitteredMotionVectors && m_jitteredHandling != Handling::Configured;
    const bool convertsMotion = convertOutputResolution || convertJittered;
    const bool inPlace = VLMSwitches::ZirelFXSubrectangleProcessingSupport;
    // Picks the temporary that an input may use. With subrectangle support an input gets none, and
    // its origin alone goes into the record: colour at (64, 0) stays where it is. Motion vectors
    // that need converting are the exception and get theirs in any case.
    const auto offered = [&](Input input) {
        return inPlace && !(input == Motion && convertsMotion) ? nullptr : state.temporaries[input].Get();
    };

    // Nothing fails from here on. The record keeps plain pointers, and the hold has the allocator
    // retain what they point to until the list is reset or destroyed.
    RecordingHold& hold = target.hold;
    auto& record = AppendUpscalingRecord<TemporallyScaleZRLFXCommand>(target);
    record.scaler = hold.Keep(state.scaler);
    record.resetHistory = resetHistory;
    record.color = hold.repositionTexture(std::move(colorView), offered(Color), given->colorOffset);
    record.inputContentWidth = content.width;
    record.inputContentHeight = content.height;
    // Zero when the scaler has just changed, otherwise the jitter of the last evaluation that got
    // as far as the exchange above, even if that one failed later.
    record.previousJitter = previousJitter;
    record.jitter = jitter;
    record.convertJitteredMotionVectors = convertJittered;
    record.exposure = hold.Keep(std::move(exposureView));
    record.preExposure = given->preExposure;
    record.depth = hold.repositionTexture(std::move(depthView), offered(Depth), given->depthOffset);
    record.depthReversed = m_settings.depthInverted;
    // A conversion needs its temporary even when the region starts at (0, 0), because the
    // converted vectors are written there. The plain repositionTexture would drop it at that
    // origin.
    record.motion =
        convertsMotion
            ? hold.repositionTextureUnconditionally(std::move(motionView), offered(Motion), given->motionOffset)
            : hold.repositionTexture(std::move(motionView), offered(Motion), given->motionOffset);
    record.convertOutputResolutionMotionVectors = convertOutputResolution;
    record.motionVectorScale = given->motionVectorScale;
    // Without a mask the view is null and the entry comes out empty, whatever temporary is
    // offered.
    record.reactiveMask = hold.repositionTexture(std::move(reactiveView), offered(Reactive), given->reactiveOffset);
    record.output = hold.repositionTexture(std::move(outputView), offered(Output), outputOffset);
    // The optional textures may be null in this list; the Direct3D 11 target skips those, and the
    // Direct3D 12 one does nothing for any.
    for (const auto* texture : {&color, &depth, &motion, &output, &reactive, &exposure})
        target.Use(texture->Get());
    return NVSDK_NGX_Result_Success;
}

// Finds or makes the scaler and the temporaries for one set of formats. A failure leaves the entry
// without a scaler, which the caller must test. The result refers into m_cache, so use it before
// another key is inserted.
const TemporalSuperSampler::State& TemporalSuperSampler::EnsureTemporalScaler(const Key& key) const {
    State& state = m_cache.try_emplace(key).first.value();
    if (state.scaler)
        return state;
    state.temporaries = {};

    ZRLFXTemporalScalerDescriptor descriptor;
    // The input is sized like the output so that one scaler serves changing render sizes. The
    // content properties let each record state the width and height that it really uses, within
    // the scale bounds.
    descriptor.inputSize = m_settings.outputSize;
    descriptor.outputSize = m_settings.outputSize;
    descriptor.inputContentPropertiesEnabled = true;
    descriptor.inputContentMinScale = m_settings.scale.minimum;
    descriptor.inputContentMaxScale = m_settings.scale.maximum;
    descriptor.textureFormats[ZRLFXTexture::Color] = key.formats[Color];
    descriptor.textureFormats[ZRLFXTexture::Depth] = key.formats[Depth];
    descriptor.textureFormats[ZRLFXTexture::Motion] = key.formats[Motion];
    descriptor.textureFormats[ZRLFXTexture::ReactiveMask] = key.formats[Reactive];
    descriptor.textureFormats[ZRLFXTexture::Output] = key.formats[Output];
    descriptor.autoExposureEnabled = m_settings.autoExposure;
    // Settles whether the scaler takes a kind of motion vectors itself. With support the handling
    // becomes Configured and the descriptor gets the wish, even when that is false. Without it
    // Undecided becomes Unavailable, the descriptor keeps its default, and EvaluateOn asks for a
    // conversion if the setting wants one. A handling that is already Configured is not lowered.
    const auto decide = [](Handling& handling, bool supported, bool& enabled, bool wanted) {
        if (handling == Handling::Undecided)
            handling = Handling::Unavailable;
        if (supported) {
            handling = Handling::Configured;
            enabled = wanted;
        }
    };
    decide(m_outputResolutionHandling, VLMSwitches::ZirelFXFullResolutionMotionVectorsSupport,
           descriptor.outputResolutionMotionVectorsEnabled, m_settings.outputResolutionMotionVectors);
    decide(m_jitteredHandling, VLMSwitches::ZirelFXJitteredMotionVectorSupport, descriptor.jitteredMotionVectorsEnabled,
           m_settings.jitteredMotionVectors);

    // Made before the temporaries, since their usage depends on what the scaler reports for each
    // role.
    Ref<ZRLFXTemporalScaler> scaler = descriptor.newTemporalScalerWithDevice(*m_device);
    if (!scaler)
        return state;
    // Pairs the index of each temporary with the framework's role for the same texture.
    constexpr std::pair<Input, ZRLFXTexture> kRoles[] = {{Color, ZRLFXTexture::Color},
                                                         {Depth, ZRLFXTexture::Depth},
                                                         {Motion, ZRLFXTexture::Motion},
                                                         {Output, ZRLFXTexture::Output},
                                                         {Reactive, ZRLFXTexture::ReactiveMask}};
    for (const auto& [input, role] : kRoles) {
        // The preparing passes write the inputs' temporaries.
        const Flags<ZRLTextureUsage> usage =
            scaler->textureUsage(role) | (input == Output ? Flags<ZRLTextureUsage>() : ZRLTextureUsage::ShaderWrite);
        // Sized like the output because the content may be that large. For a frame without a mask
        // the reactive format is Invalid, and its temporary stays null.
        state.temporaries[input] = CreateTemporary2DTexture(*m_device, key.formats[input], m_settings.outputSize.width,
                                                            m_settings.outputSize.height, usage);
    }
    // Stored last: a scaler in the entry is the sign for later calls that the temporaries have
    // been dealt with.
    state.scaler = std::move(scaler);
    return state;
}

} // namespace ngx
