/*
 * Declares the command list that records calls instead of encoding them. The calls that have a
 * record type in bundle_commands.h can be stored, each with its arguments, in the stream behind
 * m_records. Pointer arguments need to go through Keep or one of its helpers, since a caller may
 * free or reuse its memory as soon as the call returns. Close ends a recording, Replay makes its
 * calls on another list, and Reset starts the next recording.
 */
#pragma once

// A bundle keeps its calls as they were made, with copies of what their arguments point to, and makes them again on the
// list that executes it. It holds none of the objects that they name. One thread records; any number may replay a
// closed bundle at once.

#include "d3d12/lists/graphics_command_list.h"

class VLMCommandListZRL;

// Being a D3D12GraphicsCommandList itself, it shares its method signatures with the lists it is
// replayed on, so a record can name its call by a pointer to a member of that base. Arguments
// passed by pointer need copies, and the rule for their length differs from call to call.
class D3D12CommandBundle final : public D3D12CommandListObject<D3D12CommandBundle, ID3D12GraphicsCommandList6>,
                                 public D3D12GraphicsCommandList {
public:
    D3D12CommandBundle(D3D12Device&, D3D12CommandAllocator*);
    ~D3D12CommandBundle() override;

    // Does nothing while the bundle is open.
    void Replay(D3D12GraphicsCommandList&) const;

    // Null here, so code that holds a list through the shared interface has to allow for one
    // without a backing list.
    VLMCommandList* BackingList() override { return nullptr; }
    D3D12_COMMAND_LIST_TYPE GetType() const override { return D3D12_COMMAND_LIST_TYPE_BUNDLE; }
    HRESULT Close() override;
    // Ends the life of what Keep returned for the earlier recording, so no replay of that may
    // still be running. D3D12 lets initialState be null.
    HRESULT Reset(ID3D12CommandAllocator*, ID3D12PipelineState* initialState) override;

    void ClearState(ID3D12PipelineState*) override;
    void SetPipelineState(ID3D12PipelineState*) override;
    // The array holds interface pointers. A copy of it takes no reference to the heaps, so the
    // program has to keep them alive until the last replay.
    void SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const*) override;
    void IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY) override;
    void IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW*) override;
    void IASetIndexBufferStripCutValue(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE) override;
    void IASetVertexBuffers(UINT firstSlot, UINT count, const D3D12_VERTEX_BUFFER_VIEW*) override;
    void SOSetTargets(UINT firstSlot, UINT count, const D3D12_STREAM_OUTPUT_BUFFER_VIEW*) override;
    void RSSetViewports(UINT count, const D3D12_VIEWPORT*) override;
    void RSSetScissorRects(UINT count, const D3D12_RECT*) override;
    void RSSetDepthBias(FLOAT bias, FLOAT clamp, FLOAT slopeScale) override;
    void RSSetShadingRate(D3D12_SHADING_RATE, const D3D12_SHADING_RATE_COMBINER*) override;
    void RSSetShadingRateImage(ID3D12Resource*) override;
    // With singleRange set, targets points to one handle however large count is, and
    // ReadRenderTargets reads it that way too. For count 4 the copy is then 1 handle, and 4
    // without the flag; copying 4 in both cases would read past the caller's array.
    void OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets, BOOL singleRange,
                            const D3D12_CPU_DESCRIPTOR_HANDLE* depthStencil) override;
    // The [4] is only a hint, as the parameter is a plain pointer. Four floats have to be copied,
    // or none for null, which D3D12 reads as factors of 1.
    void OMSetBlendFactor(const FLOAT factors[4]) override;
    void OMSetStencilRef(UINT reference) override;
    void OMSetFrontAndBackStencilRef(UINT front, UINT back) override;
    void OMSetDepthBounds(FLOAT minimum, FLOAT maximum) override;
    // The array has samplesPerPixel times pixels entries, so 4 samples over 4 pixels take 16,
    // which equals kMaxSamplePositions.
    void SetSamplePositions(UINT samplesPerPixel, UINT pixels, D3D12_SAMPLE_POSITION*) override;
    void SetViewInstanceMask(UINT mask) override;
    void SetPredication(ID3D12Resource*, UINT64 offset, D3D12_PREDICATION_OP) override;
    void SetProtectedResourceSession(ID3D12ProtectedResourceSession*) override;

    void SetGraphicsRootSignature(ID3D12RootSignature*) override;
    void SetGraphicsRootDescriptorTable(UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE) override;
    void SetGraphicsRoot32BitConstant(UINT parameter, UINT value, UINT firstWord) override;
    // count is in 32-bit words while KeepBytes takes bytes: 3 constants are 12 bytes.
    void SetGraphicsRoot32BitConstants(UINT parameter, UINT count, const void* values, UINT firstWord) override;
    void SetGraphicsRootConstantBufferView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS) override;
    void SetGraphicsRootShaderResourceView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS) override;
    void SetGraphicsRootUnorderedAccessView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS) override;
    void SetComputeRootSignature(ID3D12RootSignature*) override;
    void SetComputeRootDescriptorTable(UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE) override;
    void SetComputeRoot32BitConstant(UINT parameter, UINT value, UINT firstWord) override;
    void SetComputeRoot32BitConstants(UINT parameter, UINT count, const void* values, UINT firstWord) override;
    void SetComputeRootConstantBufferView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS) override;
    void SetComputeRootShaderResourceView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS) override;
    void SetComputeRootUnorderedAccessView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS) override;

    void DrawInstanced(UINT vertexCount, UINT instanceCount, UINT firstVertex, UINT firstInstance) override;
    void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT firstIndex, INT baseVertex,
                              UINT firstInstance) override;
    void Dispatch(UINT x, UINT y, UINT z) override;
    void DispatchMesh(UINT x, UINT y, UINT z) override;
    void ExecuteIndirect(ID3D12CommandSignature*, UINT maxCommandCount, ID3D12Resource* argumentBuffer,
                         UINT64 argumentOffset, ID3D12Resource* countBuffer, UINT64 countOffset) override;
    void ExecuteBundle(ID3D12GraphicsCommandList*) override;

    void CopyBufferRegion(ID3D12Resource* destination, UINT64 destinationOffset, ID3D12Resource* source,
                          UINT64 sourceOffset, UINT64 size) override;
    // Both locations are flat but for the resource pointer, which names an object and is not
    // followed. A null box stands for the whole source subresource and must stay null.
    void CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* destination, UINT x, UINT y, UINT z,
                           const D3D12_TEXTURE_COPY_LOCATION* source, const D3D12_BOX*) override;
    void CopyResource(ID3D12Resource* destination, ID3D12Resource* source) override;
    void CopyTiles(ID3D12Resource* tiled, const D3D12_TILED_RESOURCE_COORDINATE*, const D3D12_TILE_REGION_SIZE*,
                   ID3D12Resource* buffer, UINT64 bufferOffset, D3D12_TILE_COPY_FLAGS) override;
    void AtomicCopyBufferUINT(ID3D12Resource* destination, UINT64 destinationOffset, ID3D12Resource* source,
                              UINT64 sourceOffset, UINT dependencyCount, ID3D12Resource* const*,
                              const D3D12_SUBRESOURCE_RANGE_UINT64*) override;
    void AtomicCopyBufferUINT64(ID3D12Resource* destination, UINT64 destinationOffset, ID3D12Resource* source,
                                UINT64 sourceOffset, UINT dependencyCount, ID3D12Resource* const*,
                                const D3D12_SUBRESOURCE_RANGE_UINT64*) override;
    void WriteBufferImmediate(UINT count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER*,
                              const D3D12_WRITEBUFFERIMMEDIATE_MODE*) override;
    void ResolveSubresource(ID3D12Resource* destination, UINT destinationSubresource, ID3D12Resource* source,
                            UINT sourceSubresource, DXGI_FORMAT) override;
    void ResolveSubresourceRegion(ID3D12Resource* destination, UINT destinationSubresource, UINT x, UINT y,
                                  ID3D12Resource* source, UINT sourceSubresource, D3D12_RECT*, DXGI_FORMAT,
                                  D3D12_RESOLVE_MODE) override;

    void ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE, const FLOAT color[4], UINT rectCount,
                               const D3D12_RECT*) override;
    void ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE, D3D12_CLEAR_FLAGS, FLOAT depth, UINT8 stencil,
                               UINT rectCount, const D3D12_RECT*) override;
    void ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE, ID3D12Resource*,
                                      const UINT values[4], UINT rectCount, const D3D12_RECT*) override;
    void ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE, ID3D12Resource*,
                                       const FLOAT values[4], UINT rectCount, const D3D12_RECT*) override;
    // The region itself points to an array of NumRects rectangles, so two copies are needed, and
    // the copied region has to lead to the copied rectangles.
    void DiscardResource(ID3D12Resource*, const D3D12_DISCARD_REGION*) override;
    void BeginRenderPass(UINT targetCount, const D3D12_RENDER_PASS_RENDER_TARGET_DESC*,
                         const D3D12_RENDER_PASS_DEPTH_STENCIL_DESC*, D3D12_RENDER_PASS_FLAGS) override;
    void EndRenderPass() override;

    void BeginQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT index) override;
    void EndQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT index) override;
    void ResolveQueryData(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT first, UINT count, ID3D12Resource* destination,
                          UINT64 destinationOffset) override;

    void ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER*) override;
    void Barrier(UINT32 groupCount, const D3D12_BARRIER_GROUP*) override;

    void SetMarker(UINT metadata, const void* data, UINT size) override;
    void BeginEvent(UINT metadata, const void* data, UINT size) override;
    void EndEvent() override;
    void InitializeMetaCommand(ID3D12MetaCommand*, const void* parameters, SIZE_T size) override;
    void ExecuteMetaCommand(ID3D12MetaCommand*, const void* parameters, SIZE_T size) override;

    void
    BuildRaytracingAccelerationStructure(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC*, UINT postbuildCount,
                                         const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC*) override;
    void
    EmitRaytracingAccelerationStructurePostbuildInfo(const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC*,
                                                     UINT sourceCount,
                                                     const D3D12_GPU_VIRTUAL_ADDRESS* sources) override;
    void CopyRaytracingAccelerationStructure(D3D12_GPU_VIRTUAL_ADDRESS destination, D3D12_GPU_VIRTUAL_ADDRESS source,
                                             D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE) override;
    void SetPipelineState1(ID3D12StateObject*) override;
    void DispatchRays(const D3D12_DISPATCH_RAYS_DESC*) override;
    void SetProgram(const D3D12_SET_PROGRAM_DESC*) override;
    void DispatchGraph(const D3D12_DISPATCH_GRAPH_DESC*) override;

