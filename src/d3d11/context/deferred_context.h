/*
 * Declares the recorder and defines its shortest methods. State setters update m_bindings and
 * append a record to m_list, some of them only if something changed; draws, copies and clears
 * append without looking at the bindings. Maps also go through m_maps, whose entries point into
 * the current list. FinishCommandList hands that list out, replaces it and starts the bindings and
 * maps afresh, so these three members have to change together.
 */
#pragma once

// A context whose calls are recorded, to be repeated on the immediate context later. It keeps the bindings only to
// answer the getters, to leave out calls that change nothing, and to carry them into its next list. It takes no lock:
// one thread records on it at a time, and different contexts meet only at the device's pool of lists.

#include "boundary/hash_map.h"
#include "d3d11/context/command_list.h"
#include "d3d11/context/context_base.h"
#include "d3d11/context/deferred_commands.h"

// The base takes this class as its template argument, so code shared between contexts can call the
// methods below without their being virtual.
class D3D11DeferredDeviceContext final : public D3D11ContextBase<D3D11DeferredDeviceContext> {
public:
    static constexpr char kNameSuffix[] = "(Deferred)";

    // An empty guard, so that shared code can take a lock in the same way on every kind of
    // context. The attribute keeps the compiler quiet about a guard that is held but not otherwise
    // used.
    struct [[maybe_unused]] NoLock {};

    explicit D3D11DeferredDeviceContext(D3D11Device&);

    static NoLock Lock() { return {}; }

    void SetShader(D3DShaderStage, D3D11Shader*);
    void SetConstantBuffers(D3DShaderStage, UINT first, UINT count, ID3D11Buffer* const*, const UINT* firstConstants,
                            const UINT* constantCounts);
    void SetShaderResources(D3DShaderStage, UINT first, UINT count, ID3D11ShaderResourceView* const*);
    void SetUnorderedAccessViews(D3DShaderStage, UINT first, UINT count, ID3D11UnorderedAccessView* const*,
                                 const UINT* initialCounts);
    void SetSamplers(D3DShaderStage, UINT first, UINT count, ID3D11SamplerState* const*);

    void BeginUAVOverlap() override;
    void EndUAVOverlap() override;
    void SetDepthBoundsTest(bool enable, float minDepth, float maxDepth) override;

    // There is no record for clearing the state: it is expressed as rebinding the defaults.
    void ClearState() { Reset(); }
    void CSSetUnorderedAccessViews(UINT first, UINT count, ID3D11UnorderedAccessView* const* views,
                                   const UINT* initialCounts) {
        SetUnorderedAccessViews(D3DShaderStage::Compute, first, count, views, initialCounts);
    }
    void IASetInputLayout(ID3D11InputLayout*);
    void IASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const*, const UINT* strides, const UINT* offsets);
    void IASetIndexBuffer(ID3D11Buffer*, DXGI_FORMAT, UINT offset);
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY);
    void SOSetTargets(UINT count, ID3D11Buffer* const*, const UINT* offsets);
    void RSSetState(ID3D11RasterizerState*);
    void RSSetViewports(UINT count, const D3D11_VIEWPORT*);
    void RSSetScissorRects(UINT count, const D3D11_RECT*);
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const*, ID3D11DepthStencilView*);
    void OMSetRenderTargetsAndUnorderedAccessViews(UINT targetCount, ID3D11RenderTargetView* const*,
                                                   ID3D11DepthStencilView*, UINT first, UINT count,
                                                   ID3D11UnorderedAccessView* const*, const UINT* initialCounts);
    void OMSetBlendState(ID3D11BlendState*, const FLOAT factor[4], UINT sampleMask);
    void OMSetDepthStencilState(ID3D11DepthStencilState*, UINT stencilReference);
    void SetPredication(ID3D11Predicate*, BOOL value);
    // Only remembered in the context; no record is appended.
    void SetHardwareProtectionState(BOOL enable) { m_hardwareProtection = enable; }

    void DrawInstanced(UINT vertexCount, UINT instanceCount, UINT startVertex, UINT startInstance) {
        // A draw names no objects, so there is nothing to retain. It works on whatever the records
        // before it have bound, which is why the order in the list matters.
        m_list->Append<D3D11::DeferredDrawInstancedCommand>(vertexCount, instanceCount, startVertex, startInstance);
    }
    void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex,
                              UINT startInstance) {
        m_list->Append<D3D11::DeferredDrawIndexedInstancedCommand>(indexCount, instanceCount, startIndex, baseVertex,
                                                                   startInstance);
    }
    void Dispatch(UINT x, UINT y, UINT z) { m_list->Append<D3D11::DeferredDispatchCommand>(x, y, z); }
    void DrawInstancedIndirect(ID3D11Buffer* arguments, UINT offset);
    void DrawIndexedInstancedIndirect(ID3D11Buffer* arguments, UINT offset);
    void DispatchIndirect(ID3D11Buffer* arguments, UINT offset);

    HRESULT Map(ID3D11Resource*, UINT subresource, D3D11_MAP, UINT flags, D3D11_MAPPED_SUBRESOURCE*);
    void Unmap(ID3D11Resource*, UINT subresource);
    void UpdateSubresource1(ID3D11Resource*, UINT subresource, const D3D11_BOX*, const void* data, UINT rowPitch,
                            UINT depthPitch, UINT copyFlags);

    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source);
    void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                               ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX*);
    void CopyStructureCount(ID3D11Buffer* destination, UINT offset, ID3D11UnorderedAccessView*);
    void ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                            UINT sourceSubresource, DXGI_FORMAT);
    void GenerateMips(ID3D11ShaderResourceView*);

    void ClearRenderTargetView(ID3D11RenderTargetView*, const FLOAT color[4]);
    void ClearDepthStencilView(ID3D11DepthStencilView*, UINT flags, FLOAT depth, UINT8 stencil);
    void ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView*, const UINT values[4]);
    void ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView*, const FLOAT values[4]);

    void Begin(ID3D11Asynchronous*);
    void End(ID3D11Asynchronous*);
    // Results come into being only when the list is executed, so none can be read while recording.
    HRESULT GetData(ID3D11Asynchronous*, void*, UINT, UINT) { return E_FAIL; }
    HRESULT Signal(ID3D11Fence*, UINT64 value);
    HRESULT Wait(ID3D11Fence*, UINT64 value);

    HRESULT FinishCommandList(BOOL restoreState, ID3D11CommandList**);

    D3D11_DEVICE_CONTEXT_TYPE GetType() const { return D3D11_DEVICE_CONTEXT_DEFERRED; }

    void Flush();
    void Flush1(D3D11_CONTEXT_TYPE, HANDLE);
    void ClearView(ID3D11View*, const FLOAT[4], const D3D11_RECT*, UINT);
    void ExecuteCommandList(ID3D11CommandList*, BOOL);

