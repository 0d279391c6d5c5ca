#pragma once

// The optional properties of the upscaling framework's objects. A release of the framework that lacks one makes objects
// that do not answer it, so the library asks an object (`respondsTo`, effects.h) before it relies on the property.

enum class ZRLFXCapability {
    ContentOffsets,                // of a temporal scaler or interpolator: it can work on a part of its textures
    DistortionTexture,             // of a frame interpolator's descriptor
    OutputResolutionMotionVectors, // of a temporal scaler's descriptor
    JitteredMotionVectors,         // likewise
    CameraMatrices,                // of a frame interpolator
};
