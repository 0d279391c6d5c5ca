#include "vendor/ngx/frame_generator_jrl.h"

#include "Submodules/JRL/loader/jro_command_list.h"
#include "Submodules/JRL/loader/jro_context.h"
#include "Submodules/JRL/loader/jro_scalers.h"
#include "boundary/log.h"
#include "d3d12/device.h"
#include "d3d12/lists/jrl_list.h"
#include "d3d12/texture.h"
#include "vendor/ngx/frame_generator.h"
#include "vendor/ngx/helpers.h"

namespace ngx {
FrameGeneratorJRL::FrameGeneratorJRL(Ref<JROFrameInterpolator> interpolator, ZRLFXSize size)
    : m_interpolator(std::move(interpolator)), m_size(size) {}

FrameGeneratorJRL::~FrameGeneratorJRL() = default;

std::unique_ptr<FrameGeneratorJRL> FrameGeneratorJRL::Create(D3D12GraphicsCommandListJRL& list,
                                                             const NVSDK_NGX_Parameter& block) {
    uint32_t width, height;
    if (!block.TryGet("Width", &width) || !block.TryGet("Height", &height))
        return nullptr;
    const uint32_t dynamicResolution = block.GetOr("DLSSG.DynamicResolution", 0u);
    // Nothing could ever be interpolated into an empty output.
    JROContext* const context = list.OwningDevice().GetJROContext();
    if (width == 0 || height == 0 || !context)
        return nullptr;
    Ref<JROFrameInterpolator> interpolator =
        context->newFrameInterpolator({.outputWidth = width,
                                       .outputHeight = height,
                                       .enableDynamicResolutionScaling = (dynamicResolution & 0xFF) != 0});
    if (!interpolator)
        return nullptr;
    return std::make_unique<FrameGeneratorJRL>(std::move(interpolator), ZRLFXSize{width, height});
}

NVSDK_NGX_Result FrameGeneratorJRL::Evaluate(D3D12GraphicsCommandListJRL& list, const NVSDK_NGX_Parameter& block,
                                             void* callback) const {
    ID3D12Resource *backbuffer = nullptr, *motion = nullptr, *depth = nullptr, *interpolated = nullptr, *real = nullptr,
                   *hudless = nullptr, *distortion = nullptr;
    float nearPlane, farPlane, fieldOfView, aspectRatio;
    if (!block.TryGet("DLSSG.Backbuffer", &backbuffer) || !block.TryGet("DLSSG.MVecs", &motion) ||
        !block.TryGet("DLSSG.Depth", &depth) || !block.TryGet("DLSSG.OutputInterpolated", &interpolated) ||
        !block.TryGet("DLSSG.OutputReal", &real) || !block.TryGet("DLSSG.CameraNear", &nearPlane) ||
        !block.TryGet("DLSSG.CameraFar", &farPlane) || !block.TryGet("DLSSG.CameraFOV", &fieldOfView) ||
        !block.TryGet("DLSSG.CameraAspectRatio", &aspectRatio))
        return NVSDK_NGX_Result_Fail;
    const auto texture = [](ID3D12Resource* resource) {
        return Ref<ZRLTexture>(GetZirelTexture(GetInternalResource(resource).Get()));
    };
    // The layer requires all five; a list records nothing that it cannot carry out.
    JROFrameInterpolatorEncodeDescriptor descriptor(texture(backbuffer), texture(depth), texture(motion),
                                                    texture(interpolated), texture(real));
    if (!descriptor.colorTexture || !descriptor.depthTexture || !descriptor.motionTexture ||
        !descriptor.outputInterpolatedTexture || !descriptor.outputRealTexture)
        return NVSDK_NGX_Result_Fail;

    const int reset = block.GetOr("DLSSG.Reset", 0);
    descriptor.motionVectorScaleX = block.GetOr("DLSSG.MvecScaleX", 1.0f);
    descriptor.motionVectorScaleY = block.GetOr("DLSSG.MvecScaleY", 1.0f);
    const int depthInverted = block.GetOr("DLSSG.DepthInverted", 0);
    block.Get("DLSSG.HUDLess", &hudless);
    block.Get("DLSSG.BidirectionalDistortionField", &distortion);
    descriptor.hudlessTexture = texture(hudless);
    descriptor.distortionTexture = texture(distortion);
    descriptor.outputOffsetX = block.GetOr("DLSSG.BackbufferSubrectBaseX", 0u);
    descriptor.outputOffsetY = block.GetOr("DLSSG.BackbufferSubrectBaseY", 0u);
    descriptor.depthContentOffsetX = block.GetOr("DLSSG.DepthSubrectBaseX", 0u);
    descriptor.depthContentOffsetY = block.GetOr("DLSSG.DepthSubrectBaseY", 0u);
    descriptor.contentWidth = block.GetOr("DLSSG.DepthSubrectWidth", m_size.width);
    descriptor.contentHeight = block.GetOr("DLSSG.DepthSubrectHeight", m_size.height);
    descriptor.motionContentOffsetX = block.GetOr("DLSSG.MVecsSubrectBaseX", 0u);
    descriptor.motionContentOffsetY = block.GetOr("DLSSG.MVecsSubrectBaseY", 0u);
    descriptor.distortionOffsetX = block.GetOr("DLSSG.BidirectionalDistortionFieldSubrectBaseX", 0u);
    descriptor.distortionOffsetY = block.GetOr("DLSSG.BidirectionalDistortionFieldSubrectBaseY", 0u);
    descriptor.distortionWidth =
        block.GetOr("DLSSG.BidirectionalDistortionFieldSubrectWidth", uint32_t(descriptor.contentWidth));
    descriptor.distortionHeight =
        block.GetOr("DLSSG.BidirectionalDistortionFieldSubrectHeight", uint32_t(descriptor.contentHeight));
    descriptor.jitterOffsetX = block.GetOr("DLSSG.JitterOffsetX", 0.0f);
    descriptor.jitterOffsetY = block.GetOr("DLSSG.JitterOffsetY", 0.0f);
    uint32_t evalFlags = 0;
    if (block.TryGet("DLSSG.EvalFlags", &evalFlags) && (evalFlags & 1))
        VLM_UNSUPPORTED("The app is using an unsupported feature.");
    const ZRLFXMatrices camera = CameraMatricesOf(block, depthInverted != 0);
    if (callback)
        VLM_UNSUPPORTED("InCallback is unsupported.");

    descriptor.deltaTime = FrameDeltaTime(list.OwningDevice());
    descriptor.nearPlane = nearPlane;
    descriptor.farPlane = farPlane;
    descriptor.fieldOfView = fieldOfView;
    descriptor.aspectRatio = aspectRatio;
    descriptor.shouldResetHistory = (reset & 0xFF) != 0;
    descriptor.depthReversed = (depthInverted & 0xFF) != 0;
    descriptor.worldToViewMatrix = camera.worldToView;
    descriptor.viewToClipMatrix = camera.viewToClip;

    VLMCommandListJRL& backing = list.Backing();
    // A declined effect records nothing; the next evaluation tries again.
    if (!backing.GetJROList().frameInterpolate(m_interpolator.Get(), descriptor))
        return NVSDK_NGX_Result_Fail;
    // The recording names the interpolator's effects, which must live until it has been replayed, or reset unplayed.
    if (VLMCommandAllocator* allocator = backing.Allocator())
        allocator->RetainObject(m_interpolator);
    backing.RequireSerialEncoding();
    return NVSDK_NGX_Result_Success;
}

} // namespace ngx
