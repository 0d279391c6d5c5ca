#pragma once

// Decides how a batch of closed lists is replayed: in which order their encoders run, which of them share a platform
// encoder, and which barriers they need beyond those that the lists have recorded. It keeps its storage between
// batches.

#include "Submodules/JRL/runtime/jrl_command_list.h"

namespace jrl {

// An encoder's index in its list, plus the encoder counts of the lists before.
using GlobalEncoderIndex = uint32_t;

// The place at which an encoder was scheduled, counted from 1. 0 stands for work before the command buffer.
using SubmissionIndex = uint32_t;

// The physical attachment of each of an encoder's colour attachments.
using ColorAttachmentMapping = std::array<uint8_t, kZRLMaxColorAttachments>;

class ReplayPlan {
public:
    // What a stage of an encoder waits for in earlier lists.
    struct PendingBackwardBarrier {
        PerStage<SubmissionIndex> wanted{}; // by producer stage
        JRLStages needed;                   // the producer stages that no earlier barrier has waited for
    };

    struct Encoder {
        const JRLCommandList* list;
        const jrl::Encoder* record;
        JRLEncoderType type;
        SubmissionIndex position = 0;

        // By producer stage, the latest that it follows. Sharing a platform encoder satisfies a mergeable wait.
        PerStage<SubmissionIndex> waits{}, mergeableWaits{};

        // A group is a head and the encoders after it that continue its platform encoder.
        GlobalEncoderIndex head;
        bool startsEncoder = true, endsEncoder = true;
        bool barrierToPrevious = false; // it waits for an earlier member of its group
        bool usesMeshPipelines = false;
        bool supportsColorAttachmentMapping = false;
        ColorAttachmentMapping mapping{};

        PendingBackwardBarrier beforeFirstStage, beforeFragment;

        GlobalEncoderIndex previous = kNoEncoder, next = kNoEncoder; // in the order
        uint32_t finalPosition = 0;

        const JRLBeginRenderRangeCommand& Pass() const { return record->begin->As<JRLBeginRenderRangeCommand>(); }
        SubmissionIndex LatestWait(StageIndex stage) const { return std::max(waits[stage], mergeableWaits[stage]); }
        PendingBackwardBarrier& QueueWaitBefore(StageIndex stage) {
            return stage == kFragmentStage ? beforeFragment : beforeFirstStage;
        }
    };

    // One queue barrier that stands for several.
    struct QueueBarrier {
        JRLStages producers, consumers;

        void Add(JRLStages addedProducers, JRLStages addedConsumers) {
            if (addedProducers && addedConsumers)
                *this = {producers | addedProducers, consumers | addedConsumers};
        }
    };

    explicit ReplayPlan(bool mapsColorAttachments) : m_mapsColorAttachments(mapsColorAttachments) {}

    void Build(std::span<const JRLCommandList* const>);

    const Encoder* First() const { return At(m_first); }
    const Encoder* Next(const Encoder& encoder) const { return At(encoder.next); }

    // Those of the whole group, given its head.
    const RenderAttachments& AttachmentsOf(const Encoder&) const;

    // What the command buffer waits for in earlier ones, and what later ones must wait for in it.
    QueueBarrier CrossSubmissionBarrier() const { return m_crossSubmission; }
    QueueBarrier TrailingBarrier() const { return m_trailing; }

private:
    // Work of earlier lists to wait for: some stages, each up to a position.
    struct Producers {
        JRLStages stages;
        PerStage<SubmissionIndex> positions{};
        bool fragmentIsAttachment = false; // its latest fragment work only rendered to the subresource

        void Add(StageIndex, SubmissionIndex, bool asAttachment = false);
        void Add(const Producers&);
    };

    // The latest work on a subresource.
    struct SubresourceState {
        Producers writers, readers;
    };

    // A barrier of an earlier list that has not met all its consumers.
    struct PendingConsumer {
        Producers producers;
        JRLBarrierScope after; // its stages are those still to be served
        bool begun = false;    // the first half of a split barrier
        JRLStages chained;     // stages that the current list's own barrier takes over, nothing having used them
    };

