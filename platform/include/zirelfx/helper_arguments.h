#pragma once

// What the functions of the device's helper library that prepare an effect's inputs read, and at which indices.

#include "zirel/helper_arguments.h"
#include "zirelfx/effects.h"

namespace helper {

// "tex2DClearToZeroFloat" clears the texture at kFirstComputeIndex.

// "downsampleMotionVectors" takes this and the vectors at kFirstComputeIndex, and writes the texture after them:
// vectors at input resolution and without jitter, for the same motion-vector scale.
struct MotionVectorPreparation {
    ZRLFXVector inputPerOutputPixel;
    ZRLFXOffset origin;
    ZRLFXVector motionVectorScale, jitterDelta;
};
static_assert(sizeof(MotionVectorPreparation) == 32);

// "bidirectionalDistortionField…ForFrameInterpolationFS" take this at kFirstRenderIndex, and from there on the depth,
// the motion vectors and the field. They write motion to colour 0, and depth to depth or, emulated, to colour 1.
struct DistortionFieldArguments {
    ZRLFXVector motionVectorScale;
    ZRLFXOffset fieldOrigin;
    ZRLFXSize fieldSize;
    ZRLFXOffset depthOrigin, motionOrigin;
    ZRLFXSize targetSize;
    float bias, scale;
};
static_assert(sizeof(DistortionFieldArguments) == 56);

// "texture2d_float_copy_kernel" takes this at index 0, and copies from texture 0 to texture 1.
struct TextureCopyArguments {
    uint32_t sourceSlice = 0;
    float scale = 1;
    uint32_t destinationSlice = 0, sampleCount = 1;
    ZRLFXOffset sourceOrigin, destinationOrigin;
};
static_assert(sizeof(TextureCopyArguments) == 32);

} // namespace helper
