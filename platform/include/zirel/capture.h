/*
 * Callers fill a descriptor with the device to record and where the recording goes, then bracket
 * the work between the start and stop calls of one shared manager, whose protected destructor
 * keeps them from deleting it.
 */
#pragma once

// Recording a GPU's work for the developer tools.

#include "os/object.h"

class ZRLDevice;

enum class ZRLCaptureDestination : uint32_t { DeveloperTools = 1, GPUTraceDocument };

struct ZRLCaptureDescriptor {
    ZRLDevice* captureObject = nullptr;
    ZRLCaptureDestination destination = ZRLCaptureDestination::DeveloperTools;
    std::string outputPath;
};

class ZRLCaptureManager {
public:
    static ZRLCaptureManager& sharedCaptureManager();

    virtual bool supportsDestination(ZRLCaptureDestination) const = 0;
    virtual bool isCapturing() const = 0;
    virtual bool startCaptureWithDescriptor(const ZRLCaptureDescriptor&, PKError* = nullptr) = 0;
    virtual void stopCapture() = 0;

protected:
    ~ZRLCaptureManager() = default;
};
