// No barrier is recorded when it is asked for. A resource barrier waits until a command of one of its consumer stages
// turns it into a stage barrier; that command's encoder then gets the dependencies and the barrier records.

#include "Submodules/JRL/runtime/jrl_command_list.h"

namespace jrl {

using enum JRLEncoderType;

namespace {

bool IsDepthOrStencil(const JRLSubresource& subresource) {
    return subresource.kind == JRLSubresource::Kind::Texture &&
           InfoOf(static_cast<const ZRLTexture*>(subresource.resource)->pixelFormat()).IsDepthOrStencil();
}

bool IsReadOnlyAttachment(const JRLBarrierScope& scope) {
    return scope.semantic.Has(JRLSemantic::Attachment) && !scope.Writes();
}

void Accumulate(BarrierProducers& into, const BarrierProducers& added) {
    into.Add(added.stages, added.encoders);
    into.semantic |= added.semantic;
}

// Makes the record that of a new barrier, whose before scope named those producers.
void Succeed(ResourceBarrier& record, const JRLBarrierScope& before, const BarrierProducers& producers) {
    // What no command has waited for yet must not be lost.
    if (record.merge || (!record.applied && record.before.stages)) {
        record.before = {record.before.stages | before.stages, record.before.semantic | before.semantic,
                         std::max(record.before.access, before.access)};
    } else {
        record.before = before;
        if (before.Writes())
            record.writers = record.readers = {};
    }
    Accumulate(before.Writes() ? record.writers : record.readers, producers);
}

} // namespace

void JRLCommandList::StageBarrier(JRLStages after, JRLStages before) {
    if (after.Has(JRLStage::Fragment))
        FlushClears();
    GlobalBarrierImpl(after, before, m_lastEncoders);
}

void JRLCommandList::GlobalBarrier(const JRLBarrier& barrier, JRLBarrierFlags flags) {
    // The passes of the clears bring a full barrier with them.
    if (flags.Has(JRLBarrierFlag::FlushClears) && !m_pendingClears.empty())
        FlushClears();
    else
        GlobalBarrierImpl(barrier.before.stages, barrier.after.stages, m_lastEncoders);
}

void JRLCommandList::GlobalBarrierImpl(JRLStages after, JRLStages before, const StageEncoders& producers) {
    for (StageIndex consumer : EachStage(before))
        m_stageBarriers[consumer].Add(after, producers);
    m_pendingBarrierStages |= before;
    RequireNewSetup(before);
}

void JRLCommandList::BufferBarrier(ZRLBuffer* buffer, const JRLBarrier& barrier, JRLBarrierFlags flags) {
    EnqueueResourceBarrier({buffer}, barrier, flags);
    if (barrier.after.semantic.Has(JRLSemantic::IndirectArgument) && !flags.Has(JRLBarrierFlag::BeginOnly))
        RequireNewSetup(JRLStage::All);
}

void JRLCommandList::TextureBarrier(ZRLTexture* texture, const JRLBarrier& barrier, const JRLTextureView& view,
                                    JRLBarrierFlags flags) {
    const SubresourceRange range = SubresourceRange::Of(texture, view);
    range.ForEach([&](const JRLSubresource& subresource) { EnqueueResourceBarrier(subresource, barrier, flags); });
    if (flags.Has(JRLBarrierFlag::FlushClears) && HasPendingClear(range))
        FlushClears();
}

void JRLCommandList::EnqueueResourceBarrier(const JRLSubresource& subresource, const JRLBarrier& barrier,
                                            JRLBarrierFlags flags) {
    const bool begins = flags.Has(JRLBarrierFlag::BeginOnly);
    const bool ends = flags.Has(JRLBarrierFlag::EndOnly) && !begins;
    const JRLBarrierScope before = ends ? JRLBarrierScope{} : barrier.before;
    const JRLBarrierScope after = begins ? JRLBarrierScope{} : barrier.after;
    if (!begins)
        TrackAttachmentState(subresource, barrier);

    auto entry = m_resourceBarriers.try_emplace(subresource).first;
    ResourceBarrier& record = entry.value();
    const bool completes = ends && record.state == SplitState::Begun;
    // An end half whose beginning lies in an earlier list stands for all work before this one. Until a command has
    // waited for that, the barriers that follow carry it on.
    const bool awaitsEarlierLists = (ends && !completes) || (record.awaitsEarlierLists && !record.applied);
    // Two transitions with no use between them are one, from the first's before scope to the second's after scope.
    const bool chains =
        !ends && record.state == SplitState::Whole && !record.applied && record.before.stages && record.after == before;
    if (!completes && !chains)
        Succeed(record, before, ProducersOf(subresource, before));
    record.after = after;
    record.applied = {};
    record.merge |= flags.Has(JRLBarrierFlag::Merge);
    record.awaitsEarlierLists = awaitsEarlierLists;
    record.state = begins ? SplitState::Begun : awaitsEarlierLists ? SplitState::EndedOnly : SplitState::Whole;
    QueueResourceBarrier(record, entry - m_resourceBarriers.begin());
}

BarrierProducers JRLCommandList::ProducersOf(const JRLSubresource& subresource, const JRLBarrierScope& before) const {
    BarrierProducers producers{.semantic = before.semantic};
    producers.Add(before.stages, before.semantic ? m_lastEncoders : kNoStageEncoders);
    for (StageIndex stage : EachStage(ExactlyTrackedStage(before.stages, before.semantic))) {
        const auto* accesses = Find(stage == kFragmentStage ? m_attachmentAccesses : m_copyAccesses, subresource);
        producers.encoders[stage] = accesses ? accesses->Last() : kNoEncoder;
    }
    return producers;
}

void JRLCommandList::TrackAttachmentState(const JRLSubresource& subresource, const JRLBarrier& barrier) {
    if (IsAttachmentOnly(barrier.after))
        m_attachmentWrites.insert(subresource);
    else if (m_attachmentWrites.erase(subresource))
        m_clearsAffected = !m_pendingClears.empty();

    if (!IsReadOnlyAttachment(barrier.after))
        m_readOnlyDepthStencil.erase(subresource);
    else if (IsDepthOrStencil(subresource))
        m_readOnlyDepthStencil.insert(subresource);
}

void JRLCommandList::QueueResourceBarrier(ResourceBarrier& record, uint32_t index) {
    m_resourceBarrierStages |= record.after.stages;
    for (JRLEncoderType type : {Render, Compute, AccelerationStructure}) {
        if (record.after.stages.Has(StagesOf(type)) && !record.queued.Has(StagesOf(type))) {
            record.queued |= StagesOf(type);
            m_barriersToApply[type].push_back(index);
        }
    }
}

// A copy says what it touches. Any other command may touch anything, and applies every barrier of its stages.
void JRLCommandList::ApplyResourceBarrierDependenciesSlow(JRLEncoderType type, Accesses accesses) {
    if (type == Blit) {
        for (const SubresourceAccess& access : accesses) {
            if (ResourceBarrier* record = Find(m_resourceBarriers, access.subresource))
                ApplyResourceBarrier(access.subresource, *record, type);
        }
        return;
    }
    std::erase_if(m_barriersToApply[type], [&](uint32_t index) {
        auto entry = m_resourceBarriers.nth(index);
        const bool done = ApplyResourceBarrier(entry.key(), entry.value(), type);
        entry.value().queued.Set(StagesOf(type), !done);
        return done;
    });
    m_resourceBarrierStages.Clear(StagesOf(type));
}

// Answers false when the barrier is for an attachment that is not bound, and must wait for a later pass.
bool JRLCommandList::ApplyResourceBarrier(const JRLSubresource& subresource, ResourceBarrier& record,
                                          JRLEncoderType type) {
    const JRLStages consumers = record.Unapplied() & StagesOf(type);
    if (!consumers || !record.after.semantic)
        return true;
    const bool toAttachment = IsAttachmentOnly(record.after);
    const auto holdsIt = [&](const JROAttachment& attachment, JRLTexturePlane plane) {
        return SubresourceRange::Of(attachment, plane).Contains(subresource);
    };
    if (toAttachment && !m_render.attachments.Any(holdsIt))
        return false;

    // Unless this list has released the subresource's writes, earlier lists know more of it.
    bool reachesBeforeList = !record.writers.stages || record.state == SplitState::EndedOnly;
    const auto waitFor = [&](const BarrierProducers& producers) {
        // Fences order one pass's attachments after another's.
        if (toAttachment && IsAttachmentOnly(producers.stages, producers.semantic) && !producers.StagesBeforeList())
            return;
        reachesBeforeList |= bool(producers.StagesBeforeList());
        for (StageIndex consumer : EachStage(consumers))
            m_stageBarriers[consumer].Add(producers.stages.Without(producers.StagesBeforeList()), producers.encoders);
    };
    if (record.WaitsForWriters())
        waitFor(record.writers);
    if (record.WaitsForReaders())
        waitFor(record.readers);

    if (reachesBeforeList)
        m_noProducerBarriers.push_back({subresource, record, consumers});
    record.applied |= consumers;
    m_pendingBarrierStages |= consumers;
    return true;
}

void JRLCommandList::DropPendingBarriers() {
    m_resourceBarriers.clear();
    for (std::vector<uint32_t>& barriers : m_barriersToApply)
        barriers.clear();
    m_stageBarriers = m_inlineBarriers = {};
    m_pendingBarrierStages = m_resourceBarrierStages = {};
}

void JRLCommandList::TakeOverInlineBarriers(JRLStages consumers) {
    for (StageIndex consumer : EachStage(consumers)) {
        const StageBarrierSlot carried = std::exchange(m_inlineBarriers[consumer], {});
        m_stageBarriers[consumer].Add(carried.stages, carried.encoders);
    }
}

// Collects the encoders that the open one must follow for its stage barriers, and ends it if it cannot.
void JRLCommandList::CheckBarrierDependencies(JRLEncoderType type, JRLDynamicBitset& deps) {
    const EncoderIndex open = m_openEncoders[type];
    StageBarrierSlot producers;
    for (StageIndex consumer : EachStage(StagesOf(type)))
        producers.Add(m_stageBarriers[consumer].stages, m_stageBarriers[consumer].encoders);

    // No barrier inside a pass can wait for the pass's own fragments.
    if (type == Render && producers.encoders[kFragmentStage] == open)
        return EndEncoder(Render);
    for (StageIndex producer : EachStage(producers.stages))
        CollectEncodersUpTo(EncoderTypeOf(producer), producers.encoders[producer], deps, open);
    if (deps.Test(open))
        EndEncoder(type);
}

void JRLCommandList::EmitBarrierDependencies(JRLEncoderType type, const JRLDynamicBitset& deps) {
    const EncoderIndex index = m_openEncoders[type];
    const StageIndex ownStage = FirstStageOf(type);
    AddDeps(index, &Encoder::explicitDeps, deps);

    JRLStages producers, consumers;
    bool needsInlineBarrier = false;
    for (StageIndex consumer : EachStage(StagesOf(type))) {
        const StageBarrierSlot barrier = std::exchange(m_stageBarriers[consumer], {});
        if (barrier.encoders[ownStage] == index) {
            needsInlineBarrier = true;
            m_inlineBarriers[consumer].Add(ownStage, index);
        }
        for (StageIndex producer : EachStage(barrier.stages)) {
            if (InheritBackwardBarrier(index, consumer, producer, barrier.encoders[producer]))
                continue;
            NoteBackwardBarrier(index, consumer, producer, barrier.encoders[producer]);
            producers |= StageAt(producer);
            consumers |= StageAt(consumer);
        }
    }
    m_pendingBarrierStages.Clear(StagesOf(type));

    if (producers)
        m_stores[type].Append<BackwardStageBarrierCommand>(producers, consumers, needsInlineBarrier);
    else if (needsInlineBarrier)
        m_stores[type].Append<InlineMemoryBarrierCommand>(type);
}

// A backward barrier holds for every later encoder too. Answers whether an earlier one waits for the producer already.
bool JRLCommandList::InheritBackwardBarrier(EncoderIndex index, StageIndex consumer, StageIndex producer,
                                            EncoderIndex limit) {
    const EncoderIndex carrier = m_backwardBarrierEncoders[consumer][producer];
    if (carrier == kNoEncoder)
        return false;
    if (limit == kNoEncoder) {
        m_encoders[index].backwardBarriers[consumer].producers.Add(producer, kNoEncoder);
        if (carrier != index)
            AddDep(index, &Encoder::explicitDeps, carrier);
        return true;
    }
    if (limit == index)
        return carrier == index;
    // Following an encoder of its own type is not enough: the two may end up in one platform encoder.
    const Encoder& earlier = m_encoders[carrier];
    if (EncoderTypeOf(producer) != earlier.type)
        return earlier.DependsOn(limit);
    const EncoderIndex awaited = earlier.backwardBarriers[consumer].producers.encoders[producer];
    return Later(awaited, limit) == awaited;
}

void JRLCommandList::NoteBackwardBarrier(EncoderIndex index, StageIndex consumer, StageIndex producer,
                                         EncoderIndex limit) {
    Encoder::BackwardBarriers& barriers = m_encoders[index].backwardBarriers[consumer];
    barriers.producers.Add(producer, limit == index ? kNoEncoder : limit);
    barriers.recorded |= StageAt(producer);
    m_backwardBarrierEncoders[consumer][producer] = index;
}

// Makes stages of the render encoder that has just been begun follow all work before it.
void JRLCommandList::EmitFullBarrier(JRLStages consumers, const StageEncoders& producers) {
    const EncoderIndex index = m_openEncoders[Render];
    m_stores[Render].Append<BackwardStageBarrierCommand>(JRLStage::All, consumers, false);
    for (StageIndex consumer : EachStage(consumers)) {
        for (StageIndex producer : EachStage(JRLStage::All))
            NoteBackwardBarrier(index, consumer, producer, producers[producer]);
    }
    ScratchSet everything(*this);
    everything->Fill(index);
    AddDeps(index, &Encoder::explicitDeps, *everything);
}

} // namespace jrl
