#pragma once

// The passes of a command buffer. An encoder is used by one thread, and one is open at a time.

#include "zirel/acceleration_structures.h"
#include "zirel/pipelines.h"
#include "zirel/synchronization.h"

#include <span>

struct ZRLRenderPassAttachmentDescriptor {
    Ref<ZRLTexture> texture, resolveTexture;
    uint64_t level = 0, slice = 0, depthPlane = 0;
    uint64_t resolveLevel = 0, resolveSlice = 0;
    ZRLLoadAction loadAction = ZRLLoadAction::DontCare;
    ZRLStoreAction storeAction = ZRLStoreAction::Store;
};
struct ZRLRenderPassColorAttachmentDescriptor : ZRLRenderPassAttachmentDescriptor {
    ZRLClearColor clearColor;
};
struct ZRLRenderPassDepthAttachmentDescriptor : ZRLRenderPassAttachmentDescriptor {
    double clearDepth = 1;
};
struct ZRLRenderPassStencilAttachmentDescriptor : ZRLRenderPassAttachmentDescriptor {
    uint32_t clearStencil = 0;
};

// Copied when a pass opens, so it can be reused.
struct ZRLRenderPassDescriptor {
    std::array<ZRLRenderPassColorAttachmentDescriptor, kZRLMaxColorAttachments> colorAttachments;
    ZRLRenderPassDepthAttachmentDescriptor depthAttachment;
    ZRLRenderPassStencilAttachmentDescriptor stencilAttachment;
    uint64_t renderTargetWidth = 0, renderTargetHeight = 0; // 0: that of the smallest attachment
    uint64_t renderTargetArrayLength = 0;                   // 0: not layered
    uint64_t defaultRasterSampleCount = 0;                  // for a pass without attachments
    uint64_t tileWidth = 0, tileHeight = 0;
    std::vector<ZRLSamplePosition> samplePositions;
    Ref<ZRLBuffer> visibilityResultBuffer;
    ZRLVisibilityResultType visibilityResultType{};
    bool supportColorAttachmentMapping = false;
};

struct ZRLComputePassDescriptor {
    ZRLDispatchType dispatchType = ZRLDispatchType::Serial;
};

class ZRLCommandEncoder : public ZRLObject {
public:
    virtual void endEncoding() = 0;
};

// The fixed state of a render pass, in either generation. A new pass has cull none, fill, clip, clockwise, no bias,
// no depth or stencil test, and a viewport and scissor that cover its target.
class ZRLRenderStateEncoder {
public:
    virtual void setRenderPipelineState(ZRLRenderPipelineState*) = 0;
    virtual void setDepthStencilState(ZRLDepthStencilState*) = 0;
    virtual void setCullMode(ZRLCullMode) = 0;
    virtual void setTriangleFillMode(ZRLTriangleFillMode) = 0;
    virtual void setFrontFacingWinding(ZRLWinding) = 0;
    virtual void setDepthClipMode(ZRLDepthClipMode) = 0;
    virtual void setDepthBias(float bias, float slopeScale, float clamp) = 0;
    virtual void setDepthTestMinBound(float minBound, float maxBound) = 0; // 0 and 1 turn the test off
    virtual void setViewports(std::span<const ZRLViewport>) = 0;
    virtual void setScissorRects(std::span<const ZRLScissorRect>) = 0;
    virtual void setStencilFrontReferenceValue(uint32_t front, uint32_t back) = 0;
    virtual void setBlendColorRed(float red, float green, float blue, float alpha) = 0;
    virtual void setVisibilityResultMode(ZRLVisibilityResultMode, uint64_t offset) = 0;
    virtual void setObjectThreadgroupMemoryLength(uint64_t length, uint32_t index) = 0;
    virtual void drawPrimitives(ZRLPrimitiveType, uint64_t vertexStart, uint64_t vertexCount,
                                uint64_t instanceCount = 1, uint64_t baseInstance = 0) = 0;
    virtual void drawMeshThreadgroups(ZRLSize threadgroups, ZRLSize threadsPerObjectThreadgroup,
                                      ZRLSize threadsPerMeshThreadgroup) = 0;

