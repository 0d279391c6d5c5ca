// Opening and ending passes, the fences between them, and what is resident in them.

#include "core/heap.h"
#include "encoding/command_encoder.h"
#include "encoding/texture_layout.h"

namespace {

constexpr ZRLStages kAllRenderStages = ZRLStage::Vertex | ZRLStage::Fragment | ZRLStage::Object | ZRLStage::Mesh;

// Gathers what every shader stage ahead of the pixel shader touches, as these share one group of
// usage and fences. A mesh pipeline returns early because it has none of the vertex, hull, domain
// or geometry stages.
IRShaderReflection::ResourceUsage VertexSideUsage(const VLMGraphicsPipelineState& pipeline) {
    using enum D3DShaderStage;
    const auto& state = pipeline.Static();
    if (state.applicationMeshPipeline)
        return pipeline.ResourceUsage(Amplification) | pipeline.ResourceUsage(Mesh);

    auto usage = pipeline.ResourceUsage(Vertex);
    if (state.tessellation)
        usage |= pipeline.ResourceUsage(Hull) | pipeline.ResourceUsage(Domain);
    if (state.geometryEmulation)
        usage |= pipeline.ResourceUsage(Geometry);
    return usage;
}

// Takes the larger value in each place, so progress already recorded is never lowered: {5, 9}
// raised to {7, 3} gives {7, 9}.
template <size_t N>
void RaiseTo(std::array<uint64_t, N>& offsets, const std::array<uint64_t, N>& floor) {
    for (size_t i = 0; i < N; ++i)
        offsets[i] = std::max(offsets[i], floor[i]);
}

} // namespace

// Records a pass's attachment and appends the earlier passes whose attachments overlap it. The
// output may name a pass twice, which ScheduleFenceWait filters out.
void VLMCommandEncoder::AttachmentUses::Add(ZRLTexture* view, uint32_t pass, std::vector<uint32_t>& earlierPasses) {
    const ViewPlacement placement(view);
    const Attachment added{pass, uint16_t(placement.firstSlice), uint16_t(placement.sliceCount),
                           uint16_t(placement.level)};
    std::vector<Attachment>& uses = m_uses[placement.base];
    for (const Attachment& use : uses) {
        // Comparing pass numbers keeps a pass from waiting for itself when two of its attachments
        // overlap.
        if (use.pass < pass && placement.Overlaps(use.level, use.firstSlice, use.sliceCount))
            earlierPasses.push_back(use.pass);
    }
    // A use of exactly the same level and slices is replaced, since waiting for the new pass also
    // covers the old one. Uses that overlap only in part stay, because the new pass does not stand
    // for their other slices.
    std::erase_if(uses, [&](const Attachment& use) {
        return use.level == added.level && use.firstSlice == added.firstSlice && use.sliceCount == added.sliceCount;
    });
    // Appending keeps the uses in the order of their passes, which LastPass relies on when it lets
    // the last match win.
    uses.push_back(added);
}

std::optional<uint32_t> VLMCommandEncoder::AttachmentUses::LastPass(ZRLTexture* base, uint32_t level,
                                                                    uint32_t slice) const {
    std::optional<uint32_t> last;
    if (const auto uses = m_uses.find(base); uses != m_uses.end()) {
        for (const Attachment& use : uses->second) {
            // One unsigned comparison checks both ends of the range. With firstSlice 4 and
            // sliceCount 2, slice 5 gives 1 and matches, while slice 2 wraps round to a huge
            // number and fails.
            if (use.level == level && slice - use.firstSlice < use.sliceCount)
                last = use.pass;
        }
    }
    return last;
}

