/*
 * Connects the upscaling, frame interpolation and denoising effects to the runtime. A context
 * factory first asks whether the device supports the effect, then constructs a JROEffect, which
 * lowers the creation descriptor and builds the runtime object from it. To record the effect, a
 * command list method lowers a second descriptor, with the textures and settings of that one use,
 * and passes it to the runtime list together with the effect's runtime object. The Lower overloads
 * do all the translation, and the descriptor's type selects the right one.
 */
#include "Submodules/JRL/loader/jro_scalers.h"

#include "Submodules/JRL/loader/jro_command_list.h"
#include "Submodules/JRL/loader/jro_context.h"
#include "Submodules/JRL/runtime/jrl_command_list.h"
#include "Submodules/JRL/runtime/jrl_context.h"

using namespace jrl;

namespace {

// The creation overloads fill their results by position, so the values must stay in the order of
// the runtime struct's fields. Here that is width, then height.
JRLSpatialScalerCreationDesc Lower(const JROSpatialScalerCreationDescriptor& descriptor) {
    return {uint32_t(descriptor.outputWidth), uint32_t(descriptor.outputHeight)};
}

// The flags follow the output size, again by position. They belong to creation, so changing one,
// such as depthReversed, takes a new scaler.
JRLTemporalScalerCreationDesc Lower(const JROTemporalScalerCreationDescriptor& descriptor) {
    return {uint32_t(descriptor.outputWidth),        uint32_t(descriptor.outputHeight),
            descriptor.autoExposureEnabled,          descriptor.outputResolutionMotionVectorsEnabled,
            descriptor.jitteredMotionVectorsEnabled, descriptor.depthReversed};
}

// Takes the horizontal part first: (16, 8) becomes an offset of 16 across and 8 down.
ZRLFXOffset OffsetOf(uint64_t x, uint64_t y) {
    return {uint32_t(x), uint32_t(y)};
}

// The encode overloads name their fields, which guards against mixing up textures, but C++ still
// demands the order of declaration. Get() hands out plain pointers, so the result holds no
// reference of its own and is meant to be used while the descriptor lives. The one offset
// accompanies the input content size; there is none for the output.
JRLSpatialScalerEncodeDesc Lower(const JROSpatialScalerEncodeDescriptor& descriptor) {
    return {.color = descriptor.colorTexture.Get(),
            .output = descriptor.outputTexture.Get(),
            .inputContentWidth = uint32_t(descriptor.inputContentWidth),
            .inputContentHeight = uint32_t(descriptor.inputContentHeight),
            .contentOffset = OffsetOf(descriptor.contentOffsetX, descriptor.contentOffsetY)};
}

// Unlike the spatial scaler, this one takes a separate offset for each texture except the
// exposure, so the inputs may lie at different places in their textures. The content size is given
// with each use, and can therefore change from one to the next without a new scaler. Jitter and
// motion scale are passed on as x, y pairs, without any conversion of units or sign.
JRLTemporalScalerEncodeDesc Lower(const JROTemporalScalerEncodeDescriptor& descriptor) {
    return {.color = descriptor.colorTexture.Get(),
            .depth = descriptor.depthTexture.Get(),
            .motion = descriptor.motionTexture.Get(),
            .output = descriptor.outputTexture.Get(),
            .exposure = descriptor.exposureTexture.Get(),
            .reactiveMask = descriptor.reactiveMaskTexture.Get(),
            .inputContentWidth = uint32_t(descriptor.inputContentWidth),
            .inputContentHeight = uint32_t(descriptor.inputContentHeight),
            .colorOffset = OffsetOf(descriptor.colorContentOffsetX, descriptor.colorContentOffsetY),
            .depthOffset = OffsetOf(descriptor.depthContentOffsetX, descriptor.depthContentOffsetY),
            .motionOffset = OffsetOf(descriptor.motionContentOffsetX, descriptor.motionContentOffsetY),
            .reactiveMaskOffset =
                OffsetOf(descriptor.reactiveMaskContentOffsetX, descriptor.reactiveMaskContentOffsetY),
            .outputOffset = OffsetOf(descriptor.outputOffsetX, descriptor.outputOffsetY),
            .preExposure = descriptor.preExposure,
            .jitterOffset = {descriptor.jitterOffsetX, descriptor.jitterOffsetY},
            .motionVectorScale = {descriptor.motionVectorScaleX, descriptor.motionVectorScaleY},
            .reset = descriptor.reset};
}

// Only the output size and the resolution scaling flag are fixed at creation; the content size
// comes with each use.
JRLFrameInterpolatorCreationDesc Lower(const JROFrameInterpolatorCreationDescriptor& descriptor) {
    return {uint32_t(descriptor.outputWidth), uint32_t(descriptor.outputHeight),
            descriptor.enableDynamicResolutionScaling};
}

// Here depthReversed is given with each use, whereas the two temporal scalers take it at creation.
// The camera is described both by its matrices and by separate plane, field of view and aspect
// values; all are passed on as they are, with no check that they agree. A single output offset
// accompanies the two output textures, and the color and hudless textures have none. The
// distortion texture is the only one that brings a size as well as an offset.
JRLFrameInterpolatorEncodeDesc Lower(const JROFrameInterpolatorEncodeDescriptor& descriptor) {
    return {.color = descriptor.colorTexture.Get(),
            .depth = descriptor.depthTexture.Get(),
            .motion = descriptor.motionTexture.Get(),
            .hudless = descriptor.hudlessTexture.Get(),
            .outputInterpolated = descriptor.outputInterpolatedTexture.Get(),
            .outputReal = descriptor.outputRealTexture.Get(),
            .distortion = descriptor.distortionTexture.Get(),
            .worldToView = descriptor.worldToViewMatrix,
            .viewToClip = descriptor.viewToClipMatrix,
            .contentWidth = uint32_t(descriptor.contentWidth),
            .contentHeight = uint32_t(descriptor.contentHeight),
            .depthOffset = OffsetOf(descriptor.depthContentOffsetX, descriptor.depthContentOffsetY),
            .motionOffset = OffsetOf(descriptor.motionContentOffsetX, descriptor.motionContentOffsetY),
            .outputOffset = OffsetOf(descriptor.outputOffsetX, descriptor.outputOffsetY),
            .distortionOffset = OffsetOf(descriptor.distortionOffsetX, descriptor.distortionOffsetY),
            .distortionSize = {uint32_t(descriptor.distortionWidth), uint32_t(descriptor.distortionHeight)},
            .motionVectorScale = {descriptor.motionVectorScaleX, descriptor.motionVectorScaleY},
            .deltaTime = descriptor.deltaTime,
            .nearPlane = descriptor.nearPlane,
            .farPlane = descriptor.farPlane,
            .fieldOfView = descriptor.fieldOfView,
            .aspectRatio = descriptor.aspectRatio,
            .jitterOffset = {descriptor.jitterOffsetX, descriptor.jitterOffsetY},
            .shouldResetHistory = descriptor.shouldResetHistory,
            .depthReversed = descriptor.depthReversed};
}

// The input size comes before the output size, and swapping the pairs would still compile. This is
// the only effect here that fixes its input size at creation, which is why its encode descriptor
// carries no content size.
JRLTemporalDenoisedScalerCreationDesc Lower(const JROTemporalDenoisedScalerCreationDescriptor& descriptor) {
    return {uint32_t(descriptor.inputWidth),
            uint32_t(descriptor.inputHeight),
            uint32_t(descriptor.outputWidth),
            uint32_t(descriptor.outputHeight),
            descriptor.autoExposureEnabled,
            descriptor.outputResolutionMotionVectorsEnabled,
            descriptor.jitteredMotionVectorsEnabled,
            descriptor.depthReversed,
            descriptor.roughnessPacked};
}

// Each texture has an offset of its own except the exposure. A new texture therefore usually needs
// two entries, one among the pointers and one among the offsets, each at the place where the
// runtime struct declares it. The history flag is passed on with each use, so a reset applies to
// the use that asks for it and needs no new scaler.
JRLTemporalDenoisedScalerEncodeDesc Lower(const JROTemporalDenoisedScalerEncodeDescriptor& descriptor) {
    return {
        .color = descriptor.colorTexture.Get(),
        .depth = descriptor.depthTexture.Get(),
        .motion = descriptor.motionTexture.Get(),
        .diffuseAlbedo = descriptor.diffuseAlbedoTexture.Get(),
        .specularAlbedo = descriptor.specularAlbedoTexture.Get(),
        .normal = descriptor.normalTexture.Get(),
        .roughness = descriptor.roughnessTexture.Get(),
        .specularHitDistance = descriptor.specularHitDistanceTexture.Get(),
        .denoiseStrengthMask = descriptor.denoiseStrengthMaskTexture.Get(),
        .transparencyOverlay = descriptor.transparencyOverlayTexture.Get(),
        .output = descriptor.outputTexture.Get(),
        .exposure = descriptor.exposureTexture.Get(),
        .reactiveMask = descriptor.reactiveMaskTexture.Get(),
        .worldToView = descriptor.worldToViewMatrix,
        .viewToClip = descriptor.viewToClipMatrix,
        .colorOffset = OffsetOf(descriptor.colorContentOffsetX, descriptor.colorContentOffsetY),
        .depthOffset = OffsetOf(descriptor.depthContentOffsetX, descriptor.depthContentOffsetY),
        .motionOffset = OffsetOf(descriptor.motionContentOffsetX, descriptor.motionContentOffsetY),
        .diffuseAlbedoOffset = OffsetOf(descriptor.diffuseAlbedoContentOffsetX, descriptor.diffuseAlbedoContentOffsetY),
        .specularAlbedoOffset =
            OffsetOf(descriptor.specularAlbedoContentOffsetX, descriptor.specularAlbedoContentOffsetY),
        .normalOffset = OffsetOf(descriptor.normalContentOffsetX, descriptor.normalContentOffsetY),
        .roughnessOffset = OffsetOf(descriptor.roughnessContentOffsetX, descriptor.roughnessContentOffsetY),
        .specularHitDistanceOffset =
            OffsetOf(descriptor.specularHitDistanceContentOffsetX, descriptor.specularHitDistanceContentOffsetY),
        .denoiseStrengthMaskOffset =
            OffsetOf(descriptor.denoiseStrengthMaskContentOffsetX, descriptor.denoiseStrengthMaskContentOffsetY),
        .transparencyOverlayOffset =
            OffsetOf(descriptor.transparencyOverlayContentOffsetX, descriptor.transparencyOverlayContentOffsetY),
        .outputOffset = OffsetOf(descriptor.outputOffsetX, descriptor.outputOffsetY),
        .reactiveMaskOffset = OffsetOf(descriptor.reactiveMaskContentOffsetX, descriptor.reactiveMaskContentOffsetY),
        .preExposure = descriptor.preExposure,
        .jitterOffset = {descriptor.jitterOffsetX, descriptor.jitterOffsetY},
        .motionVectorScale = {descriptor.motionVectorScaleX, descriptor.motionVectorScaleY},
        .shouldResetHistory = descriptor.shouldResetHistory};
}

} // namespace

