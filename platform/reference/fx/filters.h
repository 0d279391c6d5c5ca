#pragma once

// What the reference effects compute. They do not try to look good: they are simple and exact, and show their inputs in
// their output.

#include "reference/fx/images.h"

namespace reference::fx {

// What an effect remembers of its last run, at output size. Belongs to whoever holds the executor.
struct History {
    std::vector<Float4> colors;
    std::vector<float> depths;
    ZRLFXVector jitter;
};

// One run of an effect. The frame's own texture pointers may be stale by then: these regions stand for them.
struct Run {
    ZRLFXPerTexture<Region> regions;
    Region exposure, previousColor;
    DistortionField distortion;
    ZRLFXSize contentSize, outputSize;
};

// The nearest texel.
void Filter(ShaderContext&, const Run&, History&, const ZRLFXSpatialScalerDescriptor&, const ZRLFXFrame&);

// The texel under the jitter, exposed, and mixed half and half with the history that its motion vector leads to. The
// reactive mask lowers the history's share, and history that was nearer than the texel is left out.
void Filter(ShaderContext&, const Run&, History&, const ZRLFXTemporalScalerDescriptor&,
            const ZRLFXTemporalScalerFrame&);

// The same, of the colour lit by the guide textures.
void Filter(ShaderContext&, const Run&, History&, const ZRLFXTemporalDenoisedScalerDescriptor&,
            const ZRLFXTemporalDenoisedScalerFrame&);

// What moves is drawn half way back, as the mean of both frames, and what it uncovers comes from the frame before.
// The user interface stays where it is.
void Filter(ShaderContext&, const Run&, History&, const ZRLFXFrameInterpolatorDescriptor&,
            const ZRLFXFrameInterpolatorFrame&);

} // namespace reference::fx
