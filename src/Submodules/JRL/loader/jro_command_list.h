#pragma once

#include "Submodules/JRL/loader/jro_context.h"
#include "zirel/acceleration_structures.h"

namespace jrl {
class JRLCommandList;
}

class ZRLBuffer;
class ZRLComputePipelineState;
class ZRLDepthStencilState;
class ZRLIndirectCommandBuffer;
class ZRLRenderPipelineState;
class ZRLResource;

// Records commands for a later replay: reset, record, close, replay, reset. One thread records at a time.
//
// Nothing is retained and nothing fails: a command that cannot be carried out is dropped. Only close answers false,
// when a command was dropped because the GPU refused it memory. Work is ordered only by
// barriers and declared uses, so independent commands may run in another order than they were recorded in.
// Counts, indices, slices and levels are cut to 32 bits.
class JROCommandList final : public PKObject {
public:
    JROCommandList(JROContext&, std::unique_ptr<jrl::JRLCommandList>);

    void reset(JROCommandAllocator*);
    bool close(PKError* = nullptr);
    void clearState();

    void drawPrimitivesWithVertexStart(uint64_t vertexStart, uint64_t vertexCount, uint64_t instanceCount,
                                       uint64_t baseInstance);
    void drawIndexedPrimitivesWithIndexCount(uint64_t indexCount, uint64_t baseIndex, uint64_t instanceCount,
                                             int64_t baseVertex, uint64_t baseInstance);
    void drawMeshThreadgroups(const ZRLSize& threadgroups);
    void dispatchThreadsPerTile(const ZRLSize& threads);
    void dispatchThreadgroups(const ZRLSize& threadgroups);
    void dispatchThreads(const ZRLSize& threads);
    void drawPrimitivesWithIndirectBuffer(ZRLGPUAddress);
    void drawIndexedPrimitivesWithIndirectBuffer(ZRLGPUAddress);
    void drawMeshThreadgroupsWithIndirectBuffer(ZRLGPUAddress);
    void dispatchThreadgroupsWithIndirectBuffer(ZRLGPUAddress);
    void dispatchThreadsWithIndirectBuffer(ZRLGPUAddress);

    void executeCommands(JROICBPipelineType, ZRLIndirectCommandBuffer*, ZRLRange);
    void executeCommands(JROICBPipelineType, ZRLIndirectCommandBuffer*, ZRLGPUAddress indirectRange);
    void resetCommandsInBuffer(ZRLIndirectCommandBuffer*, ZRLRange);
    void copyIndirectCommandBuffer(ZRLIndirectCommandBuffer* source, ZRLRange sourceRange,
                                   ZRLIndirectCommandBuffer* destination, uint64_t destinationIndex);

    // `countBuffer` is the address of a 32-bit count, or 0.
    void executeIndirectWithSignature(JROExecuteIndirectSignature*, ZRLGPUAddress argumentBuffer,
                                      ZRLGPUAddress countBuffer, uint64_t maxCommandCount);

    // Fills are compute work. A buffer is filled in whole 32-bit words.
    void fillBuffer(ZRLBuffer*, ZRLRange, uint32_t value);
    void fillTextureBuffer(ZRLTexture*, ZRLRange texelRange, const JROTextureClearValue&);

    // Clears are render work. A region of zeros is the whole of each subresource.
    void clearTexture(ZRLTexture*, const JROTextureClearValue&, JRLTextureView = {}, const ZRLRegion& = {});

