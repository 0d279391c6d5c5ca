/*
 * The device is the factory for the rest of the API: callers ask it for limits and optional
 * features, then for memory, libraries, pipelines, synchronisation objects and the queues of both
 * command generations. Sizes and alignments are queried before heaps or acceleration structures
 * are created, since those creations take a plain size or descriptor. Results come back as owning
 * references, and the free functions at the end find the devices to start from.
 */
#pragma once

#include "zirel/commands.h"
#include "zirel/commands4.h"

#include <cstddef>

// One GPU. Every method may be called from any thread; creation answers null when the GPU refuses.
class ZRLDevice : public ZRLObject {
public:
    virtual std::string name() const = 0;
    virtual uint64_t registryID() const = 0;
    virtual uint64_t recommendedMaxWorkingSetSize() const = 0;
    virtual uint64_t currentAllocatedSize() const = 0;
    virtual uint64_t maxBufferLength() const = 0;

    virtual bool supportsFamily(ZRLGPUFamily) const = 0;
    virtual bool supportsTextureSampleCount(uint32_t count) const = 0;
    virtual bool supportsBCTextureCompression() const = 0;
    virtual bool supports64BitAtomics() const = 0;
    virtual bool supportsDepthBoundsTest() const = 0;
    virtual bool supportsTextureViewPools() const = 0;
    virtual bool supportsRayTracingMatrixLayout() const = 0;
    // Whether a render pass of this generation draws mesh threadgroups from an indirect command buffer. A GPU with mesh
    // shaders may lack it; the newer generation's passes do not depend on it.
    virtual bool supportsMeshShadersInICB() const = 0;
    virtual uint64_t maxTextureBufferWidth() const = 0;
    virtual uint64_t maxInlineDataSize() const = 0;
    virtual uint64_t maxVisibilityQueryOffset() const = 0;
    // The answer depends on the format, so a value asked for one pixel format must not be reused
    // for another.
    virtual uint64_t minimumTextureBufferAlignmentForPixelFormat(ZRLPixelFormat) const = 0;
    // For placing buffers in a heap by hand, round each offset up to the alignment and advance by
    // the size. With size 300 and alignment 256, a buffer at 0 ends at 300 and the next one goes
    // to 512.
    virtual ZRLSizeAndAlign heapBufferSizeAndAlignWithLength(uint64_t length, ZRLResourceOptions) const = 0;
    virtual ZRLSizeAndAlign heapTextureSizeAndAlignWithDescriptor(const ZRLTextureDescriptor&) const = 0;
    virtual ZRLSizeAndAlign heapAccelerationStructureSizeAndAlignWithSize(uint64_t size) const = 0;
    virtual ZRLAccelerationStructureSizes
    accelerationStructureSizesWithDescriptor(const ZRLAccelerationStructureDescriptor&) const = 0;
    virtual ZRLAccelerationStructureSizes
    accelerationStructureSizesWithDescriptor(const ZRL4AccelerationStructureDescriptor&) const = 0;

    // In pixels.
    virtual ZRLSize sparseTileSizeWithTextureType(ZRLTextureType, ZRLPixelFormat, uint64_t sampleCount,
                                                  ZRLSparsePageSize) const = 0;

    virtual void setShouldMaximizeConcurrentCompilation(bool) = 0;
    virtual void setWritableHeapsEnabled(bool) = 0;

    // A new buffer is zero.
    virtual Ref<ZRLBuffer> newBufferWithLength(uint64_t length, ZRLResourceOptions,
                                               ZRLSparsePageSize = ZRLSparsePageSize::None) = 0;
    virtual Ref<ZRLBuffer> newBufferWithBytes(const void* bytes, uint64_t length, ZRLResourceOptions) = 0;
    // The buffer uses the caller's memory in place, so those bytes must stay valid for as long as
    // the buffer does. The deallocator is handed a pointer and a length; without one, freeing the
    // memory stays with the caller.
    virtual Ref<ZRLBuffer> newBufferWithBytesNoCopy(void* bytes, uint64_t length, ZRLResourceOptions,
                                                    Block<void(void*, uint64_t)> deallocator = nullptr) = 0;
    virtual Ref<ZRLTexture> newTextureWithDescriptor(const ZRLTextureDescriptor&) = 0;
    // For a build, the size is the accelerationStructureSize from the query above. The target of a
    // compacting copy can be smaller, as it needs just the source's compacted size.
    virtual Ref<ZRLAccelerationStructure> newAccelerationStructureWithSize(uint64_t size) = 0;
    virtual Ref<ZRLHeap> newHeapWithDescriptor(const ZRLHeapDescriptor&) = 0;
    virtual Ref<ZRLTextureViewPool> newTextureViewPool(uint64_t resourceViewCount, PKError* = nullptr) = 0;
    virtual Ref<ZRLSamplerState> newSamplerStateWithDescriptor(const ZRLSamplerDescriptor&) = 0;
    virtual Ref<ZRLResidencySet> newResidencySetWithDescriptor(const ZRLResidencySetDescriptor&,
                                                               PKError* = nullptr) = 0;
    virtual Ref<ZRLIndirectCommandBuffer>
    newIndirectCommandBufferWithDescriptor(const ZRLIndirectCommandBufferDescriptor&, uint64_t maxCommandCount,
                                           ZRLResourceOptions) = 0;