    void setViewport(const ZRLViewport& viewport) { setViewports({&viewport, 1}); }
    void setScissorRect(const ZRLScissorRect& rect) { setScissorRects({&rect, 1}); }
    void setStencilReferenceValue(uint32_t value) { setStencilFrontReferenceValue(value, value); }

protected:
    ~ZRLRenderStateEncoder() = default;
};

// The copies of a blit pass, or of a compute pass of the newer generation.
class ZRLCopyEncoder {
public:
    virtual void copyFromBuffer(ZRLBuffer* source, uint64_t sourceOffset, ZRLBuffer* destination,
                                uint64_t destinationOffset, uint64_t size) = 0;
    virtual void copyFromBuffer(ZRLBuffer* source, uint64_t sourceOffset, uint64_t bytesPerRow, uint64_t bytesPerImage,
                                ZRLSize, ZRLTexture* destination, uint64_t slice, uint64_t level, ZRLOrigin,
                                ZRLBlitOption = ZRLBlitOption::None) = 0;
    virtual void copyFromTexture(ZRLTexture* source, uint64_t slice, uint64_t level, ZRLOrigin, ZRLSize,
                                 ZRLBuffer* destination, uint64_t destinationOffset, uint64_t bytesPerRow,
                                 uint64_t bytesPerImage, ZRLBlitOption = ZRLBlitOption::None) = 0;
    virtual void copyFromTexture(ZRLTexture* source, uint64_t sourceSlice, uint64_t sourceLevel, ZRLOrigin sourceOrigin,
                                 ZRLSize, ZRLTexture* destination, uint64_t destinationSlice, uint64_t destinationLevel,
                                 ZRLOrigin destinationOrigin) = 0;
    virtual void copyFromTexture(ZRLTexture* source, ZRLTexture* destination) = 0;
    virtual void fillBuffer(ZRLBuffer*, ZRLRange, uint8_t value) = 0;
    virtual void fillTexture(ZRLTexture*, uint64_t level, uint64_t slice, const ZRLRegion&, ZRLClearColor) = 0;
    virtual void generateMipmapsForTexture(ZRLTexture*) = 0;
    virtual void resetCommandsInBuffer(ZRLIndirectCommandBuffer*, ZRLRange) = 0;
    virtual void copyIndirectCommandBuffer(ZRLIndirectCommandBuffer* source, ZRLRange,
                                           ZRLIndirectCommandBuffer* destination, uint64_t destinationIndex) = 0;

protected:
    ~ZRLCopyEncoder() = default;
};

// The dispatches of a compute pass, in either generation.
class ZRLDispatchEncoder {
public:
    virtual void setComputePipelineState(ZRLComputePipelineState*) = 0;
    virtual void setThreadgroupMemoryLength(uint64_t length, uint32_t index) = 0;
    virtual void dispatchThreads(ZRLSize threadsPerGrid, ZRLSize threadsPerThreadgroup) = 0;
    virtual void dispatchThreadgroups(ZRLSize threadgroups, ZRLSize threadsPerThreadgroup) = 0;

protected:
    ~ZRLDispatchEncoder() = default;
};

// Each stage has its own bindings. They survive pipeline changes and are empty in a new pass.
class ZRLRenderCommandEncoder : public ZRLCommandEncoder, public ZRLRenderStateEncoder {
public:
    virtual void setBuffer(ZRLStage, ZRLBuffer*, uint64_t offset, uint32_t index) = 0;
    virtual void setBufferOffset(ZRLStage, uint64_t offset, uint32_t index) = 0;
    virtual void setBytes(ZRLStage, const void* bytes, uint64_t length, uint32_t index) = 0;
    virtual void setFragmentTexture(ZRLTexture*, uint32_t index) = 0;