// Brings the render pass and its state up to date before a draw. Usage has to be settled before
// barriers are resolved, and a pass has to be open by the time FinishPreparingPass runs, as that
// works on the last entry of m_passes.
ZRLRenderCommandEncoder& VLMCommandEncoder::GetRenderEncoder(bool skipResidency, ResourceUsage vertexUsage,
                                                             ResourceUsage fragmentUsage) {
    RenderState& state = *m_renderState;
    // Marking the pass dirty makes the next statement end an open render pass too, so that the
    // pending clears are not left behind it. The flag is reset whether or not anything needs
    // flushing.
    if (std::exchange(m_clearsPending, false) && AnyResourceNeedsFlushing(EncoderType::Render, {}))
        state.dirty |= RenderDirty::Pass;
    FlushEncoders(state.dirty.Has(RenderDirty::Pass) ? kAllEncoderTypes
                                                     : kAllEncoderTypes.Without(EncoderType::Render));

    const bool newPipeline = state.dirty.Has(RenderDirty::Pipeline) && state.pipeline;
    if (newPipeline) {
        vertexUsage |= VertexSideUsage(*state.pipeline);
        fragmentUsage |= state.pipeline->ResourceUsage(D3DShaderStage::Pixel);
    }
    PrepareForUsage(EncoderType::Render, {vertexUsage, fragmentUsage}, newPipeline);
    ResolveBarriers(EncoderType::Render);
    SetRenderState();
    FinishPreparingPass(skipResidency);
    return RenderPass();
}

// Lends the compute pass to work that binds a pipeline of its own. Marking the pipeline dirty
// afterwards makes the next GetComputeEncoder treat the application's pipeline as new, so its
// usage replaces what the borrower declared.
ZRLComputeCommandEncoder& VLMCommandEncoder::BorrowComputePass(ResourceUsage usage) {
    ZRLComputeCommandEncoder& pass = GetComputeEncoder(false, usage);
    m_computeState->dirty |= ComputeDirty::Pipeline;
    return pass;
}

ZRLComputeCommandEncoder& VLMCommandEncoder::GetComputeEncoder(bool skipResidency, ResourceUsage usage) {
    FlushEncoders(kAllEncoderTypes.Without(EncoderType::Compute));
    FlushClears(EncoderType::Compute);

    const ComputeState& state = *m_computeState;
    const bool newPipeline = state.dirty.Has(ComputeDirty::Pipeline) && state.pipeline;
    if (newPipeline)
        usage |= state.pipeline->ResourceUsage();
    PrepareForUsage(EncoderType::Compute, {usage}, newPipeline);
    ResolveBarriers(EncoderType::Compute);

    // Tested only after the steps above, so that a pass which one of them ended is replaced here.
    // An open compute pass is otherwise carried on.
    if (!m_pass) {
        const auto type = VLMDevice::ForceSerialCompute ? ZRLDispatchType::Serial : ZRLDispatchType::Concurrent;
        BeginPass(EncoderType::Compute, GetCommandBuffer().computeCommandEncoderWithDescriptor({type}));
        Count(VLMStat::ComputeEncoders);
    }
    SetComputeState();
    FinishPreparingPass(skipResidency);
    return ComputePass();
}

// The touched subresources narrow down which clears and barriers matter to the copy. No shader
// usage is passed, since a blit pass runs no shaders.
ZRLBlitCommandEncoder& VLMCommandEncoder::GetBlitEncoder(std::span<const Subresource> touched) {
    FlushEncoders(kAllEncoderTypes.Without(EncoderType::Blit));
    FlushClears(EncoderType::Blit, touched);
    PrepareForUsage(EncoderType::Blit, {}, false);
    ResolveBarriers(EncoderType::Blit, touched);

    if (!m_pass) {
        BeginPass(EncoderType::Blit, GetCommandBuffer().blitCommandEncoder());
        Count(VLMStat::BlitEncoders);
    }
    // Residency must be skipped here: UseResource and UseHeap have no case for a blit pass and
    // would cast it to the wrong encoder type.
    FinishPreparingPass(true);
    return static_cast<ZRLBlitCommandEncoder&>(*m_pass);
}

ZRLAccelerationStructureCommandEncoder& VLMCommandEncoder::GetAccelerationStructureEncoder(bool skipResidency) {
    FlushEncoders(kAllEncoderTypes.Without(EncoderType::AccelerationStructure));
    PrepareForUsage(EncoderType::AccelerationStructure, {}, false);
    ResolveBarriers(EncoderType::AccelerationStructure);

    if (!m_pass) {
        BeginPass(EncoderType::AccelerationStructure, GetCommandBuffer().accelerationStructureCommandEncoder());
        Count(VLMStat::AccelerationEncoders);
    }
    FinishPreparingPass(skipResidency);
    return static_cast<ZRLAccelerationStructureCommandEncoder&>(*m_pass);
}

