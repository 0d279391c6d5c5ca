/*
 * Turns both forms of Direct3D 12 barriers into records of the command stream. ResourceBarrier
 * copies its array into one record, while Barrier walks its groups and hands each to the handler
 * of its type, which appends aliasing or transition records. Both also end what later calls could
 * otherwise join across the barrier: the raytracing chains at once, the indirect batches only
 * where the state or access afterwards allows indirect arguments. Both rearm predication last.
 */
#include "d3d12/lists/zrl_list.h"

#include "core/texture.h"
#include "d3d12/lists/barrier_scopes.h"

#include <ranges>

namespace {

// A batch converts the arguments of all its calls at its beginning, so it must end where any may have been written.
bool AdmitsIndirectArguments(D3D12_BARRIER_ACCESS access) {
    // COMMON is zero, so the bit test alone would miss it.
    return access == D3D12_BARRIER_ACCESS_COMMON || (access & D3D12_BARRIER_ACCESS_INDIRECT_ARGUMENT);
}

// Transition is one member of a union, so its value counts only once the type has been compared.
bool ReadiesIndirectArguments(const D3D12_RESOURCE_BARRIER& barrier) {
    const D3D12_RESOURCE_STATES after = barrier.Transition.StateAfter;
    return barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION &&
           (after == D3D12_RESOURCE_STATE_COMMON || (after & D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT));
}

// Clamping first keeps the subtraction from wrapping, and no sum exceeds the limit. With a limit
// of 5, first 2 and count 10 give 2, 3, 4, while first 7 gives nothing.
auto Indices(UINT first, UINT count, UINT limit) {
    first = std::min(first, limit);
    return std::views::iota(first, first + std::min(count, limit - first));
}

// As Direct3D numbers them, and only those that the texture has.
template <class Visitor>
void ForEachSubresource(const VLMTexture& texture, D3D12_BARRIER_SUBRESOURCE_RANGE range, Visitor visit) {
    const VLMResourceDesc& desc = texture.GetResourceDesc();
    const UINT planeCount = PlaneCountOf(texture);
    // Without mip levels the range holds a single flat subresource index, or the value that stands
    // for all of them, which is widened to the full range below.
    if (range.NumMipLevels == 0) {
        const UINT index = range.IndexOrFirstMipLevel;
        if (index != D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES) {
            if (index < desc.SubresourcesPerPlane() * planeCount)
                visit(index);
            return;
        }
        range = {0, desc.mipLevels, 0, desc.ArraySize(), 0, planeCount};
    }
    // An array slice count of zero is read as one.
    for (const UINT slice : Indices(range.FirstArraySlice, std::max(range.NumArraySlices, 1u), desc.ArraySize())) {
        for (const UINT level : Indices(range.IndexOrFirstMipLevel, range.NumMipLevels, desc.mipLevels)) {
            for (const UINT plane : Indices(range.FirstPlane, range.NumPlanes, planeCount))
                visit(desc.SubresourceIndex(level, slice, plane));
        }
    }
}

} // namespace

// The encoder, which knows what the passes have done, makes sense of these.
void D3D12GraphicsCommandListZRL::ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* given) {
    const auto barriers = Given(given, count);
    CloseRaytracingChains();
    AppendArray<D3D12::ResourceBarrierCommand>(barriers);
    // One matching transition in the array is enough, since the whole array is a single record.
    if (std::ranges::any_of(barriers, ReadiesIndirectArguments))
        CloseIndirectBatches();
    Backing().RearmPredication();
}

// A split barrier takes effect at its end.
void D3D12GraphicsCommandListZRL::Barrier(UINT32 groupCount, const D3D12_BARRIER_GROUP* groups) {
    CloseRaytracingChains();
    for (const D3D12_BARRIER_GROUP& group : Given(groups, groupCount)) {
        switch (group.Type) {
        case D3D12_BARRIER_TYPE_GLOBAL: handleGlobalBarriers(Given(group.pGlobalBarriers, group.NumBarriers)); break;
        case D3D12_BARRIER_TYPE_TEXTURE: handleTextureBarriers(Given(group.pTextureBarriers, group.NumBarriers)); break;
        case D3D12_BARRIER_TYPE_BUFFER: handleBufferBarriers(Given(group.pBufferBarriers, group.NumBarriers)); break;
        }
    }
    Backing().RearmPredication();
}