// The parameter has been moved from by the time the runtime object is built, so the context is
// read through m_context. That requires the class to declare m_context before m_runtime, because
// members are initialized in the order of declaration.
template <class Runtime, class CreationDescriptor>
JROEffect<Runtime, CreationDescriptor>::JROEffect(Ref<JROContext> context, const CreationDescriptor& descriptor)
    : m_context(std::move(context)), m_runtime(std::make_unique<Runtime>(m_context->context(), Lower(descriptor))) {}

// Defined here, where the runtime classes are complete and can be deleted.
template <class Runtime, class CreationDescriptor>
JROEffect<Runtime, CreationDescriptor>::~JROEffect() = default;

// The constructor and destructor templates are defined only in this file, so other files can link
// to them just for the pairs instantiated below. A further effect needs its own line here and a
// Lower overload for its creation descriptor.
template class JROEffect<JRLSpatialScaler, JROSpatialScalerCreationDescriptor>;
template class JROEffect<JRLTemporalScaler, JROTemporalScalerCreationDescriptor>;
template class JROEffect<JRLFrameInterpolator, JROFrameInterpolatorCreationDescriptor>;
template class JROEffect<JRLTemporalDenoisedScaler, JROTemporalDenoisedScalerCreationDescriptor>;

// The device is asked through the temporal scaler's query, which stands for the spatial effect
// too. The answer comes before anything is built, so an unsupported device costs no runtime
// object.
Ref<JROSpatialScaler> JROContext::newSpatialScaler(const JROSpatialScalerCreationDescriptor& descriptor) {
    if (!ZRLFXTemporalScalerDescriptor::supportsZirel4FX(m_context->Device()))
        return nullptr;
    return MakeRef<JROSpatialScaler>(Ref<JROContext>(this), descriptor);
}

