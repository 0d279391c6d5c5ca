// Barriers whose producers and consumers lie in different lists.

#include "Submodules/JRL/runtime/jrl_replay_plan.h"

namespace jrl {

// A list's barrier continues a pending one when nothing has used the subresource in between. Its consumers then wait
// for the pending barrier's producers themselves, and the stages that it left never need to.
void ReplayPlan::ChainPendingConsumers(const List& list) {
    if (m_pendingConsumers.empty())
        return;
    for (const NoProducerBarrier& entry : list.commands->NoProducerBarriers())
        ChainPendingConsumer(entry.subresource, entry.barrier);
    for (const auto& [subresource, barrier] : list.commands->ResourceBarriers())
        ChainPendingConsumer(subresource, barrier);
}

void ReplayPlan::ChainPendingConsumer(const JRLSubresource& subresource, const ResourceBarrier& barrier) {
    PendingConsumer* pending = Find(m_pendingConsumers, subresource);
    for (const BarrierProducers* producers : {&barrier.writers, &barrier.readers}) {
        if (pending && pending->after.semantic == producers->semantic) {
            pending->chained |= pending->after.stages & producers->StagesBeforeList();
            pending->after.stages.Clear(pending->chained);
        }
    }
}

void ReplayPlan::FollowNoProducerBarriers(const List& list) {
    for (const NoProducerBarrier& entry : list.commands->NoProducerBarriers()) {
        const SubresourceState* known = Find(m_released, entry.subresource);
        SubresourceState released = known ? *known : SubresourceState();
        ReleaseBeforeList(released, entry.subresource, entry.barrier);
        WaitFor(m_encoders[list.base + entry.consumer], entry.consumerStages,
                AwaitedProducers(entry.subresource, entry.barrier, released), entry.barrier.after);
    }
}

// An attachment or a copy has a known first user. Any other use may be that of the first encoder of each stage.
void ReplayPlan::ServePendingConsumers(const List& list) {
    const JRLCommandList& commands = *list.commands;
    for (auto entry = m_pendingConsumers.begin(); entry != m_pendingConsumers.end(); ++entry) {
        PendingConsumer& pending = entry.value();
        const JRLSemantics semantic = pending.after.semantic;
        for (StageIndex stage : EachStage(semantic ? pending.after.stages : JRLStages())) {
            EncoderIndex first = commands.EncodersOfType(EncoderTypeOf(stage)).FindFirstSet(0);
            if (semantic == JRLSemantic::Attachment || semantic == JRLSemantic::Copy) {
                const auto* accesses =
                    Find(semantic == JRLSemantic::Copy ? commands.CopyAccesses() : commands.AttachmentAccesses(),
                         entry.key());
                first = accesses ? accesses->first : kNoEncoder;
            }
            if (first == kNoEncoder)
                continue;
            WaitFor(m_encoders[list.base + first], StageAt(stage), pending.producers, pending.after);
            pending.after.stages.Clear(StageAt(stage));
        }
    }
}

void ReplayPlan::WaitFor(Encoder& encoder, JRLStages consumerStages, const Producers& producers,
                         const JRLBarrierScope& after) {
    // Fences order one pass's attachments after another's, and so does sharing a pass.
    const bool drawsOn = producers.fragmentIsAttachment && after.semantic == JRLSemantic::Attachment && after.Writes();
    for (StageIndex stage : EachStage(producers.stages)) {
        const SubmissionIndex position = producers.positions[stage];
        if (drawsOn && stage == kFragmentStage) {
            encoder.mergeableWaits[stage] = std::max(encoder.mergeableWaits[stage], position);
            continue;
        }
        for (StageIndex consumer : EachStage(consumerStages & StagesOf(encoder.type)))
            WaitFor(encoder, consumer, stage, position);
    }
}

ReplayPlan::Producers ReplayPlan::ProducersBeforeList(const JRLSubresource& subresource,
                                                      const BarrierProducers& named) const {
    Producers producers;
    JRLStages stages = named.StagesBeforeList();
    if (!stages)
        return producers;
    const PendingConsumer* pending = Find(m_pendingConsumers, subresource);
    if (pending && pending->after.semantic == named.semantic)
        stages.Clear(pending->chained);

    const JRLStages tracked = ExactlyTrackedStage(named.stages, named.semantic);
    const SubresourceState* uses = tracked ? Find(m_uses, subresource) : nullptr;
    for (StageIndex stage : EachStage(stages)) {
        if (!uses || !(tracked & (uses->writers.stages | uses->readers.stages)).Has(StageAt(stage))) {
            producers.Add(stage, m_latestBeforeList[stage]);
            continue;
        }
        producers.Add(stage, uses->writers.positions[stage], uses->writers.fragmentIsAttachment);
        producers.Add(stage, uses->readers.positions[stage]);
    }
    return producers;
}

void ReplayPlan::ReleaseBeforeList(SubresourceState& released, const JRLSubresource& subresource,
                                   const ResourceBarrier& barrier) const {
    released.writers.Add(ProducersBeforeList(subresource, barrier.writers));
    released.readers.Add(ProducersBeforeList(subresource, barrier.readers));
}

ReplayPlan::Producers ReplayPlan::AwaitedProducers(const JRLSubresource& subresource, const ResourceBarrier& barrier,
                                                   const SubresourceState& released) const {
    Producers producers = released.writers;
    // Writes that this list released were not necessarily ordered behind the readers of earlier lists.
    if (barrier.WaitsForReaders() || barrier.writers.stages)
        producers.Add(released.readers);

    // Without a writer in this batch, the subresource's past lies in earlier command buffers. Its writer precedes the
    // stages that the barrier leaves, but any stage may have read it since, or begun a split barrier.
    JRLStages unknown;
    if (!released.writers.stages && !barrier.writers.stages)
        unknown = barrier.after.Writes() ? JRLStage::All : barrier.before.stages;
    if (barrier.state == SplitState::EndedOnly) {
        const PendingConsumer* pending = Find(m_pendingConsumers, subresource);
        if (!pending || !pending->begun)
            unknown = JRLStage::All;
    }
    for (StageIndex stage : EachStage(unknown))
        producers.Add(stage, 0);
    return producers;
}

void ReplayPlan::TakeOverResourceBarriers(const List& list) {
    const auto addOwn = [&](Producers& released, const BarrierProducers& named) {
        const bool asAttachment = ExactlyTrackedStage(named.stages, named.semantic) == JRLStage::Fragment;
        for (StageIndex stage : EachStage(named.stages.Without(named.StagesBeforeList())))
            released.Add(stage, PositionOf(list, named.encoders[stage]), asAttachment);
    };
    for (const auto& [subresource, barrier] : list.commands->ResourceBarriers()) {
        SubresourceState& released = m_released[subresource];
        ReleaseBeforeList(released, subresource, barrier);
        addOwn(released.writers, barrier.writers);
        addOwn(released.readers, barrier.readers);

        const PendingConsumer pending{AwaitedProducers(subresource, barrier, released),
                                      {barrier.Unapplied(), barrier.after.semantic, barrier.after.access},
                                      barrier.state == SplitState::Begun};
        if (pending.after.stages || pending.begun)
            m_pendingConsumers.insert_or_assign(subresource, pending);
        else
            m_pendingConsumers.erase(subresource);
    }
    for (auto entry = m_pendingConsumers.begin(); entry != m_pendingConsumers.end();) {
        entry.value().chained = {};
        entry = entry->second.after.stages || entry->second.begun ? std::next(entry) : m_pendingConsumers.erase(entry);
    }
}

// A queue barrier also holds for all later encoders, so a consumer needs none if one already lies between the platform
// encoder of its producer and itself.
void ReplayPlan::ResolveBackwardBarriers() {
    // By consumer and producer stage, where the platform encoder with the latest such barrier begins.
    PerStage<PerStage<uint32_t>> watermarks{};
    uint32_t finalPosition = 0;
    for (GlobalEncoderIndex index = m_first; index != kNoEncoder; index = m_encoders[index].next) {
        Encoder& encoder = m_encoders[index];
        encoder.finalPosition = ++finalPosition;
        const auto mark = [&](JRLStages consumers, JRLStages producers) {
            for (StageIndex consumer : EachStage(consumers)) {
                for (StageIndex producer : EachStage(producers))
                    watermarks[consumer][producer] = m_encoders[encoder.head].finalPosition;
            }
        };

        const JRLStages stages = StagesOf(encoder.type);
        for (StageIndex consumer : EachStage(stages)) {
            PendingBackwardBarrier& barrier = encoder.QueueWaitBefore(consumer);
            for (StageIndex producer = 0; producer < kStageCount; ++producer) {
                const SubmissionIndex wanted = barrier.wanted[producer];
                if (wanted != 0 && watermarks[consumer][producer] <= m_encoders[m_scheduled[wanted - 1]].finalPosition)
                    barrier.needed |= StageAt(producer);
            }
            mark(consumer == kFragmentStage ? JRLStage::Fragment : stages, barrier.needed);
        }
        // The list's own barriers may stand anywhere in the encoder, so they count only for those after it.
        for (StageIndex consumer : EachStage(stages))
            mark(StageAt(consumer), encoder.record->backwardBarriers[consumer].recorded);
    }
}

} // namespace jrl
