/*
 * Turns the public recording calls into calls on the JRLCommandList that this object owns. The
 * work here is translation: loose arguments are packed into structs, wide integers are narrowed,
 * arguments change places and plain resources are tagged with their kind. No recording state is
 * kept on this side, so whatever one call means for the next is decided in the owned list. Several
 * neighbouring arguments share a type, so a swapped pair would still compile; check the order on
 * both sides when changing a call.
 */
#include "Submodules/JRL/loader/jro_command_list.h"

#include "Submodules/JRL/loader/jro_command_allocator.h"
#include "Submodules/JRL/loader/jro_execute_indirect.h"
#include "Submodules/JRL/runtime/jrl_command_list.h"

namespace {

using Command = jrl::JRLExecuteIndirectArgumentType;
using Kind = jrl::JRLSubresource::Kind;

// Names one side of a texture copy or resolve: the place, the planes and the origin. The extent is
// not part of it and travels separately, since both sides share one size. Callers hold slice and
// level as 64 bits, and they narrow on the way into this call.
jrl::TextureBox Box(ZRLTexture* texture, uint32_t slice, uint32_t level, JRLTexturePlanes planes,
                    const ZRLOrigin& origin) {
    return {{texture, slice, level}, planes, origin};
}

} // namespace

// Takes over the list and holds a counted reference to the context. Members die in reverse order
// of declaration, so the list is destroyed before that reference is let go.
JROCommandList::JROCommandList(JROContext& context, std::unique_ptr<jrl::JRLCommandList> list)
    : m_context(&context), m_list(std::move(list)) {}

// Defaulted here because the header only forward-declares JRLCommandList, and unique_ptr needs the
// complete type to delete it.
JROCommandList::~JROCommandList() = default;

// The allocator is dereferenced at once, so it must not be null. No reference to it is taken here;
// the caller keeps it alive for as long as the list uses it.
void JROCommandList::reset(JROCommandAllocator* allocator) {
    m_list->Reset(&allocator->commandAllocator());
}

bool JROCommandList::close(PKError* error) {
    if (m_list->Close())
        return true;
    // The error is optional and is written only on failure. After a successful close it still
    // holds whatever the caller had in it.
    if (error)
        *error = {"JRL", 1, "The GPU refused memory that a recorded command needed; the command was dropped"};
    return false;
}

void JROCommandList::clearState() {
    m_list->ClearState();
}

void JROCommandList::drawPrimitivesWithVertexStart(uint64_t vertexStart, uint64_t vertexCount, uint64_t instanceCount,
                                                   uint64_t baseInstance) {
    // The counts move to the front: vertexStart 3, vertexCount 6, instanceCount 2 and baseInstance
    // 0 become {6, 2, 3, 0}. Each cast keeps the low 32 bits.
    m_list->Draw({uint32_t(vertexCount), uint32_t(instanceCount), uint32_t(vertexStart), uint32_t(baseInstance)});
}

void JROCommandList::drawIndexedPrimitivesWithIndexCount(uint64_t indexCount, uint64_t baseIndex,
                                                         uint64_t instanceCount, int64_t baseVertex,
                                                         uint64_t baseInstance) {
    // Again the counts come first, then the bases. baseVertex is the one signed field, so that -4
    // stays -4 and can shift indices downwards.
    m_list->DrawIndexed({uint32_t(indexCount), uint32_t(instanceCount), uint32_t(baseIndex), int32_t(baseVertex),
                         uint32_t(baseInstance)});
}

void JROCommandList::drawMeshThreadgroups(const ZRLSize& threadgroups) {
    m_list->DrawMesh(threadgroups);
}

void JROCommandList::dispatchThreadsPerTile(const ZRLSize& threads) {
    m_list->DispatchThreadsPerTile(threads);
}

void JROCommandList::dispatchThreadgroups(const ZRLSize& threadgroups) {
    m_list->Dispatch(threadgroups);
}

