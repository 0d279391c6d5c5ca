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

// What an effect was built with and what one of its runs was encoded with. The pointers only tell objects apart.
template <class Descriptor, class Frame>
struct EffectRun {
    Descriptor descriptor;
    Frame frame;
};
using TemporalScalerRun = EffectRun<ZRLFXTemporalScalerDescriptor, ZRLFXTemporalScalerFrame>;
using DenoisedScalerRun = EffectRun<ZRLFXTemporalDenoisedScalerDescriptor, ZRLFXTemporalDenoisedScalerFrame>;
using InterpolatorRun = EffectRun<ZRLFXFrameInterpolatorDescriptor, ZRLFXFrameInterpolatorFrame>;

// The runs of the interpolators since the last call, while the GPU's log was on, whole or as their frames alone.
std::vector<InterpolatorRun> TakeInterpolatorRuns();
std::vector<ZRLFXFrameInterpolatorFrame> TakeInterpolatorFrames();

// The runs of the temporal and the denoised scalers since the last call, while the GPU's log was on.
std::vector<TemporalScalerRun> TakeTemporalScalerRuns();
std::vector<DenoisedScalerRun> TakeDenoisedScalerRuns();

} // namespace reference