// Barriers that were passed over because no shader of the pass touched their kind of resource count again once one
// does.
void VLMCommandEncoder::PrepareForUsage(EncoderType kind, PerGroup<ResourceUsage> usage, bool fromNewPipeline) {
    StageTypes widened;
    for (size_t group = 0; group < usage.size(); ++group) {
        // A new pipeline replaces the usage of the one before, while further usage under the same
        // pipeline is added to it.
        m_currentUsage[group] = fromNewPipeline ? usage[group] : m_currentUsage[group] | usage[group];
        // Only usage that the open pass has not been prepared for widens it. If buffers are
        // already accumulated, a draw that needs buffers changes nothing, but one that also needs
        // textures brings its stages back into question.
        if (!m_accumulatedUsage[group].HasAll(m_currentUsage[group]))
            widened |= group == GroupOf(StageType::Fragment) ? StageType::Fragment
                                                             : StagesOf(kind).Without(StageType::Fragment);
    }
    m_pendingBarrierStages |= widened;
    // EndPass deactivates the transition barriers, so a pass about to open needs them back even if
    // its usage is empty, as for a copy.
    if (widened || !m_pass)
        ReactivateTransitionBarriers(kind);
}

// Runs once the pass is open and its barriers are resolved. Adding to the accumulated usage any
// sooner would hide from PrepareForUsage that the usage had widened.
void VLMCommandEncoder::FinishPreparingPass(bool skipResidency) {
    Encoder& pass = m_passes.back();
    for (size_t group = 0; group < m_currentUsage.size(); ++group) {
        pass.usage[group] |= m_currentUsage[group];
        m_accumulatedUsage[group] |= m_currentUsage[group];
    }
    // Registration happens once in a pass. A call that skips it leaves the flag alone, so a later
    // call that needs residency still registers.
    if (!skipResidency && !std::exchange(m_registriesResident, true))
        RegisterResourceUsage();
    if (!m_pendingFences.empty())
        IssueFenceWaits();
}

// Makes the pass current and adds its entry to m_passes, whose index is how fence waits refer to
// it. What was applied is forgotten because a new encoder starts without any bindings.
void VLMCommandEncoder::BeginPass(EncoderType kind, Ref<ZRLCommandEncoder> pass) {
    m_pass = std::move(pass);
    m_openKind = kind;
    m_stagesUsed |= StagesOf(kind);
    m_passes.push_back({kind, m_offset});
    m_applied = {};
}

Ref<ZRLRenderCommandEncoder> VLMCommandEncoder::NewRenderPass(const ZRLRenderPassDescriptor& descriptor) {
    Count(VLMStat::RenderEncoders);
    return GetCommandBuffer().renderCommandEncoderWithDescriptor(descriptor);
}

// Rendering to a target again needs no barrier in Direct3D, so the passes that did so before are waited for here.
void VLMCommandEncoder::CreateRenderCommandEncoder() {
    // The pass has to begin first: its index is taken from the size of m_passes, and the waits
    // below are encoded into it.
    BeginPass(EncoderType::Render, NewRenderPass(m_passDescriptor));

    m_earlierPasses.clear();
    const auto noteUse = [&](const Ref<ZRLTexture>& view) {
        if (!view)
            return;
        m_attachmentUses.Add(view.Get(), m_passes.size() - 1, m_earlierPasses);
        ExpectRenderingTo(ViewPlacement(view.Get()).base);
    };
    for (const auto& color : m_passDescriptor.colorAttachments)
        noteUse(color.texture);
    // A depth-stencil view is a single resource in Direct3D, so noting the depth attachment covers
    // stencil as well.
    const Ref<ZRLTexture>& depth = m_passDescriptor.depthAttachment.texture;
    noteUse(depth ? depth : m_passDescriptor.stencilAttachment.texture);

    // Attachments are written on the fragment side, so this pass's vertex work may still overlap
    // the earlier passes. The false says that the wait does not stand for everything before the
    // earlier pass, so other barriers keep their own waits.
    for (uint32_t earlier : m_earlierPasses)
        ScheduleFenceWait({earlier, StageType::Fragment, StageType::Fragment, false});
    IssueFenceWaits();
}

