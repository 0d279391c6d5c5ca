/*
 * A command buffer is begun with an allocator, hands out render or compute encoders, is ended, and
 * then goes to the queue's commit, which can report back through feedback handlers. Encoders find
 * their bindings in argument tables and take much of their memory as bare GPU addresses, so the
 * caller places the barriers and fences and keeps resources alive. Event waits, signals and sparse
 * mapping changes are calls on the queue itself, ordered among its commits.
 */
#pragma once

// Command encoding of the newer generation. Nothing is retained, tracked or ordered unless asked for, and bindings
// live in argument tables.

#include "zirel/encoders.h"

struct ZRL4ArgumentTableDescriptor {
    std::string label;
    uint32_t maxBufferBindCount = 0, maxTextureBindCount = 0, maxSamplerStateBindCount = 0;
    bool initializeBindings = false;
};

// Each draw or dispatch takes a snapshot of its tables, so they can be changed right after it.
class ZRL4ArgumentTable : public ZRLObject {
public:
    virtual void setAddress(ZRLGPUAddress, uint32_t index) = 0;
    virtual void setResource(ZRLResourceID, uint32_t bufferIndex) = 0;
    virtual void setTexture(ZRLResourceID, uint32_t index) = 0;
    virtual void setSamplerState(ZRLResourceID, uint32_t index) = 0;
};

using ZRL4RenderPassDescriptor = ZRLRenderPassDescriptor;

struct ZRLLogicalToPhysicalColorAttachmentMap {
    // Indexed by logical attachment, with the physical one as the value. The default maps every
    // attachment to itself; setPhysicalIndex(2, 0) turns it into 2, 1, 2, 3, 4, 5, 6, 7, so
    // swapping 0 and 2 also takes setPhysicalIndex(0, 2).
    std::array<uint8_t, kZRLMaxColorAttachments> physicalIndex{0, 1, 2, 3, 4, 5, 6, 7};

    // The physical index comes first, and swapped arguments still compile since both are uint32_t.
    // The logical index must be below kZRLMaxColorAttachments because the array access is
    // unchecked, and the physical one must fit in 8 bits.
    void setPhysicalIndex(uint32_t physical, uint32_t logical) {
        physicalIndex[logical] = static_cast<uint8_t>(physical);
    }
    // Assigning empty braces applies the member's default initialiser, so this restores the
    // identity order 0 to 7, not zeros.
    void reset() { *this = {}; }
};

enum class ZRL4VisibilityOption : uint32_t { None = 0, Device = 1, ResourceAlias = 2 };
PK_FLAGS(ZRL4VisibilityOption);

class ZRL4CommandEncoder : public ZRLCommandEncoder {
public:
    // Orders this pass's later commands behind its earlier ones.
    virtual void barrierAfterEncoderStages(ZRLStages after, ZRLStages before, Flags<ZRL4VisibilityOption>) = 0;

    // Orders this pass's later commands, and later passes, behind the queue's earlier passes.
    virtual void barrierAfterQueueStages(ZRLStages after, ZRLStages before, Flags<ZRL4VisibilityOption>) = 0;

    // Orders the queue's later passes behind this pass and earlier ones.
    virtual void barrierAfterStages(ZRLStages after, ZRLStages beforeQueueStages, Flags<ZRL4VisibilityOption>) = 0;

    virtual void updateFence(ZRLFence*, ZRLStages after) = 0;
    virtual void waitForFence(ZRLFence*, ZRLStages before) = 0;
};

class ZRL4RenderCommandEncoder : public ZRL4CommandEncoder, public ZRLRenderStateEncoder {
public:
    virtual void setArgumentTable(ZRL4ArgumentTable*, ZRLStages) = 0;
    virtual void setColorAttachmentMap(const ZRLLogicalToPhysicalColorAttachmentMap&) = 0;
    virtual void setThreadgroupMemoryLength(uint64_t length, uint64_t offset, uint32_t index) = 0;

