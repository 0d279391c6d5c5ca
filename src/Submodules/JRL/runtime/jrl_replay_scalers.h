#pragma once

#include "Submodules/JRL/runtime/jrl_commands.h"

namespace jrl {

class JRLCommandReplayer;

void ReplayTemporalScale(JRLCommandReplayer&, const TemporalScaleCommand&);
void ReplayFrameInterpolate(JRLCommandReplayer&, const FrameInterpolateCommand&);

} // namespace jrl