// Without a scaler this is false and the list is left untouched, because the right side is not
// evaluated. Otherwise the result is the runtime list's own. The lowered descriptor is a temporary
// that lasts until the call returns.
bool JROCommandList::spatialScale(JROSpatialScaler* scaler, const JROSpatialScalerEncodeDescriptor& descriptor) {
    return scaler && m_list->SpatialScale(scaler->runtime(), Lower(descriptor));
}

Ref<JROTemporalScaler> JROContext::newTemporalScaler(const JROTemporalScalerCreationDescriptor& descriptor) {
    if (!ZRLFXTemporalScalerDescriptor::supportsZirel4FX(m_context->Device()))
        return nullptr;
    return MakeRef<JROTemporalScaler>(Ref<JROContext>(this), descriptor);
}

bool JROCommandList::temporalScale(JROTemporalScaler* scaler, const JROTemporalScalerEncodeDescriptor& descriptor) {
    return scaler && m_list->TemporalScale(scaler->runtime(), Lower(descriptor));
}

Ref<JROFrameInterpolator> JROContext::newFrameInterpolator(const JROFrameInterpolatorCreationDescriptor& descriptor) {
    // The interpolator has to be available in the framework as well as supported by the device.
    // Its availability is asked first, and a negative answer skips the device query.
    if (!ZRLFXFrameInterpolatorDescriptor::isAvailable() ||
        !ZRLFXTemporalScalerDescriptor::supportsZirel4FX(m_context->Device()))
        return nullptr;
    return MakeRef<JROFrameInterpolator>(Ref<JROContext>(this), descriptor);
}

