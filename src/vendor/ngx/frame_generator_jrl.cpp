/*
 * Turns a program's frame-generation request into one interpolation on the list's JRO command
 * list. Create reads the output size from the parameter block and has the device's context make
 * the interpolator. Evaluate then reads a block for the frame, resolves its resources to GPU
 * textures, copies the values into a descriptor and records it. A failed check returns before
 * anything is recorded, so such a frame leaves the list as it was.
 */
#include "vendor/ngx/frame_generator_jrl.h"

#include "Submodules/JRL/loader/jro_context.h"
#include "Submodules/JRL/loader/jro_scalers.h"
#include "boundary/log.h"
#include "d3d12/device.h"
#include "d3d12/texture.h"
#include "vendor/ngx/frame_generator.h"
#include "vendor/ngx/jrl_target.h"

namespace ngx {
// The size serves only as the fallback that Evaluate passes on for sizes missing from its block.
FrameGeneratorJRL::FrameGeneratorJRL(Ref<JROFrameInterpolator> interpolator, ZRLFXSize size)
    : m_interpolator(std::move(interpolator)), m_size(size) {}

FrameGeneratorJRL::~FrameGeneratorJRL() = default;

std::unique_ptr<FrameGeneratorJRL> FrameGeneratorJRL::Create(D3D12GraphicsCommandListJRL& list,
                                                             const NVSDK_NGX_Parameter& block) {
    // Both start uninitialised, and a missing "Width" skips the read of "Height", so neither may
    // be used before this check has passed.
    uint32_t width, height;
    if (!block.TryGet("Width", &width) || !block.TryGet("Height", &height))
        return nullptr;
    // An absent key reads as 0.
    const uint32_t dynamicResolution = block.GetOr("DLSSG.DynamicResolution", 0u);
    // Nothing could ever be interpolated into an empty output.
    JROContext* const context = list.OwningDevice().GetJROContext();
    if (width == 0 || height == 0 || !context)
        return nullptr;
    Ref<JROFrameInterpolator> interpolator =
        context->newFrameInterpolator({.outputWidth = width,
                                       .outputHeight = height,
                                       .enableDynamicResolutionScaling = LowByteSet(dynamicResolution)});
    if (!interpolator)
        return nullptr;
    return std::make_unique<FrameGeneratorJRL>(std::move(interpolator), ZRLFXSize{width, height});
}

NVSDK_NGX_Result FrameGeneratorJRL::Evaluate(D3D12GraphicsCommandListJRL& list, const NVSDK_NGX_Parameter& block,
                                             void* callback) const {
    // With a feature made at 1920 by 1080, a block that names no depth size gets 1920 by 1080 as
    // its content size.
    const std::optional<FrameGenerationFrame<ID3D12Resource>> given =
        ReadFrameGenerationFrame<ID3D12Resource>(block, m_size);
    if (!given)
        return NVSDK_NGX_Result_Fail;
    // The layer requires all five; a list records nothing that it cannot carry out.
    JROFrameInterpolatorEncodeDescriptor descriptor(GpuTextureOf(given->backbuffer), GpuTextureOf(given->depth),
                                                    GpuTextureOf(given->motion), GpuTextureOf(given->interpolated),
                                                    GpuTextureOf(given->real));
    // A key can be present while its resource yields no 2D GPU texture, so the textures are tested
    // again after the block was read.
    if (!descriptor.colorTexture || !descriptor.depthTexture || !descriptor.motionTexture ||
        !descriptor.outputInterpolatedTexture || !descriptor.outputRealTexture)
        return NVSDK_NGX_Result_Fail;

    descriptor.motionVectorScaleX = given->motionVectorScale.x;
    descriptor.motionVectorScaleY = given->motionVectorScale.y;
    // These two are optional: a null texture stays in the descriptor and the evaluation goes on.
    descriptor.hudlessTexture = GpuTextureOf(given->hudless);
    descriptor.distortionTexture = GpuTextureOf(given->distortion);
    descriptor.outputOffsetX = given->backbufferOffset.x;
    descriptor.outputOffsetY = given->backbufferOffset.y;
    descriptor.depthContentOffsetX = given->depthOffset.x;
    descriptor.depthContentOffsetY = given->depthOffset.y;
    // The content size is that of the depth region; motion adds only an offset of its own.
    descriptor.contentWidth = given->depthSize.width;
    descriptor.contentHeight = given->depthSize.height;
    descriptor.motionContentOffsetX = given->motionOffset.x;
    descriptor.motionContentOffsetY = given->motionOffset.y;
    descriptor.distortionOffsetX = given->distortionOffset.x;
    descriptor.distortionOffsetY = given->distortionOffset.y;
    descriptor.distortionWidth = given->distortionSize.width;
    descriptor.distortionHeight = given->distortionSize.height;
    descriptor.jitterOffsetX = given->jitter.x;
    descriptor.jitterOffsetY = given->jitter.y;
    if (given->unsupportedEvaluation)
        VLM_UNSUPPORTED("The app is using an unsupported feature.");
    if (callback)
        VLM_UNSUPPORTED("InCallback is unsupported.");

    // The time step comes from the device's simulation markers, not from the block.
    descriptor.deltaTime = FrameDeltaTime(list.OwningDevice());
    descriptor.nearPlane = given->nearPlane;
    descriptor.farPlane = given->farPlane;
    descriptor.fieldOfView = given->fieldOfView;
    descriptor.aspectRatio = given->aspectRatio;
    descriptor.shouldResetHistory = LowByteSet(given->reset);
    descriptor.depthReversed = LowByteSet(given->depthInverted);
    descriptor.worldToViewMatrix = given->camera.worldToView;
    descriptor.viewToClipMatrix = given->camera.viewToClip;

    // The lambda captures the local descriptor by reference, so it has to run before Evaluate
    // returns.
    return RecordOnJROList(list, m_interpolator,
                           [&](JROCommandList& jro) { return jro.frameInterpolate(m_interpolator.Get(), descriptor); });
}

} // namespace ngx
