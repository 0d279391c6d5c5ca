#pragma once

// Turns the record streams of one submission into a command buffer. It keeps at most one pass open, orders the passes
// with fences, and puts clears off until a pass can take them as load actions. Each queue pools its encoders; one
// thread uses an encoder at a time, and everything below runs inside EncodeToZRL3CommandBuffer, called by decoders.
//
// A stream offset is a record's place in the whole submission. Barriers and passes are ordered by comparing them.

#include "core/clear_value.h"
#include "core/device.h"
#include "encoding/command_list_zrl.h"
#include "encoding/render_state.h"
#include "encoding/retained_objects.h"

#include <optional>

class VLMCommandQueue;

struct ClearInfo {
    ZRLTexture* texture; // often a view
    ClearValue value;    // a depth or a stencil value is the first component
    std::vector<RECT> rects;
    uint16_t firstDepthSlice = 0, depthSliceCount = 0; // of a colour clear of a 3D texture
};

class VLMCommandEncoder {
public:
    using EncoderType = ::EncoderType;
    using StageType = ::StageType;
    using ResourceState = ::ResourceState;
    using BarrierOption = ::BarrierOption;
    using GlobalBarrierType = ::GlobalBarrierType;
    using ResourceUsage = IRShaderReflection::ResourceUsage;

    enum class ClearAspect : uint8_t { Color, Depth, Stencil };

    struct DescriptorHeaps {
        ZRLBuffer *resources = nullptr, *samplers = nullptr;
    };

    virtual ~VLMCommandEncoder();

    // The command buffer waits for the event to reach `waitValue` and ends by raising it by one. The caller commits it,
    // and does not use the encoder again before it has completed.
    Ref<ZRLCommandBuffer> EncodeToZRL3CommandBuffer(std::span<VLMCommandList* const>, ZRLEvent* submissionEvent,
                                                    uint64_t waitValue, uint64_t submissionID);

    VLMDevice& Device() const { return *m_device; }
    VLMCommandListZRL& CurrentList() const { return *m_list; }
    VLMCommandAllocator& CurrentAllocator() const { return *m_list->Allocator(); }
    RenderState& GetRenderState() const { return *m_renderState; }
    ComputeState& GetComputeState() const { return *m_computeState; }
    DescriptorHeaps& GetDescriptorHeaps() { return m_descriptorHeaps; }
    const ZRLRenderPassDescriptor& GetRenderPassDescriptor() const { return m_passDescriptor; }

    void Count(VLMStat stat, uint32_t amount = 1) const {
        if (m_statistics)
            VLMDevice::m_stats.Add(stat, amount);
    }

    ZRLCommandQueue& GetCommandQueue() const;
    ZRLCommandBuffer& GetCommandBuffer();

    // For a framework that encodes passes of its own: no pass is open and no clear is pending.
    ZRLCommandBuffer& GetExternalCommandBuffer();

    // Commits what has been encoded, behind all earlier work of the queue, and goes on in a new command buffer.
    void Commit(bool waitUntilCompleted);
    uint64_t CommitCount() const { return m_commitValue; }

    // From the allocator of the current list. Empty when it is more than that can give.
    TransientAllocation AllocateTransientMemory(uint64_t size, bool zeroFill = false);

    // These keep an object until the command buffer has completed.
    void RetainResourceForCurrentCommandBuffer(VLMUnknown* object) { m_retained.objects.emplace_back(object); }
    template <class T>
    T* RetainObjectForCurrentCommandBuffer(Ref<T> object) {
        return static_cast<T*>(m_retained.platformObjects.emplace_back(std::move(object)).Get());
    }

    // The open pass of a kind, opened if need be, with the barriers resolved and the dirty state applied. A caller that
    // sets a pipeline of its own says what its shaders touch, and marks the state that it overwrites dirty.
    virtual ZRLRenderCommandEncoder& GetRenderEncoder(bool skipResidency = false, ResourceUsage vertexUsage = {},
                                                      ResourceUsage fragmentUsage = {});
    virtual ZRLComputeCommandEncoder& GetComputeEncoder(bool skipResidency = false, ResourceUsage = {});
    // The compute pass, for work of the encoder's own that binds its own pipeline: the program's is bound again before
    // its next dispatch.
    ZRLComputeCommandEncoder& BorrowComputePass(ResourceUsage);
    virtual ZRLBlitCommandEncoder& GetBlitEncoder(std::span<const Subresource> touched = {});
    ZRLAccelerationStructureCommandEncoder& GetAccelerationStructureEncoder(bool skipResidency = false);

    // Empty when no pass is open.
    EncoderTypes OpenPass() const { return m_openKind; }

    // Ends the open pass if it is of one of these kinds.
    void FlushEncoders(EncoderTypes kinds) {
        if (m_openKind.Has(kinds))
            EndPass();
    }