bool JROCommandList::frameInterpolate(JROFrameInterpolator* interpolator,
                                      const JROFrameInterpolatorEncodeDescriptor& descriptor) {
    return interpolator && m_list->FrameInterpolate(interpolator->runtime(), Lower(descriptor));
}

Ref<JROTemporalDenoisedScaler>
JROContext::newTemporalDenoisedScaler(const JROTemporalDenoisedScalerCreationDescriptor& descriptor) {
    // Width and height are compared separately, and equal sizes pass. From 1280x1200 to 1920x1080
    // is refused, since 1200 exceeds 1080 even though the width fits; 1920x1080 to the same size
    // is accepted. The caller gets the same null for a bad size as for an unsupported device.
    if (!ZRLFXTemporalScalerDescriptor::supportsZirel4FX(m_context->Device()) ||
        descriptor.inputWidth > descriptor.outputWidth || descriptor.inputHeight > descriptor.outputHeight)
        return nullptr;
    return MakeRef<JROTemporalDenoisedScaler>(Ref<JROContext>(this), descriptor);
}

bool JROCommandList::temporalDenoisedScale(JROTemporalDenoisedScaler* scaler,
                                           const JROTemporalDenoisedScalerEncodeDescriptor& descriptor) {
    // As with the other effects, false can mean either a missing scaler or a refusal by the
    // runtime list.
    return scaler && m_list->TemporalDenoisedScale(scaler->runtime(), Lower(descriptor));
}
