/*
 * Hands one spatial scale per evaluation to the JRO command list behind a Direct3D 12 list. Create
 * makes a single layer scaler for the output size and keeps the render size as the default content
 * size. Evaluate fills a descriptor from the parameter block, checks it against the output size
 * and passes it to RecordOnJROList, which records it and retains the scaler. The object changes
 * nothing of its own between evaluations.
 */
#include "vendor/ngx/image_signal_processor_jrl.h"

#include "Submodules/JRL/loader/jro_context.h"
#include "Submodules/JRL/loader/jro_scalers.h"
#include "boundary/log.h"
#include "d3d12/device.h"
#include "d3d12/texture.h"
#include "vendor/ngx/jrl_target.h"

namespace ngx {

ImageSignalProcessorJRL::ImageSignalProcessorJRL(Ref<JROSpatialScaler> scaler, ZRLFXSize renderSize,
                                                 ZRLFXSize outputSize)
    : m_scaler(std::move(scaler)), m_renderSize(renderSize), m_outputSize(outputSize) {}

ImageSignalProcessorJRL::~ImageSignalProcessorJRL() = default;

// All four sizes must be present, but only the output's reach the layer's scaler. Width and Height
// are kept for evaluations that name no rectangle.
std::unique_ptr<ImageSignalProcessorJRL> ImageSignalProcessorJRL::Create(D3D12GraphicsCommandListJRL& list,
                                                                         const NVSDK_NGX_Parameter& block) {
    uint32_t width, height, outWidth, outHeight;
    if (!block.TryGet("Width", &width) || !block.TryGet("Height", &height) || !block.TryGet("OutWidth", &outWidth) ||
        !block.TryGet("OutHeight", &outHeight))
        return nullptr;
    JROContext* const context = list.OwningDevice().GetJROContext();
    if (!context)
        return nullptr;
    Ref<JROSpatialScaler> scaler = context->newSpatialScaler({.outputWidth = outWidth, .outputHeight = outHeight});
    if (!scaler)
        return nullptr;
    return std::make_unique<ImageSignalProcessorJRL>(std::move(scaler), ZRLFXSize{width, height},
                                                     ZRLFXSize{outWidth, outHeight});
}

NVSDK_NGX_Result ImageSignalProcessorJRL::Evaluate(D3D12GraphicsCommandListJRL& list, const NVSDK_NGX_Parameter& block,
                                                   void* callback) const {
    ID3D12Resource *color = nullptr, *output = nullptr;
    if (!block.TryGet("Color", &color) || !block.TryGet("Output", &output))
        return NVSDK_NGX_Result_Fail;
    // The layer requires both; a list records nothing that it cannot carry out.
    JROSpatialScalerEncodeDescriptor descriptor(GpuTextureOf(color), GpuTextureOf(output));
    // GpuTextureOf gives null for a resource with no 2D or 2D-array texture behind it. The
    // references that it returns keep both textures alive until the descriptor goes.
    if (!descriptor.colorTexture || !descriptor.outputTexture)
        return NVSDK_NGX_Result_Fail;
    // Each Rect key is optional. A feature created with Width 1280 and Height 720 and evaluated
    // without them scales the 1280 by 720 content at (0, 0).
    descriptor.contentOffsetX = block.GetOr("Rect.X", 0u);
    descriptor.contentOffsetY = block.GetOr("Rect.Y", 0u);
    descriptor.inputContentWidth = block.GetOr("Rect.W", m_renderSize.width);
    descriptor.inputContentHeight = block.GetOr("Rect.H", m_renderSize.height);
    // The scaler's effects and intermediates take input up to the output's size.
    if (descriptor.inputContentWidth > m_outputSize.width || descriptor.inputContentHeight > m_outputSize.height)
        return NVSDK_NGX_Result_Fail;
    if (callback)
        VLM_UNSUPPORTED("InCallback is unsupported.");

    // The closure runs before RecordOnJROList returns, so capturing the local descriptor by
    // reference is sound. If the layer declines, the result is a failure and the scaler is not
    // retained by the allocator.
    return RecordOnJROList(list, m_scaler,
                           [&](JROCommandList& jro) { return jro.spatialScale(m_scaler.Get(), descriptor); });
}

} // namespace ngx
