/*
 * Wraps four framework effects in one template, JROEffect, so that they share one ownership scheme
 * and differ only in the runtime class and creation descriptor named by the aliases at the end. A
 * creation descriptor carries what stays fixed for the life of an effect, an encode descriptor
 * what may change from one encode to the next. Textures that an encode descriptor takes in its
 * constructor are the basic set; the other textures start null and are assigned as members. The
 * runtime classes are only declared here, so code can hold and pass effects without their
 * definitions.
 */
#pragma once

// The layer's front for the framework's effects: the descriptors with which a scaler is made and an encode described,
// and the scaler objects, which the context makes and a command list records. A scaler keeps its context alive.

#include "os/object.h"
#include "zirelfx/effects.h"

#include <memory>

namespace jrl {
// Declarations are enough because JROEffect only keeps a pointer to its runtime object and returns
// a reference to it. Creating or deleting that object needs the complete class.
class JRLFrameInterpolator;
class JRLSpatialScaler;
class JRLTemporalDenoisedScaler;
class JRLTemporalScaler;
} // namespace jrl

class JROContext;

// An effect object of the front: the layer's object behind it, made on the context from the creation descriptor, and
// the context, which it keeps alive.
template <class Runtime, class CreationDescriptor>
class JROEffect final : public PKObject {
public:
    // Neither this nor the destructor has a body here, so both have to be instantiated for the
    // four aliases at a place where the runtime class is complete.
    JROEffect(Ref<JROContext>, const CreationDescriptor&);

    // Dereferences without a null check. The reference is good only while this effect lives, so
    // whoever stores it must also hold the effect.
    Runtime& runtime() const { return *m_runtime; }

private:
    // Private, so an effect cannot live on the stack or be deleted directly by a holder. The base
    // destructor is virtual, and destruction goes through it.
    ~JROEffect() override;

    // Declared before m_runtime on purpose: members are destroyed in reverse order, so the runtime
    // object goes first, while the context it was made on is still held.
    Ref<JROContext> m_context;
    std::unique_ptr<Runtime> m_runtime;
};

// Fixes the output size only. The size of the input content comes with each encode, so it can vary
// without a new scaler.
struct JROSpatialScalerCreationDescriptor {
    uint64_t outputWidth = 0, outputHeight = 0;
};

// Holds its textures. One offset serves the colour and the output.
struct JROSpatialScalerEncodeDescriptor {
    // Takes the references by value and moves them into the members, so a caller that passes
    // temporaries pays for no extra reference counting. Inside the initialisers the names mean the
    // parameters, not the members.
    JROSpatialScalerEncodeDescriptor(Ref<ZRLTexture> colorTexture, Ref<ZRLTexture> outputTexture)
        : colorTexture(std::move(colorTexture)), outputTexture(std::move(outputTexture)) {}

    Ref<ZRLTexture> colorTexture, outputTexture;
    // Zero until the caller sets them. Nothing here derives the content size from the colour
    // texture.
    uint64_t inputContentWidth = 0, inputContentHeight = 0, contentOffsetX = 0, contentOffsetY = 0;
};

struct JROTemporalScalerCreationDescriptor {
    uint64_t outputWidth = 0, outputHeight = 0;
    // These belong to the scaler, not to an encode: changing one means making another scaler. The
    // frame interpolator differs, as it takes depthReversed with each encode.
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
    // Not constructor arguments, so they stay null unless the caller assigns them.
    Ref<ZRLTexture> exposureTexture, reactiveMaskTexture;
    uint64_t inputContentWidth = 0, inputContentHeight = 0;
    uint64_t colorContentOffsetX = 0, colorContentOffsetY = 0, depthContentOffsetX = 0, depthContentOffsetY = 0;
    uint64_t motionContentOffsetX = 0, motionContentOffsetY = 0;
    uint64_t reactiveMaskContentOffsetX = 0, reactiveMaskContentOffsetY = 0;
    uint64_t outputOffsetX = 0, outputOffsetY = 0;
    // The defaults are neutral: a scale of 1 leaves motion vectors as they are, and a jitter of 0
    // shifts nothing.
    float preExposure = 1, jitterOffsetX = 0, jitterOffsetY = 0, motionVectorScaleX = 1, motionVectorScaleY = 1;
    bool reset = false;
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
    // Unlike the numbers below, the matrices get no initial value here and start as their own
    // type's default construction leaves them.
    ZRLFXMatrix worldToViewMatrix, viewToClipMatrix;
    uint64_t contentWidth = 0, contentHeight = 0;
    uint64_t depthContentOffsetX = 0, depthContentOffsetY = 0, motionContentOffsetX = 0, motionContentOffsetY = 0;
    uint64_t outputOffsetX = 0, outputOffsetY = 0, distortionOffsetX = 0, distortionOffsetY = 0;
    uint64_t distortionWidth = 0, distortionHeight = 0;
    // The float literal matters: 1.0f / 30 is about 0.033, whereas 1 / 30 in integers would be 0.
    float motionVectorScaleX = 1, motionVectorScaleY = 1, deltaTime = 1.0f / 30;
    float nearPlane = 0, farPlane = 0, fieldOfView = 0, aspectRatio = 0, jitterOffsetX = 0, jitterOffsetY = 0;
    bool shouldResetHistory = false, depthReversed = false;
};

struct JROTemporalDenoisedScalerCreationDescriptor {
    // Here the input size is fixed along with the output size, so the encode descriptor has no
    // content size to set.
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
    // Null until assigned. With roughnessPacked the roughness arrives in normalTexture, so
    // roughnessTexture is of use only without that flag.
    Ref<ZRLTexture> roughnessTexture, specularHitDistanceTexture, denoiseStrengthMaskTexture,
        transparencyOverlayTexture, exposureTexture, reactiveMaskTexture;
    ZRLFXMatrix worldToViewMatrix, viewToClipMatrix;
    // Inputs have offsets of their own, so their content may start at different places in their
    // textures. Of the inputs, only exposureTexture has none.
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

using JROSpatialScaler = JROEffect<jrl::JRLSpatialScaler, JROSpatialScalerCreationDescriptor>;
using JROTemporalScaler = JROEffect<jrl::JRLTemporalScaler, JROTemporalScalerCreationDescriptor>;
using JROFrameInterpolator = JROEffect<jrl::JRLFrameInterpolator, JROFrameInterpolatorCreationDescriptor>;
using JROTemporalDenoisedScaler =
    JROEffect<jrl::JRLTemporalDenoisedScaler, JROTemporalDenoisedScalerCreationDescriptor>;
