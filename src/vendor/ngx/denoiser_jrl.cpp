/*
 * Creates and runs the denoising upscaler for JRL-backed command lists. Create reads sizes and
 * flags from a parameter block and asks the device's JRO context for a scaler, which stays the
 * same for the life of the object. Evaluate turns the block of one call into a frame, resolves its
 * resources to GPU textures, fills an encode descriptor and hands it to the list's JRO command
 * list together with that scaler. The HDR and auto-exposure flags of creation are kept, because
 * reading each frame needs them again.
 */
#include "vendor/ngx/denoiser_jrl.h"

#include "Submodules/JRL/loader/jro_context.h"
#include "Submodules/JRL/loader/jro_scalers.h"
#include "boundary/log.h"
#include "d3d12/device.h"
#include "d3d12/texture.h"
#include "vendor/ngx/creation_flags.h"
#include "vendor/ngx/denoiser.h"
#include "vendor/ngx/jrl_target.h"

namespace ngx {
namespace {

using Descriptor = JROTemporalDenoisedScalerEncodeDescriptor;

// Where the descriptor takes each input's offset.
struct OffsetFields {
    Denoiser::Input input;
    // Pointers to members, so that one loop can write a different pair of descriptor fields for
    // each input.
    uint64_t Descriptor::* x;
    uint64_t Descriptor::* y;
};

// Evaluate walks these rows, so an input without a row would leave its offset fields as the
// descriptor's constructor set them.
constexpr OffsetFields kOffsetFields[] = {
    {Denoiser::Color, &Descriptor::colorContentOffsetX, &Descriptor::colorContentOffsetY},
    {Denoiser::Depth, &Descriptor::depthContentOffsetX, &Descriptor::depthContentOffsetY},
    {Denoiser::Motion, &Descriptor::motionContentOffsetX, &Descriptor::motionContentOffsetY},
    {Denoiser::DiffuseAlbedo, &Descriptor::diffuseAlbedoContentOffsetX, &Descriptor::diffuseAlbedoContentOffsetY},
    {Denoiser::SpecularAlbedo, &Descriptor::specularAlbedoContentOffsetX, &Descriptor::specularAlbedoContentOffsetY},
    {Denoiser::Normal, &Descriptor::normalContentOffsetX, &Descriptor::normalContentOffsetY},
    {Denoiser::Roughness, &Descriptor::roughnessContentOffsetX, &Descriptor::roughnessContentOffsetY},
    {Denoiser::SpecularHitDistance, &Descriptor::specularHitDistanceContentOffsetX,
     &Descriptor::specularHitDistanceContentOffsetY},
    {Denoiser::DenoiseStrengthMask, &Descriptor::denoiseStrengthMaskContentOffsetX,
     &Descriptor::denoiseStrengthMaskContentOffsetY},
    {Denoiser::TransparencyOverlay, &Descriptor::transparencyOverlayContentOffsetX,
     &Descriptor::transparencyOverlayContentOffsetY},
    {Denoiser::Output, &Descriptor::outputOffsetX, &Descriptor::outputOffsetY},
    {Denoiser::ReactiveMask, &Descriptor::reactiveMaskContentOffsetX, &Descriptor::reactiveMaskContentOffsetY},
};

} // namespace

DenoiserJRL::DenoiserJRL(Ref<JROTemporalDenoisedScaler> scaler, bool hdr, bool autoExposure)
    : m_scaler(std::move(scaler)), m_hdr(hdr), m_autoExposure(autoExposure) {}

DenoiserJRL::~DenoiserJRL() = default;

std::unique_ptr<DenoiserJRL> DenoiserJRL::Create(D3D12GraphicsCommandListJRL& list, const NVSDK_NGX_Parameter& block) {
    uint32_t width, height, outWidth, outHeight;
    if (!block.TryGet("Width", &width) || !block.TryGet("Height", &height) || !block.TryGet("OutWidth", &outWidth) ||
        !block.TryGet("OutHeight", &outHeight))
        return nullptr;
    // Absent flags read as 0, which asks for motion vectors at output resolution, since that
    // setting is the negation of a flag.
    const CreationFlags flags(block.GetOr("DLSS.Feature.Create.Flags", 0));
    int32_t roughnessMode = 0;
    // Packed needs the mode to be present and exactly 1; an absent mode, 0 or 2 gives false.
    const bool roughnessPacked = block.TryGet("DLSS.Roughness.Mode", &roughnessMode) && roughnessMode == 1;
    JROContext* const context = list.OwningDevice().GetJROContext();
    if (!context)
        return nullptr;
    Ref<JROTemporalDenoisedScaler> scaler = context->newTemporalDenoisedScaler(
        {.inputWidth = width,
         .inputHeight = height,
         .outputWidth = outWidth,
         .outputHeight = outHeight,
         .autoExposureEnabled = flags.Has(CreationFlag::AutoExposure),
         .outputResolutionMotionVectorsEnabled = !flags.Has(CreationFlag::RenderResolutionMotionVectors),
         .jitteredMotionVectorsEnabled = flags.Has(CreationFlag::JitteredMotionVectors),
         .depthReversed = flags.Has(CreationFlag::DepthInverted),
         .roughnessPacked = roughnessPacked});
    if (!scaler)
        return nullptr;
    // Auto-exposure goes both to the scaler and to the object, so that reading a frame agrees with
    // how the scaler was made; HDR goes to the object alone.
    return std::make_unique<DenoiserJRL>(std::move(scaler), flags.Has(CreationFlag::HDR),
                                         flags.Has(CreationFlag::AutoExposure));
}

NVSDK_NGX_Result DenoiserJRL::Evaluate(D3D12GraphicsCommandListJRL& list, const NVSDK_NGX_Parameter& block,
                                       void* callback) const {
    const std::optional<DenoiserFrame<ID3D12Resource>> frame =
        ReadDenoiserFrame<ID3D12Resource>(block, m_hdr, m_autoExposure);
    if (!frame)
        return NVSDK_NGX_Result_Fail;
    // Indexed by Denoiser::Input, in the same order as the frame's resources.
    std::array<Ref<ZRLTexture>, Denoiser::kInputCount> textures;
    for (size_t input = 0; input < textures.size(); ++input)
        textures[input] = GpuTextureOf(frame->resources[input]);
    // The layer requires these seven; a list records nothing that it cannot carry out.
    using enum Denoiser::Input;
    for (Denoiser::Input required : {Color, Depth, Motion, DiffuseAlbedo, SpecularAlbedo, Normal, Output}) {
        if (!textures[required])
            return NVSDK_NGX_Result_Fail;
    }

    Descriptor descriptor(textures[Color], textures[Depth], textures[Motion], textures[DiffuseAlbedo],
                          textures[SpecularAlbedo], textures[Normal], textures[Output]);
    // Optional inputs: unlike the seven above, a null texture here does not stop the evaluation.
    descriptor.roughnessTexture = textures[Roughness];
    descriptor.specularHitDistanceTexture = textures[SpecularHitDistance];
    descriptor.transparencyOverlayTexture = textures[TransparencyOverlay];
    // The exposure texture stands outside the input array, and it has no row in the offset table.
    descriptor.exposureTexture = GpuTextureOf(frame->exposure);
    descriptor.reactiveMaskTexture = textures[ReactiveMask];
    descriptor.worldToViewMatrix = frame->worldToView;
    descriptor.viewToClipMatrix = frame->viewToClip;
    // With depth at offset (64, 32), the Depth row sets depthContentOffsetX to 64 and
    // depthContentOffsetY to 32.
    for (const OffsetFields& fields : kOffsetFields) {
        descriptor.*fields.x = frame->offsets[fields.input].x;
        descriptor.*fields.y = frame->offsets[fields.input].y;
    }
    descriptor.preExposure = frame->preExposure;
    descriptor.jitterOffsetX = frame->jitter.x;
    descriptor.jitterOffsetY = frame->jitter.y;
    descriptor.motionVectorScaleX = frame->motionVectorScale.x;
    descriptor.motionVectorScaleY = frame->motionVectorScale.y;
    descriptor.shouldResetHistory = LowByteSet(frame->reset);
    // A callback is reported and otherwise ignored; the scale is still recorded.
    if (callback)
        VLM_UNSUPPORTED("InCallback is unsupported.");

    // The lambda refers to the local descriptor, so it must not be kept beyond this call.
    return RecordOnJROList(list, m_scaler,
                           [&](JROCommandList& jro) { return jro.temporalDenoisedScale(m_scaler.Get(), descriptor); });
}

} // namespace ngx