    void copyFromBuffer(ZRLBuffer* source, uint64_t sourceOffset, ZRLBuffer* destination, uint64_t destinationOffset,
                        uint64_t size);
    void copyFromBuffer(ZRLBuffer* source, uint64_t sourceOffset, uint64_t sourceBytesPerRow,
                        uint64_t sourceBytesPerImage, const ZRLSize& sourceSize, ZRLTexture* destination,
                        uint64_t destinationSlice, uint64_t destinationLevel, JRLTexturePlanes destinationPlane,
                        const ZRLOrigin& destinationOrigin);
    void copyFromTexture(ZRLTexture* source, ZRLTexture* destination);
    void copyFromTexture(ZRLTexture* source, uint64_t sourceSlice, uint64_t sourceLevel, JRLTexturePlanes sourcePlanes,
                         const ZRLOrigin& sourceOrigin, const ZRLSize& sourceSize, ZRLTexture* destination,
                         uint64_t destinationSlice, uint64_t destinationLevel, JRLTexturePlanes destinationPlanes,
                         const ZRLOrigin& destinationOrigin);
    void copyFromTexture(ZRLTexture* source, uint64_t sourceSlice, uint64_t sourceLevel, JRLTexturePlanes sourcePlane,
                         const ZRLOrigin& sourceOrigin, const ZRLSize& sourceSize, ZRLBuffer* destination,
                         uint64_t destinationOffset, uint64_t destinationBytesPerRow,
                         uint64_t destinationBytesPerImage);

    // A region's width or height of 0 reaches to the edge of the source.
    void resolveFromTexture(ZRLTexture* source, uint64_t sourceSlice, uint64_t sourceLevel,
                            const ZRLRegion& sourceRegion, JRLTexturePlanes sourcePlane, ZRLTexture* destination,
                            uint64_t destinationSlice, uint64_t destinationLevel, const ZRLOrigin& destinationOrigin,
                            JRLTexturePlanes destinationPlane, JROResolveMode);
    void generateMipmapsForTexture(ZRLTexture*);

    // The effect's work counts as compute work. It is recorded only where the scaler has an effect for the textures:
    // the answer says whether it was.
    bool temporalScale(JROTemporalScaler*, const JROTemporalScalerEncodeDescriptor&);
    bool spatialScale(JROSpatialScaler*, const JROSpatialScalerEncodeDescriptor&);
    bool frameInterpolate(JROFrameInterpolator*, const JROFrameInterpolatorEncodeDescriptor&);
    bool temporalDenoisedScale(JROTemporalDenoisedScaler*, const JROTemporalDenoisedScalerEncodeDescriptor&);

    // The descriptor is copied. Sizes are written as 64 bits.
    void buildAccelerationStructure(ZRLAccelerationStructure*, const ZRL4AccelerationStructureDescriptor&,
                                    ZRL4BufferRange scratch);
    void refitAccelerationStructure(ZRLAccelerationStructure* source, const ZRL4AccelerationStructureDescriptor&,
                                    ZRLAccelerationStructure* destination, ZRL4BufferRange scratch,
                                    ZRLAccelerationStructureRefitOptions);
    void copyAccelerationStructure(ZRLAccelerationStructure* source, ZRLAccelerationStructure* destination,
                                   bool compact);
    void writeCompactedAccelerationStructureSize(ZRLAccelerationStructure*, ZRLGPUAddress destination);

