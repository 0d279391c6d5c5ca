#include "vendor/ngx/temporal_super_sampler_jrl.h"

#include "Submodules/JRL/loader/jro_command_list.h"
#include "Submodules/JRL/loader/jro_context.h"
#include "Submodules/JRL/loader/jro_scalers.h"
#include "boundary/log.h"
#include "d3d12/device.h"
#include "d3d12/lists/jrl_list.h"
#include "d3d12/texture.h"
#include "vendor/ngx/creation_flags.h"
#include "vendor/ngx/helpers.h"

namespace ngx {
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
    if (!block.TryGet("Width", &width) || !block.TryGet("Height", &height) || !block.TryGet("OutWidth", &outWidth) ||
        !block.TryGet("OutHeight", &outHeight))
        return nullptr;
    const CreationFlags flags(block.GetOr("DLSS.Feature.Create.Flags", 0));
    JROContext* const context = list.OwningDevice().GetJROContext();
    if (!context)
        return nullptr;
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
    ID3D12Resource *color = nullptr, *output = nullptr, *depth = nullptr, *motion = nullptr, *exposure = nullptr,
                   *reactive = nullptr;
    if (!block.TryGet("Color", &color) || !block.TryGet("Output", &output) || !block.TryGet("Depth", &depth) ||
        !block.TryGet("MotionVectors", &motion))
        return NVSDK_NGX_Result_Fail;
    const auto texture = [](ID3D12Resource* resource) {
        return Ref<ZRLTexture>(GetZirelTexture(GetInternalResource(resource).Get()));
    };
    // The layer requires all four; a list records nothing that it cannot carry out.
    JROTemporalScalerEncodeDescriptor descriptor(texture(color), texture(depth), texture(motion), texture(output));
    if (!descriptor.colorTexture || !descriptor.depthTexture || !descriptor.motionTexture || !descriptor.outputTexture)
        return NVSDK_NGX_Result_Fail;

    const auto offset = [&](const char* x, const char* y, uint64_t& toX, uint64_t& toY) {
        toX = block.GetOr(x, 0u);
        toY = block.GetOr(y, 0u);
    };
    descriptor.jitterOffsetX = block.GetOr("Jitter.Offset.X", 0.0f);
    descriptor.jitterOffsetY = block.GetOr("Jitter.Offset.Y", 0.0f);
    // A size given as 0 is the render size of creation, as on the direct path.
    const uint32_t contentWidth = block.GetOr("DLSS.Render.Subrect.Dimensions.Width", 0u);
    const uint32_t contentHeight = block.GetOr("DLSS.Render.Subrect.Dimensions.Height", 0u);
    descriptor.inputContentWidth = contentWidth ? contentWidth : m_renderSize.width;
    descriptor.inputContentHeight = contentHeight ? contentHeight : m_renderSize.height;
    descriptor.reset = (block.GetOr("Reset", 0) & 0xFF) != 0;
    descriptor.motionVectorScaleX = block.GetOr("MV.Scale.X", 1.0f);
    descriptor.motionVectorScaleY = block.GetOr("MV.Scale.Y", 1.0f);
    block.Get("ExposureTexture", &exposure);
    if (reactiveMaskMode() == 2)
        block.Get("DLSS.Input.Bias.Current.Color.Mask", &reactive);
    descriptor.preExposure = m_hdr && !m_autoExposure ? block.GetOr("DLSS.Pre.Exposure", 1.0f) : 1.0f;
    offset("DLSS.Input.Color.Subrect.Base.X", "DLSS.Input.Color.Subrect.Base.Y", descriptor.colorContentOffsetX,
           descriptor.colorContentOffsetY);
    offset("DLSS.Input.Depth.Subrect.Base.X", "DLSS.Input.Depth.Subrect.Base.Y", descriptor.depthContentOffsetX,
           descriptor.depthContentOffsetY);
    offset("DLSS.Input.MV.Subrect.Base.X", "DLSS.Input.MV.Subrect.Base.Y", descriptor.motionContentOffsetX,
           descriptor.motionContentOffsetY);
    if (reactive)
        offset("DLSS.Input.Bias.Current.Color.Subrect.Base.X", "DLSS.Input.Bias.Current.Color.Subrect.Base.Y",
               descriptor.reactiveMaskContentOffsetX, descriptor.reactiveMaskContentOffsetY);
    offset("DLSS.Output.Subrect.Base.X", "DLSS.Output.Subrect.Base.Y", descriptor.outputOffsetX,
           descriptor.outputOffsetY);
    descriptor.exposureTexture = m_hdr ? texture(exposure) : nullptr;
    descriptor.reactiveMaskTexture = texture(reactive);
    // The scaler's effects take input up to the output's size.
    if (descriptor.inputContentWidth > m_outputSize.width || descriptor.inputContentHeight > m_outputSize.height)
        return NVSDK_NGX_Result_Fail;
    if (callback)
        VLM_UNSUPPORTED("InCallback is unsupported.");

    VLMCommandListJRL& backing = list.Backing();
    // A declined effect records nothing; the next evaluation tries again.
    if (!backing.GetJROList().temporalScale(m_scaler.Get(), descriptor))
        return NVSDK_NGX_Result_Fail;
    // The recording names the scaler's effects, which must live until it has been replayed, or reset unplayed.
    if (VLMCommandAllocator* allocator = backing.Allocator())
        allocator->RetainObject(m_scaler);
    backing.RequireSerialEncoding();
    return NVSDK_NGX_Result_Success;
}

} // namespace ngx
