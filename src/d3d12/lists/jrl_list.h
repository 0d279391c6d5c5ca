/*
 * Declares the command list that records into the layer and the state it keeps between calls.
 * Pending state sits in m_state, with a dirty flag for each RenderGroup or ComputeGroup. A draw or
 * dispatch goes through SetRenderState or SetComputeState, which send the dirty groups and return
 * the pipeline to run with. The list's own helper work records into the same layer list, so after
 * setting a pipeline or binding a root-argument block it has to mark that group dirty, or the
 * program's next draw or dispatch would run with the helper's.
 */
#pragma once

// The list of the JRL path. It hands each call to the record-and-replay layer at once, except for the state that
// depends on the pipeline, which waits for the next draw or dispatch.

#include "Submodules/JRL/loader/jro_command_list.h"
#include "core/conversions.h"
#include "core/statistics.h"
#include "d3d12/lists/backed_list.h"
#include "shaders/graphics_pipeline_state.h"
#include "zirel/acceleration_structure_helpers.h"
#include "zirel/helper_arguments.h"
#include "zirel/rgb32_texels.h"

class D3D12CommandSignatureJRL;
class D3D12QueryHeapJRL;
class D3D12RaytracingStateObject;
class VLMBuffer;
class VLMComputePipelineState;
// The fixed underlying type lets Helper be passed by value here without its enumerators. It has to
// match the type in the full definition.
enum class Helper : uint8_t;
struct AccelerationStructureSubResource;
struct RayDispatchWriter;

// The class hands itself to the base template, so shared code there can reach this class's members
// without virtual calls.
class D3D12GraphicsCommandListJRL final : public D3D12BackedList<D3D12GraphicsCommandListJRL, VLMCommandListJRL> {
public:
    D3D12GraphicsCommandListJRL(D3D12Device&, D3D12_COMMAND_LIST_TYPE, D3D12CommandAllocator*, DeviceHold);
    ~D3D12GraphicsCommandListJRL() override;

    void* AsInterface(REFGUID id) override;

    void FillTexture(VLMTexture&, const FLOAT color[4]) override;
    void FillBuffer(ZRLBuffer*, uint8_t value) override;

    // Looked up through the current backing on each call, not kept as a member.
    JROCommandList& JRO() const { return Backing().GetJROList(); }

    // For whoever has set a compute pipeline, or bound a root-argument block, of their own.
    void DirtyComputePipeline() { m_state.computeDirty.Set(ComputeGroup::Pipeline); }
    // Marks the block for sending again but binds nothing itself. Every kind other than Graphics
    // counts as compute.
    void DirtyRootArguments(PipelineKind kind) {
        if (kind == PipelineKind::Graphics)
            m_state.renderDirty.Set(RenderGroup::Bindings);
        else
            m_state.computeDirty.Set(ComputeGroup::Bindings);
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
    void SetPredication(ID3D12Resource*, UINT64 offset, D3D12_PREDICATION_OP) override;
    void SetProtectedResourceSession(ID3D12ProtectedResourceSession*) override;

    void DrawInstanced(UINT vertexCount, UINT instanceCount, UINT firstVertex, UINT firstInstance) override;
    void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT firstIndex, INT baseVertex,
                              UINT firstInstance) override;
    void Dispatch(UINT x, UINT y, UINT z) override;
    void DispatchMesh(UINT x, UINT y, UINT z) override;
    // Does nothing when the call fails its check or allows no commands. Afterwards the root
    // arguments and vertex buffers that a draw or compute signature sets are empty, so the program
    // has to set them again.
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

    // Takes occlusion queries only: another type is reported as unsupported, and an index outside
    // the heap does nothing. D3D12_QUERY_TYPE_OCCLUSION counts samples, while the other occlusion
    // types record only whether any passed.
    void BeginQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT index) override;
    // Looks the slot up again by the query's key and derives the mode from the type, so it needs
    // the same heap, type and index as the BeginQuery that it closes.
    void EndQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT index) override;
    // Writes 8 bytes for each query, and nothing at all if the range leaves the heap or the
    // buffer. Neighbouring queries need not have neighbouring slots: for slots 4, 5 and 9, one
    // resolve writes two results at the offset and a second writes one result 16 bytes further on.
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
    // The mode is not read. A bottom-level update that cannot be described also comes through
    // here, to carry its source over to the destination.
    void CopyRaytracingAccelerationStructure(D3D12_GPU_VIRTUAL_ADDRESS destination, D3D12_GPU_VIRTUAL_ADDRESS source,
                                             D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE) override;
    void SetPipelineState1(ID3D12StateObject*) override;
    void DispatchRays(const D3D12_DISPATCH_RAYS_DESC*) override;
    void SetProgram(const D3D12_SET_PROGRAM_DESC*) override;
    void DispatchGraph(const D3D12_DISPATCH_GRAPH_DESC*) override;

