/*
 * Starts and stops GPU captures through the shared capture manager, and gives tools their entry
 * points. The count of started frames also marks the end of initialisation: IsInitPhase holds
 * until the first D3DFrameStart.
 */
#include "core/capture.h"

#include "boundary/text.h"
#include "core/device.h"
#include "zirel/capture.h"

#include <cstdio>

namespace {
constinit std::atomic<uint32_t> frameNumber = 0;
constinit std::atomic<unsigned long> fileCaptureCount = 0;
} // namespace

void VLMStartCaptureWithDevice(ZRLDevice* gpuDevice, bool toFile) {
    ZRLCaptureManager& manager = ZRLCaptureManager::sharedCaptureManager();
    if (manager.isCapturing())
        return;

    // The local reference keeps a default device that is created here alive until the capture has
    // been started.
    const Ref<ZRLDevice> device = gpuDevice ? gpuDevice : ZRLCreateSystemDefaultDevice();
    ZRLCaptureDescriptor descriptor{.captureObject = device.Get()};
    if (toFile) {
        descriptor.destination = ZRLCaptureDestination::GPUTraceDocument;
        // The number advances only for captures that go to a file, so the names run d3d0000,
        // d3d0001 and so on within a process. A later process starts again at 0.
        descriptor.outputPath = StringPrintf("/tmp/d3d%04lu.vxcap", fileCaptureCount++);
    }
    manager.startCaptureWithDescriptor(descriptor);
}

void VLMStopCapture() {
    if (ZRLCaptureManager& manager = ZRLCaptureManager::sharedCaptureManager(); manager.isCapturing())
        manager.stopCapture();
}

void VLMPerfTrace::ToggleTracing() {
    // The parity of the number of calls is the state: the first call prints 1, the second 0.
    static constinit std::atomic<unsigned> toggles = 0;
    std::printf("Tracing : %u\n", ++toggles % 2);
}

void D3DFrameStart() {
    // The increment is atomic, so just one caller sees 0 and drops the statistics gathered before
    // the first frame.
    if (frameNumber++ == 0)
        VLMDevice::m_stats.Reset();
}

void D3DFrameStop() {}

bool IsInitPhase() {
    return frameNumber == 0;
}

void D3DSetRemapOffsets() {
    VLMDevice::RemapOffsets = true;
}

void D3D12Debug_StartCapture(bool toFile) {
    VLMStartCaptureWithDevice(nullptr, toFile);
}

void D3D12Debug_StopCapture() {
    VLMStopCapture();
}

// Test harnesses link against these. They have no effect, and so read none of their arguments.
extern "C" {
VLM_EXPORT void D3D12Debug_StartTest() {}
VLM_EXPORT void D3D12Debug_FinishTest() {}
VLM_EXPORT void D3D12Debug_StartSubTest(const char* name) {}
VLM_EXPORT void D3D12Debug_FinishSubTest() {}
VLM_EXPORT void D3D12Debug_LogErrorLineFile(int code, const char* file, const char* message) {}
}

namespace QSKZRLDynamic {
VLM_EXPORT void Start() {}
VLM_EXPORT void Finish() {}
VLM_EXPORT void SubtestStart() {}
VLM_EXPORT void SubtestFinish() {}
VLM_EXPORT void SaveTextureSliceWithOptions() {}
VLM_EXPORT void SaveBufferAsTexture() {}
VLM_EXPORT void SaveBuffer() {}
VLM_EXPORT void LogPerfNumber() {}
VLM_EXPORT void LogErrorLineFile() {}
} // namespace QSKZRLDynamic