    // A pass outside all bookkeeping, which the caller ends and puts between two calls of InsertSync.
    Ref<ZRLRenderCommandEncoder> CreateUnsynchronisedRenderCommandEncoder(const ZRLRenderPassDescriptor&,
                                                                          std::span<const Subresource> touched);

    // Makes resident, on the open pass, what has been created since the encoding began.
    void UpdateResourceUsage(EncoderType);

    // Later passes may read what the vertex side of the open pass writes.
    void RequestRenderVertexBarrier() { m_renderVertexBarrier = true; }
    void RequestSyncAfterPass() { m_syncAfterPass = true; }

    void SetRenderState();
    void SetComputeState();

    // Binds on the open render pass, by offset alone if the buffer is there already. For the arguments and the
    // vertex-buffer table, which must be bound in no other way.
    void BindRenderBuffer(ZRLStage stage, ZRLBuffer* buffer, uint64_t offset, uint32_t index) {
        ZRLBuffer*& bound = m_applied.buffers[IndexOf(stage)][index];
        if (bound == buffer && buffer)
            RenderPass().setBufferOffset(stage, offset, index);
        else
            RenderPass().setBuffer(stage, bound = buffer, offset, index);
    }
    ZRLGPUAddress VertexBufferTableAddress() const { return m_applied.vertexBufferTable; }

    // A barrier costs nothing until a pass needs it. `position` is the offset, in the current list, of the access that
    // it orders against, or kNoOffset for everything so far.
    void EnqueueTransitionBarrier(VLMResourceType, Subresource, ResourceState before, ResourceState after,
                                  BarrierOption = BarrierOption::None, uint64_t position = kNoOffset);
    void EnqueueGlobalBarrier(VLMResource*, GlobalBarrierType);
    void EnqueueInternalBarrier(StageTypes source, StageTypes destination) {
        EnqueueInternalBarrier(source, destination, m_offset);
    }

    // Everything encoded so far completes before anything after it starts. Costly.
    void InsertSync();

    // A fence of its own for the current command buffer, for passes that the caller puts between two calls of
    // InsertSync.
    ZRLFence* GetFenceForCurrentCommandBuffer();

    // `sliceCount` counts layers, or planes of a 3D texture.
    void EnqueueClear(ClearAspect, ClearInfo, uint32_t sliceCount);

    // Clears of the texture may wait for the pass that renders to it, until a barrier says otherwise.
    void ExpectRenderingTo(ZRLTexture* base) { m_renderedTextures.insert(base); }

    // Carries out all pending clears if any of them stands in the way of work of the kind, or if forced.
    void FlushClears(EncoderTypes kind, std::span<const Subresource> touched = {}, bool force = false);

protected:
    VLMCommandEncoder(VLMCommandQueue&, std::unique_ptr<RenderState>, std::unique_ptr<ComputeState>);

    // Each binds its group on the open pass.
    virtual void SetRenderBindings() = 0;
    virtual void SetRenderDescHeaps() = 0;
    virtual void SetComputeBindings() = 0;
    virtual void SetComputeDescHeaps() = 0;

    ZRLRenderCommandEncoder& RenderPass() const { return static_cast<ZRLRenderCommandEncoder&>(*m_pass); }
    ZRLComputeCommandEncoder& ComputePass() const { return static_cast<ZRLComputeCommandEncoder&>(*m_pass); }

    // Like BindRenderBuffer.
    void BindComputeArguments(ZRLBuffer*, uint64_t offset);

    // The stages of the passes since the last synchronisation point, and those that records yet to come will use.
    StageTypes StagesUsed() const { return m_stagesUsed; }
    StageTypes StagesAhead() const { return m_stagesAhead; }

private:
    // The fragment side of a render pass is ordered by itself. The first group is every other stage.
    static constexpr size_t GroupOf(StageType stage) { return stage == StageType::Fragment; }
    template <class T>
    using PerGroup = std::array<T, 2>;

    // By the group that waits, then by the stage that it waits for: up to which stream offset.
    using OffsetTable = PerGroup<std::array<uint64_t, kStageTypeCount>>;

    // A pass since the last synchronisation point.
    struct Encoder {
        EncoderType kind;
        uint64_t start, end = kNoOffset;
        PerGroup<ResourceUsage> usage{};
        PerGroup<ZRLFence*> fences{};
        OffsetTable synchronisedTo{};
    };

    struct PendingFence {
        uint32_t pass;
        StageType source, destination;
        bool coversEarlierPasses; // all earlier passes of that stage are waited for as well
    };

    // Where a pass has rendered within a texture.
    struct Attachment {
        uint32_t pass;
        uint16_t firstSlice, sliceCount, level;
    };

