/*
 * Declares a command list whose calls append records to the stream behind Backing(), with a cache
 * of the state that the stream was told last. Work follows a fixed order: PrepareDraw or
 * PrepareDispatch settles the render targets and marks the root arguments as used, and only then
 * is the record appended. Indirect calls may join an open batch, which lasts until a barrier that
 * may expose new arguments closes it. Raytracing chains close at every barrier call.
 */
#pragma once

// The list of the direct path. It turns calls into the records of encoding/commands.h, which the queue encodes at
// submission, and leaves out those that would change nothing.

#include "d3d12/lists/backed_list.h"
#include "d3d12/lists/reordering.h"
#include "encoding/command_list_zrl.h"

class D3D12CommandSignature;

// The base takes this class as its template argument and, through the friend declaration, can
// reach the private members. A new method that draws has to call PrepareDraw before it appends its
// record, and one that dispatches PrepareDispatch, as DispatchMesh and ExecuteIndirect do.
// Otherwise the record could precede its render targets, or its root arguments could be
// overwritten.
class D3D12GraphicsCommandListZRL final : public D3D12BackedList<D3D12GraphicsCommandListZRL, VLMCommandListZRL> {
public:
    D3D12GraphicsCommandListZRL(D3D12Device&, D3D12_COMMAND_LIST_TYPE, D3D12CommandAllocator*, DeviceHold);

    void FillTexture(VLMTexture&, const FLOAT color[4]) override;
    void FillBuffer(ZRLBuffer*, uint8_t value) override;

    // For whoever appends a record that needs another kind of pass: a query that begins later is not for the pass of
    // the last render targets.
    void LeaveRenderPass() { m_renderTargetsRecord = nullptr; }

    const D3D12_SET_PROGRAM_DESC& GetProgram() const { return m_program; }