    virtual Ref<ZRLLibrary> newLibraryWithFile(std::string_view path, PKError* = nullptr) = 0;
    virtual Ref<ZRLLibrary> newLibraryWithData(std::span<const std::byte>, PKError* = nullptr) = 0;
    virtual Ref<ZRLDepthStencilState> newDepthStencilStateWithDescriptor(const ZRLDepthStencilDescriptor&) = 0;
    // The error pointer comes after the options, so a caller who wants the error but no options
    // passes empty braces for them. Without an error pointer, a null result is the remaining sign
    // of failure.
    virtual Ref<ZRLRenderPipelineState> newRenderPipelineStateWithDescriptor(const ZRLRenderPipelineDescriptor&,
                                                                             Flags<ZRLPipelineOption> = {},
                                                                             PKError* = nullptr) = 0;
    virtual Ref<ZRLRenderPipelineState> newRenderPipelineStateWithMeshDescriptor(const ZRLMeshRenderPipelineDescriptor&,
                                                                                 Flags<ZRLPipelineOption> = {},
                                                                                 PKError* = nullptr) = 0;
    virtual Ref<ZRLComputePipelineState> newComputePipelineStateWithDescriptor(const ZRLComputePipelineDescriptor&,
                                                                               Flags<ZRLPipelineOption> = {},
                                                                               PKError* = nullptr) = 0;
    // Wraps the function in a descriptor whose other fields keep their defaults, and passes no
    // options. It is not virtual, so implementations override the descriptor version alone and
    // both routes behave alike.
    Ref<ZRLComputePipelineState> newComputePipelineStateWithFunction(ZRLFunction* function, PKError* error = nullptr) {
        return newComputePipelineStateWithDescriptor({.computeFunction = function}, {}, error);
    }

    // Serves every pipeline. Null unless the function was compiled to be independent of pipelines.
    virtual Ref<ZRLFunctionHandle> functionHandleWithFunction(const ZRLFunction&) = 0;

    virtual Ref<ZRLFence> newFence() = 0;
    virtual Ref<ZRLEvent> newEvent() = 0;
    virtual Ref<ZRLSharedEvent> newSharedEventWithOptions(Flags<ZRLSharedEventOption> = {}) = 0;

    // Asking the queue for more buffers than the count blocks until one completes.
    virtual Ref<ZRLCommandQueue> newCommandQueueWithMaxCommandBufferCount(uint64_t count) = 0;
    // With the limit of 64, asking for a 65th buffer while 64 are still outstanding blocks the
    // calling thread.
    Ref<ZRLCommandQueue> newCommandQueue() { return newCommandQueueWithMaxCommandBufferCount(64); }

    virtual Ref<ZRL4CommandQueue> newZRL4CommandQueue() = 0;
    virtual Ref<ZRL4CommandAllocator> newCommandAllocator() = 0;
    // Made by the device and not by a queue: the buffer meets its allocator when it is begun and
    // its queue when it is committed.
    virtual Ref<ZRL4CommandBuffer> newCommandBuffer() = 0;
    virtual Ref<ZRL4ArgumentTable> newArgumentTableWithDescriptor(const ZRL4ArgumentTableDescriptor&,
                                                                  PKError* = nullptr) = 0;
    virtual Ref<ZRL4Compiler> newCompiler(PKError* = nullptr) = 0;
};

std::vector<Ref<ZRLDevice>> ZRLCopyAllDevices();

// Takes the first device of the list, or null when there is none, so callers must check the
// result. The reference is copied out before the list is destroyed, which keeps the chosen device
// alive.
inline Ref<ZRLDevice> ZRLCreateSystemDefaultDevice() {
    const auto devices = ZRLCopyAllDevices();
    return devices.empty() ? nullptr : devices.front();
}

// Where the GPU API keeps its own cache of compiled shaders.
void ZRLSetShaderCachePath(std::string_view path);
