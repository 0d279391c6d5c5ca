// Which encoders must follow which, and the declared uses and attachments that make them.

#include "Submodules/JRL/runtime/jrl_command_list.h"

namespace jrl {

// Borrows a cleared set from a pool, so nested helpers each get their own without allocating every
// time. The pointer is kept while nested borrowers may grow the pool, so the pool's container must
// not move its elements when it grows.
JRLCommandList::ScratchSet::ScratchSet(JRLCommandList& list) : m_list(list) {
    if (list.m_scratchSetsInUse == list.m_scratchSets.size())
        list.m_scratchSets.emplace_back();
    m_set = &list.m_scratchSets[list.m_scratchSetsInUse++];
    m_set->Clear();
}

// Adds the encoders of a type up to the limit, and all that they depend on.
void JRLCommandList::CollectEncodersUpTo(JRLEncoderType type, EncoderIndex limit, JRLDynamicBitset& deps,
                                         EncoderIndex except) {
    if (limit == kNoEncoder)
        return;
    ScratchSet unvisited(*this);
    *unvisited = m_encodersOfType[type];
    unvisited->MaskBitsAbove(limit);
    unvisited->Reset(except);
    deps.Add(*unvisited);
    // Walks from the latest encoder to the earliest. Dependency sets already include indirect
    // dependencies, so an encoder found in a later one's set need not be visited. If encoders 2, 5
    // and 7 are candidates and 7 already depends on 2 and 5, only 7 is visited.
    for (EncoderIndex index; (index = unvisited->FindLastSet()) != kNoEncoder;) {
        unvisited->Reset(index);
        for (const DependencyKind kind : {&Encoder::explicitDeps, &Encoder::implicitDeps}) {
            deps.Add(m_encoders[index].*kind);
            unvisited->Remove(m_encoders[index].*kind);
        }
    }
}

void JRLCommandList::AddDeps(EncoderIndex index, DependencyKind kind, const JRLDynamicBitset& deps) {
    ScratchSet grown(*this);
    *grown = deps;
    // Keeps only the members that are new to this encoder, so that nothing already known is passed
    // on to its subscribers again.
    grown->Remove(m_encoders[index].*kind);
    if (!(m_encoders[index].*kind).Add(*grown))
        return;
    // Subscribes this encoder to each new member, so that dependencies the member gains later
    // reach it through PropagateGrowth.
    grown->ForEach([&](EncoderIndex member) { m_encoders[member].subscribers.Set(index); });
    PropagateGrowth(index, kind, *grown);
}

void JRLCommandList::AddDep(EncoderIndex index, DependencyKind kind, EncoderIndex earlier) {
    ScratchSet deps(*this);
    // Following an encoder of another type means following all encoders of that type up to it,
    // with everything they depend on. If compute encoders 1 and 4 exist, a render encoder that
    // must follow 4 also follows 1. Within one type only the named encoder is added, and its own
    // dependencies keep their kind, explicit or implicit.
    if (m_encoders[earlier].type != m_encoders[index].type) {
        CollectEncodersUpTo(m_encoders[earlier].type, earlier, *deps);
    } else {
        deps->Set(earlier);
        AddDeps(index, &Encoder::explicitDeps, m_encoders[earlier].explicitDeps);
        AddDeps(index, &Encoder::implicitDeps, m_encoders[earlier].implicitDeps);
    }
    AddDeps(index, kind, *deps);
}

// An open encoder can gain dependencies after others have come to follow it.
void JRLCommandList::PropagateGrowth(EncoderIndex index, DependencyKind kind, const JRLDynamicBitset& grown) {
    const auto visitSubscribers = [&](EncoderIndex of) {
        m_encoders[of].subscribers.ForEach([&](EncoderIndex subscriber) { m_growthWorkList.push_back(subscriber); });
    };
    visitSubscribers(index);
    while (!m_growthWorkList.empty()) {
        const EncoderIndex subscriber = m_growthWorkList.back();
        m_growthWorkList.pop_back();
        // A subscriber passes the growth on only if its own set changed. This ends the walk even
        // where several paths lead to the same encoder, and leaves the shared work list empty for
        // the next call.
        if ((m_encoders[subscriber].*kind).Add(grown))
            visitSubscribers(subscriber);
    }
}

void JRLCommandList::BeginUseTexture(ZRLTexture* texture, JRLStages stages, JRLAccess access,
                                     const JRLTextureView& view) {
    SubresourceRange::Of(texture, view).ForEach([&](const JRLSubresource& subresource) {
        BeginUseSubresource(subresource, stages, access);
    });
}

void JRLCommandList::EndUseTexture(ZRLTexture* texture, JRLStages stages, JRLAccess access,
                                   const JRLTextureView& view) {
    SubresourceRange::Of(texture, view).ForEach([&](const JRLSubresource& subresource) {
        EndUseSubresource(subresource, stages, access);
    });
}

void JRLCommandList::BeginUseSubresource(const JRLSubresource& subresource, JRLStages stages, JRLAccess access) {
    // The use only waits here. It is checked for hazards and becomes active when
    // RegisterPendingResources runs for an encoder that covers the stage.
    for (StageIndex stage : EachStage(stages))
        m_pendingUses[stage].insert({subresource, access});
    m_pendingUseStages |= stages;
    if (subresource.kind == JRLSubresource::Kind::Buffer && access == JRLAccess::Read)
        RequireNewSetup(stages);
}

void JRLCommandList::EndUseSubresource(const JRLSubresource& subresource, JRLStages stages, JRLAccess access) {
    const SubresourceAccess use{subresource, access};
    for (StageIndex stage : EachStage(stages)) {
        // A use that ends before it was registered is still pending, and removing it there means
        // it never creates a dependency.
        if (!m_activeUses[stage].erase(use))
            m_pendingUses[stage].erase(use);
    }
}

// Visits the stage and encoder of each earlier use that conflicts with this one.
template <class Visit>
void JRLCommandList::ForEachHazard(const SubresourceAccess& use, Visit&& visit) const {
    const SubresourceDependency* earlier = Find(m_dependencies, use.subresource);
    if (!earlier)
        return;
    for (StageIndex stage : EachStage(earlier->writers.stages))
        visit(stage, earlier->writers.encoders[stage]);
    // Reads do not conflict with reads, so earlier readers matter only to a write. Earlier writers
    // matter to both.
    for (StageIndex stage : EachStage(use.access == JRLAccess::Write ? earlier->readers.stages : JRLStages()))
        visit(stage, earlier->readers.encoders[stage]);
}

// Ends the open encoder if a pending use must follow one that itself follows the encoder, or its own fragments.
void JRLCommandList::CheckResourceDependencies(JRLEncoderType type, SelfHazards selfHazards) {
    // Has to run while the uses are still pending, as RegisterPendingResources clears them.
    const EncoderIndex open = m_openEncoders[type];
    bool conflicts = false;
    StageBarrierSlot others;
    for (StageIndex stage : EachStage(m_pendingUseStages & StagesOf(type))) {
        for (const SubresourceAccess& use : m_pendingUses[stage]) {
            ForEachHazard(use, [&](StageIndex earlierStage, EncoderIndex earlier) {
                // A conflict with the encoder's own fragment work always ends it. Conflicts with
                // its other stages end it only when the caller asks for a split; otherwise
                // RegisterPendingResources covers them with an inline barrier.
                if (earlier == open)
                    conflicts |= earlierStage == kFragmentStage || selfHazards == SelfHazards::Split;
                else if (EncoderTypeOf(earlierStage) != type)
                    others.Add(earlierStage, earlier);
            });
        }
    }
    ScratchSet deps(*this);
    for (StageIndex stage : EachStage(others.stages))
        CollectEncodersUpTo(EncoderTypeOf(stage), others.encoders[stage], *deps);
    // Finding the open encoder among the collected dependencies means that following them would
    // close a cycle. Say render encoder 3 is open, compute encoder 4 reads its output, and a new
    // draw needs what 4 wrote: 4 already follows 3, so 3 ends and the draw goes to a later
    // encoder.
    if (conflicts || deps->Test(open))
        EndEncoder(type);
}

// Answers whether the use conflicts with an earlier one of the same encoder.
bool JRLCommandList::RegisterUse(EncoderIndex index, StageIndex stage, const SubresourceAccess& use,
                                 JRLSubresourceID id) {
    Encoder& encoder = m_encoders[index];
    encoder.tracker.Insert({use, stage}, {id, false});
    bool conflictsWithSelf = false;
    ForEachHazard(use, [&](StageIndex earlierStage, EncoderIndex earlier) {
        // An encoder cannot depend on itself, so the conflict is reported to the caller instead of
        // being added to the sets.
        if (earlier == index) {
            conflictsWithSelf = true;
            return;
        }
        // Direct producers are recorded even when the dependency is already known through another
        // encoder. Only the explicit set is tested below, so an encoder that was followed
        // implicitly can still gain an explicit dependency.
        encoder.hazardProducers.Add(earlierStage, earlier);
        if (!encoder.explicitDeps.Test(earlier))
            AddDep(index, &Encoder::explicitDeps, earlier);
    });
    return conflictsWithSelf;
}

void JRLCommandList::NoteLatestUse(EncoderIndex index, StageIndex stage, const SubresourceAccess& use) {
    SubresourceDependency& dependency = m_dependencies[use.subresource];
    dependency.By(use.access).Add(stage, index);
    // A declared fragment write now stands as the latest one, so the mark is dropped until
    // UpdateRenderAttachmentDependencies sets it again.
    if (stage == kFragmentStage && use.access == JRLAccess::Write)
        dependency.writtenAsAttachment = false;
}

// Uses that begin together do not conflict with each other, so all are registered before any is noted.
void JRLCommandList::RegisterPendingResources(JRLEncoderType type) {
    const EncoderIndex index = m_openEncoders[type];
    const JRLStages stages = m_pendingUseStages & StagesOf(type);
    bool needsInlineBarrier = false;
    for (StageIndex stage : EachStage(stages)) {
        for (const SubresourceAccess& use : m_pendingUses[stage]) {
            const JRLSubresourceID id = m_context.GetSubresourceID(use.subresource);
            // Keeps the identifier with the active use, so RegisterActiveResources can register it
            // for later encoders without looking it up again.
            m_activeUses[stage].try_emplace(use, id);
            needsInlineBarrier |= RegisterUse(index, stage, use, id);
        }
    }
    for (StageIndex stage : EachStage(stages)) {
        for (const SubresourceAccess& use : m_pendingUses[stage])
            NoteLatestUse(index, stage, use);
        m_pendingUses[stage].clear();
    }
    // Only the stages of this encoder type are done. A use begun for both compute and fragment
    // stages stays pending for the other type.
    m_pendingUseStages.Clear(stages);
    // One barrier serves all the conflicts found in this batch, and it is appended before the work
    // that the uses were declared for.
    if (needsInlineBarrier)
        m_stores[type].Append<InlineMemoryBarrierCommand>(type);
}

// Uses that have not been ended hold for a new encoder too.
void JRLCommandList::RegisterActiveResources(JRLEncoderType type) {
    const EncoderIndex index = m_openEncoders[type];
    // Registers all uses before noting any, for the same reason as with pending uses: noting one
    // first would make the encoder's own uses conflict.
    for (StageIndex stage : EachStage(StagesOf(type))) {
        for (const auto& [use, id] : m_activeUses[stage])
            RegisterUse(index, stage, use, id);
    }
    for (StageIndex stage : EachStage(StagesOf(type))) {
        for (const auto& [use, id] : m_activeUses[stage])
            NoteLatestUse(index, stage, use);
    }
}

void JRLCommandList::UpdateRenderAttachmentUse(const RenderAttachments& attachments, EncoderIndex index) {
    attachments.ForEach([&](const JROAttachment& attachment, JRLTexturePlane plane) {
        SubresourceRange::Of(attachment, plane).ForEach([&](const JRLSubresource& slice) {
            // A clear writes the attachment even if the slice is marked read-only, so it counts as
            // a write.
            const bool readOnly = !Clears(attachment) && m_readOnlyDepthStencil.contains(slice);
            m_attachmentAccesses[slice].Note(readOnly ? JRLAccess::Read : JRLAccess::Write, index);
        });
    });
}

void JRLCommandList::UpdateRenderAttachmentDependencies(const RenderAttachments& attachments, EncoderIndex index) {
    attachments.ForEach([&](const JROAttachment& attachment, JRLTexturePlane plane) {
        SubresourceRange::Of(attachment, plane).ForEach([&](const JRLSubresource& slice) {
            // Relies on UpdateRenderAttachmentUse having noted this encoder's accesses first,
            // since that decides whether the slice was written or only read.
            const bool writes = m_attachmentAccesses[slice].lastWriter == index;
            const SubresourceAccess use{slice, writes ? JRLAccess::Write : JRLAccess::Read};
            const bool undeclared =
                m_encoders[index].tracker.Replace({use, kFragmentStage}, {m_context.GetSubresourceID(slice), true});

            SubresourceDependency& dependency = m_dependencies[slice];
            // Must be read before the Add below, which puts this encoder in the same place and
            // would hide the previous writer. Only undeclared writes get an implicit dependency
            // from it.
            const EncoderIndex lastWriter = dependency.writers.encoders[kFragmentStage];
            if (undeclared && writes && lastWriter != kNoEncoder)
                AddDep(index, &Encoder::implicitDeps, lastWriter);
            dependency.By(use.access).Add(kFragmentStage, index);
            dependency.writtenAsAttachment |= writes;
        });
    });
}

} // namespace jrl
