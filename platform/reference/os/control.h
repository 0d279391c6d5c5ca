#pragma once

// Steers and watches the reference operating system. For tests and examples, never for src/.

#include "os/log.h"
#include "os/process.h"

#include <chrono>
#include <functional>

namespace reference {

// The machine that the platform plays. By default the newest; the environment can ask for another, as in
// VELMORA_PLATFORM_OS=14.4 and VELMORA_PLATFORM_GPU_FAMILY=1007.
struct Profile {
    PKOperatingSystemVersion os{27, 1, 0};
    uint32_t gpuFamily = 1010; // below 1007 the GPU is of no family that Zirel names
};
Profile CurrentProfile();

// The library fixes its switches once, so these are called before its first device or factory is made.
void SetProfile(const Profile&);
void SetExecutablePath(std::string path);
void SetBundlePath(std::string path); // an empty one has no resources
void SetUserDefault(std::string key, std::string value);

// Receives every entry of the platform log, on the writer's thread. Without a sink no type is enabled, unless
// VELMORA_PLATFORM_LOG is set: entries then go to standard error.
using LogSink = std::function<void(std::string_view subsystem, OSLogType, std::string_view message)>;
void SetLogSink(LogSink);

// Moves the clock of the timers on, and returns when the handlers that fell due have run.
void AdvanceClock(std::chrono::nanoseconds);

// Returns when no dispatch queue has a task left.
void DrainAllQueues();

} // namespace reference
