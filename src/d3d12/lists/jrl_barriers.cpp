/*
 * Turns both kinds of D3D12 barrier, the older state transitions and the newer ones with sync and
 * access, into JRL barriers. Each is reduced to a pair of scopes, before and after, with flags for
 * split halves, sparse resources and pending clears. From there most go through
 * BarrierOnSubresource and BarrierOnResource, which find the object to name: a buffer, an
 * acceleration structure, or a texture with its chroma plane. A missing resource widens some
 * barriers to all resources and drops others, so each caller settles null before it gets there.
 */
#include "d3d12/lists/jrl_list.h"

#include "core/application.h"
#include "core/format_table.h"
#include "core/texture.h"
#include "d3d12/lists/barrier_scopes.h"

namespace {

// Works for the global, texture and buffer structs, since they name these four fields alike. A
// global barrier has no resource and passes no type.
template <class Barrier>
JRLBarrier ScopesOf(const Barrier& barrier, std::optional<VLMResourceType> type) {
    return {JROScopeFromSyncAndAccess(type, barrier.SyncBefore, barrier.AccessBefore),
            JROScopeFromSyncAndAccess(type, barrier.SyncAfter, barrier.AccessAfter)};
}

template <class Barrier>
JRLBarrierFlags SplitFlagsOf(const Barrier& barrier) {
    // A split barrier comes as two: the first half has SPLIT as its sync after, the second has it
    // as its sync before. Were both set, the first test would win and give BeginOnly.
    if (barrier.SyncAfter == D3D12_BARRIER_SYNC_SPLIT)
        return JRLBarrierFlag::BeginOnly;
    return barrier.SyncBefore == D3D12_BARRIER_SYNC_SPLIT ? JRLBarrierFlag::EndOnly : JRLBarrierFlags();
}

JRLBarrierFlags SparseFlagOf(const VLMResource* resource) {
    return resource && resource->IsSparse() ? JRLBarrierFlag::Sparse : JRLBarrierFlags();
}

bool IsTexture(const VLMResource* resource) {
    return resource && resource->GetResourceType() == VLMResourceType::Texture;
}

// Textures take no part in the building of acceleration structures.
JRLStages StagesFor(const VLMResource* resource, JRLStages stages) {
    // A null resource is not a texture here, so it keeps the acceleration structure stage, as a
    // barrier on everything must.
    return IsTexture(resource) ? stages.Without(JRLStage::AccelerationStructure) : stages;
}

JRLTexturePlanes PlanesOf(const VLMTexture& texture, const D3D12_BARRIER_SUBRESOURCE_RANGE& range) {
    const ZRLPixelFormat format = dxgi_info[texture.GetResourceDesc().format].PixelFormat(texture.IsDepthStencil());
    if (!FormatHasDepth(format) && !FormatHasStencil(format))
        return JRLTexturePlane::Color;
    // Any plane count but one covers depth and stencil together, and FirstPlane is then not looked
    // at. With a count of one, plane 0 is depth and any other is stencil.
    if (range.NumPlanes != 1)
        return JRLTexturePlane::DepthStencil;
    return range.FirstPlane == 0 ? JRLTexturePlane::Depth : JRLTexturePlane::Stencil;
}

// Clamps instead of cutting off the high bits. A plain cast would turn 65536 into 0, and with it a
// very large range into an empty one; here it becomes 65535.
uint16_t Saturated(UINT value) {
    return uint16_t(std::min<UINT>(value, UINT16_MAX));
}

} // namespace

void D3D12GraphicsCommandListJRL::ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) {
    for (const D3D12_RESOURCE_BARRIER& barrier : Given(barriers, count)) {
        switch (barrier.Type) {
        case D3D12_RESOURCE_BARRIER_TYPE_TRANSITION: TransitionBarrier(barrier.Transition, barrier.Flags); break;
        case D3D12_RESOURCE_BARRIER_TYPE_ALIASING: AliasingBarrier(barrier.Aliasing); break;
        case D3D12_RESOURCE_BARRIER_TYPE_UAV: UnorderedAccessBarrier(::As<VLMResource>(barrier.UAV.pResource)); break;
        }
    }
}

