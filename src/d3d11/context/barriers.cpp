// The accesses that a draw or dispatch has gathered are compared with the earlier ones in the same list, which each
// resource's tracker keeps, and then join them. Submissions follow one another on the GPU, and need no barriers.

#include "d3d11/context/immediate_context.h"

namespace {

using Class = D3D11ResourceStorage::HazardTracker::Class;

constexpr Flags<Class> kReads = Class::VertexRead | Class::FragmentRead | Class::ComputeRead;

// By the position of the class.
constexpr std::array kStateOfClass{
    D3D11::ReadBy(StageType::Vertex),
    D3D11::ReadBy(StageType::Fragment),
    D3D11::ReadBy(StageType::Compute),
    D3D11::WrittenBy(StageType::Vertex),
    D3D11::WrittenBy(StageType::Fragment),
    D3D11::WrittenBy(StageType::Compute),
    D3D11::kAttachmentWrite,
};

// The earlier accesses that need no barrier before this one. The encoder orders attachments by itself.
constexpr Flags<Class> CompatibleWith(ResourceState state) {
    // An attachment write conflicts with earlier shader reads and writes, but not with other
    // attachment writes. A read conflicts with any write, and any other write with everything.
    if (state == D3D11::kAttachmentWrite)
        return Class::AttachmentWrite;
    return state.IsRead() ? kReads : Flags<Class>();
}

// The accesses are compared for equality, so a state that combines shader access with another kind
// does not count.
constexpr bool IsShaderWrite(ResourceState state) {
    return state.IsWrite() && state.accesses == ResourceAccess::Shader;
}

// The tracker has a single class for colour and depth attachments. Which of the two was meant is
// recovered here from the resource's flags and format.
ResourceState ForTexture(ResourceState state, const VLMResourceDesc& desc) {
    if (state.accesses == ResourceAccess::RenderTarget && desc.flags.Has(VLMResourceFlag::DepthStencil) &&
        dxgi_info[desc.format].Has(FormatFlagDepthCapable))
        state.accesses = ResourceAccess::DepthStencil;
    return state;
}

} // namespace

// Handles one side per call and leaves the accesses in the list, where MergeUsedResources needs
// them afterwards.
void D3D11DeviceContext::EmitBarriers(StageType side) {
    for (const ResourceAccess& access : m_accesses) {
        if (access.state.stages != side)
            continue;
        HazardTracker& tracker = *access.resource->Storage().Tracker();
        // A serial below the next submission's means that the tracked accesses belong to an
        // earlier list: with serial 7 and next submission 8, they are dropped without a barrier.
        if (tracker.Serial() < NextSubmissionID())
            tracker.ClearPending();
        else if (const Flags<Class> conflicting = tracker.Pending(side).Without(CompatibleWith(access.state)))
            EmitBarriers(access, side, conflicting);
    }
}

void D3D11DeviceContext::EmitBarriers(const ResourceAccess& access, StageType side, Flags<Class> conflicting) {
    HazardTracker& tracker = *access.resource->Storage().Tracker();
    for (Class kind : Each(conflicting)) {
        const HazardTracker::Usage earlier = tracker.UsageOf(side, kind);
        // The class conflicts but touches other subresources. It is not acknowledged, so a later
        // access that does overlap can still find it.
        if (!earlier.desc.Overlaps(access.subresources))
            continue;
        // Acknowledged for this side even when the barrier is then skipped.
        tracker.Acknowledge(side, kind);
        if (const ResourceState before = kStateOfClass[IndexOf(kind)]; !MaySkipBarrier(before, access.state))
            WriteBarriers(access, before, earlier);
    }
}

bool D3D11DeviceContext::MaySkipBarrier(ResourceState before, ResourceState after) const {
    // Only a shader write after a shader write can go without a barrier; a read after a write
    // never does.
    if (!IsShaderWrite(before) || !IsShaderWrite(after))
        return false;
    const bool ignored = VLMDevice::D3D11RenderToRenderUAVBarriersIgnored;
    // The context's overlap flag covers all stages. The device's setting needs the same stages
    // before and after, among them a render stage, so it spares no barrier between dispatches.
    const bool skipped = m_uavOverlap || (ignored && before.stages == after.stages && after.stages.Has(kRenderStages));
    if (skipped && ignored)
        VLM_WARNING_ONCE("D3D11: Ignoring Render to Render UAV Barrier.");
    return skipped;
}

