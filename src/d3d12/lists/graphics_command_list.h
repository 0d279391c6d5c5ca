/*
 * Puts the JRL list, the ZRL list and the bundle behind one abstract class, so that callers can
 * record without knowing which they hold. The factory at the end picks the class; after that a
 * recording runs from an open list through the state, draw, copy and clear calls to Close, and
 * Reset opens it again. Most recording calls return nothing, so a mistake found on the way is held
 * by the list and comes out of Close. The queue then takes the finished recording through
 * BackingList. A small mapping turns the D3D12 list type into the encoder's own.
 */
#pragma once

#include "boundary/ref.h"
#include "d3d12/device_child.h"
#include "encoding/command_list.h"

class D3D12CommandAllocator;
class VLMTexture;
class ZRLBuffer;

constexpr VLMCommandList::Type D3D12ToVLMCommandListType(D3D12_COMMAND_LIST_TYPE type) {
    switch (type) {
    case D3D12_COMMAND_LIST_TYPE_BUNDLE: return VLMCommandList::Type::Bundle;
    case D3D12_COMMAND_LIST_TYPE_COMPUTE: return VLMCommandList::Type::Compute;
    case D3D12_COMMAND_LIST_TYPE_COPY: return VLMCommandList::Type::Copy;
    // Direct itself lands here, and so does any type not named above, such as the video ones. The
    // result is then a direct list and not an error.
    default: return VLMCommandList::Type::Direct;
    }
}

// ID3D12GraphicsCommandList10 as the library itself calls it, on the lists of both paths and on bundles. Only the lists
// answer this class's identifier. One thread records a list at a time.
//
// Descriptors and arrays are read during the call. A call with a bad index, count or range is ignored, as far as it
// does not fit.
class D3D12GraphicsCommandList : public virtual VLMUnknown {
public:
    // What a queue submits: the current recording. Null for a bundle.
    virtual VLMCommandList* BackingList() = 0;

    // Of every level and slice, and of every byte. They give new resources their first contents.
    virtual void FillTexture(VLMTexture&, const FLOAT color[4]) {}
    // An empty body, unlike the pure calls below: a class that does not override the two fills
    // records nothing and reports nothing. The JRL list overrides both.
    virtual void FillBuffer(ZRLBuffer*, uint8_t value) {}

    virtual D3D12_COMMAND_LIST_TYPE GetType() const = 0;
    // The place where recording errors surface. The lists keep the error in a member while they
    // record, since the calls between Reset and Close have no result to return it in.
    virtual HRESULT Close() = 0;
    // The list must be closed before this call. A null initial state is valid and leaves the list
    // without a chosen pipeline until SetPipelineState.
    virtual HRESULT Reset(ID3D12CommandAllocator*, ID3D12PipelineState* initialState) = 0;

