#pragma once

// The recording command list. Commands go into one store for each type of encoder, and an encoder of each type can be
// open at once. Beside the records the list keeps which encoders must follow which, for the replayer to order by.
//
// One thread records at a time, without locks. Replays only read a closed list. No operation reports an error: what
// cannot be carried out is dropped. Close tells whether the GPU refused memory that a command needed, since such a
// list lacks commands that its program recorded.

#include "Submodules/JRL/common/jrl_interval_union.h"
#include "Submodules/JRL/common/jrl_reused_vector.h"
#include "Submodules/JRL/runtime/jrl_command_allocator.h"
#include "Submodules/JRL/runtime/jrl_state_cache.h"
#include "Submodules/JRL/runtime/jrl_tracking.h"

#include <deque>
#include <optional>

namespace jrl {

// Execute-indirect calls whose commands one pair of GPU passes converts, ahead of the first of them.
struct ExecuteIndirectSetupInfo {
    struct CommandInfo {
        ExecuteIndirectCommand* record;
        Allocation header, state; // no state in direct mode
        ZRLGPUAddress count;
        jrl_library::Predicate predicate;
        ZRLGPUAddress stepArguments = 0;
    };

    JRLEncoderType type{};
    EncoderIndex encoder = kNoEncoder; // that runs the passes
    bool hasCallsInLaterEncoders = false;
    ZRLGPUAddress prepareEntries = 0;
    JRLCommandAllocator::ICBArgs commandBufferArgs;
    uint64_t commandBufferCommandCount = 0;
    std::vector<CommandInfo> calls;

    void Clear() {
        calls.clear();
        *this = {.calls = std::move(calls)};
    }
};

class JRLCommandList {
public:
    explicit JRLCommandList(JRLContext&);

    void Reset(JRLCommandAllocator*);
    // False when the allocator refused memory to this recording.
    bool Close();
    void ClearState();

    void SetPrimitiveTopology(ZRLPrimitiveType);
    void SetViewports(std::span<const ZRLViewport>);
    void SetScissorRects(std::span<const ZRLScissorRect>);
    void SetDepthStencilState(ZRLDepthStencilState*);
    void SetRenderPipelineState(ZRLRenderPipelineState*, uint32_t sampleCount);
    void SetMeshPipelineState(const RenderPipeline&, uint32_t sampleCount);
    void SetTilePipelineState(ZRLRenderPipelineState*, Extent2D tileSize, uint32_t sampleCount);
    void SetComputePipelineState(const ComputePipeline&);
    void SetBlendColors(const std::array<float, 4>&);
    void SetStencilRefs(StencilRefs);
    void SetDepthBounds(DepthBounds);
    void SetDepthBias(DepthBias);
    void SetCullMode(ZRLCullMode);
    void SetDepthClipMode(ZRLDepthClipMode);
    void SetFrontFacingWinding(ZRLWinding);
    void SetFillMode(ZRLTriangleFillMode);
    void SetSamplePositions(std::span<const ZRLSamplePosition>);
    void SetIndexBuffer(const IndexBuffer&);
    void SetImageBlockSize(Extent2D);
    void SetRenderAttachments(std::span<const JROColorAttachment>, const JRODepthAttachment&,
                              const JROStencilAttachment&);
    void SetPredication(ZRLGPUAddress, JROPredicationOperation);

    void SetBuffer(JRLBindPoints points, uint32_t slot, ZRLGPUAddress address) {
        m_bindings.Set(&BindingTable::buffers, points, slot, address & ~kBindingIsResource);
    }
    void SetBufferResource(JRLBindPoints points, uint32_t slot, ZRLResourceID resource) {
        m_bindings.Set(&BindingTable::buffers, points, slot, resource | kBindingIsResource);
    }
    void SetTexture(JRLBindPoints points, uint32_t slot, ZRLResourceID texture) {
        m_bindings.Set(&BindingTable::textures, points, slot, texture);
    }
    void SetSampler(JRLBindPoints points, uint32_t slot, ZRLResourceID sampler) {
        m_bindings.Set(&BindingTable::samplers, points, slot, sampler);
    }
    void SetThreadGroupMemoryLength(JRLBindPoints points, uint32_t slot, uint32_t length) {
        m_bindings.Set(&BindingTable::threadgroupMemory, points & (JRLBindPoint::Object | JRLBindPoint::Compute), slot,
                       length);
    }
    void SetBytes(JRLBindPoints, uint32_t slot, const void* bytes, uint32_t length);

