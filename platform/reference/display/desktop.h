#pragma once

// Steers and watches the desktop around the process: its screens and the services that a game's presence reaches.

#include "display/screen.h"
#include "os/alert.h"
#include "os/analytics.h"
#include "os/frame_pacing.h"

namespace reference {

// There are none until some are set.
void SetScreens(std::vector<PKScreen>);

// Analytics events go to this listener, inside the process, and nowhere else. Without one they are dropped unbuilt.
void SetAnalyticsListener(Block<void(std::string_view identifier, const TallyportPayload&)>);

// Makes the process one that has the frame-pacing framework, with this function as its entry.
void LoadFramePacing(SWMirkitDeviceCreatedFunction);

} // namespace reference
