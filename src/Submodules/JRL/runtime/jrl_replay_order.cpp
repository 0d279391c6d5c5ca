// The order of a batch's encoders, and what each waits for. Lists follow one another; within a list, encoders of
// different types may change places where nothing orders them.

#include "Submodules/JRL/runtime/jrl_replay_plan.h"

#include "boundary/log.h"

namespace jrl {
namespace {

// A position of 0 leaves the value as it is, so stages without a producer can be passed through
// unchecked.
void RaiseTo(SubmissionIndex& value, SubmissionIndex to) {
    value = std::max(value, to);
}

} // namespace

// The attachment flag describes the latest fragment work alone. A later position replaces it, an
// equal one keeps it set only if both uses were attachments, and an earlier one leaves it:
// fragment work at 3 as an attachment and then at 5 otherwise gives false, and adding 3 again
// changes nothing. The test needs the old stages and position, so it comes before both are
// updated.
void ReplayPlan::Producers::Add(StageIndex stage, SubmissionIndex position, bool asAttachment) {
    if (stage == kFragmentStage && (position > positions[stage] || !stages.Has(JRLStage::Fragment)))
        fragmentIsAttachment = asAttachment;
    else if (stage == kFragmentStage && position == positions[stage])
        fragmentIsAttachment &= asAttachment;
    stages |= StageAt(stage);
    RaiseTo(positions[stage], position);
}

void ReplayPlan::Producers::Add(const Producers& other) {
    for (StageIndex stage : EachStage(other.stages))
        Add(stage, other.positions[stage], other.fragmentIsAttachment);
}

void ReplayPlan::Build(std::span<const JRLCommandList* const> lists) {
    Clear();
    BuildEncoderSubmissionOrder(lists);
    const JRLContext::DebugOptions& options = JRLContext::GetDebugOptions();
    if (options.mergeEncoders) {
        using enum JRLEncoderType;
        for (JRLEncoderType type : {Compute, Blit, AccelerationStructure})
            MergeEncoders(type);
        if (options.mergeColorAttachments)
            MergeColorAttachments();
    }
    ResolveBackwardBarriers();
}

// The scheduling bitset and the snapshot of the latest positions are not reset here, because each
// list overwrites them before its encoders are scheduled.
void ReplayPlan::Clear() {
    m_lists.clear();
    m_encoders.clear();
    m_scheduled.clear();
    m_first = kNoEncoder;
    m_latest = {};
    m_pendingStageBarriers = {};
    m_crossSubmission = m_trailing = {};
    m_uses.clear();
    m_released.clear();
    m_pendingConsumers.clear();
    m_queryRenders.clear();
    m_queryResolves.clear();
    m_mergedAttachments.clear();
}

void ReplayPlan::BuildEncoderSubmissionOrder(std::span<const JRLCommandList* const> lists) {
    for (const JRLCommandList* commands : lists) {
        // An encoder's position is 0 until ScheduleList has placed it, and 0 means work before the
        // command buffer. The three steps that take over the list's barriers and uses read
        // positions, so they must follow the scheduling. They must also precede the next list,
        // which looks up what they store.
        const List list = AddList(*commands);
        ChainPendingConsumers(list);
        FollowNoProducerBarriers(list);
        ServePendingConsumers(list);
        ScheduleList(list);
        TakeOverResourceBarriers(list);
        TakeOverStageBarriers(list);
        // AddList has already counted this list, so the test fails just for the last one, whose
        // uses no later list of the batch could follow. With three lists it holds at sizes 1 and
        // 2.
        if (m_lists.size() < lists.size())
            TakeOverUses(list);
    }

    // Whatever found no consumer here may find one in a later command buffer.
    for (const auto& [subresource, pending] : m_pendingConsumers)
        m_trailing.Add(pending.producers.stages, pending.after.stages);
    // A slot is emptied once an encoder with its consumer stage is scheduled, so what is left here
    // met no consumer. An empty slot adds nothing. The result is one barrier for several: vertex
    // before fragment and blit before dispatch become vertex and blit before fragment and
    // dispatch.
    for (StageIndex stage = 0; stage < kStageCount; ++stage)
        m_trailing.Add(m_pendingStageBarriers[stage].stages, StageAt(stage));
}

ReplayPlan::List ReplayPlan::AddList(const JRLCommandList& commands) {
    // The base is taken before the list's encoders are appended, so that local index 2 of a list
    // with base 5 is global index 7.
    const List list{&commands, GlobalEncoderIndex(m_encoders.size())};
    for (EncoderIndex index = 0; index < commands.EncoderCount(); ++index) {
        const jrl::Encoder& record = commands.GetEncoder(index);
        // Each encoder starts as the head of a group of its own, which merging may change later.
        m_encoders.push_back({.list = &commands,
                              .record = &record,
                              .type = record.type,
                              .head = list.base + index,
                              .usesMeshPipelines = record.usesMeshPipelines});
    }
    // Kept from before any encoder of this list is scheduled, since Schedule moves m_latest on.
    m_latestBeforeList = m_latest;
    return m_lists.emplace_back(list);
}

// Render work goes first whenever its dependencies allow, which leaves render passes next to each other for merging.
void ReplayPlan::ScheduleList(const List& list) {
    const JRLCommandList& commands = *list.commands;
    m_unscheduled.Fill(commands.EncoderCount());
    PerEncoderType<EncoderIndex> next;
    // One cursor per type. Only the encoder under a cursor can be chosen, so encoders of one type
    // keep their recorded order.
    for (JRLEncoderType type : kEncoderTypes)
        next[type] = commands.EncodersOfType(type).FindFirstSet(0);

    const auto isReady = [&](JRLEncoderType type) {
        return next[type] != kNoEncoder && !commands.GetEncoder(next[type]).explicitDeps.Intersects(m_unscheduled) &&
               !commands.GetEncoder(next[type]).implicitDeps.Intersects(m_unscheduled);
    };
    // The search starts again from the first type after each choice. With render 0, compute 1 and
    // render 2 recorded, the order is 0, 2, 1 if 2 does not depend on 1, and 0, 1, 2 if it does.
    for (uint32_t left = commands.EncoderCount(); left != 0; --left) {
        const auto type = std::ranges::find_if(kEncoderTypes, isReady);
        // This cannot happen while encoders depend only on ones recorded before them: the lowest
        // unscheduled index is then under its type's cursor and has nothing left to wait for.
        if (type == kEncoderTypes.end())
            VLM_FATAL("%u encoders of a command list wait for each other", left);
        Schedule(list, next[*type]);
        m_unscheduled.Reset(next[*type]);
        next[*type] = commands.EncodersOfType(*type).FindFirstSet(next[*type] + 1);
    }
}

void ReplayPlan::Schedule(const List& list, EncoderIndex index) {
    Encoder& encoder = m_encoders[list.base + index];
    if (m_scheduled.empty()) {
        m_first = IndexOf(encoder);
    } else {
        encoder.previous = m_scheduled.back();
        m_encoders[encoder.previous].next = IndexOf(encoder);
    }
    m_scheduled.push_back(IndexOf(encoder));
    // Taken after the push, so positions count from 1 and the encoder is found at
    // m_scheduled[position - 1].
    encoder.position = m_scheduled.size();

    FollowRecordedBarriers(list, encoder);
    FollowDependencies(list, encoder);
    FollowPendingStageBarriers(encoder);
    FollowTrackedUses(encoder);
    FollowVisibilityQueries(encoder);
    // Updated last, since the steps above read m_latest as the work before this encoder. Otherwise
    // a barrier without a named producer would make the encoder wait for itself.
    for (StageIndex stage : EachStage(StagesOf(encoder.type)))
        m_latest[stage] = encoder.position;
}

void ReplayPlan::FollowRecordedBarriers(const List& list, Encoder& encoder) {
    for (StageIndex consumer : EachStage(StagesOf(encoder.type))) {
        const StageBarrierSlot& producers = encoder.record->backwardBarriers[consumer].producers;
        for (StageIndex stage : EachStage(producers.stages)) {
            const EncoderIndex producer = producers.encoders[stage];
            // Without a named producer the barrier means the latest scheduled work of that stage,
            // whether from this list or an earlier one. A named producer must already be scheduled
            // for its position to count.
            RaiseWait(encoder, stage, producer == kNoEncoder ? m_latest[stage] : PositionOf(list, producer));
        }
    }
}

void ReplayPlan::FollowDependencies(const List& list, Encoder& encoder) {
    const jrl::Encoder& record = *encoder.record;
    for (JRLEncoderType type : kEncoderTypes) {
        const JRLDynamicBitset& ofType = list.commands->EncodersOfType(type);
        // Between render encoders the stage matters, which barriers and hazards give and the sets do not.
        const EncoderIndex producer = record.explicitDeps.FindLastCommon(ofType);
        if (producer != kNoEncoder && (type != JRLEncoderType::Render || encoder.type != JRLEncoderType::Render)) {
            for (StageIndex stage : EachStage(StagesOf(type)))
                RaiseTo(encoder.waits[stage], PositionOf(list, producer));
        }
        if (const EncoderIndex sharer = record.implicitDeps.FindLastCommon(ofType); sharer != kNoEncoder)
            RaiseTo(encoder.mergeableWaits[kFragmentStage], PositionOf(list, sharer));
    }
    // These give render encoders the stage-exact waits that the loop above leaves out between
    // them.
    for (StageIndex stage : EachStage(record.hazardProducers.stages))
        RaiseTo(encoder.waits[stage], PositionOf(list, record.hazardProducers.encoders[stage]));
}

void ReplayPlan::FollowPendingStageBarriers(Encoder& encoder) {
    for (StageIndex consumer : EachStage(StagesOf(encoder.type))) {
        // The exchange empties the slot, so the first scheduled encoder with this consumer stage
        // takes the barrier and later ones do not see it.
        const Producers producers = std::exchange(m_pendingStageBarriers[consumer], {});
        for (StageIndex stage : EachStage(producers.stages)) {
            // RaiseWait has to come first. WaitFor raises the same wait, after which RaiseWait
            // would return early and not inherit what the producer waits for.
            RaiseWait(encoder, stage, producers.positions[stage]);
            WaitFor(encoder, consumer, stage, producers.positions[stage]);
        }
    }
}

// Fences order these uses on the GPU. The waits only keep a merge from changing their order.
void ReplayPlan::FollowTrackedUses(Encoder& encoder) {
    for (const auto& [key, id] : encoder.record->tracker) {
        // The map holds uses of earlier lists only, since a list's own are taken over after it is
        // scheduled. A read follows the writers; a write follows the readers too.
        const SubresourceState* state = Find(m_uses, key.use.subresource);
        if (!state)
            continue;
        const bool writes = key.use.access == JRLAccess::Write;
        // Drawing onto what was last drawn as an attachment may share a platform encoder, so its
        // fragment wait is mergeable. If that work was at position 3, a read or a copy gets a hard
        // wait for 3 instead.
        const bool drawsOn = writes && id.isAttachment && state->writers.fragmentIsAttachment;
        for (StageIndex stage = 0; stage < kStageCount; ++stage) {
            auto& waits = drawsOn && stage == kFragmentStage ? encoder.mergeableWaits : encoder.waits;
            RaiseTo(waits[stage], state->writers.positions[stage]);
            if (writes)
                RaiseTo(encoder.waits[stage], state->readers.positions[stage]);
        }
    }
}

void ReplayPlan::FollowVisibilityQueries(Encoder& encoder) {
    if (encoder.record->visibilityQueries.empty())
        return;
    // These stay 0 if nothing in earlier lists touched the queries, and WaitFor then asks for a
    // barrier against earlier command buffers, where the work may lie.
    SubmissionIndex lastRender = 0, lastResolve = 0;
    for (const auto [first, count] : encoder.record->visibilityQueries) {
        // A first query of 8 and a count of 4 cover queries 8 to 11.
        ForEachKeyInRange(m_queryRenders, first, first + count,
                          [&](SubmissionIndex render) { RaiseTo(lastRender, render); });
        m_queryResolves.ForEachOverlapping(first, first + count,
                                           [&](SubmissionIndex resolve) { RaiseTo(lastResolve, resolve); });
    }
    const StageIndex consumer = FirstStageOf(encoder.type);
    WaitFor(encoder, consumer, kFragmentStage, lastRender);
    if (encoder.type == JRLEncoderType::Render)
        WaitFor(encoder, consumer, kBlitStage, lastResolve);
    else
        WaitFor(encoder, consumer, kVertexStage, lastRender);
}

// Following a producer is following all that it follows.
void ReplayPlan::RaiseWait(Encoder& encoder, StageIndex producerStage, SubmissionIndex position) {
    // This also keeps position 0 away from the lookup below, which would index before the first
    // scheduled encoder.
    if (position <= encoder.waits[producerStage])
        return;
    encoder.waits[producerStage] = position;
    const Encoder& producer = m_encoders[m_scheduled[position - 1]];
    // One level is enough, as the producer took over its own producers' waits when it was
    // scheduled. Its mergeable waits become hard ones here.
    for (StageIndex stage = 0; stage < kStageCount; ++stage)
        RaiseTo(encoder.waits[stage], producer.LatestWait(stage));
}

void ReplayPlan::WaitFor(Encoder& encoder, StageIndex consumerStage, StageIndex producerStage,
                         SubmissionIndex position) {
    // Unlike RaiseWait this inherits nothing, but it asks for a barrier: against earlier command
    // buffers for position 0, otherwise before the encoder's fragment stage or its first stage.
    RaiseTo(encoder.waits[producerStage], position);
    if (position == 0)
        m_crossSubmission.Add(StageAt(producerStage), StageAt(consumerStage));
    else
        RaiseTo(encoder.QueueWaitBefore(consumerStage).wanted[producerStage], position);
}

void ReplayPlan::TakeOverStageBarriers(const List& list) {
    for (StageIndex consumer = 0; consumer < kStageCount; ++consumer) {
        const StageBarrierSlot& barrier = list.commands->TrailingStageBarriers()[consumer];
        for (StageIndex stage : EachStage(barrier.stages)) {
            const EncoderIndex producer = barrier.encoders[stage];
            // A stage that has had no work in the batch is added at position 0 with its bit set,
            // and the consumer then turns it into a cross-submission barrier. Barriers of earlier
            // lists still pending in the slot are kept and joined.
            m_pendingStageBarriers[consumer].Add(stage,
                                                 producer == kNoEncoder ? m_latest[stage] : PositionOf(list, producer));
        }
    }
}

void ReplayPlan::TakeOverUses(const List& list) {
    for (const auto& [subresource, dependency] : list.commands->SubresourceDependencies()) {
        SubresourceState& state = m_uses[subresource];
        for (StageIndex stage : EachStage(dependency.readers.stages))
            state.readers.Add(stage, PositionOf(list, dependency.readers.encoders[stage]));
        for (StageIndex stage : EachStage(dependency.writers.stages)) {
            state.writers.Add(stage, PositionOf(list, dependency.writers.encoders[stage]),
                              dependency.writtenAsAttachment);
        }
    }
    for (const auto& [subresource, copies] : list.commands->CopyAccesses()) {
        SubresourceState& state = m_uses[subresource];
        if (copies.lastReader != kNoEncoder)
            state.readers.Add(kBlitStage, PositionOf(list, copies.lastReader));
        if (copies.lastWriter != kNoEncoder)
            state.writers.Add(kBlitStage, PositionOf(list, copies.lastWriter));
    }
    const VisibilityQueryUsages& queries = list.commands->QueryUsages();
    // Plain assignment keeps the latest encoder, since each list is scheduled behind the ones
    // before it.
    for (const auto& [query, render] : queries.lastRender)
        m_queryRenders[query] = PositionOf(list, render);
    for (const auto& [first, end, resolve] : queries.lastResolve)
        m_queryResolves.Assign(first, end, PositionOf(list, resolve));
}

} // namespace jrl