// Counts threads, where dispatchThreadgroups counts groups. With a threadgroup size of 8 x 8 x 1,
// 32 x 32 x 1 threads here cover the same grid as 4 x 4 x 1 groups there.
void JROCommandList::dispatchThreads(const ZRLSize& threads) {
    m_list->DispatchThreads(threads);
}

// The five indirect calls from here on share one entry point. An address says nothing about what
// lies behind it, so the command type is what tells the list which argument layout to expect.
void JROCommandList::drawPrimitivesWithIndirectBuffer(ZRLGPUAddress arguments) {
    m_list->ExecuteIndirect(Command::Draw, arguments);
}

void JROCommandList::drawIndexedPrimitivesWithIndirectBuffer(ZRLGPUAddress arguments) {
    m_list->ExecuteIndirect(Command::DrawIndexed, arguments);
}

void JROCommandList::drawMeshThreadgroupsWithIndirectBuffer(ZRLGPUAddress arguments) {
    m_list->ExecuteIndirect(Command::DrawMesh, arguments);
}

void JROCommandList::dispatchThreadgroupsWithIndirectBuffer(ZRLGPUAddress arguments) {
    m_list->ExecuteIndirect(Command::Dispatch, arguments);
}

void JROCommandList::dispatchThreadsWithIndirectBuffer(ZRLGPUAddress arguments) {
    m_list->ExecuteIndirect(Command::DispatchThreads, arguments);
}

void JROCommandList::executeCommands(JROICBPipelineType type, ZRLIndirectCommandBuffer* buffer, ZRLRange range) {
    m_list->ExecuteCommands(type, buffer, range);
}

// Differs from the overload above only in the last argument: an address in place of a range, so
// the range need not be known while recording.
void JROCommandList::executeCommands(JROICBPipelineType type, ZRLIndirectCommandBuffer* buffer,
                                     ZRLGPUAddress indirectRange) {
    m_list->ExecuteCommands(type, buffer, indirectRange);
}

void JROCommandList::resetCommandsInBuffer(ZRLIndirectCommandBuffer* buffer, ZRLRange range) {
    m_list->ResetCommands(buffer, range);
}

// Source stays ahead of destination in CopyCommands, unlike in CopyBuffer and CopyTexture, which
// take the destination first.
void JROCommandList::copyIndirectCommandBuffer(ZRLIndirectCommandBuffer* source, ZRLRange sourceRange,
                                               ZRLIndirectCommandBuffer* destination, uint64_t destinationIndex) {
    m_list->CopyCommands(source, sourceRange, destination, destinationIndex);
}

// The signature is unwrapped here and so must not be null. maxCommandCount moves ahead of the two
// addresses, which have the same type and must keep their order: arguments, then count.
void JROCommandList::executeIndirectWithSignature(JROExecuteIndirectSignature* signature, ZRLGPUAddress argumentBuffer,
                                                  ZRLGPUAddress countBuffer, uint64_t maxCommandCount) {
    m_list->ExecuteIndirect(signature->executeIndirectSignature(), maxCommandCount, argumentBuffer, countBuffer);
}

void JROCommandList::fillBuffer(ZRLBuffer* buffer, ZRLRange range, uint32_t value) {
    m_list->ClearBuffer(buffer, range.location, range.length, value);
}

// The range counts texels, not bytes, and the texture argument selects another ClearBuffer
// overload. The colour travels as four raw words: FromFloats stores 1.0f as 0x3F800000, while an
// integer format takes its integers as they are.
void JROCommandList::fillTextureBuffer(ZRLTexture* texture, ZRLRange texelRange, const JROTextureClearValue& value) {
    m_list->ClearBuffer(texture, texelRange.location, texelRange.length, value);
}

void JROCommandList::clearTexture(ZRLTexture* texture, const JROTextureClearValue& value, JRLTextureView view,
                                  const ZRLRegion& region) {
    m_list->ClearTexture(texture, value, view, region);
}

void JROCommandList::buildAccelerationStructure(ZRLAccelerationStructure* structure,
                                                const ZRL4AccelerationStructureDescriptor& descriptor,
                                                ZRL4BufferRange scratch) {
    m_list->BuildAccelerationStructure(structure, descriptor, scratch);
}