// The pass returned is not entered in m_passes and gets no fences, residency or state from here.
// The caller owns it, ends it and has to order it against other work.
Ref<ZRLRenderCommandEncoder>
VLMCommandEncoder::CreateUnsynchronisedRenderCommandEncoder(const ZRLRenderPassDescriptor& descriptor,
                                                            std::span<const Subresource> touched) {
    FlushClears(EncoderType::Render, touched);
    return NewRenderPass(descriptor);
}

void VLMCommandEncoder::EndPass() {
    Encoder& pass = m_passes.back();
    if (pass.kind == EncoderType::Render) {
        if (std::exchange(m_renderVertexBarrier, false))
            EnqueueInternalBarrier(StageType::Vertex, StageType::Vertex, pass.start);
        // The next encoder starts blank, so all state has to be set again, not just what changes
        // in between.
        m_renderState->dirty = RenderDirty::All;
    } else if (pass.kind == EncoderType::Compute) {
        m_computeState->dirty = ComputeDirty::All;
    }

    // The fence update is itself a command of the pass, so it has to be encoded before
    // endEncoding.
    UpdateFence();
    m_pass->endEncoding();
    // A pass that a record opens and ends itself still holds that record's work, which waits must not count as done
    // before it.
    pass.end = std::max(m_offset, pass.start + 1);

    m_pendingBarrierStages |= StagesOf(pass.kind);
    m_pass.Reset();
    m_openKind = {};
    m_registriesResident = false;
    m_currentUsage = m_accumulatedUsage = {};
    // Waits are encoded into one pass and do not carry over, so the next pass has to schedule its
    // own.
    m_scheduledFences.clear();
    DeactivateTransitionBarriers();

    // Left to the end, when no pass is open and the state above has been reset.
    if (std::exchange(m_syncAfterPass, false))
        InsertSync();
}

// A render pass gets one fence for its vertex side and one for its fragment side, so a later pass
// that needs only vertex results need not wait for the pixels. Other passes use the first fence
// alone.
void VLMCommandEncoder::UpdateFence() {
    PerGroup<ZRLFence*>& fences = m_passes.back().fences;
    fences[0] = GetFenceForCurrentCommandBuffer();
    if (m_openKind != EncoderType::Render) {
        static_cast<ZRLSingleStageCommandEncoder&>(*m_pass).updateFence(fences[0]);
        return;
    }
    fences[1] = GetFenceForCurrentCommandBuffer();
    // Object stages are not named because mesh stages follow them, whereas a wait has to name the
    // object stage, being the earlier one.
    RenderPass().updateFence(fences[0], ZRLStage::Vertex | ZRLStage::Mesh);
    RenderPass().updateFence(fences[1], ZRLStage::Fragment);
}

// Fences are handed out in order and a new one is made only when all are taken. m_fences keeps
// ownership, so the plain pointers in m_passes rely on it.
ZRLFence* VLMCommandEncoder::GetFenceForCurrentCommandBuffer() {
    if (m_fencesUsed == m_fences.size())
        m_fences.push_back(m_device->GetZirelDevice()->newFence());
    return m_fences[m_fencesUsed++].Get();
}

// A pass's fragment side ends after its vertex side, so one wait can stand for others.
void VLMCommandEncoder::ScheduleFenceWait(PendingFence wait) {
    const PerGroup<ZRLFence*>& fences = m_passes[wait.pass].fences;
    if (m_scheduledFences[fences[GroupOf(wait.source)]].Has(wait.destination))
        return;
    // A wait for the fragment side marks both fences, and one that holds back the vertex side also
    // holds back the fragment side. After fragment to vertex, a vertex to fragment wait on the
    // same pass is dropped; after vertex to vertex, fragment to fragment is still issued.
    for (size_t group = 0; group <= GroupOf(wait.source); ++group)
        m_scheduledFences[fences[group]] |= wait.destination == StageType::Vertex ? kRenderStages : wait.destination;
    m_pendingFences.push_back(wait);
}

