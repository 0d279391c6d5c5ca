#pragma once

// What DXGI asks of the two Direct3D front ends, which lie above it.

#include "boundary/unknown.h"

class VLMCommandQueue;
class VLMDevice;
class VLMResource;

enum class DXGISwapchainAPI : uint32_t { D3D11 = 0, D3D12 = 1 };

// A base of whatever a program may pass as the device of a swap chain: a Direct3D 12 command queue or a Direct3D 11
// device. Its AsInterface answers this class's identifier with this base. It must live as long as both the device and
// the queue that it names do, since those are what a swap chain holds.
class DXGIPresentSource {
public:
    virtual DXGISwapchainAPI PresentAPI() const = 0;

    // The device that makes the back buffers, through its CreateResource.
    virtual VLMDevice& PresentDevice() = 0;

    // The Direct3D 12 queue itself, or the immediate context.
    virtual VLMCommandQueue* PresentQueue() = 0;

    // Whether the HUD shows the raytracing counters.
    virtual bool PresentsRaytracing() const { return false; }

    // Direct3D 11, after each present: moves the back buffer to storage that the GPU has finished with.
    virtual void DiscardBackBuffer(VLMResource&, uint64_t completedSubmission) {}

protected:
    ~DXGIPresentSource() = default;
};
