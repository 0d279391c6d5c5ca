// Barriers are only noted when they are announced. When a pass is asked for, those that concern its stages become
// fence waits on earlier passes, a barrier inside the open pass, or its end.

#include "core/gpu_events.h"
#include "encoding/command_encoder.h"
#include "encoding/texture_layout.h"

#include <ranges>

namespace {

using enum IRResourceUsage;
using ResourceUsage = IRShaderReflection::ResourceUsage;

// The stages serve twice: RequestGlobalBarriers takes them as the stages to wait for and, cut down
// to the kind of the new pass, as those that wait.
struct GlobalBarrierScope {
    StageTypes stages;
    ResourceUsage usage; // what a shader must do for the barrier to concern it
};

// By GlobalBarrierType.
constexpr GlobalBarrierScope kGlobalBarrierScopes[] = {
    {kAllStages, BufferWrite | TextureWrite | AccelerationStructure},
    {kAllStages.Without(StageType::AccelerationStructure), TextureWrite},
    {kAllStages, BufferWrite},
    {kAllStages.Without(StageType::Blit), BufferWrite | AccelerationStructure},
    {kAllStages, {}},
};

constexpr Flags<ZRLBarrierScope> kBuffersAndTextures = ZRLBarrierScope::Buffers | ZRLBarrierScope::Textures;

bool IsAttachmentUse(ResourceState state) {
    return state.accesses == ResourceAccess::RenderTarget || state.accesses == ResourceAccess::DepthStencil;
}

// A state that only says what the texture may have been used for, such as the one before the end half of a split
// barrier, may still be that of a target, or of a read-only depth target.
bool MayBeAttachmentUse(ResourceState state) {
    return state.accesses.Has(ResourceAccess::RenderTarget | ResourceAccess::DepthStencil);
}

bool MayBeDepthUse(ResourceState state) {
    return state.accesses.Has(ResourceAccess::DepthStencil);
}

bool IsReadOnlyDepthUse(ResourceState state) {
    return state.IsRead() && state.accesses.Has(ResourceAccess::DepthStencil);
}

// Whether only the application's shaders can have made the access, so that their reflection tells if they did.
bool IsShaderUse(ResourceState state) {
    if (state.direction == AccessDirection::Write)
        return state.accesses.Without(ResourceAccess::Shader | ResourceAccess::AccelerationStructure).Empty();
    return state.IsRead() && state.accesses == ResourceAccess::Shader;
}

ResourceUsage UsageOf(VLMResourceType type, ResourceState state) {
    switch (type) {
    case VLMResourceType::Texture: return state.IsRead() ? TextureRead : TextureWrite;
    case VLMResourceType::Buffer: return state.IsRead() ? BufferRead : BufferWrite;
    case VLMResourceType::AccelerationStructure: return AccelerationStructure | BufferWrite;
    }
    return {};
}

// Where a texture's subresource lies in its base texture, whichever plane it is of.
ViewPlacement PlacementOf(Subresource subresource) {
    auto* const texture = static_cast<ZRLTexture*>(subresource.resource);
    ViewPlacement placement(texture);
    // Subresources count levels first, then slices, then planes. With 4 levels and 3 slices, index
    // 17 gives level 17 % 4 = 1 and slice 17 / 4 % 3 = 1; the last remainder drops the plane.
    placement.level += subresource.index % texture->mipmapLevelCount();
    placement.firstSlice += subresource.index / texture->mipmapLevelCount() % placement.sliceCount;
    placement.sliceCount = 1;
    return placement;
}

} // namespace

// Keeps the greatest offset asked for by each pair of waiting group and source stage, so that one
// request can gather many barriers. Passes that start at or before that offset are the ones to
// wait for.
void VLMCommandEncoder::SyncRequest::Add(StageTypes from, StageTypes to, uint64_t offset) {
    source |= from;
    destination |= to;
    for (StageType waiting : Each(to)) {
        for (StageType stage : Each(from)) {
            uint64_t& entry = offsets[GroupOf(waiting)][IndexOf(stage)];
            entry = std::max(entry, offset);
        }
    }
}