    class AttachmentUses {
    public:
        // Enters the use of a view, and appends the earlier passes that have rendered to any of it.
        void Add(ZRLTexture* view, uint32_t pass, std::vector<uint32_t>& earlierPasses);
        std::optional<uint32_t> LastPass(ZRLTexture* base, uint32_t level, uint32_t slice) const;
        void Clear() { m_uses.clear(); }

    private:
        HashMap<ZRLTexture*, std::vector<Attachment>> m_uses;
    };

    struct TransitionBarrier {
        VLMResourceType resourceType;
        ResourceState before, after;
        BarrierOption option = BarrierOption::None;
        StageTypes sourceStages;
        StageTypes writeStages, readStages; // of the last write, and of the reads since
        bool resolved = false;              // a pass of the `after` stages has seen it
        bool active = false;                // it concerns the open or the next pass; the others are parked
        uint64_t offset = 0, writeOffset = 0;
    };
    using TransitionBarriers = HashMap<Subresource, TransitionBarrier, SubresourceHasher>;

    // The earlier work that a barrier waits for.
    struct BarrierSource {
        StageTypes stages;
        uint64_t offset;
    };

    struct InternalBarrier {
        StageTypes source, destination;
        uint64_t offset;
    };

    struct SyncRequest {
        void Add(StageTypes from, StageTypes to, uint64_t offset);

        StageTypes source, destination;
        OffsetTable offsets{};
        PerGroup<StageTypes> orderedWithinPass{}; // source stages whose work in the open pass needs no more
        uint32_t globalBarriers = 0, skippedGlobalBarriers = 0;
    };

    // What the open pass has been given, so that it is not given again.
    struct AppliedState {
        ZRLRenderPipelineState* pipeline = nullptr;
        ZRLDepthStencilState* depthStencil = nullptr;
        RasterizerValues rasterizer{.cullMode = ZRLCullMode::None};
        ZRLGPUAddress vertexBufferTable = 0;
        std::array<std::array<ZRLBuffer*, binding::kVertexBuffers + 1>, IndexOf(ZRLStage::Mesh) + 1> buffers{};
        ZRLBuffer* computeArguments = nullptr;
    };

    struct PassExtent {
        uint64_t width = RenderState::kMaxPassExtent, height = RenderState::kMaxPassExtent;
        uint64_t layers = 0;
        uint32_t sampleCount = 1, attachmentCount = 0;
    };

    struct ClearPSOCacheKey {
        Helper function;
        ZRLPixelFormat format;
        uint32_t sampleCount;

        bool operator==(const ClearPSOCacheKey&) const = default;
    };

    class ClearPasses;
    using PendingClears = HashMap<ZRLTexture*, std::vector<ClearInfo>>;

    void Reset();
    bool SurveyLists(std::span<VLMCommandList* const>);
    void EncodeList(VLMCommandListZRL&, bool continues);
    void HandOverRetainedObjects(const char* what);
    void FinishEncoding();

    void BeginPass(EncoderType, Ref<ZRLCommandEncoder>);
    void CreateRenderCommandEncoder();
    void EndPass();
    void UpdateFence();
    void PrepareForUsage(EncoderType, PerGroup<ResourceUsage>, bool fromNewPipeline);
    void FinishPreparingPass(bool skipResidency);
    void ScheduleFenceWait(PendingFence);
    void IssueFenceWaits();
    void RegisterResourceUsage();
    Ref<ZRLRenderCommandEncoder> NewRenderPass(const ZRLRenderPassDescriptor&);
    void UseResource(ZRLResource*, Flags<ZRLResourceUsage>);
    void UseHeap(const VLMHeap*);

    void SetRenderPass();
    PassExtent MeasureAttachments() const;
    bool DescribeAttachments(const PassExtent&);
    void SetRenderPSO();
    void SetRenderPSOCurrent();
    void SetRenderDepthStencil();
    void SetRenderRasterizer();
    void SetRenderVertexBuffers();
    void SetRenderSOBuffers();
    void SetRenderViewportScissor();
    void SetRenderVisibilityMode();
    void SetRenderStencilRef();
    void SetRenderBlendFactors();
    void SetRenderDepthBounds();
    void SetComputePSO();