// Encodes the pending waits into the open pass and records how far each of its groups is now
// synchronised with earlier work.
void VLMCommandEncoder::IssueFenceWaits() {
    Encoder& pass = m_passes.back();
    for (const PendingFence& wait : m_pendingFences) {
        const Encoder& earlier = m_passes[wait.pass];
        ZRLFence* const fence = earlier.fences[GroupOf(wait.source)];
        if (pass.kind != EncoderType::Render)
            static_cast<ZRLSingleStageCommandEncoder&>(*m_pass).waitForFence(fence);
        else if (wait.destination == StageType::Vertex)
            RenderPass().waitForFence(fence, ZRLStage::Vertex | ZRLStage::Object);
        else
            RenderPass().waitForFence(fence, ZRLStage::Fragment);

        // Waits pass on what the earlier pass had itself waited for: if that side was synchronised
        // with compute work up to offset 40, this pass now is too. It is a copy, so the earlier
        // pass's record stays as it was.
        auto complete = earlier.synchronisedTo[GroupOf(wait.source)];
        // Such a wait also stands for all work of the source stages up to the end of the earlier
        // pass. A fragment source includes the vertex stage, which finishes before it.
        if (wait.coversEarlierPasses) {
            for (StageType stage : Each(wait.source == StageType::Fragment ? kRenderStages : wait.source))
                complete[IndexOf(stage)] = earlier.end;
        }
        for (StageType stage : Each(wait.destination == StageType::Vertex ? kRenderStages : wait.destination))
            RaiseTo(pass.synchronisedTo[GroupOf(stage)], complete);
    }
    m_pendingFences.clear();
}

// Shaders reach resources through descriptors, so without residency sets each pass is told of all that exist.
void VLMCommandEncoder::RegisterResourceUsage() {
    // Comes ahead of the check for residency sets, so the tables are declared to the pass in
    // either case.
    if (ZRLBuffer* tables = m_device->GetTessellationLookupTables())
        UseResource(tables, ZRLResourceUsage::Read);
    if (VLMDevice::ResidencySetsEnabled)
        return;
    // Instances of no structure refer to it, in builds and in traversal.
    UseResource(m_device->GetNullAccelerationStructure().structure.Get(), ZRLResourceUsage::Read);

    const Flags<ZRLResourceUsage> usage =
        m_openKind == EncoderType::Render ? ZRLResourceUsage::Read : ZRLResourceUsage::Read | ZRLResourceUsage::Sample;
    m_device->ListGlobalResourceRegistry([&](const VLMResource* resource) {
        resource->IterateResources([&](ZRLResource* object) { UseResource(object, usage); });
    });
    m_device->ListGlobalHeapRegistry([&](const VLMHeap* heap) { UseHeap(heap); });
}

// Declares what the device lists for this encoder to a pass that is already open. Nothing is done
// between passes, when m_openKind is empty, or when the open pass is of another kind.
void VLMCommandEncoder::UpdateResourceUsage(EncoderType kind) {
    if (VLMDevice::ResidencySetsEnabled || !m_openKind.Has(kind) ||
        !m_openKind.Has(EncoderType::Render | EncoderType::Compute))
        return;
    m_device->ListCommandEncoderResourceRegistry(this, [&](const VLMResource* resource) {
        resource->IterateResources(
            [&](ZRLResource* object) { UseResource(object, ZRLResourceUsage::Read | ZRLResourceUsage::Sample); });
    });
    m_device->ListCommandEncoderHeapRegistry(this, [&](const VLMHeap* heap) { UseHeap(heap); });
}

// Null is passed over, so callers can hand on whatever they are given. A pass must be open, and
// one that is neither render nor compute is taken to build acceleration structures.
void VLMCommandEncoder::UseResource(ZRLResource* resource, Flags<ZRLResourceUsage> usage) {
    if (!resource)
        return;
    if (m_openKind == EncoderType::Render)
        RenderPass().useResource(resource, usage, kAllRenderStages);
    else if (m_openKind == EncoderType::Compute)
        ComputePass().useResource(resource, usage);
    else
        static_cast<ZRLAccelerationStructureCommandEncoder&>(*m_pass).useResource(resource, usage);
}

void VLMCommandEncoder::UseHeap(const VLMHeap* heap) {
    ZRLHeap* const object = heap->GetZirelHeap();
    if (!object)
        return;
    if (m_openKind == EncoderType::Render)
        RenderPass().useHeap(object, kAllRenderStages);
    else if (m_openKind == EncoderType::Compute)
        ComputePass().useHeap(object);
    else
        static_cast<ZRLAccelerationStructureCommandEncoder&>(*m_pass).useHeap(object);
}