// Turns an announced transition into a record in m_transitionBarriers, one per subresource, that
// GatherBarriers reads later. Where it can, it narrows the source to the last pass that may have
// made the access, so that passes after that one are not waited for.
void VLMCommandEncoder::EnqueueTransitionBarrier(VLMResourceType type, Subresource subresource, ResourceState before,
                                                 ResourceState after, BarrierOption option, uint64_t position) {
    const uint64_t accessOffset = position == kNoOffset ? kNoOffset : m_listOffset + position;
    auto entry = m_transitionBarriers.find(subresource);
    const TransitionBarrier* earlier = entry == m_transitionBarriers.end() ? nullptr : &entry->second;
    // Runs ahead of the early returns, because the attachment sets must follow the state even when
    // no record is made or changed.
    if (type == VLMResourceType::Texture)
        TrackAttachmentState(subresource, before, after);
    // A record with a later offset already covers this access. An end half with no record has
    // nothing to complete.
    if (earlier ? earlier->offset > accessOffset : option == BarrierOption::EndOnly)
        return;

    BarrierSource source{m_stagesUsed & before.stages, std::min(m_offset, accessOffset)};
    if (type == VLMResourceType::Texture && IsAttachmentUse(before) && m_device->GetAPI() == VLMDevice::API::D3D12)
        source = SourceOfAttachmentUse(subresource, source, earlier);
    if (m_usesReflection && source.stages) {
        m_accumulatedUsage = {};
        if (IsShaderUse(before))
            source = SourceOfShaderUse(type, before, source, earlier);
    }

    if (!earlier) {
        if (before.accesses == ResourceAccess::Common)
            return;
        // Starts as resolved so that the test below fills in all its fields instead of taking the
        // empty state for one that no pass has seen.
        entry = m_transitionBarriers.insert({subresource, {.resourceType = type, .resolved = true}}).first;
    }
    TransitionBarrier& barrier = entry.value();
    // A lone begin half keeps its option, and GatherBarriers passes over it for kinds other than
    // blit. The next barrier on the subresource sets None and lets it take effect.
    barrier.option = earlier ? BarrierOption::None : option;
    // An end half leaves the recorded offset in place, so passes encoded between the two halves
    // are not waited for.
    if (option != BarrierOption::EndOnly)
        barrier.offset = source.offset;

    // The second half of a split barrier has nothing to add, and a state that no pass has seen can be skipped.
    if ((option == BarrierOption::EndOnly && barrier.after == after) ||
        (!barrier.resolved && barrier.after == before)) {
        // Only the end state moves. If compute write to fragment read is followed by fragment read
        // to copy before a pass has used it, the record becomes compute write to copy and keeps
        // its compute source stages.
        barrier.after = after;
    } else {
        barrier.before = before;
        barrier.after = after;
        barrier.sourceStages = source.stages;
        barrier.resolved = source.stages.Empty();
        // A write starts a new history and drops the earlier readers. Readers after it add up in
        // readStages, so that the next write can wait for them all while another read waits for
        // the write alone.
        if (before.IsWrite()) {
            barrier.writeOffset = source.offset;
            barrier.writeStages = source.stages;
            barrier.readStages = {};
        } else if (after.IsRead()) {
            barrier.readStages |= source.stages;
        }
    }

    // The active list is kept for the open kind, so a new barrier for its stages must join here to
    // be seen by the next GatherBarriers.
    if (after.stages.Has(StagesOf(m_openKind)))
        ActivateTransitionBarrier(entry);
    if (option != BarrierOption::BeginOnly)
        m_pendingBarrierStages |= after.stages;
}

// Pending clears can wait for a render pass only while their texture is a target, and not a read-only one.
void VLMCommandEncoder::TrackAttachmentState(Subresource subresource, ResourceState before, ResourceState after) {
    const auto base = [&] { return ViewPlacement(static_cast<ZRLTexture*>(subresource.resource)).base; };
    if (MayBeAttachmentUse(before)) {
        m_renderedTextures.erase(base());
        m_clearsPending = HasPendingClears();
    }
    if (IsAttachmentUse(after) && after.stages == StageType::Fragment)
        ExpectRenderingTo(base());

    // The old state is removed before the new one is entered, so a change between two read-only
    // depth states leaves the subresource in the set.
    if (MayBeDepthUse(before))
        m_readOnlyDepth.erase(subresource);
    if (IsReadOnlyDepthUse(after))
        m_readOnlyDepth.insert(subresource);
}