    void Draw(const ZRLDrawPrimitivesIndirectArguments&);
    void DrawIndexed(const ZRLDrawIndexedPrimitivesIndirectArguments&);
    void DrawMesh(const ZRLSize& threadgroups);
    void DispatchThreadsPerTile(const ZRLSize& threads);
    void Dispatch(const ZRLSize& threadgroups);
    void DispatchThreads(const ZRLSize& threads);

    // One indirect draw or dispatch of any of the five kinds.
    void ExecuteIndirect(JRLExecuteIndirectArgumentType command, ZRLGPUAddress arguments);
    void ExecuteIndirect(const JRLExecuteIndirectSignature&, uint32_t maxCommandCount, ZRLGPUAddress commands,
                         ZRLGPUAddress countBuffer);

    void ExecuteCommands(JROICBPipelineType, ZRLIndirectCommandBuffer*, ZRLRange);
    void ExecuteCommands(JROICBPipelineType, ZRLIndirectCommandBuffer*, ZRLGPUAddress range);
    void ResetCommands(ZRLIndirectCommandBuffer*, ZRLRange);
    void CopyCommands(ZRLIndirectCommandBuffer* source, ZRLRange, ZRLIndirectCommandBuffer* destination,
                      uint64_t destinationIndex);

    void ClearBuffer(ZRLBuffer*, uint64_t offset, uint64_t size, uint32_t value);
    void ClearBuffer(ZRLTexture*, uint32_t firstTexel, uint32_t texelCount, const JROTextureClearValue&);
    void ClearTexture(ZRLTexture*, const JROTextureClearValue&, const JRLTextureView&, ZRLRegion);

    // Copies and resolves name their destination first.
    void CopyBuffer(ZRLBuffer* destination, uint64_t destinationOffset, ZRLBuffer* source, uint64_t sourceOffset,
                    uint64_t size);
    void CopyTexture(ZRLTexture* destination, ZRLTexture* source);
    void CopyTexture(TextureBox destination, TextureBox source, ZRLSize);
    void CopyTextureToBuffer(const BufferImage& destination, const TextureBox& source, const ZRLSize&);
    void CopyBufferToTexture(const TextureBox& destination, const BufferImage& source, const ZRLSize&);
    void Resolve(const TextureBox& destination, const TextureBox& source, const ZRLSize&, JROResolveMode);
    void GenerateMipMaps(ZRLTexture*);

    // Compute work for barriers and dependencies. Nothing is recorded when the scaler has no effect for the textures:
    // the answer says whether it was.
    bool TemporalScale(JRLTemporalScaler&, const JRLTemporalScalerEncodeDesc&);
    bool SpatialScale(JRLSpatialScaler&, const JRLSpatialScalerEncodeDesc&);
    bool FrameInterpolate(JRLFrameInterpolator&, const JRLFrameInterpolatorEncodeDesc&);
    bool TemporalDenoisedScale(JRLTemporalDenoisedScaler&, const JRLTemporalDenoisedScalerEncodeDesc&);

    // Acceleration structures declare no accesses: the program's barriers and uses order them.
    void BuildAccelerationStructure(ZRLAccelerationStructure*, const ZRL4AccelerationStructureDescriptor&,
                                    ZRL4BufferRange scratch);
    void RefitAccelerationStructure(ZRLAccelerationStructure* source, const ZRL4AccelerationStructureDescriptor&,
                                    ZRLAccelerationStructure* destination, ZRL4BufferRange scratch,
                                    ZRLAccelerationStructureRefitOptions);
    void CopyAccelerationStructure(ZRLAccelerationStructure* source, ZRLAccelerationStructure* destination,
                                   bool compact);
    void WriteCompactedAccelerationStructureSize(ZRLAccelerationStructure*, ZRLGPUAddress destination);