    struct List {
        const JRLCommandList* commands;
        GlobalEncoderIndex base;
    };

    enum class Merge { None, Direct, Hoisting };

    const Encoder* At(GlobalEncoderIndex index) const { return index == kNoEncoder ? nullptr : &m_encoders[index]; }
    GlobalEncoderIndex IndexOf(const Encoder& encoder) const { return &encoder - m_encoders.data(); }
    SubmissionIndex PositionOf(const List& list, EncoderIndex index) const {
        return m_encoders[list.base + index].position;
    }
    void Clear();

    // The order.
    void BuildEncoderSubmissionOrder(std::span<const JRLCommandList* const>);
    List AddList(const JRLCommandList&);
    void ScheduleList(const List&);
    void Schedule(const List&, EncoderIndex);
    void FollowRecordedBarriers(const List&, Encoder&);
    void FollowDependencies(const List&, Encoder&);
    void FollowPendingStageBarriers(Encoder&);
    void FollowTrackedUses(Encoder&);
    void FollowVisibilityQueries(Encoder&);
    void RaiseWait(Encoder&, StageIndex producerStage, SubmissionIndex);
    void WaitFor(Encoder&, StageIndex consumerStage, StageIndex producerStage, SubmissionIndex);
    void TakeOverStageBarriers(const List&);
    void TakeOverUses(const List&);

    // Resource barriers across lists.
    void ChainPendingConsumers(const List&);
    void ChainPendingConsumer(const JRLSubresource&, const ResourceBarrier&);
    void FollowNoProducerBarriers(const List&);
    void ServePendingConsumers(const List&);
    void WaitFor(Encoder&, JRLStages consumerStages, const Producers&, const JRLBarrierScope& after);
    Producers ProducersBeforeList(const JRLSubresource&, const BarrierProducers&) const;
    Producers AwaitedProducers(const JRLSubresource&, const ResourceBarrier&, const SubresourceState& released) const;
    void ReleaseBeforeList(SubresourceState&, const JRLSubresource&, const ResourceBarrier&) const;
    void TakeOverResourceBarriers(const List&);

    // Merging.
    void MergeEncoders(JRLEncoderType);
    void MergeColorAttachments();
    void MergeRenderEncoder(Encoder& tail, Encoder&);
    bool MapColorAttachments(const Encoder& head, Encoder&);
    Merge ChooseMerge(const Encoder& tail, const Encoder&) const;
    void Join(Encoder& tail, Encoder&, Merge);
    void MoveBefore(Encoder& first, Encoder& last, Encoder& target);
    SubmissionIndex GroupOf(SubmissionIndex) const;
    SubmissionIndex AwaitedGroup(const Encoder&, JRLEncoderType producers) const;

    void ResolveBackwardBarriers();

    const bool m_mapsColorAttachments;

    std::vector<List> m_lists;
    std::vector<Encoder> m_encoders;
    std::vector<GlobalEncoderIndex> m_scheduled; // by position - 1
    GlobalEncoderIndex m_first = kNoEncoder;
    JRLDynamicBitset m_unscheduled;
    PerStage<SubmissionIndex> m_latest{}, m_latestBeforeList{};

    PerStage<Producers> m_pendingStageBarriers; // by consumer stage
    QueueBarrier m_crossSubmission, m_trailing;

    SubresourceMap<SubresourceState> m_uses;     // as attachments, in copies, and as declared
    SubresourceMap<SubresourceState> m_released; // as the before scopes of barriers named it
    SubresourceMap<PendingConsumer> m_pendingConsumers;
    HashMap<uint32_t, SubmissionIndex> m_queryRenders; // the latest encoder that counted into each query
    RangeMap<SubmissionIndex> m_queryResolves;         // and that resolved it
    HashMap<GlobalEncoderIndex, RenderAttachments> m_mergedAttachments; // by head
};

} // namespace jrl
