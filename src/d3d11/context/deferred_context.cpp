/*
 * Records draws with indirect arguments, maps, updates, copies, clears, queries and fences, and
 * hands over the finished list. Methods that name objects mostly have the list retain them first
 * and then append one record; if one is null, the call is dropped silently. Mapping works
 * differently: the application gets a pointer into the list itself, and m_maps remembers it for
 * later maps of the same subresource. FinishCommandList swaps in a fresh list, and whatever is
 * recorded afterwards goes there.
 */
#include "d3d11/context/deferred_context.h"

#include "d3d11/device.h"

#include <cstring>

using namespace D3D11;

D3D11DeferredDeviceContext::D3D11DeferredDeviceContext(D3D11Device& device)
    : D3D11ContextBase(device), m_list(device.GetCommandList()) {}

HRESULT D3D11DeferredDeviceContext::FinishCommandList(BOOL restoreState, ID3D11CommandList** result) {
    // The new list is fetched before the old one leaves m_list, so recording, including the
    // rebinding below, has a list to go to.
    AppRef<D3D11CommandList> finished = std::exchange(m_list, OwningDevice().GetCommandList());
    // Detach passes the reference on to the caller. Without `result`, `finished` keeps it and lets
    // go of the list on return, and the recorded calls are lost.
    if (result)
        *result = finished.Detach()->GetInterface();
    // The entries point into the list that has just been given away. After this, a no-overwrite
    // map has to wait for a discarding one in the new list.
    m_maps.clear();

    // A list is executed from the default state, so whatever is to stay bound is bound in it once more.
    const std::optional<D3D11Bindings> kept = restoreState ? std::optional(m_bindings) : std::nullopt;
    // Has to follow the copy into `kept` and precede Rebind. A setter that skips unchanged values,
    // such as SetShader, would otherwise find the old objects still bound and leave them out of
    // the new list.
    m_bindings = D3D11Bindings::Default();
    if (kept)
        Rebind(*kept);
    return S_OK;
}

void D3D11DeferredDeviceContext::DrawInstancedIndirect(ID3D11Buffer* arguments, UINT offset) {
    if (Retain(arguments))
        m_list->Append<DeferredDrawInstancedIndirectCommand>(arguments, offset);
}

void D3D11DeferredDeviceContext::DrawIndexedInstancedIndirect(ID3D11Buffer* arguments, UINT offset) {
    if (Retain(arguments))
        m_list->Append<DeferredDrawIndexedInstancedIndirectCommand>(arguments, offset);
}

void D3D11DeferredDeviceContext::DispatchIndirect(ID3D11Buffer* arguments, UINT offset) {
    if (Retain(arguments))
        m_list->Append<DeferredDispatchIndirectCommand>(arguments, offset);
}

HRESULT D3D11DeferredDeviceContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                        D3D11_MAPPED_SUBRESOURCE* mapped) {
    const D3D11Resource* const mappable = ::As<D3D11Resource>(resource);
    // Reads are refused because nothing has been executed yet that could be read. Flags must be
    // zero, so asking not to wait is an error here too.
    if ((type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE) || !mappable ||
        !mappable->AllowsMap(type) || flags)
        return E_INVALIDARG;
    // Nothing is recorded in this case, so the subresource does not count as discarded for a later
    // no-overwrite map.
    if (!mapped)
        return S_OK;

    const Subresource key{::As<VLMResource>(resource), subresource};
    if (type == D3D11_MAP_WRITE_DISCARD)
        return MapDiscarding(resource, key, *mapped);

    auto found = m_maps.find(key);
    // Without a discarding map in this list there is no record whose memory could be handed out
    // again.
    if (found == m_maps.end()) {
        *mapped = {};
        return D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD;
    }
    *mapped = found->second.memory;
    // The application gets the memory of the earlier discarding map once more, and its writes land
    // in the record already in the list. Clearing the flag keeps the Unmap that follows from
    // appending a record.
    found.value().unmapPending = false;
    return S_OK;
}

HRESULT D3D11DeferredDeviceContext::MapDiscarding(ID3D11Resource* resource, Subresource key,
                                                  D3D11_MAPPED_SUBRESOURCE& mapped) {
    // The whole subresource is laid out, as a map has no box and no pitch of the caller's.
    const auto footprint = GetResourceFootprint(*key.resource, key.index, kTightPitch, kTightPitch, nullptr);
    if (!footprint)
        return E_INVALIDARG;

    // Reserves room for the worst padding: 100 bytes of data with a padding of at most 8 take 108,
    // so 100 remain wherever Data() starts.
    const DeferredMapCommand& record = m_list->AppendWithElements<DeferredMapCommand>(
        footprint->size + DeferredMapCommand::kMaxPadding, resource, key.index, *footprint);
    Retain(resource);
    // The application writes through this pointer after the call has returned, so the record must
    // stay at its address for as long as the list lives.
    mapped = {record.Data(), footprint->rowPitch, footprint->depthPitch};
    // A second discarding map of the same subresource replaces the entry, and later no-overwrite
    // maps get the newer memory. The older record stays in the list.
    m_maps.insert_or_assign(key, DeferredMap{mapped, true});
    return S_OK;
}

void D3D11DeferredDeviceContext::Unmap(ID3D11Resource* resource, UINT subresource) {
    const auto found = m_maps.find(Subresource{::As<VLMResource>(resource), subresource});
    // An Unmap of a subresource that has no discarding map in this list is ignored.
    if (found != m_maps.end() && found->second.unmapPending)
        m_list->Append<DeferredUnmapCommand>(resource, subresource);
}