private:
    // Command is named at the call and the argument types are deduced. Arguments are taken by
    // value, so a method passes the pointers that Keep gave it and not those of its own caller.
    template <class Command, class... Arguments>
    void Record(Arguments...);

    // A copy that lasts as long as the recording. Null gives null.
    template <class T>
    T* Keep(const T* values, size_t count = 1);
    // An element is one byte, so size serves as the count, and a null pointer stays null even with
    // a size above 0.
    const void* KeepBytes(const void* bytes, size_t size) { return Keep(static_cast<const std::byte*>(bytes), size); }
    // Only a resolving ending access has an array to follow; for other types the same union holds
    // other data or nothing, so Type has to be looked at first. The reference is mutable because a
    // pointer in a copied description has to be changed to one to kept memory.
    void KeepResolveParameters(D3D12_RENDER_PASS_ENDING_ACCESS&);
    // The inputs hold a union. For a top-level structure it is the GPU address of the instances,
    // which the CPU must not follow. For a bottom-level one it is an array of geometries or, by
    // DescsLayout, an array of pointers to them, where the pointers and what they lead to both
    // have to outlast the call.
    void KeepGeometries(D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS&);

    const InternalRef<VLMCommandListZRL> m_records;
    D3D12CommandAllocator* m_boundAllocator = nullptr; // while open; m_records holds it
};
