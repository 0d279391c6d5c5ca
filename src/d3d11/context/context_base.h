/*
 * Serves as a base that knows its derived class: an entry locks through Self(), then reads
 * m_bindings or calls a setter or a fuller entry of the derived context. The getters only report
 * what m_bindings holds, so they are right as long as the derived setters keep it current. Entries
 * call one another with the lock held, so Lock() must let the same thread in again. Rebind goes
 * the other way and plays a saved set of bindings back through the public setters, using
 * m_bindings to find the slots that have to be emptied. Entries without support report the call
 * and change nothing.
 */
#pragma once

// What the immediate and the deferred context have in common: the bindings with their getters, the entries of the six
// shader stages, and the entries that do the same, or nothing, on both.
//
// `Context` supplies Lock(), which every entry holds for its length; the setters that take a D3DShaderStage; and
// kNameSuffix, by which its reports name the interface.

#include "boundary/log.h"
#include "d3d11/context/annotation.h"
#include "d3d11/context/bindings.h"
#include "d3d11/context_controls.h"

// ID3D11DeviceContext4 derives from the four interfaces named after it, so one object can answer
// for all five.
template <class Context>
using D3D11ContextObject = D3D11Object<Context, D3D11DeviceChild, ID3D11DeviceContext4, ID3D11DeviceContext,
                                       ID3D11DeviceContext1, ID3D11DeviceContext2, ID3D11DeviceContext3>;

// Writes the ten entries of one stage. XS is the prefix of the method names, Stage is both the
// middle of the interface name and the enumerator, and suffix goes into the report.
// VLM_STAGE_ENTRIES(VS, Vertex, "") thus gives a VSSetShader that takes an ID3D11VertexShader and
// passes on D3DShaderStage::Vertex. The plain SetConstantBuffers hands null ranges to its
// successor and leaves the lock to it. Class instances are only reported, and the shader is set
// all the same.
#define VLM_STAGE_ENTRIES(XS, Stage, suffix)                                                                           \
    void XS##SetShader(ID3D11##Stage##Shader* shader, ID3D11ClassInstance* const*, UINT instanceCount) {               \
        const auto lock = Self().Lock();                                                                               \
        if (instanceCount) [[unlikely]]                                                                                \
            VLM_UNSUPPORTED("ID3D11DeviceContext%s::" #XS "SetShader - NumClassInstances > 0", suffix);                \
        Self().SetShader(D3DShaderStage::Stage, D3D11Shader::FromInterface(shader));                                   \
    }                                                                                                                  \
    void XS##SetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) {                                \
        XS##SetConstantBuffers1(first, count, buffers, nullptr, nullptr);                                              \
    }                                                                                                                  \
    void XS##SetConstantBuffers1(UINT first, UINT count, ID3D11Buffer* const* buffers, const UINT* firstConstants,     \
                                 const UINT* constantCounts) {                                                         \
        const auto lock = Self().Lock();                                                                               \
        Self().SetConstantBuffers(D3DShaderStage::Stage, first, count, buffers, firstConstants, constantCounts);       \
    }                                                                                                                  \
    void XS##SetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) {                      \
        const auto lock = Self().Lock();                                                                               \
        Self().SetShaderResources(D3DShaderStage::Stage, first, count, views);                                         \
    }                                                                                                                  \
    void XS##SetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers) {                                \
        const auto lock = Self().Lock();                                                                               \
        Self().SetSamplers(D3DShaderStage::Stage, first, count, samplers);                                             \
    }                                                                                                                  \
    void XS##GetShader(ID3D11##Stage##Shader** shader, ID3D11ClassInstance** instances, UINT* instanceCount) {         \
        GetShader(D3DShaderStage::Stage, shader, instances, instanceCount);                                            \
    }                                                                                                                  \
    void XS##GetConstantBuffers(UINT first, UINT count, ID3D11Buffer** buffers) {                                      \
        GetConstantBuffers(D3DShaderStage::Stage, first, count, buffers, nullptr, nullptr);                            \
    }                                                                                                                  \
    void XS##GetConstantBuffers1(UINT first, UINT count, ID3D11Buffer** buffers, UINT* firstConstants,                 \
                                 UINT* constantCounts) {                                                               \
        GetConstantBuffers(D3DShaderStage::Stage, first, count, buffers, firstConstants, constantCounts);              \
    }                                                                                                                  \
    void XS##GetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView** views) {                            \
        GetShaderResources(D3DShaderStage::Stage, first, count, views);                                                \
    }                                                                                                                  \
    void XS##GetSamplers(UINT first, UINT count, ID3D11SamplerState** samplers) {                                      \
        GetSamplers(D3DShaderStage::Stage, first, count, samplers);                                                    \
    }

