/*
 * Records scaling, denoising and frame interpolation as commands in the compute encoder. Each
 * method gets a platform effect from the object that it is given, and returns false with nothing
 * recorded if the effect or something else it needs is missing. On success it appends one command
 * and ends the encoder, so later compute work starts in another.
 */
#include "Submodules/JRL/runtime/jrl_command_list.h"

namespace jrl {

bool JRLCommandList::TemporalScale(JRLTemporalScaler& scaler, const JRLTemporalScalerEncodeDesc& encode) {
    const auto [effect, changed] = scaler.ensureTemporalScaler(encode);
    if (!effect)
        return false;
    AcquireEncoderWithState(JRLEncoderType::Compute)
        .Append<TemporalScaleCommand>(effect, scaler.Creation(), encode, changed);
    // The effect's passes end the platform encoder, so nothing may follow the command in its encoder.
    EndEncoder(JRLEncoderType::Compute);
    return true;
}

bool JRLCommandList::SpatialScale(JRLSpatialScaler& scaler, const JRLSpatialScalerEncodeDesc& encode) {
    // Tested first, so a refused call leaves the scaler as it was.
    if (!encode.color || !encode.output)
        return false;
    const JRLSpatialScaler::Ensured effect = scaler.ensureSpatialScaler(encode);
    if (!effect.scaler)
        return false;
    AcquireEncoderWithState(JRLEncoderType::Compute)
        .Append<SpatialScaleCommand>(effect.scaler, scaler.Creation(), encode, effect.intermediateColor,
                                     effect.intermediateOutput);
    EndEncoder(JRLEncoderType::Compute);
    return true;
}

bool JRLCommandList::FrameInterpolate(JRLFrameInterpolator& interpolator,
                                      const JRLFrameInterpolatorEncodeDesc& encode) {
    const auto [effect, changed] = interpolator.ensureFrameInterpolator(encode);
    if (!effect || !encode.color || !encode.outputReal)
        return false;
    // The copy must stay inside both textures: a 1920x1080 color and a 1280x1440 output give
    // 1280x1080.
    const Extent2D copySize{uint32_t(std::min(encode.color->width(), encode.outputReal->width())),
                            uint32_t(std::min(encode.color->height(), encode.outputReal->height()))};
    // Uploaded before the encoder is acquired, so that a failure here leaves nothing recorded.
    const ZRLGPUAddress copyArguments = m_allocator->Upload(std::array<uint32_t, 4>{});
    if (!copyArguments)
        return false;
    AcquireEncoderWithState(JRLEncoderType::Compute)
        .Append<FrameInterpolateCommand>(effect, interpolator.Creation(), encode, changed, copySize, copyArguments);
    // The copy of the real frame binds its slots behind the cache's back.
    m_bindings.InvalidateBuffers(kComputeBindPoint, 1u << FrameInterpolateCommand::kCopyArgumentsIndex);
    m_bindings.InvalidateTexture(kComputeBindPoint, FrameInterpolateCommand::kCopySourceIndex);
    m_bindings.InvalidateTexture(kComputeBindPoint, FrameInterpolateCommand::kCopyDestinationIndex);
    EndEncoder(JRLEncoderType::Compute);
    return true;
}

bool JRLCommandList::TemporalDenoisedScale(JRLTemporalDenoisedScaler& scaler,
                                           const JRLTemporalDenoisedScalerEncodeDesc& encode) {
    // Not const, because the packed roughness case below replaces one of the intermediates.
    auto [effect, intermediates, changed] = scaler.ensureTemporalDenoisedScaler(encode);
    if (!effect)
        return false;
    // The view lives as long as this recording's memory.
    if (scaler.Creation().roughnessPacked && encode.normal) {
        Ref<ZRLTexture> view = NewRoughnessView(*encode.normal);
        if (!view)
            return false;
        // The raw pointer is taken before the reference moves to the allocator, since the
        // moved-from reference no longer holds the view.
        intermediates.normalRoughness = view.Get();
        m_allocator->ExtendResourceLifetime(std::move(view));
    }
    AcquireEncoderWithState(JRLEncoderType::Compute)
        .Append<TemporalDenoisedScaleCommand>(effect, scaler.Creation(), encode, intermediates, changed);
    EndEncoder(JRLEncoderType::Compute);
    return true;
}

} // namespace jrl