// The last pass that had the subresource as an attachment, unless an earlier barrier has seen to that.
VLMCommandEncoder::BarrierSource VLMCommandEncoder::SourceOfAttachmentUse(Subresource subresource, BarrierSource source,
                                                                          const TransitionBarrier* earlier) const {
    const ViewPlacement placement = PlacementOf(subresource);
    const std::optional<uint32_t> pass =
        m_attachmentUses.LastPass(placement.base, placement.level, placement.firstSlice);
    if (!pass || (earlier && m_passes[*pass].end <= earlier->offset))
        return {{}, earlier ? earlier->offset : 0};
    // The start of the pass is enough, because waits go to passes that start at or before the
    // offset. With a user at 40 to 60 and a later pass at 60 to 80, the result is 40 and the later
    // pass is left alone.
    return {source.stages, std::max(m_passes[*pass].start, earlier ? earlier->offset : 0)};
}

// Likewise, the last pass whose shaders touch that kind of resource in that way.
VLMCommandEncoder::BarrierSource VLMCommandEncoder::SourceOfShaderUse(VLMResourceType type, ResourceState state,
                                                                      BarrierSource source,
                                                                      const TransitionBarrier* earlier) const {
    const uint64_t earlierOffset = earlier ? earlier->offset : 0;
    // Goes back from the newest pass and stops at those the earlier record covers. Reflection is
    // not asked about the acceleration structure stage: a pass with it counts as a user. All
    // source stages are returned, not only the one that matched.
    for (const Encoder& pass : m_passes | std::views::reverse) {
        if (earlier && pass.end <= earlierOffset)
            break;
        for (StageType stage : Each(StagesOf(pass.kind) & source.stages)) {
            if (stage == StageType::AccelerationStructure || pass.usage[GroupOf(stage)].Has(UsageOf(type, state)))
                return {source.stages, std::max(pass.start, earlierOffset)};
        }
    }
    return {{}, earlierOffset};
}

// Keeps a single offset per barrier type for RequestGlobalBarriers to apply. With reflection, the
// barrier reaches back only to the newest pass that used what the type concerns, and is dropped if
// there is none.
void VLMCommandEncoder::EnqueueGlobalBarrier(VLMResource* resource, GlobalBarrierType type) {
    const GlobalBarrierScope& scope = kGlobalBarrierScopes[size_t(type)];
    uint64_t offset = m_offset;

    if (type == GlobalBarrierType::Aliasing) {
        if (!resource)
            m_renderedTextures.clear();
        else if (resource->GetResourceType() == VLMResourceType::Texture)
            m_renderedTextures.erase(ViewPlacement(resource->GetCurrentEntry().Texture()).base);
        m_clearsPending = HasPendingClears();
        // Must come before the offset is stored below, since it empties m_globalBarriers too.
        ForgetBarriers();
    } else if (m_usesReflection && !m_passes.empty()) {
        m_accumulatedUsage = {};
        const auto passes = m_passes | std::views::reverse;
        const auto affected = std::ranges::find_if(passes, [&](const Encoder& pass) {
            return pass.kind == EncoderType::AccelerationStructure || (pass.usage[0] | pass.usage[1]).Has(scope.usage);
        });
        if (affected == passes.end())
            return;
        if (affected != passes.begin())
            offset = affected->start;
    }

    m_globalBarriers[size_t(type)] = offset;
    m_pendingBarrierStages |= scope.stages;
}

// Drops a barrier whose source stages have not been used or whose destination is no longer to
// come. Barriers with the same two stage sets share one entry, which keeps the later offset.
void VLMCommandEncoder::EnqueueInternalBarrier(StageTypes source, StageTypes destination, uint64_t offset) {
    source &= m_stagesUsed;
    destination &= m_stagesAhead;
    if (!source || !destination)
        return;

    const auto same = std::ranges::find_if(m_internalBarriers, [&](const InternalBarrier& barrier) {
        return barrier.source == source && barrier.destination == destination;
    });
    if (same == m_internalBarriers.end())
        m_internalBarriers.push_back({source, destination, offset});
    else
        same->offset = std::max(same->offset, offset);
    m_pendingBarrierStages |= destination;
}

// The flag keeps a record from entering the list twice. The list holds positions, which stay right
// only while no record is removed on its own; ForgetBarriers therefore empties both containers
// together.
void VLMCommandEncoder::ActivateTransitionBarrier(TransitionBarriers::iterator entry) {
    if (!std::exchange(entry.value().active, true))
        m_activeBarriers.push_back(entry - m_transitionBarriers.begin());
}