// Context must be the class that derives from this one, because Self() casts down to it. The
// entries have no override keyword, yet they implement the virtual functions of the COM interface
// by having the same signatures; a changed parameter would declare a new function and leave the
// interface's own without a body here.
template <class Context>
class D3D11ContextBase : public D3D11ContextObject<Context>,
                         public VLMUAVOverlapControl,
                         public VLMDepthBoundsTestControl {
public:
    // The annotation interface is not a base of the context, so a separate object is made for each
    // query and handed out in its place. A null result pointer is left to the base along with the
    // other ids.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!object || !IsOneOf<ID3DUserDefinedAnnotation>(id))
            return VLMUnknown::QueryInterface(id, object);
        return HandOut(MakeAppRef<D3DUserDefinedAnnotation>(this), id, object);
    }

    // The casts matter because the result is a void pointer: the two control interfaces are
    // further bases with their own place in the object, and a plain `this` would lead the caller
    // to the wrong function table. Ids not known here go on to the base.
    void* AsInterface(REFGUID id) override {
        if (IsOneOf<VLMUAVOverlapControl>(id))
            return static_cast<VLMUAVOverlapControl*>(this);
        if (IsOneOf<VLMDepthBoundsTestControl>(id))
            return static_cast<VLMDepthBoundsTestControl*>(this);
        return D3D11ContextObject<Context>::AsInterface(id);
    }

    // VS, GS and PS pass an empty suffix, so their reports read the same on both contexts, while
    // HS, DS and CS add the name of the kind of context.
    VLM_STAGE_ENTRIES(VS, Vertex, "")
    VLM_STAGE_ENTRIES(HS, Hull, Context::kNameSuffix)
    VLM_STAGE_ENTRIES(DS, Domain, Context::kNameSuffix)
    VLM_STAGE_ENTRIES(GS, Geometry, "")
    VLM_STAGE_ENTRIES(PS, Pixel, "")
    VLM_STAGE_ENTRIES(CS, Compute, Context::kNameSuffix)

    void CSGetUnorderedAccessViews(UINT first, UINT count, ID3D11UnorderedAccessView** views) {
        GetUnorderedAccessViews(D3DShaderStage::Compute, first, count, views);
    }

    void IAGetInputLayout(ID3D11InputLayout** layout) {
        const auto lock = Self().Lock();
        HandOutBinding(m_bindings.inputLayout.Get(), layout);
    }
    void IAGetVertexBuffers(UINT first, UINT count, ID3D11Buffer** buffers, UINT* strides, UINT* offsets) {
        // One lock spans the three reads, so the buffers, strides and offsets belong to the same
        // moment even if another thread is setting streams.
        const auto lock = Self().Lock();
        m_bindings.vertexBuffers.Get({first, count}, buffers);
        m_bindings.vertexBuffers.Get({first, count}, &VertexStream::stride, strides);
        m_bindings.vertexBuffers.Get({first, count}, &VertexStream::offset, offsets);
    }
    void IAGetIndexBuffer(ID3D11Buffer** buffer, DXGI_FORMAT* format, UINT* offset) {
        const auto lock = Self().Lock();
        HandOutBinding(m_bindings.indexBuffer.buffer.Get(), buffer);
        Report(m_bindings.indexBuffer.format, format);
        Report(m_bindings.indexBuffer.offset, offset);
    }
    void IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) {
        const auto lock = Self().Lock();
        Report(m_bindings.topology, topology);
    }
    void SOGetTargets(UINT count, ID3D11Buffer** buffers) {
        const auto lock = Self().Lock();
        m_bindings.streamOutput.Get({0, count}, buffers);
    }
    void RSGetState(ID3D11RasterizerState** state) {
        const auto lock = Self().Lock();
        HandOutBinding(m_bindings.rasterizerState.Get(), state);
    }
    void RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports) {
        const auto lock = Self().Lock();
        m_bindings.viewports.Get(count, viewports);
    }
    void RSGetScissorRects(UINT* count, D3D11_RECT* rects) {
        const auto lock = Self().Lock();
        m_bindings.scissors.Get(count, rects);
    }
    void OMGetRenderTargets(UINT count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depthStencil) {
        const auto lock = Self().Lock();
        m_bindings.renderTargets.Get({0, count}, views);
        HandOutBinding(m_bindings.depthStencilView.Get(), depthStencil);
    }
    void OMGetRenderTargetsAndUnorderedAccessViews(UINT targetCount, ID3D11RenderTargetView** targets,
                                                   ID3D11DepthStencilView** depthStencil, UINT first, UINT count,
                                                   ID3D11UnorderedAccessView** views) {
        // Both calls below lock again. Holding the lock here as well keeps another thread from
        // changing the bindings between the two.
        const auto lock = Self().Lock();
        Self().OMGetRenderTargets(targetCount, targets, depthStencil);
        // Unordered access views of the output merger are kept with the pixel stage, so that is
        // the table to read.
        GetUnorderedAccessViews(D3DShaderStage::Pixel, first, count, views);
    }
    void OMGetBlendState(ID3D11BlendState** state, FLOAT* factor, UINT* sampleMask) {
        const auto lock = Self().Lock();
        HandOutBinding(m_bindings.blendState.Get(), state);
        // The array is optional, like the values that go through Report, but if given it must have
        // room for the whole blend factor.
        if (factor)
            std::ranges::copy(m_bindings.blendFactor, factor);
        Report(m_bindings.sampleMask, sampleMask);
    }
    void OMGetDepthStencilState(ID3D11DepthStencilState** state, UINT* stencilReference) {
        const auto lock = Self().Lock();
        HandOutBinding(m_bindings.depthStencilState.Get(), state);
        Report(m_bindings.stencilReference, stencilReference);
    }
    void GetPredication(ID3D11Predicate** predicate, BOOL* value) {
        const auto lock = Self().Lock();
        HandOutBinding(m_bindings.predicate.Get(), predicate);
        Report(m_bindings.predicateValue, value);
    }
    void GetHardwareProtectionState(BOOL* enabled) {
        const auto lock = Self().Lock();
        Report(m_hardwareProtection, enabled);
    }

    // The plain draws are instanced draws of one instance, counted from instance 0, so a derived
    // context records only the instanced form. Draw(6, 12) becomes DrawInstanced(6, 1, 12, 0). The
    // lock is left to that call.
    void Draw(UINT vertexCount, UINT startVertex) { Self().DrawInstanced(vertexCount, 1, startVertex, 0); }
    void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
        Self().DrawIndexedInstanced(indexCount, 1, startIndex, baseVertex, 0);
    }
    void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch) {
        // The last argument is the copy flags; 0 promises neither that the data is unused by the
        // GPU nor that the rest may be discarded.
        Self().UpdateSubresource1(resource, subresource, box, data, rowPitch, depthPitch, 0);
    }
    // The unnamed last parameter holds the copy flags. They are not passed on, so a copy with
    // D3D11_COPY_DISCARD or D3D11_COPY_NO_OVERWRITE is made like one without flags.
    void CopySubresourceRegion1(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                                ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box, UINT) {
        Self().CopySubresourceRegion(destination, destinationSubresource, x, y, z, source, sourceSubresource, box);
    }

    UINT GetContextFlags() const { return 0; }
    // Tells the program that nobody listens to its markers, in keeping with the marker and event
    // entries below, which record nothing.
    BOOL IsAnnotationEnabled() const { return FALSE; }

    // The lock is not given a name, so it is taken and let go within the statement. A discard only
    // permits the contents to be lost, so keeping them is a valid answer.
    void DiscardResource(ID3D11Resource*) { Self().Lock(); }
    void DiscardView(ID3D11View*) { Self().Lock(); }
    void DiscardView1(ID3D11View*, const D3D11_RECT*, UINT) { Self().Lock(); }
    void SetMarkerInt(LPCWSTR, INT) { Self().Lock(); }
    void BeginEventInt(LPCWSTR, INT) { Self().Lock(); }
    void EndEvent() { Self().Lock(); }

    // From here to TiledResourceBarrier the entries report that they are unsupported and leave the
    // bindings alone. Those that return an HRESULT give E_NOTIMPL, so the program can see the
    // failure; after the void ones only the report tells of it.
    void DrawAuto() {
        const auto lock = Self().Lock();
        VLM_UNSUPPORTED("ID3D11DeviceContext::DrawAuto");
    }
    void SetResourceMinLOD(ID3D11Resource*, FLOAT) {
        const auto lock = Self().Lock();
        VLM_UNSUPPORTED("ID3D11DeviceContext::SetResourceMinLOD");
    }
    FLOAT GetResourceMinLOD(ID3D11Resource*) {
        const auto lock = Self().Lock();
        VLM_UNSUPPORTED("ID3D11DeviceContext::GetResourceMinLOD");
        // A minimum of 0 holds back no mip level, which agrees with SetResourceMinLOD storing
        // nothing.
        return 0;
    }
    void SwapDeviceContextState(ID3DDeviceContextState*, ID3DDeviceContextState**) {
        const auto lock = Self().Lock();
        VLM_UNSUPPORTED("ID3D11DeviceContext1%s::SwapDeviceContextState", Context::kNameSuffix);
    }
    HRESULT UpdateTileMappings(ID3D11Resource*, UINT, const D3D11_TILED_RESOURCE_COORDINATE*,
                               const D3D11_TILE_REGION_SIZE*, ID3D11Buffer*, UINT, const UINT*, const UINT*,
                               const UINT*, UINT) {
        const auto lock = Self().Lock();
        VLM_UNSUPPORTED("ID3D11DeviceContext2%s::UpdateTileMappings", Context::kNameSuffix);
        return E_NOTIMPL;
    }
    HRESULT CopyTileMappings(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*, ID3D11Resource*,
                             const D3D11_TILED_RESOURCE_COORDINATE*, const D3D11_TILE_REGION_SIZE*, UINT) {
        const auto lock = Self().Lock();
        VLM_UNSUPPORTED("ID3D11DeviceContext2%s::CopyTileMappings", Context::kNameSuffix);
        return E_NOTIMPL;
    }
    void CopyTiles(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*, const D3D11_TILE_REGION_SIZE*,
                   ID3D11Buffer*, UINT64, UINT) {
        const auto lock = Self().Lock();
        VLM_UNSUPPORTED("ID3D11DeviceContext2%s::CopyTiles", Context::kNameSuffix);
    }
    void UpdateTiles(ID3D11Resource*, const D3D11_TILED_RESOURCE_COORDINATE*, const D3D11_TILE_REGION_SIZE*,
                     const void*, UINT) {
        const auto lock = Self().Lock();
        VLM_UNSUPPORTED("ID3D11DeviceContext2%s::UpdateTiles", Context::kNameSuffix);
    }
    HRESULT ResizeTilePool(ID3D11Buffer*, UINT64) {
        const auto lock = Self().Lock();
        VLM_UNSUPPORTED("ID3D11DeviceContext2%s::ResizeTilePool", Context::kNameSuffix);
        return E_NOTIMPL;
    }
    void TiledResourceBarrier(ID3D11DeviceChild*, ID3D11DeviceChild*) {
        const auto lock = Self().Lock();
        VLM_UNSUPPORTED("ID3D11DeviceContext2%s::TiledResourceBarrier", Context::kNameSuffix);
    }