    using ZRLRenderStateEncoder::drawPrimitives;
    virtual void drawPrimitives(ZRLPrimitiveType, ZRLBuffer* indirectBuffer, uint64_t indirectOffset) = 0;
    virtual void drawIndexedPrimitives(ZRLPrimitiveType, uint64_t indexCount, ZRLIndexType, ZRLBuffer* indexBuffer,
                                       uint64_t indexOffset, uint64_t instanceCount, int64_t baseVertex,
                                       uint64_t baseInstance) = 0;
    virtual void drawIndexedPrimitives(ZRLPrimitiveType, ZRLIndexType, ZRLBuffer* indexBuffer, uint64_t indexOffset,
                                       ZRLBuffer* indirectBuffer, uint64_t indirectOffset) = 0;
    virtual void drawMeshThreadgroupsWithIndirectBuffer(ZRLBuffer*, uint64_t offset,
                                                        ZRLSize threadsPerObjectThreadgroup,
                                                        ZRLSize threadsPerMeshThreadgroup) = 0;
    virtual void executeCommandsInBuffer(ZRLIndirectCommandBuffer*, ZRLRange) = 0;
    virtual void executeCommandsInBuffer(ZRLIndirectCommandBuffer*, ZRLBuffer* rangeBuffer, uint64_t rangeOffset) = 0;

    virtual void memoryBarrierWithScope(Flags<ZRLBarrierScope>, ZRLStages after, ZRLStages before) = 0;
    virtual void updateFence(ZRLFence*, ZRLStages after) = 0;
    virtual void waitForFence(ZRLFence*, ZRLStages before) = 0;
    virtual void useResource(ZRLResource*, Flags<ZRLResourceUsage>, ZRLStages) = 0;
    virtual void useHeap(ZRLHeap*, ZRLStages) = 0;
};

// A pass that has one stage, so that its fences name none.
class ZRLSingleStageCommandEncoder : public ZRLCommandEncoder {
public:
    virtual void updateFence(ZRLFence*) = 0;
    virtual void waitForFence(ZRLFence*) = 0;
};

class ZRLComputeCommandEncoder : public ZRLSingleStageCommandEncoder, public ZRLDispatchEncoder {
public:
    virtual void setBuffer(ZRLBuffer*, uint64_t offset, uint32_t index) = 0;
    virtual void setBufferOffset(uint64_t offset, uint32_t index) = 0;
    virtual void setBytes(const void* bytes, uint64_t length, uint32_t index) = 0;
    virtual void setTexture(ZRLTexture*, uint32_t index) = 0;
    virtual void dispatchThreadgroupsWithIndirectBuffer(ZRLBuffer*, uint64_t offset, ZRLSize threadsPerThreadgroup) = 0;
    virtual void executeCommandsInBuffer(ZRLIndirectCommandBuffer*, ZRLRange) = 0;
    virtual void executeCommandsInBuffer(ZRLIndirectCommandBuffer*, ZRLBuffer* rangeBuffer, uint64_t rangeOffset) = 0;
    virtual void memoryBarrierWithScope(Flags<ZRLBarrierScope>) = 0;
    virtual void useResource(ZRLResource*, Flags<ZRLResourceUsage>) = 0;
    virtual void useHeap(ZRLHeap*) = 0;

    // The commands between the two run again for as long as the 32-bit word at the buffer's offset, read after each
    // round, compares with the reference value as asked. Loops do not nest.
    virtual void encodeStartDoWhile() = 0;
    virtual void encodeEndDoWhile(ZRLBuffer*, uint64_t offset, ZRLLoopComparison, uint32_t referenceValue) = 0;
};

// Its commands take effect in the order given.
class ZRLBlitCommandEncoder : public ZRLSingleStageCommandEncoder, public ZRLCopyEncoder {};

// Its commands take effect in the order given. A descriptor is copied by the call that takes it.
class ZRLAccelerationStructureCommandEncoder : public ZRLSingleStageCommandEncoder,
                                               public ZRLAccelerationStructureCopyEncoder {
public:
    virtual void buildAccelerationStructure(ZRLAccelerationStructure*, const ZRLAccelerationStructureDescriptor&,
                                            ZRLBuffer* scratch, uint64_t scratchOffset) = 0;
    virtual void refitAccelerationStructure(ZRLAccelerationStructure* source, const ZRLAccelerationStructureDescriptor&,
                                            ZRLAccelerationStructure* destination, ZRLBuffer* scratch,
                                            uint64_t scratchOffset, ZRLAccelerationStructureRefitOptions) = 0;
    virtual void writeCompactedAccelerationStructureSize(ZRLAccelerationStructure*, ZRLBuffer*, uint64_t offset,
                                                         ZRLSizeDataType) = 0;
    virtual void useResource(ZRLResource*, Flags<ZRLResourceUsage>) = 0;
    virtual void useHeap(ZRLHeap*) = 0;
};