// Three programs leave out a dependency, each at a transition of its own.
void D3D12GraphicsCommandListJRL::TransitionBarrier(const D3D12_RESOURCE_TRANSITION_BARRIER& transition,
                                                    D3D12_RESOURCE_BARRIER_FLAGS split) {
    // Static, so the program is detected at the first transition and the answer is kept for all
    // lists.
    static const VLMApplicationInfo& application = VLMDetectApplication();
    VLMResource* resource = ::As<VLMResource>(transition.pResource);
    if (!resource)
        return;
    // Compares whole states, not bits: a transition from COPY_DEST combined with another state
    // does not match COPY_DEST.
    const auto is = [&](D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
        return transition.StateBefore == before && transition.StateAfter == after;
    };

    D3D12_RESOURCE_STATES after = transition.StateAfter;
    // The program declares a pixel shader read alone. Adding the non-pixel state makes the other
    // shader stages wait for the copy too. Only the scope changes: `is` goes on testing the states
    // as given.
    if (application.applicationID == ApplicationID::Control &&
        is(D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE))
        after |= D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;

    const VLMResourceType type = resource->GetResourceType();
    const JRLBarrier barrier{D3D12ResourceStateToJROBarrierScope(type, transition.StateBefore),
                             D3D12ResourceStateToJROBarrierScope(type, after)};
    JRLBarrierFlags flags;
    flags.Set(JRLBarrierFlag::BeginOnly, split == D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY);
    flags.Set(JRLBarrierFlag::EndOnly, split == D3D12_RESOURCE_BARRIER_FLAG_END_ONLY);

    // Acceleration structures match neither branch and record nothing. In D3D12 they stay in one
    // state for life and are synchronised by UAV barriers, not transitions.
    if (type == VLMResourceType::Texture) {
        BarrierOnSubresource(barrier, static_cast<VLMTexture&>(*resource), transition.Subresource, flags);
        // Comes on top of the barrier above. The two states speak of rendering and copying, so the
        // order between compute and blit work has to be asked for by stage.
        if (application.applicationID == ApplicationID::Afop &&
            transition.Subresource == D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES &&
            is(D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE))
            JRO().barrierAfterStages(JRLStage::Compute, JRLStage::Blit);
    } else if (type == VLMResourceType::Buffer) {
        // A buffer is a single subresource, so the index in the transition is not needed.
        BarrierOnResource(barrier, resource, flags);
        if (application.Has(AppFlag::GenericReadToUAVBarrier) &&
            is(D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_UNORDERED_ACCESS))
            JRO().barrierAfterStages(JRLStage::Blit, JRLStage::Compute);
    }
}

void D3D12GraphicsCommandListJRL::AliasingBarrier(const D3D12_RESOURCE_ALIASING_BARRIER& aliasing) {
    VLMResource* before = ::As<VLMResource>(aliasing.pResourceBefore);
    VLMResource* after = ::As<VLMResource>(aliasing.pResourceAfter);
    const JRLBarrier barrier{{StagesFor(before, JRLStage::All), JRLSemantic::All, JRLAccess::Write},
                             {StagesFor(after, JRLStage::All), JRLSemantic::All, JRLAccess::Write}};
    // Two barriers, since the resources may differ in kind and each needs its own object and
    // stages. Pending clears are flushed with the first, before the memory passes to the other
    // resource. Either side may be null and then covers all resources.
    BarrierOnResource(barrier, before, SparseFlagOf(before) | JRLBarrierFlag::FlushClears);
    BarrierOnResource(barrier, after, SparseFlagOf(after) | JRLBarrierFlag::Merge);
}

void D3D12GraphicsCommandListJRL::UnorderedAccessBarrier(VLMResource* resource) {
    // The same scope stands on both sides, as unordered accesses are ordered against each other.
    // Blit is left out because copies do not go through unordered access views. A null resource
    // means all such accesses.
    const JRLBarrierScope scope{StagesFor(resource, JRLStages(JRLStage::All).Without(JRLStage::Blit)),
                                JRLSemantic::ShaderResource, JRLAccess::Write};
    BarrierOnResource({scope, scope}, resource, {});
}

void D3D12GraphicsCommandListJRL::Barrier(UINT32 groupCount, const D3D12_BARRIER_GROUP* groups) {
    for (const D3D12_BARRIER_GROUP& group : Given(groups, groupCount)) {
        switch (group.Type) {
        case D3D12_BARRIER_TYPE_GLOBAL:
            // No resource means no type to narrow the scopes by, and clears still pending on any
            // texture are flushed.
            for (const D3D12_GLOBAL_BARRIER& barrier : Given(group.pGlobalBarriers, group.NumBarriers))
                JRO().globalBarrier(ScopesOf(barrier, std::nullopt), JRLBarrierFlag::FlushClears);
            break;
        case D3D12_BARRIER_TYPE_TEXTURE:
            for (const D3D12_TEXTURE_BARRIER& barrier : Given(group.pTextureBarriers, group.NumBarriers))
                TextureBarrier(barrier);
            break;
        case D3D12_BARRIER_TYPE_BUFFER:
            for (const D3D12_BUFFER_BARRIER& barrier : Given(group.pBufferBarriers, group.NumBarriers))
                BufferBarrier(barrier);
            break;
        }
    }
}

