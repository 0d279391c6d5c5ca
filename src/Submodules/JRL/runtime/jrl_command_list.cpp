/*
 * Runs the life of a command list from Reset through recording to Close, and decides when a new
 * encoder must begin. A command that finds no ready encoder goes through PrepareEncoder, which
 * settles clears, internal passes, barriers and declared uses, then keeps the open encoder or
 * begins another. Encoders are numbered in the order they begin, across all types, and
 * dependencies, barriers and range records refer to one another by that number. State that was set
 * stays in the caches and is marked dirty whenever an encoder ends, so the next one receives it
 * again.
 */
#include "Submodules/JRL/runtime/jrl_command_list.h"

namespace jrl {

using enum JRLEncoderType;

JRLCommandList::JRLCommandList(JRLContext& context) : m_context(context) {
    constexpr size_t kUsualEncoderCount = 256;
    m_encoders.Reserve(kUsualEncoderCount);
    Reset(nullptr);
}

void JRLCommandList::Reset(JRLCommandAllocator* allocator) {
    m_allocator = allocator;
    // Close compares against this count. With 3 refusals before and 3 at the end it answers true,
    // with 4 it answers false. Without an allocator it answers true.
    m_refusalsBefore = allocator ? allocator->RefusalCount() : 0;
    m_predicate = {};
    m_render = {};
    m_compute = {};
    m_bindings.Reset(false);

    for (JRLEncoderType type : kEncoderTypes) {
        m_stores[type].Rewind();
        m_encodersOfType[type].Clear();
    }
    m_encoders.Clear();
    // Encoders still open are simply forgotten. They need no end record, since their stores have
    // been rewound.
    m_openEncoders.fill(kNoEncoder);
    m_openPass = nullptr;
    m_lastEncoders = kNoStageEncoders;

    DropPendingBarriers();
    m_backwardBarrierEncoders.fill(kNoStageEncoders);
    m_noProducerBarriers.clear();
    m_attachmentWrites.clear();
    m_readOnlyDepthStencil.clear();

    m_pendingUseStages = {};
    for (StageIndex stage = 0; stage < kStageCount; ++stage) {
        m_pendingUses[stage].clear();
        m_activeUses[stage].clear();
    }
    m_dependencies.clear();
    m_attachmentAccesses.clear();
    m_copyAccesses.clear();
    m_copyDestinations.clear();
    m_descriptorCopies.clear();

    m_clearsAffected = false;
    m_pendingClears.clear();
    m_internalEncoders.clear();
    m_setups.Clear();
    m_currentSetups = {};
    m_queryUsages.Clear();
    m_queryResetRecord = nullptr;
    m_queriesToReset.clear();
}

bool JRLCommandList::Close() {
    // This may open and end a render pass, so it has to come before the last encoders are ended
    // and the leftover clears are turned into passes.
    PerformClearLoadActions();
    // The next list cannot know which bytes this one's copies wrote.
    if (!m_copyDestinations.empty())
        GlobalBarrierImpl(JRLStage::Blit, JRLStage::Blit, m_lastEncoders);
    EndAllEncoders();
    FlushClears();
    EmitInternalRenderEncoders();
    TakeOverInlineBarriers(JRLStage::All);
    SetupExecuteIndirect();
    return !m_allocator || m_allocator->RefusalCount() == m_refusalsBefore;
}

void JRLCommandList::ClearState() {
    // The attachments with their clear actions live in m_render, so the clearing pass must run
    // before that state is replaced, or the clears would be lost.
    PerformClearLoadActions();
    ResetUndrawnQuery();
    m_predicate = {};
    m_render = {};
    m_compute = {};
    m_bindings.Reset(true);
}

void JRLCommandList::PrepareEncoder(JRLEncoderType type, Accesses accesses, SelfHazards selfHazards) {
    if (type == Compute || type == Blit)
        FlushClears(type, accesses);
    EmitInternalRenderEncoders();
    if (type == Render) {
        // Clears are folded or flushed when a pass begins.
        const bool meetsClear = std::exchange(m_clearsAffected, false) && SubresourceNeedsClearing(Render, {});
        if (meetsClear || m_render.dirty.Has(RenderDirty::Pass))
            EndEncoder(Render);
    }

    // Marks where this call's additions start, because their consumer has no index until an
    // encoder is sure to be open. If the count grows from 3 to 5, only entries 3 and 4 receive the
    // consumer below.
    const size_t firstNewBarrier = m_noProducerBarriers.size();
    if (m_resourceBarrierStages.Has(StagesOf(type)))
        ApplyResourceBarrierDependenciesSlow(type, accesses);

    // Either check ends the open encoder when the command cannot go into it.
    ScratchSet deps(*this);
    if (IsOpen(type))
        CheckBarrierDependencies(type, *deps);
    if (IsOpen(type))
        CheckResourceDependencies(type, selfHazards);
    // When an encoder has to begin, the set gathered so far is not passed on: StartEncoder
    // collects the dependencies afresh.
    if (IsOpen(type))
        EmitBarrierDependencies(type, *deps);
    else
        BeginEncoder(type);

    RegisterPendingResources(type);
    for (NoProducerBarrier& barrier : std::span(m_noProducerBarriers).subspan(firstNewBarrier))
        barrier.consumer = m_openEncoders[type];
}

void JRLCommandList::BeginEncoder(JRLEncoderType type) {
    if (type == Render)
        return BeginRenderEncoder();
    // EncoderCount is read before AddEncoder appends, so it equals the index the encoder is about
    // to get: with 4 encoders present, the record carries 4.
    const auto& begin = m_stores[type].AppendAs<RangeCommand>(RangeCommand::BeginOpcode(type), 0, EncoderCount());
    AddEncoder(type, begin.header);
    StartEncoder(type);
    if (type == Compute)
        m_bindings.InvalidateThreadgroupMemory(kComputeBindPoint);
}

void JRLCommandList::BeginRenderEncoder() {
    RenderAttachments attachments = m_render.attachments;
    const bool folded = FoldClears(attachments);
    const std::optional<FullscreenDraw> clearDraw = folded ? std::nullopt : TakeClearForDraw(attachments);
    FlushClears(Render, {});

    // Copied before AddRenderEncoder overwrites the entries of the render stages. If the last
    // fragment encoder is 4 and this pass becomes 5, the barrier below must name 4, not the pass
    // itself.
    const StageEncoders earlier = m_lastEncoders;
    m_render.attachmentLessSize = m_render.CoveredArea();
    AddRenderEncoder(attachments, m_render.PassSampleCount(), m_render.attachmentLessSize,
                     m_render.PassSamplePositions());
    // The clear now runs later than it was recorded, and no barrier has ordered it against what came between.
    if (folded || clearDraw)
        EmitFullBarrier(JRLStage::Fragment, earlier);
    StartEncoder(Render);
    m_queryResetRecord = &m_stores[Render].Append<ResetVisibilityQueriesCommand>();
    if (clearDraw)
        EmitClearBody(*clearDraw);

    // Should the pass have to be split, its second half must keep what the first has drawn.
    m_render.attachments.ForEach(
        [](JROAttachment& attachment, JRLTexturePlane) { attachment.loadAction = ZRLLoadAction::Load; });
    // A new encoder needs all state again. Pass is left out because IsEncoderReady would otherwise
    // refuse this encoder, and the next render command would end it.
    m_render.dirty = Flags(RenderDirty::All).Without(RenderDirty::Pass);
    if (m_render.visibility.mode == ZRLVisibilityResultMode::Disabled)
        m_render.dirty.Clear(RenderDirty::Visibility);
    m_bindings.InvalidateThreadgroupMemory(kObjectBindPoint);
}

// Makes a new encoder follow what the uses still in force and the barriers of its stages name.
void JRLCommandList::StartEncoder(JRLEncoderType type) {
    RegisterActiveResources(type);
    // Must precede the check, so that barriers taken over from an earlier encoder count among this
    // one's dependencies.
    TakeOverInlineBarriers(StagesOf(type));
    ScratchSet deps(*this);
    CheckBarrierDependencies(type, *deps);
    EmitBarrierDependencies(type, *deps);
}

EncoderIndex JRLCommandList::AddEncoder(JRLEncoderType type, const JRLCommand& begin) {
    const EncoderIndex index = EncoderCount();
    Encoder& encoder = m_encoders.Append();
    encoder.type = type;
    // Only the address is kept, so the begin record must stay where it is in its store for as long
    // as the list is used.
    encoder.begin = &begin;
    m_encodersOfType[type].Set(index);
    for (StageIndex stage : EachStage(StagesOf(type)))
        m_lastEncoders[stage] = index;
    return m_openEncoders[type] = index;
}

EncoderIndex JRLCommandList::AddRenderEncoder(const RenderAttachments& attachments, uint32_t sampleCount, Extent2D area,
                                              std::span<const ZRLSamplePosition> samplePositions) {
    // The sample positions sit directly behind the record, in the extra bytes requested here. The
    // caller must still call StartEncoder, as this only adds the encoder and notes its
    // attachments.
    m_openPass = &m_stores[Render].AppendAs<JRLBeginRenderRangeCommand>(
        Opcode::BeginRenderRange, samplePositions.size_bytes(), EncoderCount(), attachments, sampleCount, Extent2D{},
        attachments.HasTexture() ? attachments.Extent() : area, uint32_t(samplePositions.size()));
    std::ranges::copy(samplePositions, TrailingArray<ZRLSamplePosition>(m_openPass));
    const EncoderIndex index = AddEncoder(Render, m_openPass->header);
    UpdateRenderAttachmentUse(attachments, index);
    return index;
}

void JRLCommandList::EndEncoder(JRLEncoderType type) {
    if (!IsOpen(type))
        return;
    const EncoderIndex index = std::exchange(m_openEncoders[type], kNoEncoder);
    m_stores[type].AppendAs<RangeCommand>(RangeCommand::EndOpcode(type), 0, index);
    if (type == Render) {
        m_render.dirty = RenderDirty::All;
        // The attachments come from the pass's own record, since m_render may already hold those
        // of the next pass, and its load actions were changed when this one began.
        UpdateRenderAttachmentDependencies(std::exchange(m_openPass, nullptr)->attachments, index);
        FinishQueryResets();
    } else if (type == Compute) {
        m_compute.dirty = ComputeDirty::All;
    }
    // A barrier that was passed over, such as that of an attachment that was not bound, may suit the next encoder.
    m_resourceBarrierStages |= StagesOf(type);
}

void JRLCommandList::EndAllEncoders() {
    for (JRLEncoderType type : kEncoderTypes)
        EndEncoder(type);
}

// Attachments that were set to be cleared get their pass even when nothing is drawn into them.
void JRLCommandList::PerformClearLoadActions() {
    // BeginRenderEncoder turns the load actions into Load, so a clear still found here belongs to
    // attachments that have had no pass yet. Ending the open encoder first makes AcquireEncoder
    // begin one with them.
    if (!m_render.attachments.HasClear())
        return;
    EndEncoder(Render);
    AcquireEncoder(Render);
    EndEncoder(Render);
}

void JRLCommandList::FlushFixedRenderState() {
    // The reset request is consumed by its first use. If the same query continues in a later pass,
    // it is noted again without a reset, which would discard the earlier results.
    if (m_render.dirty.Has(RenderDirty::Visibility) && m_render.visibility.mode != ZRLVisibilityResultMode::Disabled)
        NoteQueryUse(m_render.visibility.query, std::exchange(m_render.queryNeedsReset, false));
    m_render.Flush(m_stores[Render], m_context.SupportDepthBounds());
}

} // namespace jrl
