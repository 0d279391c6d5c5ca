#pragma once

// The layer's front for the framework's effects: the descriptors with which a scaler is made and an encode described,
// and the scaler objects, which the context makes and a command list records. A scaler keeps its context alive.

#include "os/object.h"
#include "zirelfx/effects.h"

#include <memory>

namespace jrl {
class JRLFrameInterpolator;
class JRLSpatialScaler;
class JRLTemporalDenoisedScaler;
class JRLTemporalScaler;
} // namespace jrl

class JROContext;

struct JROSpatialScalerCreationDescriptor {
    uint64_t outputWidth = 0, outputHeight = 0;
};

// Holds its textures. One offset serves the colour and the output.
struct JROSpatialScalerEncodeDescriptor {
    JROSpatialScalerEncodeDescriptor(Ref<ZRLTexture> colorTexture, Ref<ZRLTexture> outputTexture)
        : colorTexture(std::move(colorTexture)), outputTexture(std::move(outputTexture)) {}

    Ref<ZRLTexture> colorTexture, outputTexture;
    uint64_t inputContentWidth = 0, inputContentHeight = 0, contentOffsetX = 0, contentOffsetY = 0;
};

class JROSpatialScaler final : public PKObject {
public:
    JROSpatialScaler(Ref<JROContext>, const JROSpatialScalerCreationDescriptor&);

    jrl::JRLSpatialScaler& scaler() const { return *m_scaler; }

private:
    ~JROSpatialScaler() override;

    Ref<JROContext> m_context;
    std::unique_ptr<jrl::JRLSpatialScaler> m_scaler;
};

struct JROTemporalScalerCreationDescriptor {
    uint64_t outputWidth = 0, outputHeight = 0;
    bool autoExposureEnabled = false, outputResolutionMotionVectorsEnabled = false,
         jitteredMotionVectorsEnabled = false, depthReversed = false;
};

// Holds its textures.
struct JROTemporalScalerEncodeDescriptor {
    JROTemporalScalerEncodeDescriptor(Ref<ZRLTexture> colorTexture, Ref<ZRLTexture> depthTexture,
                                      Ref<ZRLTexture> motionTexture, Ref<ZRLTexture> outputTexture)
        : colorTexture(std::move(colorTexture)),
          depthTexture(std::move(depthTexture)),
          motionTexture(std::move(motionTexture)),
          outputTexture(std::move(outputTexture)) {}

    Ref<ZRLTexture> colorTexture, depthTexture, motionTexture, outputTexture;
    Ref<ZRLTexture> exposureTexture, reactiveMaskTexture;
    uint64_t inputContentWidth = 0, inputContentHeight = 0;
    uint64_t colorContentOffsetX = 0, colorContentOffsetY = 0, depthContentOffsetX = 0, depthContentOffsetY = 0;
    uint64_t motionContentOffsetX = 0, motionContentOffsetY = 0;
    uint64_t reactiveMaskContentOffsetX = 0, reactiveMaskContentOffsetY = 0;
    uint64_t outputOffsetX = 0, outputOffsetY = 0;
    float preExposure = 1, jitterOffsetX = 0, jitterOffsetY = 0, motionVectorScaleX = 1, motionVectorScaleY = 1;
    bool reset = false;
};

class JROTemporalScaler final : public PKObject {
public:
    JROTemporalScaler(Ref<JROContext>, const JROTemporalScalerCreationDescriptor&);

    jrl::JRLTemporalScaler& scaler() const { return *m_scaler; }

private:
    ~JROTemporalScaler() override;

    Ref<JROContext> m_context;
    std::unique_ptr<jrl::JRLTemporalScaler> m_scaler;
};

struct JROFrameInterpolatorCreationDescriptor {
    uint64_t outputWidth = 0, outputHeight = 0;
    bool enableDynamicResolutionScaling = false;
};

// Holds its textures.
struct JROFrameInterpolatorEncodeDescriptor {
    JROFrameInterpolatorEncodeDescriptor(Ref<ZRLTexture> colorTexture, Ref<ZRLTexture> depthTexture,
                                         Ref<ZRLTexture> motionTexture, Ref<ZRLTexture> outputInterpolatedTexture,
                                         Ref<ZRLTexture> outputRealTexture)
        : colorTexture(std::move(colorTexture)),
          depthTexture(std::move(depthTexture)),
          motionTexture(std::move(motionTexture)),
          outputInterpolatedTexture(std::move(outputInterpolatedTexture)),
          outputRealTexture(std::move(outputRealTexture)) {}