    using ZRLRenderStateEncoder::drawPrimitives;
    // Declaring drawPrimitives here would hide the inherited overloads of that name; the
    // using-declaration above keeps the direct draws callable through this class.
    virtual void drawPrimitives(ZRLPrimitiveType, ZRLGPUAddress indirectBuffer) = 0;
    // The index buffer is a bare address that says nothing of its extent, so its length in bytes
    // has to travel beside it.
    virtual void drawIndexedPrimitives(ZRLPrimitiveType, uint64_t indexCount, ZRLIndexType, ZRLGPUAddress indexBuffer,
                                       uint64_t indexBufferLength, uint64_t instanceCount, int64_t baseVertex,
                                       uint64_t baseInstance) = 0;
    virtual void drawIndexedPrimitives(ZRLPrimitiveType, ZRLIndexType, ZRLGPUAddress indexBuffer,
                                       uint64_t indexBufferLength, ZRLGPUAddress indirectBuffer) = 0;
    virtual void drawMeshThreadgroupsWithIndirectBuffer(ZRLGPUAddress, ZRLSize threadsPerObjectThreadgroup,
                                                        ZRLSize threadsPerMeshThreadgroup) = 0;
    virtual void dispatchThreadsPerTile(ZRLSize threadsPerTile) = 0;
    virtual void executeCommandsInBuffer(ZRLIndirectCommandBuffer*, ZRLRange) = 0;
    virtual void executeCommandsInBuffer(ZRLIndirectCommandBuffer*, ZRLGPUAddress indirectRange) = 0;
};

// Dispatches, copies and acceleration-structure work share one kind of pass.
class ZRL4ComputeCommandEncoder : public ZRL4CommandEncoder,
                                  public ZRLDispatchEncoder,
                                  public ZRLCopyEncoder,
                                  public ZRLAccelerationStructureCopyEncoder {
public:
    virtual void setArgumentTable(ZRL4ArgumentTable*) = 0;
    virtual void setImageblockWidth(uint64_t width, uint64_t height) = 0;
    virtual void dispatchThreadgroupsWithIndirectBuffer(ZRLGPUAddress, ZRLSize threadsPerThreadgroup) = 0;
    virtual void dispatchThreadsWithIndirectBuffer(ZRLGPUAddress) = 0;
    virtual void executeCommandsInBuffer(ZRLIndirectCommandBuffer*, ZRLRange) = 0;
    virtual void executeCommandsInBuffer(ZRLIndirectCommandBuffer*, ZRLGPUAddress indirectRange) = 0;

    // The sizes come from ZRLDevice::accelerationStructureSizesWithDescriptor, given the same
    // descriptor: accelerationStructureSize for the structure and buildScratchBufferSize for the
    // scratch range. A refit has its own refitScratchBufferSize.
    virtual void buildAccelerationStructure(ZRLAccelerationStructure*, const ZRL4AccelerationStructureDescriptor&,
                                            ZRL4BufferRange scratch) = 0;
    virtual void refitAccelerationStructure(ZRLAccelerationStructure* source,
                                            const ZRL4AccelerationStructureDescriptor&,
                                            ZRLAccelerationStructure* destination, ZRL4BufferRange scratch,
                                            ZRLAccelerationStructureRefitOptions) = 0;

    // As many bytes as the range has: 4 or 8.
    virtual void writeCompactedAccelerationStructureSize(ZRLAccelerationStructure*, ZRL4BufferRange) = 0;
};

class ZRL4CommandAllocator : public ZRLObject {
public:
    virtual void reset() = 0;
};

// Can be begun again once it has been committed.
class ZRL4CommandBuffer : public ZRLObject {
public:
    virtual void beginCommandBufferWithAllocator(ZRL4CommandAllocator*) = 0;
    virtual void endCommandBuffer() = 0;
    virtual void useResidencySet(ZRLResidencySet*) = 0;
    virtual Ref<ZRL4RenderCommandEncoder> renderCommandEncoderWithDescriptor(const ZRL4RenderPassDescriptor&) = 0;
    virtual Ref<ZRL4ComputeCommandEncoder> computeCommandEncoder() = 0;
};