void D3D11DeviceContext::WriteBarriers(const ResourceAccess& access, ResourceState before,
                                       const HazardTracker::Usage& earlier) {
    ZRLResource* const instance = access.resource->Storage().Current().resource.Get();
    if (access.resource->IsBuffer()) {
        m_list->Append<TransitionBarrierCommand>(VLMResourceType::Buffer, Subresource{instance, 0}, before,
                                                 access.state, earlier.position);
    } else {
        const VLMResourceDesc& desc = access.resource->Core().GetResourceDesc();
        // Only what both accesses touch needs a barrier, and the bounds are inclusive: earlier
        // mips 0 to 3 and present mips 2 to 5 give mips 2 and 3. In a texture of 10 mips, slice 2
        // and mip 3 make subresource 2 * 10 + 3 = 23.
        const D3D11SubresourceSet set = earlier.desc.set.Intersection(access.subresources.set);
        for (uint32_t slice = set.firstSlice; slice <= set.lastSlice; ++slice) {
            for (uint32_t mip = set.firstMip; mip <= set.lastMip; ++mip)
                m_list->Append<TransitionBarrierCommand>(
                    VLMResourceType::Texture, Subresource{instance, slice * desc.mipLevels + mip},
                    ForTexture(before, desc), ForTexture(access.state, desc), earlier.position);
        }
    }
    m_list->RearmPredication();
}

// Must follow EmitBarriers for the same work. If the accesses joined the trackers sooner, a draw
// would be compared with itself.
void D3D11DeviceContext::MergeUsedResources() {
    const uint64_t submission = NextSubmissionID(), position = m_list->GetUsedCommandAllocationSize();
    // A settled draw has the accesses of the one before, so its trackers need only the new
    // position.
    if (m_drawHazards == DrawHazards::Settled)
        m_drawAccesses.Repeat(position);
    for (const ResourceAccess& access : m_accesses)
        access.resource->Storage().Tracker()->UpdateUsage(submission, access.subresources, access.state, position);
    m_accesses.clear();
    // Has to come after the updates above, since it asks whether they changed any tracker.
    if (m_drawHazards == DrawHazards::Noted)
        m_drawAccesses.SettleIfUnchanged(submission);
    m_drawHazards = DrawHazards::Other;
}

void D3D11DeviceContext::DrawAccesses::Keep(std::span<const ResourceAccess> gathered) {
    if (std::ranges::equal(gathered, accesses))
        return;
    accesses.assign(gathered.begin(), gathered.end());
    // Zero stands for not settled, so it must not be the ID of a submission.
    settledIn = 0;
}

bool D3D11DeviceContext::DrawAccesses::AreSettled(uint64_t submission) const {
    // Settling holds within one submission only, and ends as soon as other work changes one of the
    // trackers.
    return settledIn == submission &&
           std::ranges::all_of(trackers, [](const Noted& noted) { return noted.tracker->Changes() == noted.changes; });
}

void D3D11DeviceContext::DrawAccesses::NoteTrackers() {
    trackers.clear();
    for (const ResourceAccess& access : accesses) {
        HazardTracker* const tracker = access.resource->Storage().Tracker();
        // One note per access, so a resource that is used in two ways is noted under both classes.
        trackers.push_back({tracker, tracker->Changes(), HazardTracker::ClassOf(access.state)});
    }
}

void D3D11DeviceContext::DrawAccesses::SettleIfUnchanged(uint64_t submission) {
    const bool unchanged =
        std::ranges::all_of(trackers, [](const Noted& noted) { return noted.tracker->Changes() == noted.changes; });
    settledIn = unchanged ? submission : 0;
}

void D3D11DeviceContext::DrawAccesses::Repeat(uint64_t position) const {
    for (const Noted& noted : trackers)
        noted.tracker->Repeat(noted.kind, position);
}

// For work that the encoder orders against everything around it.
void D3D11DeviceContext::ForgetAccesses(D3D11Resource& resource) {
    // Unlike the resources in m_accesses, this one may have no tracker.
    if (HazardTracker* tracker = resource.Storage().Tracker())
        tracker->ClearPending();
}
