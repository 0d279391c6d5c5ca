/*
 * Declares the functions with which the command replayer encodes recorded scaler and frame
 * interpolation commands, one for each kind of command.
 */
#pragma once

#include "Submodules/JRL/runtime/jrl_commands.h"

namespace jrl {

class JRLCommandReplayer;

void ReplayTemporalScale(JRLCommandReplayer&, const TemporalScaleCommand&);
void ReplaySpatialScale(JRLCommandReplayer&, const SpatialScaleCommand&);
void ReplayFrameInterpolate(JRLCommandReplayer&, const FrameInterpolateCommand&);
void ReplayTemporalDenoisedScale(JRLCommandReplayer&, const TemporalDenoisedScaleCommand&);

} // namespace jrl