    virtual void ClearState(ID3D12PipelineState*) = 0;
    virtual void SetPipelineState(ID3D12PipelineState*) = 0;
    // The heaps given replace the whole earlier set, so a heap that is still needed must be passed
    // again. Descriptor tables set against a replaced heap have to be set anew.
    virtual void SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const*) = 0;
    virtual void IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY) = 0;
    virtual void IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW*) = 0;
    virtual void IASetIndexBufferStripCutValue(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE) = 0;
    // Touches the slots from firstSlot up to firstSlot + count - 1 and leaves the others bound: 2
    // and 3 mean slots 2, 3 and 4. A null array unbinds those slots.
    virtual void IASetVertexBuffers(UINT firstSlot, UINT count, const D3D12_VERTEX_BUFFER_VIEW*) = 0;
    virtual void SOSetTargets(UINT firstSlot, UINT count, const D3D12_STREAM_OUTPUT_BUFFER_VIEW*) = 0;
    virtual void RSSetViewports(UINT count, const D3D12_VIEWPORT*) = 0;
    virtual void RSSetScissorRects(UINT count, const D3D12_RECT*) = 0;
    virtual void RSSetDepthBias(FLOAT bias, FLOAT clamp, FLOAT slopeScale) = 0;
    // The combiners, when given, are an array of two: the first joins the base rate with the
    // per-primitive one, the second joins that result with the shading rate image.
    virtual void RSSetShadingRate(D3D12_SHADING_RATE, const D3D12_SHADING_RATE_COMBINER*) = 0;
    virtual void RSSetShadingRateImage(ID3D12Resource*) = 0;
    // With singleRange true, `targets` points to one handle, the start of `count` consecutive
    // descriptors, and reading targets[1] would run past what the caller gave. With it false there
    // are `count` separate handles.
    virtual void OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets, BOOL singleRange,
                                    const D3D12_CPU_DESCRIPTOR_HANDLE* depthStencil) = 0;
    // A null pointer is valid and stands for a factor of 1 in all four channels, so it must not be
    // read unchecked.
    virtual void OMSetBlendFactor(const FLOAT factors[4]) = 0;
    virtual void OMSetStencilRef(UINT reference) = 0;
    virtual void OMSetFrontAndBackStencilRef(UINT front, UINT back) = 0;
    virtual void OMSetDepthBounds(FLOAT minimum, FLOAT maximum) = 0;
    // The array holds samplesPerPixel * pixels positions: 4 samples over a 2x2 group of pixels
    // make 16. Zero for both counts goes back to the standard positions.
    virtual void SetSamplePositions(UINT samplesPerPixel, UINT pixels, D3D12_SAMPLE_POSITION*) = 0;
    virtual void SetViewInstanceMask(UINT mask) = 0;
    // A null resource ends predication. Otherwise a 64-bit value at the offset decides whether the
    // following work is carried out.
    virtual void SetPredication(ID3D12Resource*, UINT64 offset, D3D12_PREDICATION_OP) = 0;
    virtual void SetProtectedResourceSession(ID3D12ProtectedResourceSession*) = 0;

    // Graphics and compute arguments are separate sets, and the shared list class keeps one block
    // for each. Changing the signature of one kind leaves the other alone but makes the earlier
    // arguments of its own kind stale.
    virtual void SetGraphicsRootSignature(ID3D12RootSignature*) = 0;
    virtual void SetGraphicsRootDescriptorTable(UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE) = 0;
    virtual void SetGraphicsRoot32BitConstant(UINT parameter, UINT value, UINT firstWord) = 0;
    // Both `count` and `firstWord` are in 32-bit words, not bytes: a count of 3 from word 4 reads
    // 12 bytes and sets words 4, 5 and 6 of the parameter.
    virtual void SetGraphicsRoot32BitConstants(UINT parameter, UINT count, const void* values, UINT firstWord) = 0;
    virtual void SetGraphicsRootConstantBufferView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS) = 0;
    virtual void SetGraphicsRootShaderResourceView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS) = 0;
    virtual void SetGraphicsRootUnorderedAccessView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS) = 0;
    virtual void SetComputeRootSignature(ID3D12RootSignature*) = 0;
    virtual void SetComputeRootDescriptorTable(UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE) = 0;
    virtual void SetComputeRoot32BitConstant(UINT parameter, UINT value, UINT firstWord) = 0;
    virtual void SetComputeRoot32BitConstants(UINT parameter, UINT count, const void* values, UINT firstWord) = 0;
    virtual void SetComputeRootConstantBufferView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS) = 0;
    virtual void SetComputeRootShaderResourceView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS) = 0;
    virtual void SetComputeRootUnorderedAccessView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS) = 0;

    virtual void DrawInstanced(UINT vertexCount, UINT instanceCount, UINT firstVertex, UINT firstInstance) = 0;
    // The base vertex is signed and is added to each index after it is read: index 5 with a base
    // of -2 fetches vertex 3.
    virtual void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT firstIndex, INT baseVertex,
                                      UINT firstInstance) = 0;
    virtual void Dispatch(UINT x, UINT y, UINT z) = 0;
    virtual void DispatchMesh(UINT x, UINT y, UINT z) = 0;
    // Without a count buffer, maxCommandCount commands run. With one, the GPU reads the count at
    // execution and the smaller of the two holds: a maximum of 8 and a stored 3 run 3 commands.
    virtual void ExecuteIndirect(ID3D12CommandSignature*, UINT maxCommandCount, ID3D12Resource* argumentBuffer,
                                 UINT64 argumentOffset, ID3D12Resource* countBuffer, UINT64 countOffset) = 0;
    virtual void ExecuteBundle(ID3D12GraphicsCommandList*) = 0;

    virtual void CopyBufferRegion(ID3D12Resource* destination, UINT64 destinationOffset, ID3D12Resource* source,
                                  UINT64 sourceOffset, UINT64 size) = 0;
    // The position is in the destination and the box is in the source. A null box means the whole
    // source subresource, while an empty box copies nothing.
    virtual void CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* destination, UINT x, UINT y, UINT z,
                                   const D3D12_TEXTURE_COPY_LOCATION* source, const D3D12_BOX*) = 0;
    virtual void CopyResource(ID3D12Resource* destination, ID3D12Resource* source) = 0;
    // The flags give the direction, from buffer to tiles or back, so `tiled` and `buffer` are not
    // fixed as destination and source.
    virtual void CopyTiles(ID3D12Resource* tiled, const D3D12_TILED_RESOURCE_COORDINATE*, const D3D12_TILE_REGION_SIZE*,
                           ID3D12Resource* buffer, UINT64 bufferOffset, D3D12_TILE_COPY_FLAGS) = 0;
    virtual void AtomicCopyBufferUINT(ID3D12Resource* destination, UINT64 destinationOffset, ID3D12Resource* source,
                                      UINT64 sourceOffset, UINT dependencyCount, ID3D12Resource* const*,
                                      const D3D12_SUBRESOURCE_RANGE_UINT64*) = 0;
    virtual void AtomicCopyBufferUINT64(ID3D12Resource* destination, UINT64 destinationOffset, ID3D12Resource* source,
                                        UINT64 sourceOffset, UINT dependencyCount, ID3D12Resource* const*,
                                        const D3D12_SUBRESOURCE_RANGE_UINT64*) = 0;
    // The array of modes may be null, which means the default mode for all the writes. When
    // present it has one entry for each parameter.
    virtual void WriteBufferImmediate(UINT count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER*,
                                      const D3D12_WRITEBUFFERIMMEDIATE_MODE*) = 0;
    virtual void ResolveSubresource(ID3D12Resource* destination, UINT destinationSubresource, ID3D12Resource* source,
                                    UINT sourceSubresource, DXGI_FORMAT) = 0;
    // The rectangle is in the source, and x and y place its top left corner in the destination. A
    // null rectangle takes the whole source subresource.
    virtual void ResolveSubresourceRegion(ID3D12Resource* destination, UINT destinationSubresource, UINT x, UINT y,
                                          ID3D12Resource* source, UINT sourceSubresource, D3D12_RECT*, DXGI_FORMAT,
                                          D3D12_RESOLVE_MODE) = 0;

    virtual void ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE, const FLOAT color[4], UINT rectCount,
                                       const D3D12_RECT*) = 0;
    virtual void ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE, D3D12_CLEAR_FLAGS, FLOAT depth, UINT8 stencil,
                                       UINT rectCount, const D3D12_RECT*) = 0;
    // Both handles describe the same view: the GPU one in the bound shader-visible heap, the CPU
    // one in a heap whose contents can be read. The integers go in as bits, without conversion to
    // the view's format, whereas the float variant converts.
    virtual void ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE, ID3D12Resource*,
                                              const UINT values[4], UINT rectCount, const D3D12_RECT*) = 0;
    virtual void ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                               ID3D12Resource*, const FLOAT values[4], UINT rectCount,
                                               const D3D12_RECT*) = 0;
    virtual void DiscardResource(ID3D12Resource*, const D3D12_DISCARD_REGION*) = 0;
    // The ending accesses given here take effect at EndRenderPass, so whatever they need must
    // outlive this call. The shared list class stores the ending resolves for that purpose.
    virtual void BeginRenderPass(UINT targetCount, const D3D12_RENDER_PASS_RENDER_TARGET_DESC*,
                                 const D3D12_RENDER_PASS_DEPTH_STENCIL_DESC*, D3D12_RENDER_PASS_FLAGS) = 0;
    virtual void EndRenderPass() = 0;

    virtual void BeginQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT index) = 0;
    // Timestamps have no beginning and use this call alone. The other query types need a matching
    // BeginQuery with the same heap, type and index.
    virtual void EndQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT index) = 0;
    virtual void ResolveQueryData(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT first, UINT count,
                                  ID3D12Resource* destination, UINT64 destinationOffset) = 0;

    virtual void ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER*) = 0;
    // Each group holds barriers of one type, and that type tells which pointer of the group's
    // union may be read.
    virtual void Barrier(UINT32 groupCount, const D3D12_BARRIER_GROUP*) = 0;

    virtual void SetMarker(UINT metadata, const void* data, UINT size) = 0;
    virtual void BeginEvent(UINT metadata, const void* data, UINT size) = 0;
    virtual void EndEvent() = 0;
    virtual void InitializeMetaCommand(ID3D12MetaCommand*, const void* parameters, SIZE_T size) = 0;
    virtual void ExecuteMetaCommand(ID3D12MetaCommand*, const void* parameters, SIZE_T size) = 0;

    virtual void
    BuildRaytracingAccelerationStructure(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC*, UINT postbuildCount,
                                         const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC*) = 0;
    virtual void
    EmitRaytracingAccelerationStructurePostbuildInfo(const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC*,
                                                     UINT sourceCount, const D3D12_GPU_VIRTUAL_ADDRESS* sources) = 0;
    virtual void CopyRaytracingAccelerationStructure(D3D12_GPU_VIRTUAL_ADDRESS destination,
                                                     D3D12_GPU_VIRTUAL_ADDRESS source,
                                                     D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE) = 0;
    // Shares its slot with SetPipelineState: whichever of the two was called last decides what is
    // bound.
    virtual void SetPipelineState1(ID3D12StateObject*) = 0;
    virtual void DispatchRays(const D3D12_DISPATCH_RAYS_DESC*) = 0;
    virtual void SetProgram(const D3D12_SET_PROGRAM_DESC*) = 0;
    virtual void DispatchGraph(const D3D12_DISPATCH_GRAPH_DESC*) = 0;
};

// The first base of a class that presents `Newest`, one of the graphics command list interfaces.
template <class Impl, class Newest, class... Between>
using D3D12CommandListObject =
    D3D12ChildObject<Impl, Newest, ID3D12CommandList, ID3D12GraphicsCommandList, ID3D12GraphicsCommandList1,
                     ID3D12GraphicsCommandList2, ID3D12GraphicsCommandList3, ID3D12GraphicsCommandList4,
                     ID3D12GraphicsCommandList5, Between...>;

// A bundle, or else a list of the device's path. The type is direct, bundle, compute or copy. With an allocator, which
// is of that type and has no list bound, it comes out open; without one, closed.
AppRef<D3D12GraphicsCommandList> MakeD3D12GraphicsCommandList(D3D12Device&, D3D12_COMMAND_LIST_TYPE,
                                                              D3D12CommandAllocator*, DeviceHold);
