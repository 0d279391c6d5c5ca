#include "d3d11/context/immediate_context.h"

namespace {

template <class View>
RTVDSVDescriptor DescriptorOf(View* view) {
    return view ? view->GetDescriptor() : kNoAttachment;
}

} // namespace

// The views are not held for the GPU here: only those that reach a record are.
void D3D11DeviceContext::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                            ID3D11DepthStencilView* depthStencil) {
    const auto lock = Lock();
    m_bindings.AssignRenderTargets(count, views, [](auto*, auto*) {});
    if (auto* view = D3D11DepthStencilView::FromInterface(depthStencil); m_bindings.depthStencilView != view)
        m_bindings.depthStencilView = view;
    m_dirty.Set(Dirty::RenderTargets);
}

void D3D11DeviceContext::OMGetRenderTargets(UINT count, ID3D11RenderTargetView** views,
                                            ID3D11DepthStencilView** depthStencil) {
    const auto lock = Lock();
    PushRTVDSVState(RTVDSVPushMode::Normal);
    D3D11ContextBase::OMGetRenderTargets(count, views, depthStencil);
}

void D3D11DeviceContext::PushRTVDSVState(RTVDSVPushMode mode) {
    const bool forced = mode == RTVDSVPushMode::Forced;
    if (!forced && !m_dirty.Has(Dirty::RenderTargets))
        return;

    const TargetChange change = CompareRenderTargets();
    if (change == TargetChange::Attachments && m_operationCount >= kOperationsPerList && !m_occlusion.hasDrawn &&
        !m_dirty.Has(Dirty::RenderTargetRecordMissing))
        ExecuteCommandList(false);
    if (forced || change != TargetChange::None)
        WriteRenderTargets();

    m_dirty.Clear(Dirty::RenderTargets);
    m_dirty.Clear(Dirty::RenderTargetRecordMissing);
    m_renderTargetsSet = true;
}

D3D11DeviceContext::TargetChange D3D11DeviceContext::CompareRenderTargets() const {
    for (uint32_t slot = 0; slot < RenderTargetTable::kSize; ++slot) {
        D3D11RenderTargetView* const pushed = m_pushedTargets.colors[slot].Get();
        D3D11RenderTargetView* const pending = m_bindings.renderTargets[slot];

        // The record may name another instance of a texture than its view has now.
        if (pending && pending->Storage().InstanceCount() > 1)
            return TargetChange::Attachments;
        if (pushed != pending && !IsSameAttachment(DescriptorOf(pushed), DescriptorOf(pending)))
            return TargetChange::Attachments;
    }

    const RTVDSVDescriptor pushed = DescriptorOf(m_pushedTargets.depthStencil.Get());
    const RTVDSVDescriptor pending = DescriptorOf(m_bindings.depthStencilView.Get());
    if (!IsSameAttachment(pushed, pending))
        return TargetChange::Attachments;
    return pushed.depthStencilFlags == pending.depthStencilFlags ? TargetChange::None : TargetChange::DepthStencilFlags;
}

void D3D11DeviceContext::WriteRenderTargets() {
    const auto push = [this](auto& pushed, auto* view) {
        if (pushed != view) {
            Retain(pushed.Get());
            pushed = view;
        }
        if (view)
            Stamp(*view);
    };
    for (uint32_t slot = 0; slot < RenderTargetTable::kSize; ++slot)
        push(m_pushedTargets.colors[slot], m_bindings.renderTargets[slot]);
    D3D11DepthStencilView* const depthStencil = m_bindings.depthStencilView.Get();
    push(m_pushedTargets.depthStencil, depthStencil);

    const RenderTargetTable::Mask& bound = m_bindings.renderTargets.Bound();
    const uint32_t count = m_pushedTargets.count = bound ? bound.Extent().End() : 0;
    const uint64_t previous = std::exchange(m_lastTargetsRecord, m_list->GetUsedCommandAllocationSize());
    auto& record = m_list->AppendWithElements<OMSetRenderTargetsCommand>(
        count, nullptr, 0u, previous, DescriptorOf(depthStencil), depthStencil != nullptr, count);
    std::ranges::transform(m_pushedTargets.Colors(), Elements(record).begin(),
                           [](const auto& view) { return DescriptorOf(view.Get()); });

    m_list->RearmPredication();
    m_dirty.Set(Dirty::GraphicsPipeline);
    m_dirty.Set(Dirty::DepthStencil);
    m_dirty.Clear(Dirty::ForceRenderTargets); // the list has them now
}

// The first draw writes the targets, since a present may yet move the back buffer to another instance. Nothing is
// written here: targets still pending stay pending for that draw, and the new list has them once. This may run
// inside a push that submitted the list, which then writes them itself.
void D3D11DeviceContext::CarryRenderTargets() {
    m_pushedTargets.ForEach([this](D3D11View& view) { Stamp(view); });
    m_dirty.Set(Dirty::ForceRenderTargets);
}