void D3D12GraphicsCommandListZRL::handleGlobalBarriers(std::span<const D3D12_GLOBAL_BARRIER> barriers) {
    // Both resources stay null, which in Direct3D means that any resource may alias any other.
    static constexpr D3D12_RESOURCE_BARRIER kFullBarrier[] = {{D3D12_RESOURCE_BARRIER_TYPE_ALIASING}};
    for (const D3D12_GLOBAL_BARRIER& barrier : barriers) {
        // Tested before the split check, so the beginning half of a split barrier closes the
        // batches too.
        if (AdmitsIndirectArguments(barrier.AccessAfter))
            CloseIndirectBatches();
        if (SplitPartOf(barrier) != SplitBarrierPart::Begin)
            AppendArray<D3D12::ResourceBarrierCommand>(kFullBarrier);
    }
}

// Leaves the indirect batches open, because indirect arguments are read from buffers and not from
// textures.
void D3D12GraphicsCommandListZRL::handleTextureBarriers(std::span<const D3D12_TEXTURE_BARRIER> barriers) {
    constexpr VLMResourceType kType = VLMResourceType::Texture;
    for (const D3D12_TEXTURE_BARRIER& barrier : barriers) {
        VLMTexture* texture = TextureOf(barrier.pResource);
        const SplitBarrierPart part = SplitPartOf(barrier);
        if (!texture || part == SplitBarrierPart::Begin)
            continue;

        // The ending half has the split marker as its SyncBefore and so does not name the earlier
        // work. AnyUseOf supplies the state instead.
        const ResourceState before =
            part == SplitBarrierPart::End
                ? AnyUseOf(kType)
                : resourceStateFromSyncAccessAndLayout(barrier.SyncBefore, barrier.AccessBefore, barrier.LayoutBefore);
        const ResourceState after =
            resourceStateFromSyncAccessAndLayout(barrier.SyncAfter, barrier.AccessAfter, barrier.LayoutAfter);
        ForEachSubresource(*texture, barrier.Subresources, [&](UINT index) {
            // Texture and index must both come from this result, since the index belongs to the
            // texture returned with it.
            const auto resolved = texture->ResolveSubresource(index);
            Backing().Append<TransitionBarrierCommand>(kType, Subresource{resolved.texture, resolved.subresource},
                                                       before, after, kNoOffset);
        });
    }
}

void D3D12GraphicsCommandListZRL::handleBufferBarriers(std::span<const D3D12_BUFFER_BARRIER> barriers) {
    constexpr VLMResourceType kType = VLMResourceType::Buffer;
    for (const D3D12_BUFFER_BARRIER& barrier : barriers) {
        // Comes before the checks of the resource, so a barrier that records nothing below still
        // closes the batches.
        if (AdmitsIndirectArguments(barrier.AccessAfter))
            CloseIndirectBatches();

        // It may be that of an acceleration structure.
        VLMResource* resource = ::As<VLMResource>(barrier.pResource);
        const SplitBarrierPart part = SplitPartOf(barrier);
        if (!resource || resource->GetResourceType() == VLMResourceType::Texture || part == SplitBarrierPart::Begin)
            continue;

        const ResourceState before =
            part == SplitBarrierPart::End
                ? AnyUseOf(kType)
                : resourceStateFromSyncAccessAndLayout(barrier.SyncBefore, barrier.AccessBefore);
        // The barrier's offset and size are not read: the transition covers the buffer as its one
        // subresource 0. The entry is looked up while recording, not at submission.
        Backing().Append<TransitionBarrierCommand>(
            kType, Subresource{resource->GetCurrentEntry().resource.Get(), 0}, before,
            resourceStateFromSyncAccessAndLayout(barrier.SyncAfter, barrier.AccessAfter), kNoOffset);
    }
}