void VLMCommandEncoder::ReactivateTransitionBarriers(EncoderType kind) {
    for (auto entry = m_transitionBarriers.begin(); entry != m_transitionBarriers.end(); ++entry) {
        if (entry->second.after.stages.Has(StagesOf(kind)))
            ActivateTransitionBarrier(entry);
    }
}

void VLMCommandEncoder::DeactivateTransitionBarriers() {
    for (uint32_t index : m_activeBarriers)
        m_transitionBarriers.nth(index).value().active = false;
    m_activeBarriers.clear();
}

// Settles what the next work of this kind must wait for: gather the requests, let the open pass
// order what it can, end that pass if a dependency on it remains, then schedule waits on earlier
// passes. The counts are taken before a possible second gathering, so that no barrier is counted
// twice.
void VLMCommandEncoder::ResolvePendingBarriers(EncoderType kind, std::span<const Subresource> touched) {
    SyncRequest request = GatherBarriers(kind, touched);
    Count(VLMStat::GlobalBarriers, request.globalBarriers);
    Count(VLMStat::SkippedGlobalBarriers, request.skippedGlobalBarriers);

    if (m_pass && !VLMDevice::ForceBarriersSync)
        OrderWithinOpenPass(request, kind);
    if (DependsOnOpenPass(request)) {
        // The pass that takes its place must wait anew for all that this one has waited for.
        const PerGroup<ResourceUsage> usage = m_currentUsage;
        EndPass();
        // The usage describes the work still to be encoded, and the second gathering filters by
        // it.
        m_currentUsage = usage;
        ReactivateTransitionBarriers(kind);
        // Gathered afresh because OrderWithinOpenPass may have lowered offsets that now have to
        // reach the ended pass.
        request = GatherBarriers(kind, touched);
    }
    SynchroniseStages(request);
    NarrowStagesAhead();

    // The next copy may name other subresources.
    if (kind != EncoderType::Blit) {
        DeactivateTransitionBarriers();
        m_pendingBarrierStages.Clear(StagesOf(kind));
    }
}

VLMCommandEncoder::SyncRequest VLMCommandEncoder::GatherBarriers(EncoderType kind,
                                                                 std::span<const Subresource> touched) {
    SyncRequest request;
    if (kind == EncoderType::Blit) {
        RequestBlitTransitions(request, touched);
    } else {
        for (uint32_t index : m_activeBarriers) {
            auto entry = m_transitionBarriers.nth(index);
            if (entry->second.option == BarrierOption::None)
                RequestTransition(request, kind, entry->first, entry.value());
        }
    }

    RequestGlobalBarriers(request, kind);
    for (const InternalBarrier& barrier : m_internalBarriers) {
        if (const StageTypes waiting = barrier.destination & StagesOf(kind))
            request.Add(barrier.source, waiting, barrier.offset);
    }

    if (VLMDevice::ForceBarriersSync)
        request.Add(kAllStages, StagesOf(kind), kNoOffset);
    // Masked-out stages keep their offsets in the table, so its readers must go by the source set.
    request.source &= m_stagesUsed;
    return request;
}

// A copy waits only for what it touches. A single subresource is looked up directly among all
// records; kAll goes through the active ones and picks those of the same resource.
void VLMCommandEncoder::RequestBlitTransitions(SyncRequest& request, std::span<const Subresource> touched) {
    for (const Subresource& subresource : touched) {
        if (subresource.index != Subresource::kAll) {
            if (auto entry = m_transitionBarriers.find(subresource); entry != m_transitionBarriers.end())
                RequestTransition(request, EncoderType::Blit, subresource, entry.value());
            continue;
        }
        for (uint32_t index : m_activeBarriers) {
            if (auto entry = m_transitionBarriers.nth(index); entry->first.resource == subresource.resource)
                RequestTransition(request, EncoderType::Blit, entry->first, entry.value());
        }
    }
}