    // PrepareDraw comes first because it may append records of its own, which must stand before
    // the draw in the stream.
    void DrawInstanced(UINT vertexCount, UINT instanceCount, UINT firstVertex, UINT firstInstance) override {
        PrepareDraw();
        Backing().DrawInstanced(vertexCount, instanceCount, firstVertex, firstInstance);
    }
    void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT firstIndex, INT baseVertex,
                              UINT firstInstance) override {
        PrepareDraw();
        Backing().DrawIndexedInstanced(indexCount, instanceCount, firstIndex, baseVertex, firstInstance);
    }
    // Pending render targets stay pending, since only a draw commits them.
    void Dispatch(UINT x, UINT y, UINT z) override {
        PrepareDispatch();
        Backing().Dispatch(x, y, z);
    }

    void ClearState(ID3D12PipelineState*) override;
    void SetPipelineState(ID3D12PipelineState*) override;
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
    void OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets, BOOL singleRange,
                            const D3D12_CPU_DESCRIPTOR_HANDLE* depthStencil) override;
    void OMSetBlendFactor(const FLOAT factors[4]) override;
    void OMSetStencilRef(UINT reference) override;
    void OMSetFrontAndBackStencilRef(UINT front, UINT back) override;
    void OMSetDepthBounds(FLOAT minimum, FLOAT maximum) override;
    void SetSamplePositions(UINT samplesPerPixel, UINT pixels, D3D12_SAMPLE_POSITION*) override;
    void SetViewInstanceMask(UINT mask) override;
    // Any operation other than EQUAL_ZERO is taken as not equal to zero. While a predicate is set,
    // ExecuteIndirect treats its calls as counted even without a count buffer, which rules out the
    // native indirect records.
    void SetPredication(ID3D12Resource*, UINT64 offset, D3D12_PREDICATION_OP) override;
    void SetProtectedResourceSession(ID3D12ProtectedResourceSession*) override;

    // A zero in any dimension returns before PrepareDraw, so such a call neither commits targets
    // nor marks the root arguments.
    void DispatchMesh(UINT x, UINT y, UINT z) override;
    // After the checks, a signature for rays goes to DispatchRaysIndirect. A single command that
    // needs no flag is tried as a native indirect record. The rest join the batch of their
    // pipeline kind, through an indirect command buffer if the signature sets an index buffer or
    // there are more than 25 commands, provided that the graphics pipeline allows it: 25 plain
    // draws are encoded one by one, 26 are not. Afterwards the state that the signature sets is
    // reset.
    void ExecuteIndirect(ID3D12CommandSignature*, UINT maxCommandCount, ID3D12Resource* argumentBuffer,
                         UINT64 argumentOffset, ID3D12Resource* countBuffer, UINT64 countOffset) override;

    void CopyBufferRegion(ID3D12Resource* destination, UINT64 destinationOffset, ID3D12Resource* source,
                          UINT64 sourceOffset, UINT64 size) override;
    void CopyResource(ID3D12Resource* destination, ID3D12Resource* source) override;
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

    void BeginQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT index) override;
    void EndQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT index) override;
    void ResolveQueryData(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT first, UINT count, ID3D12Resource* destination,
                          UINT64 destinationOffset) override;

    // The whole array becomes one record. Indirect batches close only if some transition leads to
    // COMMON or to a state with indirect arguments.
    void ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER*) override;
    // Groups are handled in the order given, and one call can append many records, since a texture
    // barrier makes one for each subresource it covers.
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
    friend D3D12BackedList;
    using Chain = VLMCommandListZRL::ChainedCommandOffsets;

    static constexpr HRESULT kResetWithoutAllocator = E_INVALIDARG;
    static constexpr size_t kRaytracingChainCount = 11;

    // The first `count` of the values.
    template <class Value, size_t kCapacity>
    struct Counted {
        // Values past the count carry no meaning, so readers cut the array to it first, as
        // PrepareIndirectRenderVariant does with the colours.
        uint32_t count = 0;
        std::array<Value, kCapacity> values{};
    };

    struct Targets {
        Counted<VLMAttachmentDescriptor, kMaxRenderTargets> colors;
        VLMAttachmentDescriptor depthStencil = kNoAttachment;
    };

    // What the stream has been told last.
    struct StateCache {
        // ClearStateCache returns to the defaults given here. A call that repeats a default can be
        // left out only if the stream itself starts from that same value, so the two have to
        // change together.
        D3D12_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
        std::array<float, 4> blendFactors = kDefaultBlendFactors;
        uint32_t stencilReference = 0;
        // The pipelines are plain pointers that hold no reference, and null until set. Graphics
        // and compute are kept apart, so ExecuteIndirect can pick by the kind of its signature; it
        // records nothing if the one it picks is null.
        VLMGraphicsPipelineState* graphicsPipeline = nullptr;
        VLMComputePipelineState* computePipeline = nullptr;
        ID3D12StateObject* raytracingStateObject = nullptr;
        D3D12_INDEX_BUFFER_VIEW indexBuffer{};
        std::array<D3D12_VERTEX_BUFFER_VIEW, kMaxVertexBuffers> vertexBuffers{};
        // PrepareIndirectRenderVariant builds its pipeline variant from these, so PrepareDraw has
        // to run before it, as it does in ExecuteIndirect.
        Targets committedTargets;
        Targets pendingTargets; // wait for a draw; without a colour target, not even a null one, there are none
        Counted<D3D12_RECT, kMaxViewports> scissors;
        Counted<D3D12_VIEWPORT, kMaxViewports> viewports;
        float minDepthBound = 0, maxDepthBound = 1;
    };

    void BeginRecording();
    void EndRecording();
    // Drops pending targets as well, but leaves the render target record, the batches and the
    // chains alone, for they lie outside the cache.
    void ClearStateCache() { m_state = {}; }
    bool CachePipeline(D3D12PipelineState&);

    // Appends a record whose last field counts its elements.
    template <class Command, class... Fields>
    Command& AppendArray(std::span<const typename Command::Element> elements, Fields... fields) {
        // The record is allocated with room for its elements, which are then copied in, so the
        // caller's array need not outlive the call. Three barriers give one record with a count of
        // 3, and an empty span one with a count of 0.
        auto& command = Backing().AppendWithElements<Command>(elements.size(), fields..., uint32_t(elements.size()));
        std::ranges::copy(elements, Elements(command).begin());
        return command;
    }

    template <PipelineKind kind>
    void BindRootArguments() {
        using Command = std::conditional_t<kind == PipelineKind::Graphics, D3D12::SetGraphicsRootSignatureCommand,
                                           D3D12::SetComputeRootSignatureCommand>;
        // The signature must be set, as it is dereferenced here. The record holds the block's
        // buffer and offset as they are now, so once the block has moved, the stream must be told
        // again or later work would read the old arguments.
        const RootArgumentBlock& root = Root(kind);
        Backing().Append<Command>(D3D12::RootArguments{root.Memory().buffer, root.Memory().offset, root.Size(),
                                                       root.Signature()->RootSignatureFlags()});
    }

    void PrepareDraw() {
        // Zero colours means that nothing waits. As long as the count is not zero, each draw
        // pushes again.
        if (m_state.pendingTargets.colors.count) [[unlikely]]
            PushRTVDSVState();
        // From here on the next write to the graphics arguments has to go to a copy, or it would
        // change what this draw reads once the GPU reaches it.
        Root(PipelineKind::Graphics).MarkUsed();
    }
    void PrepareDispatch() {
        // A query that begins after the dispatch must not be counted in the pass of the earlier
        // render targets.
        LeaveRenderPass();
        Root(PipelineKind::Compute).MarkUsed();
    }
    void STDMETHODCALLTYPE PushRTVDSVState();

    void CopyTextureToTextureRegion(const TextureCopy&) override;
    void CopyBufferTextureRegion(const FootprintCopy&) override;
    void CopyD24BufferTextureRegion(const FootprintCopy&) override;
    // CopyTiles comes here for 1D and 3D textures, instead of copying anything.
    void ReportUntileableCopy(D3D12_RESOURCE_DIMENSION) override;
    void ClearUnorderedAccessViewImpl(const UnorderedAccessClear&) override;
    void RecordQuery(VLMQueryHeap*, D3D12_QUERY_TYPE, UINT index, bool begin);

    void DispatchRaysIndirect(const D3D12CommandSignature&, const IndirectCall&);
    // False means that nothing was recorded and the caller must go on with a batch. The caller has
    // to rule out counts, predication and more than one command beforehand, because the record
    // carries only the argument buffer and its offset.
    bool RecordNativeIndirect(const D3D12CommandSignature&, const IndirectCall&);
    // Needs a graphics pipeline, which ExecuteIndirect has checked by then. Stream output always
    // gives false.
    bool PrepareIndirectRenderVariant();
    // Runs once the indirect command is recorded, since Direct3D leaves the bindings that such a
    // command sets cleared afterwards. It uses the list's own setters, so the cleared views take
    // the same path as those an application binds.
    void ResetStateSetBy(const D3D12CommandSignature&);
    // Only forgets where a batch could be continued: the commands already recorded stay in the
    // stream, and the next indirect call starts a new batch behind the barrier.
    void CloseIndirectBatches() { m_indirectBatches = {}; }
    void CloseRaytracingChains() { m_raytracingChains = {}; }

    void handleGlobalBarriers(std::span<const D3D12_GLOBAL_BARRIER>);
    void handleTextureBarriers(std::span<const D3D12_TEXTURE_BARRIER>);
    void handleBufferBarriers(std::span<const D3D12_BUFFER_BARRIER>);

    StateCache m_state;
    OMSetRenderTargetsCommand* m_renderTargetsRecord = nullptr; // whose pass a query that begins now would count in
    // Graphics is 0 and compute is 1, so the size has to match the number of pipeline kinds.
    std::array<Chain, 2> m_indirectBatches;                     // by PipelineKind
    std::array<Chain, kRaytracingChainCount> m_raytracingChains;
    bool m_needsReordering = false;
    CommandReordering m_reordering;
    D3D12_SET_PROGRAM_DESC m_program{};
};
