/*
 * Implements the platform's capture manager with an object that starts no real capture and only
 * records the descriptors it accepts. Callers reach it through sharedCaptureManager(), while the
 * free functions permit file captures and read the record. Two atomics hold the switches, and the
 * mutex guards only the list.
 */
#include "reference/tools/control.h"

#include <mutex>

namespace reference {
namespace {

class RecordingCaptureManager final : public ZRLCaptureManager {
public:
    bool supportsDestination(ZRLCaptureDestination destination) const override {
        return destination == ZRLCaptureDestination::DeveloperTools || supportsFiles;
    }

    bool isCapturing() const override { return capturing; }

    bool startCaptureWithDescriptor(const ZRLCaptureDescriptor& descriptor, PKError* error) override {
        // The exchange comes last, so a start refused for its object or destination leaves the
        // flag clear.
        if (!descriptor.captureObject || !supportsDestination(descriptor.destination) || capturing.exchange(true)) {
            if (error)
                *error = {"ZRLCaptureErrorDomain", 1, "The capture cannot be started"};
            return false;
        }
        std::scoped_lock lock(mutex);
        started.push_back(descriptor);
        return true;
    }

    void stopCapture() override { capturing = false; }

    std::atomic<bool> supportsFiles = false, capturing = false;
    std::mutex mutex;
    std::vector<ZRLCaptureDescriptor> started;
};

RecordingCaptureManager& TheManager() {
    // Never destroyed, so calls made during program exit still find it.
    static RecordingCaptureManager& manager = *new RecordingCaptureManager;
    return manager;
}

} // namespace

void SetSupportsCaptureToFile(bool supported) {
    TheManager().supportsFiles = supported;
}

std::vector<ZRLCaptureDescriptor> StartedCaptures() {
    std::scoped_lock lock(TheManager().mutex);
    return TheManager().started;
}

} // namespace reference

ZRLCaptureManager& ZRLCaptureManager::sharedCaptureManager() {
    return reference::TheManager();
}