void D3D11DeferredDeviceContext::UpdateSubresource1(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box,
                                                    const void* data, UINT rowPitch, UINT depthPitch, UINT copyFlags) {
    if (!resource || !data)
        return;
    const auto footprint = GetResourceFootprint(*::As<VLMResource>(resource), subresource, rowPitch, depthPitch, box);
    if (!footprint)
        return;

    // The size is passed twice: first as the number of elements to reserve, last as the `count`
    // field.
    auto& record = m_list->AppendWithElements<DeferredUpdateSubresourceCommand>(
        footprint->size, resource, subresource, OptionalBox::Of(box), footprint->rowPitch, footprint->depthPitch,
        copyFlags, footprint->size);
    // The caller may reuse its memory once the call returns, so the bytes are taken now, in one
    // piece with any gaps between rows.
    std::memcpy(Elements(record).data(), data, footprint->size);
    Retain(resource);
}

void D3D11DeferredDeviceContext::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
    if (Retain(destination, source))
        m_list->Append<DeferredCopyResourceCommand>(destination, source);
}

void D3D11DeferredDeviceContext::CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x,
                                                       UINT y, UINT z, ID3D11Resource* source, UINT sourceSubresource,
                                                       const D3D11_BOX* box) {
    if (Retain(destination, source))
        m_list->Append<DeferredCopySubresourceRegionCommand>(destination, destinationSubresource, x, y, z, source,
                                                             sourceSubresource, OptionalBox::Of(box));
}

void D3D11DeferredDeviceContext::CopyStructureCount(ID3D11Buffer* destination, UINT offset,
                                                    ID3D11UnorderedAccessView* view) {
    if (Retain(destination, view))
        m_list->Append<DeferredCopyStructureCountCommand>(destination, offset, view);
}

void D3D11DeferredDeviceContext::ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource,
                                                    ID3D11Resource* source, UINT sourceSubresource,
                                                    DXGI_FORMAT format) {
    if (Retain(destination, source))
        m_list->Append<DeferredResolveSubresourceCommand>(destination, destinationSubresource, source,
                                                          sourceSubresource, format);
}

void D3D11DeferredDeviceContext::GenerateMips(ID3D11ShaderResourceView* view) {
    if (Retain(view))
        m_list->Append<DeferredGenerateMipsCommand>(view);
}

// Callers name only the command; the view and component types follow from the arguments, which
// lets float and UINT clears share this code.
template <class Command, class View, class Component>
void D3D11DeferredDeviceContext::RecordClear(View* view, const Component* values) {
    // `values` is tested first, so a call without values does not make the list retain the view.
    if (values && Retain(view))
        m_list->Append<Command>(view, std::array{values[0], values[1], values[2], values[3]});
}

void D3D11DeferredDeviceContext::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
    RecordClear<DeferredClearRenderTargetViewCommand>(view, color);
}

void D3D11DeferredDeviceContext::ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* view, const UINT values[4]) {
    RecordClear<DeferredClearUnorderedAccessViewUintCommand>(view, values);
}

void D3D11DeferredDeviceContext::ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* view, const FLOAT values[4]) {
    RecordClear<DeferredClearUnorderedAccessViewFloatCommand>(view, values);
}

void D3D11DeferredDeviceContext::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                       UINT8 stencil) {
    if (Retain(view))
        m_list->Append<DeferredClearDepthStencilViewCommand>(view, flags, depth, stencil);
}

void D3D11DeferredDeviceContext::Begin(ID3D11Asynchronous* query) {
    if (Retain(query))
        m_list->Append<DeferredBeginCommand>(query);
}

void D3D11DeferredDeviceContext::End(ID3D11Asynchronous* query) {
    if (Retain(query))
        m_list->Append<DeferredEndCommand>(query);
}

// S_OK says only that the call was accepted. It is returned for a null fence too, for which
// nothing is recorded.
HRESULT D3D11DeferredDeviceContext::Signal(ID3D11Fence* fence, UINT64 value) {
    if (Retain(fence))
        m_list->Append<DeferredSignalCommand>(fence, value);
    return S_OK;
}

HRESULT D3D11DeferredDeviceContext::Wait(ID3D11Fence* fence, UINT64 value) {
    if (Retain(fence))
        m_list->Append<DeferredWaitCommand>(fence, value);
    return S_OK;
}

void D3D11DeferredDeviceContext::Flush() {
    // There is no record type for this call or the three after it, so none of them adds anything
    // to the list.
    VLM_UNSUPPORTED("ID3D11DeviceContext(Deferred)::Flush");
}

void D3D11DeferredDeviceContext::Flush1(D3D11_CONTEXT_TYPE, HANDLE) {
    VLM_UNSUPPORTED("ID3D11DeviceContext3(Deferred)::Flush1");
}

void D3D11DeferredDeviceContext::ClearView(ID3D11View*, const FLOAT[4], const D3D11_RECT*, UINT) {
    VLM_UNSUPPORTED("ID3D11DeviceContext1(Deferred)::ClearView");
}

void D3D11DeferredDeviceContext::ExecuteCommandList(ID3D11CommandList*, BOOL) {
    VLM_UNSUPPORTED("ID3D11DeviceContext::ExecuteCommandList");
}