protected:
    // Self() must not be used here, since the derived context is not yet constructed when this
    // runs.
    explicit D3D11ContextBase(D3D11Device& device) : D3D11ContextObject<Context>(device) {}

    // Makes the bindings those given, which are not the context's own, by the calls that a program would make.
    void Rebind(const D3D11Bindings& wanted);

    // This class only reads the bindings; they change through the setters of the derived context.
    // Reading or writing them needs the lock.
    D3D11Bindings m_bindings;
    BOOL m_hardwareProtection = FALSE;

private:
    Context& Self() { return static_cast<Context&>(*this); }

    // Writes an out-parameter that the caller may leave null. T is deduced from both arguments, so
    // a field must have exactly the type that the interface reports, or the call does not compile.
    template <class T>
    static void Report(T value, T* result) {
        if (result)
            *result = value;
    }

    template <class Interface>
    void GetShader(D3DShaderStage stage, Interface** shader, ID3D11ClassInstance** instances, UINT* instanceCount) {
        const auto lock = Self().Lock();
        HandOutBinding(m_bindings.stages[stage].shader.Get(), shader);
        // No class instances are kept, so the count is always reported as 0. std::exchange reads
        // the caller's capacity and writes the 0 in one step, and the first element is nulled only
        // if there was room for it. A capacity of 4 comes back as 0 with instances[0] null and the
        // other three elements untouched.
        if (instanceCount && std::exchange(*instanceCount, 0) != 0 && instances)
            instances[0] = nullptr;
    }
    // The plain getters pass null for both range arrays, so the table's Get has to accept a null
    // result for the values.
    void GetConstantBuffers(D3DShaderStage stage, UINT first, UINT count, ID3D11Buffer** buffers, UINT* firstConstants,
                            UINT* constantCounts) {
        const auto lock = Self().Lock();
        const ConstantBufferTable& table = m_bindings.stages[stage].constantBuffers;
        table.Get({first, count}, buffers);
        table.Get({first, count}, &ConstantRange::first, firstConstants);
        table.Get({first, count}, &ConstantRange::count, constantCounts);
    }
    void GetShaderResources(D3DShaderStage stage, UINT first, UINT count, ID3D11ShaderResourceView** views) {
        const auto lock = Self().Lock();
        m_bindings.stages[stage].shaderResources.Get({first, count}, views);
    }
    void GetUnorderedAccessViews(D3DShaderStage stage, UINT first, UINT count, ID3D11UnorderedAccessView** views) {
        const auto lock = Self().Lock();
        m_bindings.stages[stage].unorderedAccessViews.Get({first, count}, views);
    }
    void GetSamplers(D3DShaderStage stage, UINT first, UINT count, ID3D11SamplerState** samplers) {
        const auto lock = Self().Lock();
        m_bindings.stages[stage].samplers.Get({first, count}, samplers);
    }

    void RebindStage(D3DShaderStage, const D3D11Bindings::Stage& wanted);

    // Calls set(slot, &object) for each slot that is bound now or is to be.
    template <class Interface, class Table, class Setter>
    static void RebindSlots(const Table& current, const Table& wanted, Setter&& set) {
        // The union is needed because a slot that is bound now but not wanted must be set to null.
        // With 0 and 2 bound and 2 and 5 wanted, the setter is called for 0, 2 and 5, and slot 0
        // gets null. The range is evaluated once, before the first call, so the setter may change
        // `current` while the loop runs.
        for (uint32_t slot : current.Bound() | wanted.Bound()) {
            Interface* const object = InterfaceOf<Interface>(wanted[slot]);
            set(slot, &object);
        }
    }

    // Gives a whole table as the array that a setter takes in one call. Slots that are not bound
    // stay null, so passing all kSize entries also empties what is no longer wanted. The pointers
    // carry no reference of their own and are good only while the table holds its objects.
    template <class Interface, class Table>
    static std::array<Interface*, Table::kSize> InterfacesOf(const Table& table) {
        std::array<Interface*, Table::kSize> objects{};
        for (uint32_t slot : table.Bound())
            objects[slot] = InterfaceOf<Interface>(table[slot]);
        return objects;
    }
};

