#pragma once

#include "dxgi/front_end.h"

// Tells the platform that the process presents: starts the periodic usage event, which runs until the process ends,
// and notifies the frame-pacing framework where it is loaded. Only the first call does anything.
void ReportFirstSwapChain(DXGISwapchainAPI api);