    void StageBarrier(JRLStages after, JRLStages before);
    void GlobalBarrier(const JRLBarrier&, JRLBarrierFlags);
    void BufferBarrier(ZRLBuffer*, const JRLBarrier&, JRLBarrierFlags);
    void TextureBarrier(ZRLTexture*, const JRLBarrier&, const JRLTextureView&, JRLBarrierFlags);
    void EnqueueResourceBarrier(const JRLSubresource&, const JRLBarrier&, JRLBarrierFlags);

    void BeginUseTexture(ZRLTexture*, JRLStages, JRLAccess, const JRLTextureView&);
    void EndUseTexture(ZRLTexture*, JRLStages, JRLAccess, const JRLTextureView&);
    void BeginUseSubresource(const JRLSubresource&, JRLStages, JRLAccess);
    void EndUseSubresource(const JRLSubresource&, JRLStages, JRLAccess);

    void BeginVisibilityQuery(uint32_t query, JROVisibilityQueryMode);
    void EndVisibilityQuery(uint32_t query);
    void ResolveVisibilityQueryResults(uint32_t firstQuery, uint32_t count, ZRLBuffer* destination, uint64_t offset);

    // What the replayer reads of a closed list.
    uint32_t EncoderCount() const { return m_encoders.Count(); }
    const Encoder& GetEncoder(EncoderIndex index) const { return m_encoders[index]; }
    const JRLDynamicBitset& EncodersOfType(JRLEncoderType type) const { return m_encodersOfType[type]; }
    const PerStage<StageBarrierSlot>& TrailingStageBarriers() const { return m_stageBarriers; }
    const SubresourceMap<ResourceBarrier>& ResourceBarriers() const { return m_resourceBarriers; }
    std::span<const NoProducerBarrier> NoProducerBarriers() const { return m_noProducerBarriers; }
    const SubresourceMap<SubresourceDependency>& SubresourceDependencies() const { return m_dependencies; }
    const SubresourceMap<SubresourceAccessEncoders>& AttachmentAccesses() const { return m_attachmentAccesses; }
    const SubresourceMap<SubresourceAccessEncoders>& CopyAccesses() const { return m_copyAccesses; }
    const VisibilityQueryUsages& QueryUsages() const { return m_queryUsages; }
    const ExecuteIndirectSetupInfo& GetExecuteIndirectSetupInfo(uint32_t setup) const { return m_setups[setup]; }

private:
    // A clear of one level and plane that has not been given a pass yet.
    struct PendingClear {
        ZRLTexture* texture; // as the caller named it, for its format and type
        SubresourceRange range;
        JROTextureClearValue value;
        std::optional<ZRLRegion> region; // nothing: all of the level
        bool predicated;
    };

    // A pass that the list writes for itself, with a full barrier on both sides.
    struct InternalRenderEncoder {
        RenderAttachments attachments;
        std::optional<FullscreenDraw> draw;
        ZRLTexture* resolveSource = nullptr; // makes the draw a resolve
        std::optional<uint32_t> queryToReset;
    };

    // A temporary dependency set, from a stack that keeps its storage.
    class ScratchSet {
    public:
        explicit ScratchSet(JRLCommandList&);
        ~ScratchSet() { --m_list.m_scratchSetsInUse; }
        ScratchSet(const ScratchSet&) = delete;

        JRLDynamicBitset& operator*() const { return *m_set; }
        JRLDynamicBitset* operator->() const { return m_set; }

    private:
        JRLCommandList& m_list;
        JRLDynamicBitset* m_set;
    };

    struct RangeAccess {
        SubresourceRange range;
        JRLAccess access;
    };