private:
    // Names a subresource by the implementation's object and the index; both must match for two
    // keys to be equal.
    struct Subresource {
        bool operator==(const Subresource&) const = default;

        // Not a reference of its own. The list retains the resource when a discarding map adds the
        // entry, and the entries are cleared when the list is handed out. Were they kept longer, a
        // new resource at the same address could be taken for the old one.
        VLMResource* resource;
        uint32_t index;
    };

    struct SubresourceHasher {
        size_t operator()(const Subresource& subresource) const {
            // Mixes in the index so that the subresources of one resource do not all share a hash.
            return CombineHash(reinterpret_cast<uintptr_t>(subresource.resource), subresource.index);
        }
    };

    // The latest discarding map of a subresource in the current list.
    struct DeferredMap {
        // Points into the data of a DeferredMapCommand in m_list and is valid only as long as that
        // list is.
        D3D11_MAPPED_SUBRESOURCE memory;
        // Set by a discarding map and cleared by a no-overwrite map. Unmap appends its record only
        // while it is set.
        bool unmapPending;
    };

    void Reset() { Rebind(D3D11Bindings::Default()); }
    HRESULT MapDiscarding(ID3D11Resource*, Subresource, D3D11_MAPPED_SUBRESOURCE&);

    // Has the list hold the objects. Fails, and holds none, if one is null.
    template <class... Interfaces>
    bool Retain(Interfaces*... objects) {
        // Meant for calls that are pointless without their objects. Setters, for which null means
        // unbinding, go through Replace or Rebinding instead.
        if ((!objects || ...))
            return false;
        (m_list->RetainResource(ExternalInterfaceBase::UnknownFromInterface(objects)), ...);
        return true;
    }
    // The return type is deduced, so the definition has to come before the first use in a source
    // file. It stands at the top of deferred_setters.cpp, where its callers are.
    auto Rebinding();
    // This template and those below are each defined in the one source file that calls them. A
    // call from another file would compile but might find no instance to link with.
    template <class Object>
    void Replace(AppRef<Object>& bound, IUnknown* object);

    template <class Command, class Mask, class ElementOf, class... Fields>
    void RecordSlots(Mask changed, ElementOf&&, Fields...);
    template <class Command, class Rectangle>
    void SetRectangles(RectangleList<Rectangle>& bound, UINT count, const Rectangle*);
    template <class Command, class View, class Component>
    void RecordClear(View*, const Component* values);

    // The list being recorded. It is set in the constructor and replaced only by
    // FinishCommandList.
    AppRef<D3D11CommandList> m_list;
    // Has an entry for each subresource that was mapped with discard in the current list.
    HashMap<Subresource, DeferredMap, SubresourceHasher> m_maps;
};