    void EnqueueInternalBarrier(StageTypes source, StageTypes destination, uint64_t offset);
    BarrierSource SourceOfAttachmentUse(Subresource, BarrierSource, const TransitionBarrier* earlier) const;
    BarrierSource SourceOfShaderUse(VLMResourceType, ResourceState, BarrierSource,
                                    const TransitionBarrier* earlier) const;
    void TrackAttachmentState(Subresource, ResourceState before, ResourceState after);
    void ActivateTransitionBarrier(TransitionBarriers::iterator);
    void ReactivateTransitionBarriers(EncoderType);
    void DeactivateTransitionBarriers();
    void ResolveBarriers(EncoderType kind, std::span<const Subresource> touched = {}) {
        if (m_pendingBarrierStages.Has(StagesOf(kind)))
            ResolvePendingBarriers(kind, touched);
    }
    void ResolvePendingBarriers(EncoderType, std::span<const Subresource> touched);
    SyncRequest GatherBarriers(EncoderType, std::span<const Subresource> touched);
    void RequestBlitTransitions(SyncRequest&, std::span<const Subresource> touched);
    void RequestTransition(SyncRequest&, EncoderType, Subresource, TransitionBarrier&);
    bool ConcernsRenderPass(Subresource, const TransitionBarrier&) const;
    void RequestGlobalBarriers(SyncRequest&, EncoderType);
    void OrderWithinOpenPass(SyncRequest&, EncoderType);
    bool DependsOnOpenPass(const SyncRequest&) const;
    void SynchroniseStages(const SyncRequest&);
    void NarrowStagesAhead();
    void ForgetBarriers();
    void ForgetPasses();

    PendingClears& ClearsOf(ClearAspect aspect) { return m_pendingClears[size_t(aspect)]; }
    bool HasPendingClears() const;
    bool HasPendingClear(ZRLTexture*) const;
    bool AnyResourceNeedsFlushing(EncoderTypes kind, std::span<const Subresource> touched) const;
    const ClearInfo* FindFoldableClear(ClearAspect, const VLMAttachmentDescriptor&, const PassExtent&, bool allowRects);
    void OrderFoldedClears();
    std::optional<ClearInfo> TakeFoldableClear(ClearAspect, const VLMAttachmentDescriptor&, const PassExtent&,
                                               bool allowRects = false);
    bool IsReadOnlyDepth(ZRLTexture* view, ClearAspect) const;
    ZRLRenderPipelineState* GetClearPSO(ClearAspect, const ClearInfo&);
    void DrawClear(ZRLRenderCommandEncoder&, ZRLRenderPipelineState*, ClearAspect, const ClearInfo&);

    const InternalRef<VLMDevice> m_device;
    VLMCommandQueue& m_queue;
    const std::unique_ptr<RenderState> m_renderState;
    const std::unique_ptr<ComputeState> m_computeState;
    const bool m_statistics;
    const bool m_usesReflection; // narrows barriers to the passes whose shaders touch that kind of resource

    Ref<ZRLCommandBuffer> m_commandBuffer;
    ZRLEvent* m_submissionEvent = nullptr;
    uint64_t m_waitValue = 0, m_submissionID = 0;
    Ref<ZRLEvent> m_commitEvent;
    uint64_t m_commitValue = 0;
    const Ref<ZRLEvent> m_syncEvent;
    uint64_t m_syncValue = 0;
    VLMRetainedObjects m_retained;
    TransientBlock m_transientBlock;

    VLMCommandListZRL* m_list = nullptr;
    uint64_t m_listOffset = 0, m_offset = 0;
    std::array<uint64_t, kEncoderTypeCount> m_lastOffsets{};
    DescriptorHeaps m_descriptorHeaps;

    Ref<ZRLCommandEncoder> m_pass;
    EncoderTypes m_openKind;
    bool m_registriesResident = false, m_renderVertexBarrier = false, m_syncAfterPass = false;
    PerGroup<ResourceUsage> m_currentUsage{}, m_accumulatedUsage{};
    AppliedState m_applied;
    ZRLRenderPassDescriptor m_passDescriptor;

    StageTypes m_stagesUsed, m_stagesAhead;
    std::vector<Encoder> m_passes;
    std::vector<PendingFence> m_pendingFences;
    HashMap<ZRLFence*, StageTypes> m_scheduledFences; // for the open or the next pass
    std::vector<Ref<ZRLFence>> m_fences;
    size_t m_fencesUsed = 0;
    AttachmentUses m_attachmentUses;
    std::vector<uint32_t> m_earlierPasses; // scratch

    StageTypes m_pendingBarrierStages;
    TransitionBarriers m_transitionBarriers;
    std::vector<uint32_t> m_activeBarriers; // their places in that table
    std::array<std::optional<uint64_t>, size_t(GlobalBarrierType::Aliasing) + 1> m_globalBarriers;
    std::vector<InternalBarrier> m_internalBarriers;
    HashSet<Subresource, SubresourceHasher> m_readOnlyDepth;

    std::array<PendingClears, 3> m_pendingClears; // by ClearAspect, then by base texture
    HashSet<ZRLTexture*> m_renderedTextures;
    bool m_clearsPending = false; // some may have come to stand in the open render pass's way
    std::vector<std::pair<ClearPSOCacheKey, Ref<ZRLRenderPipelineState>>> m_clearPipelines;
};