    using Accesses = std::span<const SubresourceAccess>;
    using DependencyKind = JRLDynamicBitset Encoder::*;

    // Whether a declared use that conflicts with an earlier one of the same encoder may be served inside it.
    enum class SelfHazards { Inline, Split };

    // Encoders. Every command starts with one of the Acquire calls, which settles everything that must precede it and
    // answers the store in which an encoder is then open.
    CommandStore& AcquireEncoder(JRLEncoderType type, Accesses accesses = {}, SelfHazards hazards = {}) {
        if (!IsEncoderReady(type)) [[unlikely]]
            PrepareEncoder(type, accesses, hazards);
        return m_stores[type];
    }
    CommandStore& AcquireEncoderWithState(JRLEncoderType type, SelfHazards hazards = {}) {
        CommandStore& store = AcquireEncoder(type, {}, hazards);
        type == JRLEncoderType::Render ? FlushDirtyRenderState() : FlushDirtyComputeState();
        return store;
    }
    CommandStore& AcquireBlitEncoder(Accesses);
    CommandStore& AcquireBlitEncoder(std::initializer_list<RangeAccess>);

    bool IsEncoderReady(JRLEncoderType type) const {
        const JRLStages unsettled = m_pendingUseStages | m_pendingBarrierStages | m_resourceBarrierStages;
        const bool interrupted = type == JRLEncoderType::Render
                                     ? m_clearsAffected || m_render.dirty.Has(RenderDirty::Pass)
                                     : !m_pendingClears.empty();
        return IsOpen(type) && !unsettled.Has(StagesOf(type)) && !interrupted && m_internalEncoders.empty();
    }
    bool IsOpen(JRLEncoderType type) const { return m_openEncoders[type] != kNoEncoder; }

    void PrepareEncoder(JRLEncoderType, Accesses, SelfHazards);
    void BeginEncoder(JRLEncoderType);
    void BeginRenderEncoder();
    void StartEncoder(JRLEncoderType);
    void EndEncoder(JRLEncoderType);
    void EndAllEncoders();
    EncoderIndex AddEncoder(JRLEncoderType, const JRLCommand& begin);
    EncoderIndex AddRenderEncoder(const RenderAttachments&, uint32_t sampleCount, Extent2D area,
                                  std::span<const ZRLSamplePosition> = {});
    void PerformClearLoadActions();

    void FlushDirtyRenderState() {
        if (m_render.dirty)
            FlushFixedRenderState();
        if (m_bindings.IsDirty(JRLEncoderType::Render))
            m_bindings.Flush(JRLEncoderType::Render, m_stores[JRLEncoderType::Render]);
    }
    void FlushDirtyComputeState() {
        if (m_compute.dirty)
            m_compute.Flush(m_stores[JRLEncoderType::Compute]);
        if (m_bindings.IsDirty(JRLEncoderType::Compute))
            m_bindings.Flush(JRLEncoderType::Compute, m_stores[JRLEncoderType::Compute]);
    }
    void FlushFixedRenderState();

    // Draws, dispatches and fills.
    bool IsPredicated() const { return m_predicate.address != 0; }
    bool HasPipeline(JRLEncoderType type) const {
        return type == JRLEncoderType::Render ? m_render.pipeline.state != nullptr
                                              : m_compute.pipeline.state != nullptr;
    }
    template <class Record, class Value, class Arguments>
    void RecordWork(JRLExecuteIndirectArgumentType, const Value&, const Arguments& whenPredicated);
    void RecordIndirect(JRLExecuteIndirectArgumentType, uint32_t count, ZRLGPUAddress arguments, uint32_t stride);
    void NoteCommand(JRLExecuteIndirectArgumentType);
    template <class Record>
    void RecordFill(FillKind, ZRLGPUAddress arguments, uint64_t threadCount);

