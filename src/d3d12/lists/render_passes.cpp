/*
 * Expresses D3D12 render passes through ordinary command-list calls. BeginRenderPass performs the
 * clears, binds the targets and queues in m_endingResolves the resolves that the pass asks for at
 * its end; EndRenderPass carries them out between barriers. The queue is the one link between the
 * two calls.
 */
#include "d3d12/lists/command_list.h"

namespace {

bool Clears(const D3D12_RENDER_PASS_BEGINNING_ACCESS& access) {
    return access.Type == D3D12_RENDER_PASS_BEGINNING_ACCESS_TYPE_CLEAR;
}

} // namespace

void D3D12CommandList::BeginRenderPass(UINT targetCount, const D3D12_RENDER_PASS_RENDER_TARGET_DESC* targets,
                                       const D3D12_RENDER_PASS_DEPTH_STENCIL_DESC* depthStencil,
                                       D3D12_RENDER_PASS_FLAGS) {
    // Nothing else in these methods empties the queue of resolves, so both ends of a pass rely on
    // this call to keep one pass's resolves out of the next.
    ForgetRenderPass();

    std::array<D3D12_CPU_DESCRIPTOR_HANDLE, kMaxRenderTargets> views;
    UINT viewCount = 0;
    for (const auto& target : Given(targets, std::min(targetCount, kMaxRenderTargets))) {
        views[viewCount++] = target.cpuDescriptor;
        // Other kinds of beginning access need no command here. Zero rectangles make the clear
        // cover the whole view.
        if (Clears(target.BeginningAccess))
            ClearRenderTargetView(target.cpuDescriptor, target.BeginningAccess.Clear.ClearValue.Color, 0, nullptr);
        ScheduleResolves(target.EndingAccess, D3D12_RESOURCE_STATE_RENDER_TARGET);
    }
    if (depthStencil) {
        BeginDepthStencilAccess(*depthStencil);
        ScheduleResolves(depthStencil->DepthEndingAccess, D3D12_RESOURCE_STATE_DEPTH_WRITE);
        ScheduleResolves(depthStencil->StencilEndingAccess, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    }
    // The handles were gathered one by one, so they are passed as separate descriptors and not as
    // one contiguous range.
    OMSetRenderTargets(viewCount, viewCount ? views.data() : nullptr, FALSE,
                       depthStencil ? &depthStencil->cpuDescriptor : nullptr);
}

// Merges both planes into one clear. If depth clears to 1.0 and stencil is preserved, the flags
// name depth alone and the zero left in value.Stencil is ignored.
void D3D12CommandList::BeginDepthStencilAccess(const D3D12_RENDER_PASS_DEPTH_STENCIL_DESC& desc) {
    D3D12_CLEAR_FLAGS planes{};
    D3D12_DEPTH_STENCIL_VALUE value{};
    if (Clears(desc.DepthBeginningAccess)) {
        planes |= D3D12_CLEAR_FLAG_DEPTH;
        value.Depth = desc.DepthBeginningAccess.Clear.ClearValue.DepthStencil.Depth;
    }
    if (Clears(desc.StencilBeginningAccess)) {
        planes |= D3D12_CLEAR_FLAG_STENCIL;
        value.Stencil = desc.StencilBeginningAccess.Clear.ClearValue.DepthStencil.Stencil;
    }
    if (planes)
        ClearDepthStencilView(desc.cpuDescriptor, planes, value.Depth, value.Stencil, 0, nullptr);
}

void D3D12CommandList::ScheduleResolves(const D3D12_RENDER_PASS_ENDING_ACCESS& access,
                                        D3D12_RESOURCE_STATES sourceState) {
    if (access.Type != D3D12_RENDER_PASS_ENDING_ACCESS_TYPE_RESOLVE)
        return;
    const auto& resolve = access.Resolve;
    // Each subresource gets an entry of its own: a resolve of three queues three, which share
    // resources, format, mode and source state.
    for (const auto& where : Given(resolve.pSubresourceParameters, resolve.SubresourceCount))
        m_endingResolves.push_back(
            {resolve.pDstResource, resolve.pSrcResource, sourceState, resolve.Format, resolve.ResolveMode, where});
}

// The program leaves the source in the state that it rendered in, so the barriers around the resolve are ours to make.
void D3D12CommandList::EndRenderPass() {
    for (EndingResolve& resolve : m_endingResolves) {
        auto& where = resolve.where;
        const D3D12_RECT& rect = where.SrcRect;
        // A rectangle of all zeros means the whole subresource, which ResolveSubresourceRegion
        // expects as null; {0, 0, 64, 64} is passed on as it is.
        const bool whole = !rect.left && !rect.top && !rect.right && !rect.bottom;
        Transition(resolve.source, where.SrcSubresource, resolve.sourceState, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
        ResolveSubresourceRegion(resolve.destination, where.DstSubresource, where.DstX, where.DstY, resolve.source,
                                 where.SrcSubresource, whole ? nullptr : &where.SrcRect, resolve.format, resolve.mode);
        // Going back to the state of the pass keeps the program's own later barriers correct, as
        // they name that state as the one before.
        Transition(resolve.source, where.SrcSubresource, D3D12_RESOURCE_STATE_RESOLVE_SOURCE, resolve.sourceState);
    }
    ForgetRenderPass();
}

void D3D12CommandList::Transition(ID3D12Resource* resource, UINT subresource, D3D12_RESOURCE_STATES before,
                                  D3D12_RESOURCE_STATES after) {
    // Aggregate initialisation zeroes the remaining fields, so the barrier carries no flags.
    D3D12_RESOURCE_BARRIER barrier{D3D12_RESOURCE_BARRIER_TYPE_TRANSITION};
    barrier.Transition = {resource, subresource, before, after};
    ResourceBarrier(1, &barrier);
}
