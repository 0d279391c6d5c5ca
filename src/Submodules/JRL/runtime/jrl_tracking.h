#pragma once

// What a command list learns of its encoders and resources while it records, and hands to the replayer.

#include "Submodules/JRL/common/jrl_dynamic_bitset.h"
#include "Submodules/JRL/common/jrl_range_map.h"
#include "Submodules/JRL/runtime/jrl_commands.h"

namespace jrl {

// The declared uses and the attachments of one encoder. Fences order them at replay.
class SubresourceIDTracker {
public:
    struct Key {
        SubresourceAccess use;
        StageIndex stage;
        bool operator==(const Key&) const = default;
    };
    struct ID {
        JRLSubresourceID id;
        bool isAttachment;
    };

    // Both tell whether the use is new. Insert leaves an existing one as it is.
    bool Insert(const Key& key, ID id) { return m_uses.try_emplace(key, id).second; }
    bool Replace(const Key& key, ID id) { return m_uses.insert_or_assign(key, id).second; }

    void Clear() { m_uses.clear(); }
    auto begin() const { return m_uses.begin(); }
    auto end() const { return m_uses.end(); }

private:
    struct Hash {
        size_t operator()(const Key& key) const { return SubresourceHash()(key.use) + 2 * key.stage; }
    };

    HashMap<Key, ID, Hash> m_uses;
};

// Visibility queries [first, first + count).
struct QueryRange {
    uint32_t first, count;
};

// One run of commands in a store. Encoders of one type are replayed in the order in which they were begun; apart from
// that, only their dependencies order them.
struct Encoder {
    // What one of the encoder's stages waits for in earlier platform encoders.
    struct BackwardBarriers {
        StageBarrierSlot producers;
        JRLStages recorded; // those that have a record in this encoder; the others rely on an earlier encoder's
    };

    JRLEncoderType type{};
    const JRLCommand* begin = nullptr;
    bool usesMeshPipelines = false;
    PerStage<BackwardBarriers> backwardBarriers;
    StageBarrierSlot hazardProducers; // whose declared uses conflict with this encoder's
    SubresourceIDTracker tracker;
    std::vector<QueryRange> visibilityQueries; // that it resolves, or is the first of its list to count

    // Explicit dependencies come from barriers and declared uses. Implicit ones come from sharing an attachment, and a
    // merged pass satisfies them. Each set includes its members' sets, and a member of another type than this encoder
    // brings the encoders of its type before it.
    JRLDynamicBitset explicitDeps, implicitDeps;
    JRLDynamicBitset subscribers; // the encoders that have this one in either set

    bool DependsOn(EncoderIndex other) const { return explicitDeps.Test(other) || implicitDeps.Test(other); }

    void Clear() {
        usesMeshPipelines = false;
        backwardBarriers = {};
        hazardProducers = {};
        tracker.Clear();
        visibilityQueries.clear();
        explicitDeps.Clear();
        implicitDeps.Clear();
        subscribers.Clear();
    }
};

// The latest declared uses of a subresource, its use as an attachment included.
struct SubresourceDependency {
    StageBarrierSlot readers, writers;
    bool writtenAsAttachment = false; // by its latest writer of the fragment stage

    StageBarrierSlot& By(JRLAccess access) { return access == JRLAccess::Write ? writers : readers; }
};

// The encoders that used a subresource as an attachment, or in a copy.
struct SubresourceAccessEncoders {
    EncoderIndex first = kNoEncoder, lastReader = kNoEncoder, lastWriter = kNoEncoder;

    EncoderIndex Last() const { return Later(lastReader, lastWriter); }
    void Note(JRLAccess access, EncoderIndex encoder) {
        first = std::min(first, encoder);
        Raise(access == JRLAccess::Write ? lastWriter : lastReader, encoder);
    }
};

// The stage at which all uses of those kinds pass through the list's attachment or copy table, if there is one. There
// a barrier need not wait for the latest encoder, only for the latest that touched the subresource.
constexpr JRLStages ExactlyTrackedStage(JRLStages stages, JRLSemantics semantic) {
    using enum JRLSemantic;
    if (stages.Has(JRLStage::Fragment) && (semantic & (Attachment | ShaderResource | Constant)) == Attachment)
        return JRLStage::Fragment;
    // A barrier on every kind of use also guards memory that other resources alias.
    if (semantic.Has(Copy) && semantic != All)
        return stages & JRLStage::Blit;
    return {};
}

constexpr bool IsAttachmentOnly(JRLStages stages, JRLSemantics semantic) {
    return stages == JRLStage::Fragment && semantic == JRLSemantic::Attachment;
}

constexpr bool IsAttachmentOnly(const JRLBarrierScope& scope) {
    return IsAttachmentOnly(scope.stages, scope.semantic);
}

// The work that the before scopes of one or more barriers named.
struct BarrierProducers : StageBarrierSlot {
    JRLSemantics semantic;
};

enum class SplitState : uint8_t {
    Whole,
    Begun,
    EndedOnly, // its beginning is not in this list
};

// The newest barrier on a subresource, with what the barriers before it in the list have released.
struct ResourceBarrier {
    JRLBarrierScope before, after;
    BarrierProducers writers; // of the newest barrier that released writes
    BarrierProducers readers; // of the barriers since
    JRLStages applied;        // the stages of `after` that have been given a stage barrier for it
    JRLStages queued;         // the stages whose encoder type has it on its list of barriers to apply
    bool merge = false;
    bool awaitsEarlierLists = false; // it ends, or follows unused, a split barrier begun in an earlier list
    SplitState state = SplitState::Whole;

    JRLStages Unapplied() const { return after.stages.Without(applied); }
    bool WaitsForReaders() const { return before.Writes() || after.Writes(); }

    // Readers have waited for the writers already, so a new writer can follow them alone.
    bool WaitsForWriters() const { return before.Writes() || !after.Writes() || !readers.stages; }
};

// A barrier, as it was when an encoder applied it, that may have producers in earlier lists.
struct NoProducerBarrier {
    JRLSubresource subresource;
    ResourceBarrier barrier;
    JRLStages consumerStages;
    EncoderIndex consumer = kNoEncoder;
};

// The last encoders of a list that counted into each query and that resolved it.
struct VisibilityQueryUsages {
    HashMap<uint32_t, EncoderIndex> lastRender; // by query
    RangeMap<EncoderIndex> lastResolve;

    bool Contains(uint32_t query) const { return lastRender.contains(query) || lastResolve.Find(query); }
    void Clear() {
        lastRender.clear();
        lastResolve.clear();
    }
};

} // namespace jrl