    // Execute-indirect.
    bool WriteCall(ExecuteIndirectSetupInfo::CommandInfo&, jrl_library::ExecuteIndirectHeader&,
                   const JRLExecuteIndirectSignature&, uint32_t maxCommandCount);
    jrl_library::ExecuteIndirectState InheritedState(JRLEncoderType) const;
    ExecuteIndirectSetupInfo& AcquireSetupGroup(JRLEncoderType);
    void RequireNewSetup(JRLStages consumers);
    void SetupExecuteIndirect();

    // Copies.
    void OrderAfterOverlappingCopies(const ZRLBuffer& destination, uint64_t offset, uint64_t size);
    void EmitCopyTextureRegion(const TextureBox& destination, const TextureBox& source, const ZRLSize&);
    template <class Record>
    void RecordBufferTextureCopy(const BufferImage&, const TextureBox&, const ZRLSize&, JRLAccess ofTexture);

    // Clears and internal passes.
    void AddPendingClear(const PendingClear&);
    bool SubresourceNeedsClearing(JRLEncoderType, Accesses) const;
    bool HasPendingClear(const SubresourceRange&) const;
    PendingClear* FindFoldableClear(const JROAttachment&, JRLTexturePlane, const RenderAttachments& pass);
    void ConsumeClear(PendingClear&, const SubresourceRange&);
    bool FoldClears(RenderAttachments&);
    std::optional<FullscreenDraw> TakeClearForDraw(const RenderAttachments&);
    std::optional<FullscreenDraw> MakeClearDraw(const PendingClear&, const JROAttachment&);
    void FlushClears(JRLEncoderType, Accesses);
    void FlushClears();
    bool IsBatchable(const PendingClear&) const;
    void AddToClearBatch(const PendingClear&, size_t firstBatch);
    void AddClearPass(const PendingClear&);
    JROAttachment ClearTarget(const PendingClear&);
    ZRLTexture* CreateOrReuseInternalTextureView(ZRLTexture*, ZRLPixelFormat, ZRLTextureType, ZRLRange levels,
                                                 ZRLRange slices);
    void EmitInternalRenderEncoders() {
        if (!m_internalEncoders.empty())
            EmitInternalRenderEncodersSlow();
    }
    void EmitInternalRenderEncodersSlow();
    void EmitClearBody(const FullscreenDraw&);
    void EmitResolveBody(const FullscreenDraw&, ZRLTexture* source);

    // Barriers.
    void GlobalBarrierImpl(JRLStages after, JRLStages before, const StageEncoders& producers);
    BarrierProducers ProducersOf(const JRLSubresource&, const JRLBarrierScope& before) const;
    void TrackAttachmentState(const JRLSubresource&, const JRLBarrier&);
    void QueueResourceBarrier(ResourceBarrier&, uint32_t index);
    void ApplyResourceBarrierDependenciesSlow(JRLEncoderType, Accesses);
    bool ApplyResourceBarrier(const JRLSubresource&, ResourceBarrier&, JRLEncoderType);
    void DropPendingBarriers();
    void TakeOverInlineBarriers(JRLStages consumers);
    void CheckBarrierDependencies(JRLEncoderType, JRLDynamicBitset& deps);
    void EmitBarrierDependencies(JRLEncoderType, const JRLDynamicBitset& deps);
    bool InheritBackwardBarrier(EncoderIndex, StageIndex consumer, StageIndex producer, EncoderIndex limit);
    void NoteBackwardBarrier(EncoderIndex, StageIndex consumer, StageIndex producer, EncoderIndex limit);
    void EmitFullBarrier(JRLStages consumers, const StageEncoders& producers);

