#pragma once

// Command buffers and queues. A queue runs its buffers in commit order, independently of every other queue.

#include "zirel/encoders.h"

class ZRLCommandBuffer : public ZRLObject {
public:
    virtual Ref<ZRLRenderCommandEncoder> renderCommandEncoderWithDescriptor(const ZRLRenderPassDescriptor&) = 0;
    virtual Ref<ZRLComputeCommandEncoder> computeCommandEncoderWithDescriptor(const ZRLComputePassDescriptor& = {}) = 0;
    virtual Ref<ZRLBlitCommandEncoder> blitCommandEncoder() = 0;
    virtual Ref<ZRLAccelerationStructureCommandEncoder> accelerationStructureCommandEncoder() = 0;

    // Between passes only. A timeout marks a wait that may come before its signal is committed; it never expires.
    virtual void encodeWaitForEvent(ZRLEvent*, uint64_t value, uint32_t timeout = 0) = 0;
    virtual void encodeSignalEvent(ZRLEvent*, uint64_t value) = 0;

    virtual void presentDrawable(LYZirelDrawable*, double minimumDuration = 0) = 0;
    virtual void useResidencySet(ZRLResidencySet*) = 0;

    // Handlers run in order on a thread of the platform, and before waitUntilCompleted returns.
    virtual void addCompletedHandler(Block<void(ZRLCommandBuffer&)>) = 0;
    virtual void commit() = 0;
    virtual void waitUntilCompleted() = 0;
    virtual PKError error() const = 0;
};

class ZRLCommandQueue : public ZRLObject {
public:
    virtual Ref<ZRLCommandBuffer> commandBuffer() = 0;

    // The caller keeps alive whatever the buffer's commands name.
    virtual Ref<ZRLCommandBuffer> commandBufferWithUnretainedReferences() = 0;

    virtual void addResidencySet(ZRLResidencySet*) = 0;
    virtual void removeResidencySet(ZRLResidencySet*) = 0;
};
