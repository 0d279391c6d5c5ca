#pragma once

// The optional features of the upscaling framework.

class ZRLDevice;

enum class ZRLFXCapability {
    ContentOffsets,                // a temporal scaler can work on a part of its textures
    DistortionTexture,             // of a frame interpolator
    OutputResolutionMotionVectors, // of a temporal scaler
    JitteredMotionVectors,         // likewise
    CameraMatrices,                // of a frame interpolator
};

bool ZRLFXSupports(ZRLDevice&, ZRLFXCapability);
