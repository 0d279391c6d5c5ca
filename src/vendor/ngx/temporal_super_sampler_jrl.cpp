/*
 * Makes one JRO temporal scaler from a creation block, then turns each evaluation's block into a
 * descriptor and records it on the list. Create fixes the output size and the depth and
 * motion-vector conventions in the scaler. The render size and the HDR and exposure flags stay in
 * the object, because every evaluation needs them to read its block. Evaluate changes no member,
 * and its own checks all come before the recording.
 */
#include "vendor/ngx/temporal_super_sampler_jrl.h"

#include "Submodules/JRL/loader/jro_context.h"
#include "Submodules/JRL/loader/jro_scalers.h"
#include "boundary/log.h"
#include "d3d12/device.h"
#include "d3d12/texture.h"
#include "vendor/ngx/creation_flags.h"
#include "vendor/ngx/jrl_target.h"
#include "vendor/ngx/temporal_super_sampler.h"

namespace ngx {
// The scaler must not be null: Evaluate uses it unchecked, and Create returns before this point
// when the layer gives none.
TemporalSuperSamplerJRL::TemporalSuperSamplerJRL(Ref<JROTemporalScaler> scaler, ZRLFXSize renderSize,
                                                 ZRLFXSize outputSize, bool hdr, bool autoExposure)
    : m_scaler(std::move(scaler)),
      m_renderSize(renderSize),
      m_outputSize(outputSize),
      m_hdr(hdr),
      m_autoExposure(autoExposure) {}

TemporalSuperSamplerJRL::~TemporalSuperSamplerJRL() = default;

std::unique_ptr<TemporalSuperSamplerJRL> TemporalSuperSamplerJRL::Create(D3D12GraphicsCommandListJRL& list,
                                                                         const NVSDK_NGX_Parameter& block) {
    uint32_t width, height, outWidth, outHeight;
    // The four sizes are uninitialised until TryGet fills them, so nothing may read them before
    // all four calls have succeeded.
    if (!block.TryGet("Width", &width) || !block.TryGet("Height", &height) || !block.TryGet("OutWidth", &outWidth) ||
        !block.TryGet("OutHeight", &outHeight))
        return nullptr;
    const CreationFlags flags(block.GetOr("DLSS.Feature.Create.Flags", 0));
    JROContext* const context = list.OwningDevice().GetJROContext();
    if (!context)
        return nullptr;
    // The scaler is told of output-resolution motion vectors, the inverse of the block's flag, so
    // a block without flags gets them enabled. The render size is not passed on here.
    Ref<JROTemporalScaler> scaler = context->newTemporalScaler(
        {.outputWidth = outWidth,
         .outputHeight = outHeight,
         .autoExposureEnabled = flags.Has(CreationFlag::AutoExposure),
         .outputResolutionMotionVectorsEnabled = !flags.Has(CreationFlag::RenderResolutionMotionVectors),
         .jitteredMotionVectorsEnabled = flags.Has(CreationFlag::JitteredMotionVectors),
         .depthReversed = flags.Has(CreationFlag::DepthInverted)});
    if (!scaler)
        return nullptr;
    return std::make_unique<TemporalSuperSamplerJRL>(std::move(scaler), ZRLFXSize{width, height},
                                                     ZRLFXSize{outWidth, outHeight}, flags.Has(CreationFlag::HDR),
                                                     flags.Has(CreationFlag::AutoExposure));
}

NVSDK_NGX_Result TemporalSuperSamplerJRL::Evaluate(D3D12GraphicsCommandListJRL& list, const NVSDK_NGX_Parameter& block,
                                                   void* callback) const {
    // The two flags from creation decide whether the exposure is read at all, so they must match
    // what the scaler was made with.
    const std::optional<SuperSamplingFrame<ID3D12Resource>> given =
        ReadSuperSamplingFrame<ID3D12Resource>(block, m_hdr, m_autoExposure);
    if (!given)
        return NVSDK_NGX_Result_Fail;
    // The layer requires all four; a list records nothing that it cannot carry out.
    JROTemporalScalerEncodeDescriptor descriptor(GpuTextureOf(given->color), GpuTextureOf(given->depth),
                                                 GpuTextureOf(given->motion), GpuTextureOf(given->output));
    // The read above fails only on an absent key. This catches a key that is present but whose
    // resource yields no texture.
    if (!descriptor.colorTexture || !descriptor.depthTexture || !descriptor.motionTexture || !descriptor.outputTexture)
        return NVSDK_NGX_Result_Fail;

    // Exposure and reactive mask are optional, so unlike the four above they may stay null.
    descriptor.exposureTexture = GpuTextureOf(given->exposure);
    descriptor.reactiveMaskTexture = GpuTextureOf(given->reactive);
    // A size given as 0 is the render size of creation, as on the direct path.
    const ZRLFXSize content = given->ContentOr(m_renderSize);
    // Each dimension falls back separately: a content size of 0x600 with a render size of 1280x720
    // gives 1280x600.
    descriptor.inputContentWidth = content.width;
    descriptor.inputContentHeight = content.height;
    const auto place = [](ZRLFXOffset offset, uint64_t& x, uint64_t& y) {
        x = offset.x;
        y = offset.y;
    };
    place(given->colorOffset, descriptor.colorContentOffsetX, descriptor.colorContentOffsetY);
    place(given->depthOffset, descriptor.depthContentOffsetX, descriptor.depthContentOffsetY);
    place(given->motionOffset, descriptor.motionContentOffsetX, descriptor.motionContentOffsetY);
    place(given->reactiveOffset, descriptor.reactiveMaskContentOffsetX, descriptor.reactiveMaskContentOffsetY);
    place(given->outputOffset, descriptor.outputOffsetX, descriptor.outputOffsetY);
    descriptor.preExposure = given->preExposure;
    descriptor.jitterOffsetX = given->jitter.x;
    descriptor.jitterOffsetY = given->jitter.y;
    descriptor.motionVectorScaleX = given->motionVectorScale.x;
    descriptor.motionVectorScaleY = given->motionVectorScale.y;
    descriptor.reset = LowByteSet(given->reset);
    // The scaler's effects take input up to the output's size.
    if (!content.fitsIn(m_outputSize))
        return NVSDK_NGX_Result_Fail;
    if (callback)
        VLM_UNSUPPORTED("InCallback is unsupported.");

    // The lambda holds the local descriptor by reference, so it has to run before this function
    // returns.
    return RecordOnJROList(list, m_scaler,
                           [&](JROCommandList& jro) { return jro.temporalScale(m_scaler.Get(), descriptor); });
}

} // namespace ngx