    Ref<ZRLTexture> colorTexture, depthTexture, motionTexture, outputInterpolatedTexture, outputRealTexture;
    Ref<ZRLTexture> hudlessTexture, distortionTexture;
    ZRLFXMatrix worldToViewMatrix, viewToClipMatrix;
    uint64_t contentWidth = 0, contentHeight = 0;
    uint64_t depthContentOffsetX = 0, depthContentOffsetY = 0, motionContentOffsetX = 0, motionContentOffsetY = 0;
    uint64_t outputOffsetX = 0, outputOffsetY = 0, distortionOffsetX = 0, distortionOffsetY = 0;
    uint64_t distortionWidth = 0, distortionHeight = 0;
    float motionVectorScaleX = 1, motionVectorScaleY = 1, deltaTime = 1.0f / 30;
    float nearPlane = 0, farPlane = 0, fieldOfView = 0, aspectRatio = 0, jitterOffsetX = 0, jitterOffsetY = 0;
    bool shouldResetHistory = false, depthReversed = false;
};

class JROFrameInterpolator final : public PKObject {
public:
    JROFrameInterpolator(Ref<JROContext>, const JROFrameInterpolatorCreationDescriptor&);

    jrl::JRLFrameInterpolator& interpolator() const { return *m_interpolator; }

private:
    ~JROFrameInterpolator() override;

    Ref<JROContext> m_context;
    std::unique_ptr<jrl::JRLFrameInterpolator> m_interpolator;
};

struct JROTemporalDenoisedScalerCreationDescriptor {
    uint64_t inputWidth = 0, inputHeight = 0, outputWidth = 0, outputHeight = 0;
    bool autoExposureEnabled = false, outputResolutionMotionVectorsEnabled = false,
         jitteredMotionVectorsEnabled = false, depthReversed = false;
    bool roughnessPacked = false; // the roughness is the alpha of the normals
};

// Holds its textures.
struct JROTemporalDenoisedScalerEncodeDescriptor {
    JROTemporalDenoisedScalerEncodeDescriptor(Ref<ZRLTexture> colorTexture, Ref<ZRLTexture> depthTexture,
                                              Ref<ZRLTexture> motionTexture, Ref<ZRLTexture> diffuseAlbedoTexture,
                                              Ref<ZRLTexture> specularAlbedoTexture, Ref<ZRLTexture> normalTexture,
                                              Ref<ZRLTexture> outputTexture)
        : colorTexture(std::move(colorTexture)),
          depthTexture(std::move(depthTexture)),
          motionTexture(std::move(motionTexture)),
          diffuseAlbedoTexture(std::move(diffuseAlbedoTexture)),
          specularAlbedoTexture(std::move(specularAlbedoTexture)),
          normalTexture(std::move(normalTexture)),
          outputTexture(std::move(outputTexture)) {}

    Ref<ZRLTexture> colorTexture, depthTexture, motionTexture, diffuseAlbedoTexture, specularAlbedoTexture,
        normalTexture, outputTexture;
    Ref<ZRLTexture> roughnessTexture, specularHitDistanceTexture, denoiseStrengthMaskTexture,
        transparencyOverlayTexture, exposureTexture, reactiveMaskTexture;
    ZRLFXMatrix worldToViewMatrix, viewToClipMatrix;
    uint64_t colorContentOffsetX = 0, colorContentOffsetY = 0, depthContentOffsetX = 0, depthContentOffsetY = 0;
    uint64_t motionContentOffsetX = 0, motionContentOffsetY = 0;
    uint64_t diffuseAlbedoContentOffsetX = 0, diffuseAlbedoContentOffsetY = 0;
    uint64_t specularAlbedoContentOffsetX = 0, specularAlbedoContentOffsetY = 0;
    uint64_t normalContentOffsetX = 0, normalContentOffsetY = 0, roughnessContentOffsetX = 0,
             roughnessContentOffsetY = 0;
    uint64_t specularHitDistanceContentOffsetX = 0, specularHitDistanceContentOffsetY = 0;
    uint64_t denoiseStrengthMaskContentOffsetX = 0, denoiseStrengthMaskContentOffsetY = 0;
    uint64_t transparencyOverlayContentOffsetX = 0, transparencyOverlayContentOffsetY = 0;
    uint64_t outputOffsetX = 0, outputOffsetY = 0;
    uint64_t reactiveMaskContentOffsetX = 0, reactiveMaskContentOffsetY = 0;
    float preExposure = 1, jitterOffsetX = 0, jitterOffsetY = 0, motionVectorScaleX = 1, motionVectorScaleY = 1;
    bool shouldResetHistory = false;
};

class JROTemporalDenoisedScaler final : public PKObject {
public:
    JROTemporalDenoisedScaler(Ref<JROContext>, const JROTemporalDenoisedScalerCreationDescriptor&);

    jrl::JRLTemporalDenoisedScaler& temporalDenoisedScaler() const { return *m_scaler; }

private:
    ~JROTemporalDenoisedScaler() override;

    Ref<JROContext> m_context;
    std::unique_ptr<jrl::JRLTemporalDenoisedScaler> m_scaler;
};