void JROCommandList::refitAccelerationStructure(ZRLAccelerationStructure* source,
                                                const ZRL4AccelerationStructureDescriptor& descriptor,
                                                ZRLAccelerationStructure* destination, ZRL4BufferRange scratch,
                                                ZRLAccelerationStructureRefitOptions options) {
    m_list->RefitAccelerationStructure(source, descriptor, destination, scratch, options);
}

// Source first on both sides, as in the refit above. The buffer and texture copies that follow
// turn the order round.
void JROCommandList::copyAccelerationStructure(ZRLAccelerationStructure* source, ZRLAccelerationStructure* destination,
                                               bool compact) {
    m_list->CopyAccelerationStructure(source, destination, compact);
}

void JROCommandList::writeCompactedAccelerationStructureSize(ZRLAccelerationStructure* structure,
                                                             ZRLGPUAddress destination) {
    m_list->WriteCompactedAccelerationStructureSize(structure, destination);
}

void JROCommandList::copyFromBuffer(ZRLBuffer* source, uint64_t sourceOffset, ZRLBuffer* destination,
                                    uint64_t destinationOffset, uint64_t size) {
    // The list takes the destination first. Copying 64 bytes from offset 0 of one buffer to offset
    // 256 of another arrives as destination, 256, source, 0, 64.
    m_list->CopyBuffer(destination, destinationOffset, source, sourceOffset, size);
}

void JROCommandList::copyFromBuffer(ZRLBuffer* source, uint64_t sourceOffset, uint64_t sourceBytesPerRow,
                                    uint64_t sourceBytesPerImage, const ZRLSize& sourceSize, ZRLTexture* destination,
                                    uint64_t destinationSlice, uint64_t destinationLevel,
                                    JRLTexturePlanes destinationPlane, const ZRLOrigin& destinationOrigin) {
    // The buffer's offset and strides form one value and the texture's place another. sourceSize
    // is the extent of the copied region and serves both sides.
    m_list->CopyBufferToTexture(
        Box(destination, destinationSlice, destinationLevel, destinationPlane, destinationOrigin),
        {source, sourceOffset, sourceBytesPerRow, sourceBytesPerImage}, sourceSize);
}

// Gives no slice, level or size, so which subresources are copied is left to the list.
void JROCommandList::copyFromTexture(ZRLTexture* source, ZRLTexture* destination) {
    m_list->CopyTexture(destination, source);
}

// Source and destination name their planes separately, but there is a single size, so the region
// has the same extent on both sides.
void JROCommandList::copyFromTexture(ZRLTexture* source, uint64_t sourceSlice, uint64_t sourceLevel,
                                     JRLTexturePlanes sourcePlanes, const ZRLOrigin& sourceOrigin,
                                     const ZRLSize& sourceSize, ZRLTexture* destination, uint64_t destinationSlice,
                                     uint64_t destinationLevel, JRLTexturePlanes destinationPlanes,
                                     const ZRLOrigin& destinationOrigin) {
    m_list->CopyTexture(Box(destination, destinationSlice, destinationLevel, destinationPlanes, destinationOrigin),
                        Box(source, sourceSlice, sourceLevel, sourcePlanes, sourceOrigin), sourceSize);
}

// The mirror of the copy from buffer to texture: the buffer and its layout are now the destination
// and therefore lead.
void JROCommandList::copyFromTexture(ZRLTexture* source, uint64_t sourceSlice, uint64_t sourceLevel,
                                     JRLTexturePlanes sourcePlane, const ZRLOrigin& sourceOrigin,
                                     const ZRLSize& sourceSize, ZRLBuffer* destination, uint64_t destinationOffset,
                                     uint64_t destinationBytesPerRow, uint64_t destinationBytesPerImage) {
    m_list->CopyTextureToBuffer({destination, destinationOffset, destinationBytesPerRow, destinationBytesPerImage},
                                Box(source, sourceSlice, sourceLevel, sourcePlane, sourceOrigin), sourceSize);
}