private:
    // Opens the private members to the base template; the name is that of the exact base this
    // class derives from.
    friend D3D12BackedList;

    static constexpr HRESULT kResetWithoutAllocator = E_FAIL;

    // One bit for each group that can be sent apart from the others, so several can be dirty at
    // once.
    enum class RenderGroup : uint32_t {
        Pipeline = 1 << 0,
        VertexBuffers = 1 << 1,
        Bindings = 1 << 2,
        StreamOutput = 1 << 3,
        DepthBounds = 1 << 4,
        // Covers the five bits above, 31 in all. A new group needs a larger shift here, or a fresh
        // list would not start with it dirty.
        All = (1 << 5) - 1,
    };
    // All is the two bits together: 1 | 2 = 3.
    enum class ComputeGroup : uint32_t { Pipeline = 1, Bindings = 2, All = 3 };

    // As the GPU takes it, for the depth target that is set.
    using DepthBias = ZRLDepthBias;

    // What the layer has been given last, starting from its defaults.
    struct FixedFunctionState {
        // Null until a first depth-stencil state has been sent. The initial values of this struct
        // have to agree with the layer's own, or a change that is needed could look as if it had
        // been sent.
        ZRLDepthStencilState* depthStencil = nullptr;
        ZRLCullMode cullMode = ZRLCullMode::Back;
        ZRLTriangleFillMode fillMode = ZRLTriangleFillMode::Fill;
        ZRLDepthClipMode depthClipMode = ZRLDepthClipMode::Clip;
        ZRLWinding winding = ZRLWinding::Clockwise;
        DepthBias depthBias;
    };

    // colorCount tells how much of the array is in use, up to kMaxRenderTargets.
    struct Attachments {
        uint32_t colorCount = 0;
        std::array<JROColorAttachment, kMaxRenderTargets> colors;
        JRODepthAttachment depth;
        JROStencilAttachment stencil;
    };

    // The initial values describe a list on which nothing has been set. Whatever has to survive a
    // reset belongs outside this struct, as m_topology does.
    struct StateCache {
        // Both start with every group dirty, so the first draw and the first dispatch send all of
        // their state.
        Flags<RenderGroup> renderDirty = RenderGroup::All;
        Flags<ComputeGroup> computeDirty = ComputeGroup::All;
        // The three kinds of pipeline are held side by side, so setting up a draw does not lose
        // the compute pipeline. The pointers do not own what they point to.
        VLMGraphicsPipelineState* graphicsPipeline = nullptr;
        VLMComputePipelineState* computePipeline = nullptr;
        D3D12RaytracingStateObject* raytracingPipeline = nullptr;

        // Whether the GPU pipeline that is set can run in an indirect command buffer.
        bool indirectRenderVariant = false, indirectComputeVariant = false;
        FixedFunctionState sent;

        Attachments attachments;
        VLMGraphicsPipelineState::DynamicGraphicsState targetFormats;
        uint32_t depthStencilVariant = 0;

        StreamOutputTargets streamOutput{};
        bool streamOutputBound = false;
        ZRLGPUAddress indexBufferAddress = 0;
        // An indexed indirect draw on an emulated pipeline passes this format on with its
        // uniforms.
        IndexBufferFormat indexFormat = IndexBufferFormat::UInt16;
        ZRLBuffer *resourceHeapBuffer = nullptr, *samplerHeapBuffer = nullptr;
        // The range from 0 to 1 lets every normalized depth through, which is also the D3D12
        // default.
        float minDepthBound = 0, maxDepthBound = 1;

        // The two arrays below have no initial values, so only entries below these counts may be
        // read.
        uint32_t viewportCount = 0, scissorCount = 0;
        std::array<ZRLViewport, kMaxViewports> viewports;
        std::array<ZRLScissorRect, kMaxViewports> scissors;
        // An empty entry stands for an unbound slot. ExecuteIndirect writes the same value back
        // into the slots that its commands have set.
        std::array<VertexBufferEntry, kMaxVertexBuffers> vertexBuffers{};

        // As the program set it (0: none), for work of the list's own that must run whatever it says.
        ZRLGPUAddress predicate = 0;
        // Kept beside the address because the layer takes an operation on each setPredication
        // call, even on the one that turns predication off.
        JROPredicationOperation predicateOperation = JROPredicationOperation::EqualZero;
    };

    void BeginRecording();
    void EndRecording();
    void SetGraphicsPipeline(VLMGraphicsPipelineState&);
    void SendAttachments();
    // The order is bias, slope scale, clamp, whereas RSSetDepthBias has the clamp second. All
    // three are floats, so a swapped pair would compile without complaint.
    DepthBias DepthBiasForTarget(float bias, float slopeScale, float clamp) const;
    // Derived from m_topology on each call, so there is no second copy to keep in step.
    ZRLPrimitiveType PrimitiveType() const { return ZRLPrimitiveTypeFromD3DPrimitiveTopology(m_topology); }

    // Only marks the block dirty; it is bound when the next draw or dispatch sends its state.
    template <PipelineKind kind>
    void BindRootArguments() {
        DirtyRootArguments(kind);
    }

    // Counted here and published by Close, so that threads which record do not fight over the device's counters.
    void Count(VLMStat stat, uint32_t amount = 1) { m_counts[size_t(stat)] += amount; }
    // The stat is optional because DrawStat may have none to give. An indirect call passes its
    // maximum command count as the amount.
    void CountWork(const VLMPipelineState&, std::optional<VLMStat>, uint32_t amount = 1);

    // These send what is dirty, and give the pipeline unless there is none or it does nothing.
    VLMGraphicsPipelineState* SetRenderState(bool indirectVariant = false);
    // indirectVariant asks for a pipeline that can run in an indirect command buffer.
    // DispatchIndirect passes what its signature answered, so the pipeline and the commands agree.
    VLMComputePipelineState* SetComputeState(bool indirectVariant = false);
    void SetRenderPSO(bool indirectVariant);
    void SetEmulationPipeline(ZRLRenderPipelineState*, uint32_t sampleCount);
    void SetFixedFunctionState(const FixedFunctionState&);
    // slotCount may exceed what the pipeline reads: an indirect draw also counts the slots that
    // its commands set.
    void SetRenderVertexBuffers(uint32_t slotCount);
    void SetRenderBindings();
    void SetRenderSOBuffers();
    void SetRenderDepthBounds();
    void SetComputePSO(bool indirectVariant);
    void SetComputeBindings();

    static std::optional<VLMStat> DrawStat(const VLMGraphicsPipelineState&);
    VLMGraphicsPipelineState* PrepareDraw(bool meshDispatch);
    template <class Arguments>
    void DrawWithMeshPipeline(IndexBufferFormat, const Arguments&, uint32_t vertexCount, uint32_t instanceCount);
    DrawPrimitivesUniforms EmulationUniforms(IndexBufferFormat) const;
    // Pass IndexBufferFormat::None for draws without indices. DrawIndirect calls this after
    // SetRenderState and before it records the commands.
    DrawPrimitivesUniforms BindEmulationUniforms(IndexBufferFormat);
    // DrawIndirect asks this twice, for the layer signature and for the way to run it, so nothing
    // in between may change the answer.
    bool WritesStreamOutput() const;
    // Has to run before each draw that appends to the stream, or the draw would not know where the
    // one before has stopped.
    void SnapshotStreamOutputCounters();
    // The helper works in the vertex stage, so its arguments have to be bound at
    // JRLBindPoint::Vertex before the call.
    void RunVertexHelper(ZRLRenderPipelineState*, uint32_t threadCount);

    void DispatchRaysIndirect(const D3D12CommandSignatureJRL&, const IndirectCall&);
    // Descriptions lie stride bytes apart, count of them at most. A countAddress of 0 means that
    // there is no count buffer.
    void DispatchRaysIndirect(const RayDispatchWriter&, uint32_t count, uint32_t stride, ZRLGPUAddress descriptions,
                              ZRLGPUAddress countAddress = 0);
    std::optional<RayDispatchWriter> PrepareRayDispatch(); // nothing without a state object that can launch rays
    void CountRayDispatches(uint32_t count);
    bool SetHelperPipeline(Helper, ZRLSize threadgroup); // false when the device has no such helper
    // The body is in jrl_raytracing.cpp, so only code there can instantiate the template without
    // an explicit instantiation.
    template <class Params>
    void DispatchHelper(Helper, const Params&, uint64_t threads);
    // Works on the headers alone; the structure itself is copied by a separate command, and this
    // has to be ordered after it.
    void CopyStructureHeader(const AccelerationStructureSubResource& destination,
                             const AccelerationStructureSubResource& source);
    // Places its own barrier before it reads the headers, so callers need none between their
    // structure commands and this.
    void WritePostbuildInfo(std::span<const WriteSizesParams>);
    std::optional<ZRL4BufferRange> BuildScratch(ZRLGPUAddress given, uint64_t size); // nothing, logged, when refused
    void DrawIndirect(D3D12CommandSignatureJRL&, const IndirectCall&);
    void DispatchIndirect(D3D12CommandSignatureJRL&, const IndirectCall&);
    // commandCount goes into the statistics only when the commands do not use an indirect command
    // buffer.
    void CountIndirect(const VLMPipelineState&, std::optional<VLMStat>, bool usesICB, uint32_t commandCount);
    // signature is the layer's form, and stride is the distance in bytes from one command's
    // arguments to the next.
    void StreamOutIndirect(JROExecuteIndirectSignature*, uint32_t stride, const IndirectCall&);
    // Call it only after the commands are recorded, since they start from the state that it
    // clears.
    void ResetStateSetBy(const D3D12CommandSignatureJRL&);

    void CopyTextureToTextureRegion(const TextureCopy&) override;
    void CopyBufferTextureRegion(const FootprintCopy&) override;
    void CopyD24BufferTextureRegion(const FootprintCopy&) override;
    void ReportUntileableCopy(D3D12_RESOURCE_DIMENSION) override;
    void ClearUnorderedAccessViewImpl(const UnorderedAccessClear&) override;
    // Where a copy lies in a texture, in the layer's terms.
    struct TexturePlace {
        ZRLTexture* texture;
        uint32_t slice, level;
        JRLTexturePlanes plane;
        ZRLRegion region;
    };
    void CopyThroughWideImage(const TexturePlace&, const rgb32_texels::Image& inBuffer, bool toTexture, uint32_t alpha);
    void RepackRGB32Texels(ZRLComputePipelineState&, const rgb32_texels::Copy&, const ZRLSize&);
    // Copies and the work of acceleration structures are not predicated, so neither are the draws and dispatches that
    // carry a part of them out.
    template <class Work>
    void RunUnpredicated(Work work) {
        // Do not nest these calls. The inner one would see the same predicate and switch
        // predication back on before the outer work is over.
        const bool predicated = m_state.predicate != 0;
        // An address of 0 switches predication off in the layer, while m_state keeps the program's
        // predicate for the way back.
        if (predicated)
            JRO().setPredication(0, m_state.predicateOperation);
        work();
        // A return inside work leaves only the callable, so this still runs. Without it the
        // program's later draws would ignore their predicate.
        if (predicated)
            JRO().setPredication(m_state.predicate, m_state.predicateOperation);
    }
    void DrawDepthFromBuffer(ZRLTexture& view, ZRLGPUAddress, uint32_t rowPitch);
    void DispatchDepthToBuffer(ZRLTexture& view, ZRLGPUAddress, uint32_t rowPitch);
    void ClearBufferView(VLMBuffer&, const UnorderedAccessClear&);
    void ClearTypedBufferView(VLMBuffer&, uint64_t offset, const UnorderedAccessClear&);
    void ClearTextureView(const UnorderedAccessClear&);
    ZRLTexture* Retain(Ref<ZRLTexture>);
    // Slots can pass from one query to another, so they are looked up at each use and not stored.
    // Callers first check that the index lies in the heap.
    uint32_t VisibilitySlot(const D3D12QueryHeapJRL&, UINT index);

    void TransitionBarrier(const D3D12_RESOURCE_TRANSITION_BARRIER&, D3D12_RESOURCE_BARRIER_FLAGS);
    void AliasingBarrier(const D3D12_RESOURCE_ALIASING_BARRIER&);
    // In D3D12 an unordered-access barrier may name no resource, which then covers every unordered
    // access; the parameter is a pointer, unlike those of the other barriers here.
    void UnorderedAccessBarrier(VLMResource*);
    void TextureBarrier(const D3D12_TEXTURE_BARRIER&);
    void BufferBarrier(const D3D12_BUFFER_BARRIER&);
    void BarrierOnResource(JRLBarrier, VLMResource*, JRLBarrierFlags);
    void BarrierOnSubresource(JRLBarrier, VLMTexture&, UINT subresource, JRLBarrierFlags);
    static ZRLResource* DefaultAccelerationStructure(VLMResource&);

    StateCache m_state;
    D3D12_PRIMITIVE_TOPOLOGY m_topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED; // outlasts a reset
    // Indexed by VLMStat, with Count as the size, so a new statistic gets its place without a
    // change here.
    std::array<uint32_t, size_t(VLMStat::Count)> m_counts{};
};