    // Dependencies and declared uses.
    void CollectEncodersUpTo(JRLEncoderType, EncoderIndex limit, JRLDynamicBitset& deps,
                             EncoderIndex except = kNoEncoder);
    void AddDeps(EncoderIndex, DependencyKind, const JRLDynamicBitset&);
    void AddDep(EncoderIndex, DependencyKind, EncoderIndex earlier);
    void PropagateGrowth(EncoderIndex, DependencyKind, const JRLDynamicBitset& grown);
    template <class Visit>
    void ForEachHazard(const SubresourceAccess&, Visit&&) const;
    void CheckResourceDependencies(JRLEncoderType, SelfHazards);
    bool RegisterUse(EncoderIndex, StageIndex, const SubresourceAccess&, JRLSubresourceID);
    void NoteLatestUse(EncoderIndex, StageIndex, const SubresourceAccess&);
    void RegisterPendingResources(JRLEncoderType);
    void RegisterActiveResources(JRLEncoderType);
    void UpdateRenderAttachmentUse(const RenderAttachments&, EncoderIndex);
    void UpdateRenderAttachmentDependencies(const RenderAttachments&, EncoderIndex);

    // Visibility queries.
    void NoteQueryUse(uint32_t query, bool reset);
    void OrderAfterEarlierUse(uint32_t query);
    void ResetUndrawnQuery();
    void FinishQueryResets();

    JRLContext& m_context;
    JRLCommandAllocator* m_allocator = nullptr;
    uint64_t m_refusalsBefore = 0; // the allocator's count when the recording began

    PerEncoderType<CommandStore> m_stores;
    PerEncoderType<EncoderIndex> m_openEncoders;
    JRLBeginRenderRangeCommand* m_openPass = nullptr;

    // The stages whose next command has declared uses to register, stage barriers to emit, or resource barriers to
    // turn into stage barriers.
    JRLStages m_pendingUseStages, m_pendingBarrierStages, m_resourceBarrierStages;
    bool m_clearsAffected = false; // the next render command must look at the pending clears

    jrl_library::Predicate m_predicate;
    RenderStateCache m_render;
    ComputeStateCache m_compute;
    BindingCache m_bindings;

    ReusedVector<Encoder> m_encoders;
    PerEncoderType<JRLDynamicBitset> m_encodersOfType;
    StageEncoders m_lastEncoders;
    std::deque<JRLDynamicBitset> m_scratchSets;
    size_t m_scratchSetsInUse = 0;
    std::vector<EncoderIndex> m_growthWorkList;

    // Each by consumer stage. An inline barrier orders only its own encoder, so the next encoder takes it over.
    PerStage<StageBarrierSlot> m_stageBarriers, m_inlineBarriers;
    PerStage<StageEncoders> m_backwardBarrierEncoders; // the newest that has a record for each producer stage

    SubresourceMap<ResourceBarrier> m_resourceBarriers;      // only ever emptied whole, so that indices stay good
    PerEncoderType<std::vector<uint32_t>> m_barriersToApply; // copies look theirs up by subresource instead
    std::vector<NoProducerBarrier> m_noProducerBarriers;
    SubresourceSet m_attachmentWrites;     // whose newest barrier made them attachments and nothing else
    SubresourceSet m_readOnlyDepthStencil; // whose newest barrier made them read-only attachments

    PerStage<HashSet<SubresourceAccess, SubresourceHash>> m_pendingUses;
    PerStage<HashMap<SubresourceAccess, JRLSubresourceID, SubresourceHash>> m_activeUses;
    SubresourceMap<SubresourceDependency> m_dependencies;
    SubresourceMap<SubresourceAccessEncoders> m_attachmentAccesses, m_copyAccesses;
    std::vector<SubresourceAccess> m_accesses; // of the copy being recorded
    IntervalUnion m_copyDestinations;          // the addresses that buffer copies wrote since their last barrier

    std::vector<PendingClear> m_pendingClears; // in recording order
    std::vector<InternalRenderEncoder> m_internalEncoders;

    ReusedVector<ExecuteIndirectSetupInfo> m_setups;
    PerEncoderType<std::optional<uint32_t>> m_currentSetups; // nothing: the next call needs a new group

    VisibilityQueryUsages m_queryUsages;
    ResetVisibilityQueriesCommand* m_queryResetRecord = nullptr; // of the open render encoder
    std::vector<uint32_t> m_queriesToReset;
    std::vector<std::unique_ptr<const ZRL4AccelerationStructureDescriptor>> m_descriptorCopies;
};

} // namespace jrl