void JROCommandList::resolveFromTexture(ZRLTexture* source, uint64_t sourceSlice, uint64_t sourceLevel,
                                        const ZRLRegion& sourceRegion, JRLTexturePlanes sourcePlane,
                                        ZRLTexture* destination, uint64_t destinationSlice, uint64_t destinationLevel,
                                        const ZRLOrigin& destinationOrigin, JRLTexturePlanes destinationPlane,
                                        JROResolveMode mode) {
    // The source region is split: its origin goes into the source box and its size becomes the
    // shared extent. The public signature puts the origin before the plane on the destination
    // side, whereas Box wants the planes first.
    m_list->Resolve(Box(destination, destinationSlice, destinationLevel, destinationPlane, destinationOrigin),
                    Box(source, sourceSlice, sourceLevel, sourcePlane, sourceRegion.origin), sourceRegion.size, mode);
}

void JROCommandList::generateMipmapsForTexture(ZRLTexture* texture) {
    m_list->GenerateMipMaps(texture);
}

// The direct and indirect draw calls have no argument for the primitive type, so it has to reach
// the list through this call.
void JROCommandList::setPrimitiveTopology(ZRLPrimitiveType type) {
    m_list->SetPrimitiveTopology(type);
}

void JROCommandList::setViewports(std::span<const ZRLViewport> viewports) {
    m_list->SetViewports(viewports);
}

void JROCommandList::setScissorRects(std::span<const ZRLScissorRect> rects) {
    m_list->SetScissorRects(rects);
}

void JROCommandList::setDepthStencilState(ZRLDepthStencilState* state) {
    m_list->SetDepthStencilState(state);
}

// The two usage arguments are unnamed and go no further, so None and All record the same thing.
// The mesh and compute variants treat theirs alike.
void JROCommandList::setRenderPipelineState(ZRLRenderPipelineState* state, uint64_t sampleCount,
                                            JRLPipelineResourceUsage, JRLPipelineResourceUsage) {
    m_list->SetRenderPipelineState(state, sampleCount);
}

void JROCommandList::setMeshPipelineState(ZRLRenderPipelineState* state, const ZRLSize& threadsPerObjectThreadGroup,
                                          const ZRLSize& threadsPerMeshThreadGroup, uint64_t sampleCount,
                                          JRLPipelineResourceUsage, JRLPipelineResourceUsage,
                                          JRLPipelineResourceUsage) {
    // The state and both threadgroup sizes form one pipeline value. The sample count stays outside
    // it, as it does for render and tile pipelines.
    m_list->SetMeshPipelineState({state, threadsPerObjectThreadGroup, threadsPerMeshThreadGroup}, sampleCount);
}

void JROCommandList::setTilePipelineState(ZRLRenderPipelineState* state, uint64_t tileWidth, uint64_t tileHeight,
                                          uint64_t sampleCount) {
    m_list->SetTilePipelineState(state, {uint32_t(tileWidth), uint32_t(tileHeight)}, sampleCount);
}

void JROCommandList::setComputePipelineState(ZRLComputePipelineState* state, const ZRLSize& threadsPerThreadGroup,
                                             JRLPipelineResourceUsage) {
    // The threadgroup size is bound together with the state, which is why dispatchThreadgroups
    // needs nothing but the number of groups.
    m_list->SetComputePipelineState({state, threadsPerThreadGroup});
}

// The name mentions red, but all four components are set together. The same goes for the stencil
// references, the depth bounds and the imageblock size: each call replaces the full set of values
// it takes.
void JROCommandList::setBlendColorRed(float red, float green, float blue, float alpha) {
    m_list->SetBlendColors({red, green, blue, alpha});
}

void JROCommandList::setStencilFrontReferenceValue(uint32_t front, uint32_t back) {
    m_list->SetStencilRefs({front, back});
}

void JROCommandList::setDepthTestMinBound(float minBound, float maxBound) {
    m_list->SetDepthBounds({minBound, maxBound});
}