void D3D12GraphicsCommandListJRL::TextureBarrier(const D3D12_TEXTURE_BARRIER& given) {
    VLMTexture* texture = TextureOf(given.pResource);
    if (!texture)
        return;

    const JRLBarrier barrier = ScopesOf(given, VLMResourceType::Texture);
    JRLBarrierFlags flags = SplitFlagsOf(given) | SparseFlagOf(texture);
    flags.Set(JRLBarrierFlag::Discard, given.Flags & D3D12_TEXTURE_BARRIER_FLAG_DISCARD);
    flags.Set(JRLBarrierFlag::FlushClears,
              texture->GetResourceDesc().flags.Has(VLMResourceFlag::RenderTarget | VLMResourceFlag::DepthStencil));

    const D3D12_BARRIER_SUBRESOURCE_RANGE& range = given.Subresources;
    // With no mip count, the first field is not a mip level but a subresource index, and
    // 0xFFFFFFFF means all of them. BarrierOnSubresource reads both forms.
    if (range.NumMipLevels == 0)
        return BarrierOnSubresource(barrier, *texture, range.IndexOrFirstMipLevel, flags);

    // A slice count of 0 is taken as 1: first mip 1, three levels, slice 0 and no slice count give
    // levels 1 to 3 of slice 0.
    const JRLTextureView view{Saturated(range.IndexOrFirstMipLevel), Saturated(range.NumMipLevels),
                              Saturated(range.FirstArraySlice), Saturated(std::max(range.NumArraySlices, 1u)),
                              PlanesOf(*texture, range)};
    JRO().resourceBarrier(barrier, texture->GetCurrentEntry().Texture(), view, flags);
    // The chroma plane is a texture of its own, so the barrier above does not reach it. It is
    // named when the range gets as far as plane 1: first plane 0 with one plane stays on the main
    // texture, first plane 0 with two covers both.
    if (const auto* chroma = texture->GetChromaPlane(); chroma && (range.FirstPlane > 0 || range.NumPlanes > 1))
        JRO().resourceBarrier(barrier, chroma->entry.Texture(), view, flags);
}

void D3D12GraphicsCommandListJRL::BufferBarrier(const D3D12_BUFFER_BARRIER& barrier) {
    // The null test matters: BarrierOnResource would take a missing resource as a barrier on
    // everything. The real type goes into the scopes because a buffer resource may hold an
    // acceleration structure.
    if (VLMResource* resource = ::As<VLMResource>(barrier.pResource))
        BarrierOnResource(ScopesOf(barrier, resource->GetResourceType()), resource,
                          SplitFlagsOf(barrier) | SparseFlagOf(resource));
}

// Without a resource it is on all of them.
void D3D12GraphicsCommandListJRL::BarrierOnResource(JRLBarrier barrier, VLMResource* resource, JRLBarrierFlags flags) {
    if (!resource)
        return JRO().globalBarrier(barrier, flags);

    // The empty views below take in the whole texture, for the main texture and the chroma plane
    // alike.
    switch (resource->GetResourceType()) {
    case VLMResourceType::Buffer: return JRO().resourceBarrier(barrier, resource->GetCurrentEntry().Buffer(), flags);
    case VLMResourceType::AccelerationStructure:
        return JRO().resourceBarrierWithAccelerationStructure(barrier, DefaultAccelerationStructure(*resource), flags);
    case VLMResourceType::Texture:
        JRO().resourceBarrier(barrier, resource->GetCurrentEntry().Texture(), {}, flags);
        if (const auto* chroma = static_cast<VLMTexture*>(resource)->GetChromaPlane())
            JRO().resourceBarrier(barrier, chroma->entry.Texture(), {}, flags);
    }
}

void D3D12GraphicsCommandListJRL::BarrierOnSubresource(JRLBarrier barrier, VLMTexture& texture, UINT subresource,
                                                       JRLBarrierFlags flags) {
    // Has to come before the range test, since the constant is 0xFFFFFFFF and would fail it. With
    // 20 subresources per plane and 2 planes, 0 to 39 are valid and anything else is ignored.
    if (subresource == D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES)
        BarrierOnResource(barrier, &texture, flags);
    else if (subresource < texture.GetResourceDesc().SubresourcesPerPlane() * PlaneCountOf(texture))
        JRO().resourceBarrier(barrier, texture.ResolveSubresource(subresource).texture,
                              SingleSubresourceTextureView(texture, subresource), flags);
}