#undef VLM_STAGE_ENTRIES

// The caller holds the lock. The setters change m_bindings while `wanted` is still being read, so
// `wanted` has to be a separate copy; with the context's own bindings, a setter could alter a
// value before it was played back.
template <class Context>
void D3D11ContextBase<Context>::Rebind(const D3D11Bindings& wanted) {
    Context& context = Self();
    for (D3DShaderStage stage : kD3D11ShaderStages)
        RebindStage(stage, wanted.stages[stage]);

    context.RSSetState(InterfaceOf<ID3D11RasterizerState>(wanted.rasterizerState.Get()));
    // Viewports and scissors are replaced as complete lists, so nothing has to be compared with
    // the present ones. An empty list is passed as a count of 0.
    context.RSSetViewports(UINT(wanted.viewports.All().size()), wanted.viewports.All().data());
    context.RSSetScissorRects(UINT(wanted.scissors.All().size()), wanted.scissors.All().data());
    context.OMSetBlendState(InterfaceOf<ID3D11BlendState>(wanted.blendState.Get()), wanted.blendFactor.data(),
                            wanted.sampleMask);
    context.OMSetDepthStencilState(InterfaceOf<ID3D11DepthStencilState>(wanted.depthStencilState.Get()),
                                   wanted.stencilReference);

    context.IASetInputLayout(InterfaceOf<ID3D11InputLayout>(wanted.inputLayout.Get()));
    // Streams go one slot at a time because each has a stride and offset of its own. A slot that
    // is to be emptied gets a null buffer with the values that `wanted` holds for it.
    RebindSlots<ID3D11Buffer>(m_bindings.vertexBuffers, wanted.vertexBuffers, [&](uint32_t slot, auto* buffer) {
        const VertexStream& stream = wanted.vertexBuffers.ValuesOf(slot);
        context.IASetVertexBuffers(slot, 1, buffer, &stream.stride, &stream.offset);
    });
    context.IASetIndexBuffer(InterfaceOf<ID3D11Buffer>(wanted.indexBuffer.buffer.Get()), wanted.indexBuffer.format,
                             wanted.indexBuffer.offset);
    context.IASetPrimitiveTopology(wanted.topology);

    // Render targets are set as a full table in the same call as the depth-stencil view. The
    // temporary array lasts until the call returns, which is as long as its pointer is used; the
    // stream output call below relies on the same.
    context.OMSetRenderTargets(RenderTargetTable::kSize,
                               InterfacesOf<ID3D11RenderTargetView>(wanted.renderTargets).data(),
                               InterfaceOf<ID3D11DepthStencilView>(wanted.depthStencilView.Get()));
    context.SetPredication(InterfaceOf<ID3D11Predicate>(wanted.predicate.Get()), wanted.predicateValue);
    context.SOSetTargets(StreamOutputTable::kSize, InterfacesOf<ID3D11Buffer>(wanted.streamOutput).data(),
                         wanted.streamOutputOffsets.data());
}

