#pragma once

// How tests steer and watch the reference upscaling framework. Process-wide, and callable from any thread.

#include "zirelfx/effects.h"

namespace reference {

// Declines the next `count` scalers or interpolators.
void DeclineNextEffects(uint32_t count = 1);

// The framework's objects stop answering an optional property, as those of an older release do.
void WithholdProperty(ZRLFXCapability);

struct EffectCounts {
    uint64_t made = 0, alive = 0;
};
EffectCounts CountEffects();

// What the interpolators have been encoded with since the last call, while the GPU's log was on. The pointers only
// tell objects apart.
std::vector<ZRLFXFrameInterpolatorFrame> TakeInterpolatorFrames();

} // namespace reference