// Adds a record's wait to the request if the new work uses the subresource in its new state.
// Otherwise the record is left as it is, for a later pass to pick up or a later barrier to fold
// into.
void VLMCommandEncoder::RequestTransition(SyncRequest& request, EncoderType kind, Subresource subresource,
                                          TransitionBarrier& barrier) {
    StageTypes waiting = m_stagesAhead & StagesOf(kind) & barrier.after.stages;
    if (m_usesReflection && kind != EncoderType::AccelerationStructure && IsShaderUse(barrier.after)) {
        for (StageType stage : Each(waiting))
            waiting.Set(stage, m_currentUsage[GroupOf(stage)].Has(UsageOf(barrier.resourceType, barrier.after)));
    }
    if (!waiting || (kind == EncoderType::Render && !ConcernsRenderPass(subresource, barrier)))
        return;

    barrier.resolved = true;
    // Two reads need no order between them, only behind the last write. After a compute write at
    // offset 10, a fragment read and then a vertex read, the vertex stage waits for compute at 10;
    // a following write waits for both fragment and vertex.
    const bool betweenReads = barrier.before.IsRead() && barrier.after.IsRead();
    if (const StageTypes source = betweenReads ? barrier.writeStages : barrier.readStages | barrier.sourceStages)
        request.Add(source, waiting, betweenReads ? barrier.writeOffset : barrier.offset);
}

// An attachment transition concerns only a render pass that has the subresource among its targets;
// other passes leave the record for one that does. Buffers and other texture uses pass this test.
bool VLMCommandEncoder::ConcernsRenderPass(Subresource subresource, const TransitionBarrier& barrier) const {
    if (barrier.resourceType != VLMResourceType::Texture || !IsAttachmentUse(barrier.after))
        return true;
    // Passes that share an attachment are ordered anyway.
    if (barrier.before.accesses == barrier.after.accesses && barrier.before.stages == StageType::Fragment &&
        barrier.after.stages == StageType::Fragment)
        return false;

    const ViewPlacement wanted = PlacementOf(subresource);
    const auto holdsIt = [&](const VLMAttachmentDescriptor& target) {
        if (!target.view)
            return false;
        const ViewPlacement placement(target.view);
        return placement.base == wanted.base && placement.Overlaps(wanted.level, wanted.firstSlice, 1);
    };
    return barrier.after.accesses == ResourceAccess::RenderTarget
               ? std::ranges::any_of(m_renderState->RenderTargets(), holdsIt)
               : holdsIt(m_renderState->depthStencil);
}

void VLMCommandEncoder::RequestGlobalBarriers(SyncRequest& request, EncoderType kind) {
    const bool filtered = m_usesReflection && kind != EncoderType::AccelerationStructure &&
                          !(kind == EncoderType::Blit && VLMDevice::HonorUAVBarrierForBlit);
    for (size_t type = 0; type < m_globalBarriers.size(); ++type) {
        if (!m_globalBarriers[type])
            continue;
        // Counted before the stage test, whereas skippedGlobalBarriers counts those that
        // reflection ruled out for each waiting stage.
        ++request.globalBarriers;
        const GlobalBarrierScope& scope = kGlobalBarrierScopes[type];
        StageTypes waiting = scope.stages & StagesOf(kind);
        if (!waiting)
            continue;

        if (filtered && scope.usage) {
            for (StageType stage : Each(waiting))
                waiting.Set(stage, m_currentUsage[GroupOf(stage)].Has(scope.usage));
        }
        if (waiting)
            request.Add(scope.stages, waiting, *m_globalBarriers[type]);
        else
            ++request.skippedGlobalBarriers;
    }
}

// Takes out of the request what the open pass can order by itself.
void VLMCommandEncoder::OrderWithinOpenPass(SyncRequest& request, EncoderType kind) {
    const uint64_t start = m_passes.back().start;
    const auto take = [&](StageType source, StageType destination) {
        uint64_t& offset = request.offsets[GroupOf(destination)][IndexOf(source)];
        if (!request.source.Has(source) || !request.destination.Has(destination) || offset < start)
            return false;
        // Just below the start, the offset misses the open pass but still reaches earlier ones:
        // with a start of 40, 55 becomes 39. At start 0 it cannot go lower without wrapping, so
        // there orderedWithinPass is what keeps DependsOnOpenPass from matching it.
        offset = start == 0 ? 0 : start - 1;
        request.orderedWithinPass[GroupOf(destination)] |= source;
        return true;
    };

    if (kind == EncoderType::Blit) {
        take(StageType::Blit, StageType::Blit);
    } else if (kind == EncoderType::Compute) {
        if (take(StageType::Compute, StageType::Compute))
            ComputePass().memoryBarrierWithScope(kBuffersAndTextures);
    } else if (kind == EncoderType::Render) {
        // The call to take comes last in the condition, since it alters the request and may do so
        // only if the barrier is encoded too.
        if (VLMDevice::NeedsFenceWorkaround && !VLMDevice::SupportMeshShaders &&
            take(StageType::Vertex, StageType::Vertex))
            RenderPass().memoryBarrierWithScope(kBuffersAndTextures, ZRLStage::Vertex | ZRLStage::Mesh,
                                                ZRLStage::Vertex | ZRLStage::Object);
        take(StageType::Vertex, StageType::Fragment);
    }
}