// Plays back one stage. `current` refers to the live bindings, which the setters below change, so
// it serves only to find the slots that are bound when each kind of binding is started.
template <class Context>
void D3D11ContextBase<Context>::RebindStage(D3DShaderStage stage, const D3D11Bindings::Stage& wanted) {
    Context& context = Self();
    const D3D11Bindings::Stage& current = m_bindings.stages[stage];

    context.SetShader(stage, wanted.shader.Get());
    // Each buffer goes with its own range, so one that was bound from constant 16 on returns with
    // a first constant of 16 and not as a whole buffer.
    RebindSlots<ID3D11Buffer>(current.constantBuffers, wanted.constantBuffers, [&](uint32_t slot, auto* buffer) {
        const ConstantRange& range = wanted.constantBuffers.ValuesOf(slot);
        context.SetConstantBuffers(stage, slot, 1, buffer, &range.first, &range.count);
    });
    RebindSlots<ID3D11ShaderResourceView>(
        current.shaderResources, wanted.shaderResources,
        [&](uint32_t slot, auto* view) { context.SetShaderResources(stage, slot, 1, view); });
    RebindSlots<ID3D11UnorderedAccessView>(
        current.unorderedAccessViews, wanted.unorderedAccessViews,
        [&](uint32_t slot, auto* view) { context.SetUnorderedAccessViews(stage, slot, 1, view, nullptr); });
    RebindSlots<ID3D11SamplerState>(current.samplers, wanted.samplers, [&](uint32_t slot, auto* sampler) {
        context.SetSamplers(stage, slot, 1, sampler);
    });
}
