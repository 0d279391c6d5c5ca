#include "Submodules/JRL/loader/jro_scalers.h"

#include "Submodules/JRL/loader/jro_command_list.h"
#include "Submodules/JRL/loader/jro_context.h"
#include "Submodules/JRL/runtime/jrl_command_list.h"
#include "Submodules/JRL/runtime/jrl_context.h"

using namespace jrl;

namespace {

JRLTemporalScalerCreationDesc Lower(const JROTemporalScalerCreationDescriptor& descriptor) {
    return {uint32_t(descriptor.outputWidth),        uint32_t(descriptor.outputHeight),
            descriptor.autoExposureEnabled,          descriptor.outputResolutionMotionVectorsEnabled,
            descriptor.jitteredMotionVectorsEnabled, descriptor.depthReversed};
}

ZRLFXOffset OffsetOf(uint64_t x, uint64_t y) {
    return {uint32_t(x), uint32_t(y)};
}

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

} // namespace

JROTemporalScaler::JROTemporalScaler(Ref<JROContext> context, const JROTemporalScalerCreationDescriptor& descriptor)
    : m_context(std::move(context)),
      m_scaler(std::make_unique<JRLTemporalScaler>(m_context->context(), Lower(descriptor))) {}

JROTemporalScaler::~JROTemporalScaler() = default;

Ref<JROTemporalScaler> JROContext::newTemporalScaler(const JROTemporalScalerCreationDescriptor& descriptor) {
    if (!ZRLFXTemporalScalerDescriptor::supportsZirel4FX(m_context->Device()))
        return nullptr;
    return MakeRef<JROTemporalScaler>(Ref<JROContext>(this), descriptor);
}

bool JROCommandList::temporalScale(JROTemporalScaler* scaler, const JROTemporalScalerEncodeDescriptor& descriptor) {
    return scaler && m_list->TemporalScale(scaler->scaler(), Lower(descriptor));
}
