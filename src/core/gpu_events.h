#pragma once

// Waits and signals, spelt the same for a command buffer and for a queue of the newer generation.

#include "zirel/commands.h"
#include "zirel/commands4.h"

// Direct3D lets a wait be queued before its signal, which the GPU API allows only with a timeout.
inline constexpr uint32_t kEventWaitTimeout = 30;

inline void VLMEncodeWaitForEvent(ZRLCommandBuffer& commandBuffer, ZRLEvent* event, uint64_t value) {
    commandBuffer.encodeWaitForEvent(event, value, kEventWaitTimeout);
}

inline void VLMEncodeWaitForEvent(ZRL4CommandQueue& queue, ZRLEvent* event, uint64_t value) {
    queue.waitForEvent(event, value, kEventWaitTimeout);
}

inline void VLMEncodeSignalEvent(ZRLCommandBuffer& commandBuffer, ZRLEvent* event, uint64_t value) {
    commandBuffer.encodeSignalEvent(event, value);
}

inline void VLMEncodeSignalEvent(ZRL4CommandQueue& queue, ZRLEvent* event, uint64_t value) {
    queue.signalEvent(event, value);
}
