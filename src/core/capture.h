#pragma once

// GPU capture, and the hooks that tools call.

#include "boundary/export.h"

class ZRLDevice;

// Does nothing while a capture runs. A null device means the system's default one.
void VLMStartCaptureWithDevice(ZRLDevice* gpuDevice, bool toFile);
void VLMStopCapture();

constexpr bool VLMTracingEnabled() {
    return false;
}

// The switch of the function timings. No function of the library records any.
struct VLM_EXPORT VLMPerfTrace {
    static void ToggleTracing();
};

extern "C" {
VLM_EXPORT void D3DFrameStart();
VLM_EXPORT void D3DFrameStop();
VLM_EXPORT bool IsInitPhase();
VLM_EXPORT void D3DSetRemapOffsets();
VLM_EXPORT void D3D12Debug_StartCapture(bool toFile);
VLM_EXPORT void D3D12Debug_StopCapture();
}