// Both the waiting and the source stage must belong to the open kind, so a request for another
// kind gives false. Pairs that the pass orders by itself are left out.
bool VLMCommandEncoder::DependsOnOpenPass(const SyncRequest& request) const {
    for (StageType waiting : Each(request.destination & StagesOf(m_openKind))) {
        const size_t group = GroupOf(waiting);
        for (StageType stage :
             Each((request.source & StagesOf(m_openKind)).Without(request.orderedWithinPass[group]))) {
            if (request.offsets[group][IndexOf(stage)] >= m_passes.back().start)
                return true;
        }
    }
    return false;
}

// Schedules a wait for each earlier pass that the request reaches and that is not known to be complete by then.
void VLMCommandEncoder::SynchroniseStages(const SyncRequest& request) {
    for (StageType waiting : Each(request.destination)) {
        const size_t group = GroupOf(waiting);
        // Per source stage, the offset up to which the waiting group is already synchronised, at
        // first through the waits of the open pass.
        std::array<uint64_t, kStageTypeCount> known{};
        if (m_pass)
            known = m_passes.back().synchronisedTo[group];

        // Newest first and without the open pass. Once a pass ends within what is known for each
        // requested stage, the older ones do too, and the loop can stop.
        for (uint32_t index = m_passes.size() - (m_pass ? 1 : 0); index-- > 0;) {
            const Encoder& pass = m_passes[index];
            StageTypes unfinished;
            for (StageType stage : Each(request.source))
                unfinished.Set(stage, pass.end > known[IndexOf(stage)] || VLMDevice::ForceBarriersSync);
            if (!unfinished)
                break;

            // The fragment side's fence stands for the vertex side as well, so the last stage is the one to wait for.
            std::optional<StageType> last;
            for (StageType stage : Each(unfinished & StagesOf(pass.kind))) {
                if (request.offsets[group][IndexOf(stage)] >= pass.start)
                    last = stage;
            }
            if (!last)
                continue;
            ScheduleFenceWait({index, *last, waiting, true});
            // Waiting for a pass brings along what it had waited for itself. If it was
            // synchronised to 40 for compute, a compute pass that ended at 40 needs no wait of its
            // own.
            for (size_t stage = 0; stage < known.size(); ++stage)
                known[stage] = std::max(known[stage], pass.synchronisedTo[GroupOf(*last)][stage]);
        }
    }
}

// A kind that has its last offset behind it and no used stages leaves m_stagesAhead.
// EnqueueInternalBarrier and RequestTransition then ignore it as a destination.
void VLMCommandEncoder::NarrowStagesAhead() {
    for (EncoderType kind : Each(kAllEncoderTypes)) {
        if (m_lastOffsets[IndexOf(kind)] < m_offset && !m_stagesUsed.Has(StagesOf(kind)))
            m_stagesAhead.Clear(StagesOf(kind));
    }
}

void VLMCommandEncoder::InsertSync() {
    m_syncAfterPass = false;
    FlushEncoders(kAllEncoderTypes);
    ZRLCommandBuffer& commandBuffer = GetCommandBuffer();
    // The wait names the value just signalled, so what follows starts only after all that was
    // flushed. With that order in place, the pass and barrier records have no further use.
    VLMEncodeSignalEvent(commandBuffer, m_syncEvent.Get(), ++m_syncValue);
    VLMEncodeWaitForEvent(commandBuffer, m_syncEvent.Get(), m_syncValue);
    ForgetPasses();
}

void VLMCommandEncoder::ForgetBarriers() {
    m_transitionBarriers.clear();
    m_activeBarriers.clear();
    m_globalBarriers = {};
    m_internalBarriers.clear();
}

// Scheduled fences and attachment uses refer to passes by index, so they must not outlive
// m_passes.
void VLMCommandEncoder::ForgetPasses() {
    ForgetBarriers();
    m_pendingBarrierStages = m_stagesUsed = {};
    m_passes.clear();
    m_pendingFences.clear();
    m_scheduledFences.clear();
    m_attachmentUses.Clear();
}
