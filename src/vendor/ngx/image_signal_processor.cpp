/*
 * Appends one spatial-scaling record per evaluation to the stream of a Direct3D 12 list or a
 * Direct3D 11 context. The Create overloads for a list and a context find the device and pass on
 * to the one that reads the block. Both Evaluate overloads wrap their destination in a target and
 * meet in EvaluateOn, which checks the program's input, gets a scaler from EnsureSpatialScaler and
 * only then appends. Evaluations share m_cache, one entry per pair of colour and output formats.
 * The output size is fixed at creation and bounds the content of every evaluation.
 */
#include "vendor/ngx/image_signal_processor.h"

#include "boundary/log.h"
#include "d3d12/device.h"
#include "vendor/ngx/targets.h"

namespace ngx {

ImageSignalProcessor::ImageSignalProcessor(ZRLDevice& device, ZRLFXSize outputSize)
    : m_device(&device), m_outputSize(outputSize) {
    m_cache.max_load_factor(0.8f);
}

// Width and Height need only be present: the scalers are sized by the output alone, and each
// evaluation brings its own rectangle.
std::unique_ptr<ImageSignalProcessor> ImageSignalProcessor::Create(ZRLDevice& device,
                                                                   const NVSDK_NGX_Parameter& block) {
    if (!ZRLFXSpatialScalerDescriptor::supportsDevice(device))
        return nullptr;
    uint32_t width, height, outWidth, outHeight;
    if (!block.TryGet("Width", &width) || !block.TryGet("Height", &height) || !block.TryGet("OutWidth", &outWidth) ||
        !block.TryGet("OutHeight", &outHeight))
        return nullptr;
    auto processor = std::make_unique<ImageSignalProcessor>(device, ZRLFXSize{outWidth, outHeight});
    // Programs read the hints back from the block that they created with.
    SetCreationParameterValues(const_cast<NVSDK_NGX_Parameter&>(block));
    return processor;
}

std::unique_ptr<ImageSignalProcessor> ImageSignalProcessor::Create(D3D12GraphicsCommandListZRL& list,
                                                                   const NVSDK_NGX_Parameter& block) {
    return Create(*list.OwningDevice().GetZirelDevice(), block);
}

std::unique_ptr<ImageSignalProcessor> ImageSignalProcessor::Create(D3D11DeviceContext& context,
                                                                   const NVSDK_NGX_Parameter& block) {
    return Create(*context.OwningDevice().GetZirelDevice(), block);
}

// The scale bounds are the constants 1 and 3, so there is no empty answer as in the temporal
// sampler, which has to ask for its bounds.
OptimalSettings ImageSignalProcessor::GetOptimalSettings(uint32_t width, uint32_t height, uint32_t quality) {
    return ngx::GetOptimalSettings(width, height, quality, {1, 3});
}

NVSDK_NGX_Result ImageSignalProcessor::Evaluate(D3D12GraphicsCommandListZRL& list, const NVSDK_NGX_Parameter& block,
                                                void* callback) const {
    // Of also leaves an open render pass, and that stays done even if EvaluateOn fails afterwards.
    std::optional<D3D12Target> target = D3D12Target::Of(list);
    return target ? EvaluateOn(*target, block, callback) : NVSDK_NGX_Result_Fail;
}

NVSDK_NGX_Result ImageSignalProcessor::Evaluate(D3D11DeviceContext& context, const NVSDK_NGX_Parameter& block,
                                                void* callback) const {
    // The parameter is generic because the target's type depends on the closure that the context
    // passes for counting resources.
    return EvaluateOnContext(context, [&](auto& target) { return EvaluateOn(target, block, callback); });
}

// Whatever can fail comes before the record is appended, because an appended record is not taken
// back. Keep that order when adding a check.
template <class Target>
NVSDK_NGX_Result ImageSignalProcessor::EvaluateOn(Target& target, const NVSDK_NGX_Parameter& block,
                                                  void* callback) const {
    typename Target::Resource *color = nullptr, *output = nullptr;
    ZRLFXSize content;
    // These four keys are required, while an absent Rect.X or Rect.Y means 0. The pointer type of
    // Target::Resource picks the matching Get overload.
    if (!block.TryGet("Color", &color) || !block.TryGet("Output", &output) || !block.TryGet("Rect.W", &content.width) ||
        !block.TryGet("Rect.H", &content.height))
        return NVSDK_NGX_Result_Fail;
    const ZRLFXOffset origin{block.GetOr("Rect.X", 0u), block.GetOr("Rect.Y", 0u)};
    // The temporary, and the scaler's input, have the output's size.
    if (content.isEmpty() || !content.fitsIn(m_outputSize))
        return NVSDK_NGX_Result_Fail;

    // GetZirelTexture does not retain what it returns, so these references stay in scope for the
    // whole evaluation. A buffer or a stranger's object gives null here and fails in the check
    // below.
    const auto colorResource = GetInternalResource(color), outputResource = GetInternalResource(output);
    ZRLTexture* const colorTexture = GetZirelTexture(colorResource.Get());
    ZRLTexture* const outputTexture = GetZirelTexture(outputResource.Get());
    if (!colorTexture || !outputTexture)
        return NVSDK_NGX_Result_Fail;

    // The scaler is configured with these formats and the views below are made in the same ones,
    // so the two agree.
    const Key key{GetZRLPixelFormat(colorResource.Get()), GetZRLPixelFormat(outputResource.Get())};
    const State& state = EnsureSpatialScaler(key);
    // A failed attempt is retried by the next evaluation; the program sees the failure, and nothing is recorded.
    if (!state.scaler)
        return NVSDK_NGX_Result_Fail;
    Ref<ZRLTexture> colorView = CreateTextureView(colorTexture, key.color);
    Ref<ZRLTexture> outputView = CreateTextureView(outputTexture, key.output);
    if (!colorView || !outputView)
        return NVSDK_NGX_Result_Fail;
    if (callback)
        VLM_UNSUPPORTED("InCallback is unsupported.");

    // Nothing fails from here on. The record holds plain pointers, and Keep gives the allocator a
    // reference to each object, so they outlast this call. The cache keeps its own reference to
    // the scaler.
    RecordingHold& hold = target.hold;
    auto& record = AppendUpscalingRecord<SpatiallyScaleZRLFXCommand>(target);
    record.scaler = hold.Keep(state.scaler);
    // With a rectangle at (0, 0) the record gets no temporary; at (64, 0) it gets the cached one
    // together with that origin.
    record.color = hold.repositionTexture(std::move(colorView), state.colorTemporary.Get(), origin);
    record.inputContentWidth = content.width;
    record.inputContentHeight = content.height;
    record.output = hold.repositionTexture(std::move(outputView), nullptr, {});
    // On a Direct3D 12 list this does nothing; on a Direct3D 11 context it counts the texture as
    // used by the current list.
    target.Use(colorResource.Get());
    target.Use(outputResource.Get());
    return NVSDK_NGX_Result_Success;
}

// A new key gets an empty entry first, which is filled only on full success. The result refers
// into m_cache, so use it before another key is inserted.
const ImageSignalProcessor::State& ImageSignalProcessor::EnsureSpatialScaler(const Key& key) const {
    State& state = m_cache.try_emplace(key).first.value();
    if (state.scaler)
        return state;

    ZRLFXSpatialScalerDescriptor descriptor;
    descriptor.inputSize = m_outputSize;
    descriptor.outputSize = m_outputSize;
    descriptor.textureFormats[ZRLFXTexture::Color] = key.color;
    descriptor.textureFormats[ZRLFXTexture::Output] = key.output;
    Ref<ZRLFXSpatialScaler> scaler = descriptor.newSpatialScalerWithDevice(*m_device);
    if (!scaler)
        return state;
    // The copy of a region away from the origin writes it.
    Ref<ZRLTexture> temporary =
        CreateTemporary2DTexture(*m_device, key.color, m_outputSize.width, m_outputSize.height,
                                 scaler->textureUsage(ZRLFXTexture::Color) | ZRLTextureUsage::ShaderWrite);
    // The two are stored together or not at all. If the temporary is refused, the new scaler is
    // dropped too, and a cached scaler therefore always has its temporary.
    if (temporary)
        state = {std::move(temporary), std::move(scaler)};
    return state;
}

} // namespace ngx