void JROCommandList::setDepthBias(float bias, float slopeScale, float clamp) {
    m_list->SetDepthBias({bias, slopeScale, clamp});
}

void JROCommandList::setCullMode(ZRLCullMode mode) {
    m_list->SetCullMode(mode);
}

void JROCommandList::setDepthClipMode(ZRLDepthClipMode mode) {
    m_list->SetDepthClipMode(mode);
}

void JROCommandList::setFrontFacingWinding(ZRLWinding winding) {
    m_list->SetFrontFacingWinding(winding);
}

void JROCommandList::setTriangleFillMode(ZRLTriangleFillMode mode) {
    m_list->SetFillMode(mode);
}

void JROCommandList::setSamplePositions(std::span<const ZRLSamplePosition> positions) {
    m_list->SetSamplePositions(positions);
}

// The default depth and stencil arguments are attachments with a null texture, so a call with
// colours alone still hands both to the list.
void JROCommandList::setRenderAttachments(std::span<const JROColorAttachment> colors, const JRODepthAttachment& depth,
                                          const JROStencilAttachment& stencil) {
    m_list->SetRenderAttachments(colors, depth, stencil);
}

void JROCommandList::setIndexBuffer(ZRLGPUAddress address, ZRLIndexType type, uint64_t size) {
    // Size and type trade places in the packed value. The indexed draw calls take no index buffer
    // of their own, so the one given here is what they have to go by.
    m_list->SetIndexBuffer({address, size, type});
}

void JROCommandList::setImageblockWidth(uint64_t width, uint64_t height) {
    m_list->SetImageBlockSize({uint32_t(width), uint32_t(height)});
}

// The argument table setters share one pattern: the list wants the bind points first, then the
// index, then the value. The points are a set, so Vertex | Fragment, 0x09, binds for two stages in
// one call.
void JROCommandList::setAddress(ZRLGPUAddress address, uint64_t index, JRLBindPoints points) {
    m_list->SetBuffer(points, index, address);
}

void JROCommandList::setBytes(const void* bytes, uint64_t length, uint64_t index, JRLBindPoints points) {
    m_list->SetBytes(points, index, bytes, length);
}

// Puts a resource ID at a buffer index, where setTexture takes a texture index.
void JROCommandList::setResource(ZRLResourceID resource, uint64_t bufferIndex, JRLBindPoints points) {
    m_list->SetBufferResource(points, bufferIndex, resource);
}

void JROCommandList::setTexture(ZRLResourceID texture, uint64_t index, JRLBindPoints points) {
    m_list->SetTexture(points, index, texture);
}

void JROCommandList::setSamplerState(ZRLResourceID sampler, uint64_t index, JRLBindPoints points) {
    m_list->SetSampler(points, index, sampler);
}

void JROCommandList::setThreadgroupMemoryLength(uint64_t length, uint64_t index, JRLBindPoints points) {
    // Length and index are both 64-bit integers and change places here: length 256 at index 0 is
    // passed on as 0, 256.
    m_list->SetThreadGroupMemoryLength(points, index, length);
}

// Mind the words: the barrier falls after the stages in `after`, which makes them the producers.
// In a JRLBarrier the producing side is the one called `before`.
void JROCommandList::barrierAfterStages(JRLStages after, JRLStages before) {
    m_list->StageBarrier(after, before);
}

void JROCommandList::globalBarrier(JRLBarrier barrier, JRLBarrierFlags flags) {
    m_list->GlobalBarrier(barrier, flags);
}

void JROCommandList::resourceBarrier(JRLBarrier barrier, ZRLBuffer* buffer, JRLBarrierFlags flags) {
    m_list->BufferBarrier(buffer, barrier, flags);
}

void JROCommandList::resourceBarrier(JRLBarrier barrier, ZRLTexture* texture, JRLTextureView view,
                                     JRLBarrierFlags flags) {
    // The resource now leads and the view moves behind the barrier. A default view stands for all
    // subresources of the texture.
    m_list->TextureBarrier(texture, barrier, view, flags);
}

