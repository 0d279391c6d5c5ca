#pragma once

#include "boundary/host_services.h"

#include <host_window.h>

#include <memory>

class ZRLDevice;

struct TAVIWindowReleaser {
    void operator()(TAVIWindowInterface* window) const { window->Release(); }
};
using TAVIWindowPointer = std::unique_ptr<TAVIWindowInterface, TAVIWindowReleaser>;

// A new window object of the host, for a swap chain on that GPU or for none. Null when there is no host or it refuses.
inline TAVIWindowPointer CreateWindowObject(ZRLDevice* gpuDevice) {
    uint64_t version = 4;
    TAVIInstanceInterface* host = TAVIOSInterface::Instance;
    return TAVIWindowPointer(host ? host->CreateWindowInterface(&version, gpuDevice) : nullptr);
}