struct ZRL4CommitFeedback {
    PKError error;
};

struct ZRL4CommitOptions {
    std::vector<Block<void(const ZRL4CommitFeedback&)>> feedbackHandlers;

    // Appends, so handlers added earlier stay registered. The block is taken by value and moved
    // into the list, which saves a second copy.
    void addFeedbackHandler(Block<void(const ZRL4CommitFeedback&)> handler) {
        feedbackHandlers.push_back(std::move(handler));
    }
};

// Sparse mappings count in tiles of the resource's page size.
enum class ZRLSparseMappingMode : uint64_t { Map, Unmap };

// Offsets are not bytes: with a page size of 65536 bytes, a heapOffset of 3 lies 196608 bytes into
// the heap.
struct ZRL4UpdateSparseBufferMappingOperation {
    ZRLSparseMappingMode mode;
    ZRLRange bufferRange;
    uint64_t heapOffset;
};

struct ZRL4UpdateSparseTextureMappingOperation {
    ZRLSparseMappingMode mode;
    ZRLRegion textureRegion;
    uint64_t textureLevel, textureSlice, heapOffset;
};

struct ZRL4CopySparseBufferMappingOperation {
    ZRLRange sourceRange;
    uint64_t destinationOffset;
};

struct ZRL4CopySparseTextureMappingOperation {
    ZRLRegion sourceRegion;
    uint64_t sourceLevel, sourceSlice;
    ZRLOrigin destinationOrigin;
    uint64_t destinationLevel, destinationSlice;
};

// The queue takes each kind as an array of records of this size.
static_assert(sizeof(ZRL4UpdateSparseBufferMappingOperation) == 32);
// The mode takes 8 bytes through its uint64_t base, the region 48 and the three trailing words 24,
// which makes 80. A field added, dropped or narrowed in a record changes the array's stride, and
// these checks stop the build.
static_assert(sizeof(ZRL4UpdateSparseTextureMappingOperation) == 80);
static_assert(sizeof(ZRL4CopySparseBufferMappingOperation) == 24);
// Region 48, two source words 16, origin 24 and two destination words 16 make 104.
static_assert(sizeof(ZRL4CopySparseTextureMappingOperation) == 104);

// Everything takes effect in the order of the calls.
class ZRL4CommandQueue : public ZRLObject {
public:
    virtual void commit(std::span<ZRL4CommandBuffer* const>, ZRL4CommitOptions = {}) = 0;
    // Command buffers of this generation have no event calls of their own, unlike
    // ZRLCommandBuffer. A wait must therefore be made before the commit it is to hold back, and a
    // signal after the commit whose work it announces.
    virtual void waitForEvent(ZRLEvent*, uint64_t value, uint32_t timeout = 0) = 0;
    virtual void signalEvent(ZRLEvent*, uint64_t value) = 0;
    virtual void waitForDrawable(LYZirelDrawable*) = 0;
    virtual void signalDrawable(LYZirelDrawable*) = 0;
    virtual void addResidencySet(ZRLResidencySet*) = 0;
    virtual void removeResidencySet(ZRLResidencySet*) = 0;

    virtual void updateBufferMappings(ZRLBuffer*, ZRLHeap*,
                                      std::span<const ZRL4UpdateSparseBufferMappingOperation>) = 0;
    virtual void updateTextureMappings(ZRLTexture*, ZRLHeap*,
                                       std::span<const ZRL4UpdateSparseTextureMappingOperation>) = 0;
    virtual void copyBufferMappingsFromBuffer(ZRLBuffer* source, ZRLBuffer* destination,
                                              std::span<const ZRL4CopySparseBufferMappingOperation>) = 0;
    virtual void copyTextureMappingsFromTexture(ZRLTexture* source, ZRLTexture* destination,
                                                std::span<const ZRL4CopySparseTextureMappingOperation>) = 0;
};