void JROCommandList::resourceBarrier(JRLBarrier barrier, ZRLIndirectCommandBuffer* buffer, JRLBarrierFlags flags) {
    // The braces build a JRLSubresource whose slice, level and stencil flag stay zero, so the
    // whole object counts as one subresource. The kind takes part in equality: the same pointer
    // tagged with another kind is a different key, so barriers and declared uses of one object
    // must agree on it.
    m_list->EnqueueResourceBarrier({buffer, Kind::IndirectCommandBuffer}, barrier, flags);
}

void JROCommandList::resourceBarrierWithAccelerationStructure(JRLBarrier barrier, ZRLResource* structure,
                                                              JRLBarrierFlags flags) {
    // The pointer's type does not show that this is an acceleration structure; the kind added here
    // does.
    m_list->EnqueueResourceBarrier({structure, Kind::AccelerationStructure}, barrier, flags);
}

void JROCommandList::beginUsingBuffer(ZRLBuffer* buffer, JRLStages stages, JRLAccess access) {
    m_list->BeginUseSubresource({buffer, Kind::Buffer}, stages, access);
}

void JROCommandList::endUsingBuffer(ZRLBuffer* buffer, JRLStages stages, JRLAccess access) {
    // Builds the same subresource value as beginUsingBuffer does for this buffer, so the two calls
    // can be matched by comparison.
    m_list->EndUseSubresource({buffer, Kind::Buffer}, stages, access);
}

void JROCommandList::beginUsingTexture(ZRLTexture* texture, JRLTextureView view, JRLStages stages, JRLAccess access) {
    // Textures have their own entry because a view can cover many subresources: two levels of
    // three slices make six for each plane, where BeginUseSubresource takes just one.
    m_list->BeginUseTexture(texture, stages, access, view);
}

void JROCommandList::endUsingTexture(ZRLTexture* texture, JRLTextureView view, JRLStages stages, JRLAccess access) {
    m_list->EndUseTexture(texture, stages, access, view);
}

// There is no access argument: the use is declared as a read, here and at the matching end. The
// pair for indirect command buffers below works the same way.
void JROCommandList::beginUsingAccelerationStructure(ZRLResource* structure, JRLStages stages) {
    m_list->BeginUseSubresource({structure, Kind::AccelerationStructure}, stages, JRLAccess::Read);
}

void JROCommandList::endUsingAccelerationStructure(ZRLResource* structure, JRLStages stages) {
    m_list->EndUseSubresource({structure, Kind::AccelerationStructure}, stages, JRLAccess::Read);
}

void JROCommandList::beginUsingIndirectCommandBuffer(ZRLIndirectCommandBuffer* buffer, JRLStages stages) {
    m_list->BeginUseSubresource({buffer, Kind::IndirectCommandBuffer}, stages, JRLAccess::Read);
}

void JROCommandList::endUsingIndirectCommandBuffer(ZRLIndirectCommandBuffer* buffer, JRLStages stages) {
    m_list->EndUseSubresource({buffer, Kind::IndirectCommandBuffer}, stages, JRLAccess::Read);
}

void JROCommandList::beginVisibilityQuery(uint32_t query, JROVisibilityQueryMode mode) {
    m_list->BeginVisibilityQuery(query, mode);
}

// The mode is not passed on; the list ends the query by its slot number alone.
void JROCommandList::endVisibilityQuery(uint32_t query, JROVisibilityQueryMode) {
    m_list->EndVisibilityQuery(query);
}

// Each result is 64 bits wide, so four queries yield 32 bytes of data.
void JROCommandList::resolveVisibilityQueryResults(uint32_t firstQuery, uint64_t queryCount, ZRLBuffer* buffer,
                                                   uint64_t offset) {
    m_list->ResolveVisibilityQueryResults(firstQuery, queryCount, buffer, offset);
}

// The operation names the condition for skipping, not for running: with a predicate value of 0,
// EqualZero skips the work and NotEqualZero lets it run.
void JROCommandList::setPredication(ZRLGPUAddress address, JROPredicationOperation operation) {
    m_list->SetPredication(address, operation);
}