    void setPrimitiveTopology(ZRLPrimitiveType);
    void setViewports(std::span<const ZRLViewport>);
    void setScissorRects(std::span<const ZRLScissorRect>);
    void setDepthStencilState(ZRLDepthStencilState*);
    void setRenderPipelineState(ZRLRenderPipelineState*, uint64_t sampleCount,
                                JRLPipelineResourceUsage vertexResourceUsage = JRLPipelineResourceUsage::All,
                                JRLPipelineResourceUsage fragmentResourceUsage = JRLPipelineResourceUsage::All);
    void setMeshPipelineState(ZRLRenderPipelineState*, const ZRLSize& threadsPerObjectThreadGroup,
                              const ZRLSize& threadsPerMeshThreadGroup, uint64_t sampleCount,
                              JRLPipelineResourceUsage objectResourceUsage = JRLPipelineResourceUsage::All,
                              JRLPipelineResourceUsage meshResourceUsage = JRLPipelineResourceUsage::All,
                              JRLPipelineResourceUsage fragmentResourceUsage = JRLPipelineResourceUsage::All);
    void setTilePipelineState(ZRLRenderPipelineState*, uint64_t tileWidth, uint64_t tileHeight, uint64_t sampleCount);
    void setComputePipelineState(ZRLComputePipelineState*, const ZRLSize& threadsPerThreadGroup,
                                 JRLPipelineResourceUsage = JRLPipelineResourceUsage::All);
    void setBlendColorRed(float red, float green, float blue, float alpha);
    void setStencilFrontReferenceValue(uint32_t front, uint32_t back);
    void setDepthTestMinBound(float minBound, float maxBound);
    void setDepthBias(float bias, float slopeScale, float clamp);
    void setCullMode(ZRLCullMode);
    void setDepthClipMode(ZRLDepthClipMode);
    void setFrontFacingWinding(ZRLWinding);
    void setTriangleFillMode(ZRLTriangleFillMode);
    void setSamplePositions(std::span<const ZRLSamplePosition>);
    void setRenderAttachments(std::span<const JROColorAttachment>, const JRODepthAttachment& = {},
                              const JROStencilAttachment& = {});
    void setIndexBuffer(ZRLGPUAddress, ZRLIndexType, uint64_t size);
    void setImageblockWidth(uint64_t width, uint64_t height);

    void setAddress(ZRLGPUAddress, uint64_t index, JRLBindPoints);
    void setBytes(const void* bytes, uint64_t length, uint64_t index, JRLBindPoints); // copies them
    void setResource(ZRLResourceID, uint64_t bufferIndex, JRLBindPoints);
    void setTexture(ZRLResourceID, uint64_t index, JRLBindPoints);
    void setSamplerState(ZRLResourceID, uint64_t index, JRLBindPoints);
    void setThreadgroupMemoryLength(uint64_t length, uint64_t index, JRLBindPoints);

    void barrierAfterStages(JRLStages after, JRLStages before);
    void globalBarrier(JRLBarrier, JRLBarrierFlags = {});
    void resourceBarrier(JRLBarrier, ZRLBuffer*, JRLBarrierFlags = {});
    void resourceBarrier(JRLBarrier, ZRLTexture*, JRLTextureView = {}, JRLBarrierFlags = {});
    void resourceBarrier(JRLBarrier, ZRLIndirectCommandBuffer*, JRLBarrierFlags = {});
    void resourceBarrierWithAccelerationStructure(JRLBarrier, ZRLResource*, JRLBarrierFlags = {});

    // Work between the two calls is ordered against other declared uses of the resource, without barriers.
    void beginUsingBuffer(ZRLBuffer*, JRLStages, JRLAccess);
    void endUsingBuffer(ZRLBuffer*, JRLStages, JRLAccess);
    void beginUsingTexture(ZRLTexture*, JRLTextureView, JRLStages, JRLAccess);
    void endUsingTexture(ZRLTexture*, JRLTextureView, JRLStages, JRLAccess);
    void beginUsingAccelerationStructure(ZRLResource*, JRLStages);
    void endUsingAccelerationStructure(ZRLResource*, JRLStages);
    void beginUsingIndirectCommandBuffer(ZRLIndirectCommandBuffer*, JRLStages);
    void endUsingIndirectCommandBuffer(ZRLIndirectCommandBuffer*, JRLStages);

    // Queries are slots of the context's visibility buffer. One is active at a time; each resolves to 64 bits.
    void beginVisibilityQuery(uint32_t query, JROVisibilityQueryMode);
    void endVisibilityQuery(uint32_t query, JROVisibilityQueryMode);
    void resolveVisibilityQueryResults(uint32_t firstQuery, uint64_t queryCount, ZRLBuffer*, uint64_t offset);

    // Applies to draws, dispatches, fills, clears and resolves. Address 0 turns it off.
    void setPredication(ZRLGPUAddress, JROPredicationOperation);

    jrl::JRLCommandList& commandList() const { return *m_list; }

private:
    ~JROCommandList() override;

    Ref<JROContext> m_context;
    std::unique_ptr<jrl::JRLCommandList> m_list;
};
