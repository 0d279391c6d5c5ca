// Whatever is bound is held by the current list, from the call that bound it in that list.

#include "d3d11/context/deferred_context.h"

using namespace D3D11;

// The callback that the binding tables get for their Assign. The first argument is ignored,
// because nothing may be let go when a slot changes: records further up in the list can still name
// an object that is no longer bound.
auto D3D11DeferredDeviceContext::Rebinding() {
    return [this](VLMUnknown*, VLMUnknown* object) { m_list->RetainResource(object); };
}

template <class Object>
void D3D11DeferredDeviceContext::Replace(AppRef<Object>& bound, IUnknown* pointer) {
    // Compares objects rather than interface pointers. An object that is bound already was
    // retained when it was bound in this list, so it is skipped. This holds only because
    // FinishCommandList resets the bindings along with the list; otherwise an object held by the
    // old list alone would be skipped as well. The record itself is left to the caller.
    if (Object* object = Object::FromInterface(pointer); bound != object) {
        m_list->RetainResource(object);
        bound = object;
    }
}

// One record for all slots from the lowest that has changed to the highest, if any has. `fields` follow the range.
template <class Command, class Mask, class ElementOf, class... Fields>
void D3D11DeferredDeviceContext::RecordSlots(Mask changed, ElementOf&& elementOf, Fields... fields) {
    // Setting what is bound already ends here, without a record.
    if (!changed)
        return;
    // If slots 2 and 5 have changed, the range starts at 2 and has 4 slots. Slots 3 and 4 are then
    // recorded too, with what they hold now, which changes nothing when repeated.
    const SlotRange range = changed.Extent();
    // The count is passed once as the number of elements to reserve and once as the field of the
    // record.
    Command& record = m_list->AppendWithElements<Command>(range.count, range.first, range.count, fields...);
    // `slot` advances with the elements, so the first one describes `range.first`.
    for (uint32_t slot = range.first; auto& element : Elements(record))
        element = elementOf(slot++);
}

void D3D11DeferredDeviceContext::SetShader(D3DShaderStage stage, D3D11Shader* shader) {
    // The shader is already held by the list and set by an earlier record, or is the default, so
    // nothing needs to be added.
    if (m_bindings.stages[stage].shader == shader)
        return;
    m_bindings.stages[stage].shader = shader;
    m_list->RetainResource(shader);
    m_list->Append<DeferredSetShaderCommand>(stage, shader);
}

void D3D11DeferredDeviceContext::SetConstantBuffers(D3DShaderStage stage, UINT first, UINT count,
                                                    ID3D11Buffer* const* buffers, const UINT* firstConstants,
                                                    const UINT* constantCounts) {
    ConstantBufferTable& table = m_bindings.stages[stage].constantBuffers;
    // Assign runs while the arguments are evaluated, before RecordSlots calls the lambda, so the
    // lambda sees the new contents of the table. If four buffers are passed and only slot 1
    // differs, the record has one element.
    RecordSlots<DeferredSetConstantBuffersCommand>(
        table.Assign({first, count}, buffers, Rebinding(), ConstantRange::Reader(firstConstants, constantCounts)),
        [&](uint32_t slot) {
            // Read from the table, which holds a range for the slot even where the caller gave no
            // arrays.
            const ConstantRange& range = table.ValuesOf(slot);
            return ConstantBufferSlot{InterfaceOf<ID3D11Buffer>(table[slot]), range.first, range.count};
        },
        stage);
}

void D3D11DeferredDeviceContext::SetShaderResources(D3DShaderStage stage, UINT first, UINT count,
                                                    ID3D11ShaderResourceView* const* views) {
    ShaderResourceTable& table = m_bindings.stages[stage].shaderResources;
    RecordSlots<DeferredSetShaderResourcesCommand>(
        table.Assign({first, count}, views, Rebinding()),
        [&](uint32_t slot) { return InterfaceOf<ID3D11ShaderResourceView>(table[slot]); }, stage);
}

void D3D11DeferredDeviceContext::SetSamplers(D3DShaderStage stage, UINT first, UINT count,
                                             ID3D11SamplerState* const* samplers) {
    SamplerTable& table = m_bindings.stages[stage].samplers;
    RecordSlots<DeferredSetSamplersCommand>(
        table.Assign({first, count}, samplers, Rebinding()),
        [&](uint32_t slot) { return InterfaceOf<ID3D11SamplerState>(table[slot]); }, stage);
}

// The stage is the compute stage, or the pixel stage for the views of a draw.
void D3D11DeferredDeviceContext::SetUnorderedAccessViews(D3DShaderStage stage, UINT first, UINT count,
                                                         ID3D11UnorderedAccessView* const* views,
                                                         const UINT* initialCounts) {
    UnorderedAccessTable& table = m_bindings.stages[stage].unorderedAccessViews;
    // The range is cut to the table before it is used to index anything: for a table of 8, first 6
    // and count 4 leave 2 slots. The loop below relies on this to stay within the mask.
    const SlotRange range = SlotRange{first, count}.Within(table.kSize);
    UnorderedAccessTable::Mask changed = table.Assign(range, views, Rebinding());
    for (uint32_t i = 0; initialCounts && i < range.count; ++i) {
        // A new counter value has to be recorded even if the view stays the same. Binding a view
        // again with a count of 0 marks its slot, while doing so with kKeepCounter does not.
        if (initialCounts[i] != kKeepCounter)
            changed.Set(first + i);
    }

    // The caller's counts start at `first`: with first 3, slot 5 reads `initialCounts[2]`. An
    // unchanged slot between two changed ones yields kKeepCounter, as any other count would have
    // marked it, so its counter is not disturbed.
    const auto elementOf = [&](uint32_t slot) {
        return UnorderedAccessSlot{InterfaceOf<ID3D11UnorderedAccessView>(table[slot]),
                                   initialCounts ? initialCounts[slot - first] : kKeepCounter};
    };
    // The command type tells compute from drawing, so no stage is recorded.
    if (stage == D3DShaderStage::Compute)
        RecordSlots<DeferredCSSetUnorderedAccessViewsCommand>(changed, elementOf);
    else
        RecordSlots<DeferredOMSetUnorderedAccessViewsCommand>(changed, elementOf);
}

void D3D11DeferredDeviceContext::IASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers,
                                                    const UINT* strides, const UINT* offsets) {
    VertexBufferTable& table = m_bindings.vertexBuffers;
    RecordSlots<DeferredIASetVertexBuffersCommand>(
        table.Assign({first, count}, buffers, Rebinding(), VertexStream::Reader(strides, offsets)), [&](uint32_t slot) {
            const VertexStream& stream = table.ValuesOf(slot);
            return VertexBufferSlot{InterfaceOf<ID3D11Buffer>(table[slot]), stream.stride, stream.offset};
        });
}

void D3D11DeferredDeviceContext::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
    D3D11Bindings::IndexBuffer& bound = m_bindings.indexBuffer;
    // Buffer, format and offset must all match for the call to be left out. If only the offset
    // differs, a record follows, but Replace has nothing to retain.
    if (bound.Is(D3D11Buffer::FromInterface(buffer), format, offset))
        return;
    Replace(bound.buffer, buffer);
    bound.format = format;
    bound.offset = offset;
    m_list->Append<DeferredIASetIndexBufferCommand>(buffer, format, offset);
}

void D3D11DeferredDeviceContext::IASetInputLayout(ID3D11InputLayout* layout) {
    // Setting the same layout again still appends a record; only the retaining is saved.
    Replace(m_bindings.inputLayout, layout);
    m_list->Append<DeferredIASetInputLayoutCommand>(layout);
}

void D3D11DeferredDeviceContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    m_bindings.topology = topology;
    m_list->Append<DeferredIASetPrimitiveTopologyCommand>(topology);
}

void D3D11DeferredDeviceContext::SOSetTargets(UINT count, ID3D11Buffer* const* buffers, const UINT* offsets) {
    // Bounds the loop below, which writes into the fixed arrays of the record.
    count = std::min(count, StreamOutputTable::kSize);
    // The mask of changed slots is not used: all `count` targets are recorded, since the offsets
    // matter even when the buffers stay the same.
    m_bindings.streamOutput.Assign({0, count}, buffers, Rebinding());
    auto& record = m_list->Append<DeferredSOSetTargetsCommand>(count);
    for (uint32_t slot = 0; slot < count; ++slot) {
        // A null array unbinds the slots, so each of them is recorded as null.
        record.buffers[slot] = buffers ? buffers[slot] : nullptr;
        // Stores the offset in the bindings and the record at once, with 0 where no array is
        // given.
        record.offsets[slot] = m_bindings.streamOutputOffsets[slot] = offsets ? offsets[slot] : 0;
    }
}

void D3D11DeferredDeviceContext::RSSetState(ID3D11RasterizerState* state) {
    Replace(m_bindings.rasterizerState, state);
    m_list->Append<DeferredRSSetStateCommand>(state);
}

template <class Command, class Rectangle>
void D3D11DeferredDeviceContext::SetRectangles(RectangleList<Rectangle>& bound, UINT count, const Rectangle* array) {
    // What the list accepts, which need not be all that was passed, is both bound and recorded, so
    // the two agree.
    const std::span<const Rectangle> rectangles = bound.Accepted(count, array);
    bound.Assign(rectangles);
    // The size goes in twice, as the length of the array and as the `count` field, whose type is
    // narrower than size_t.
    Command& record = m_list->AppendWithElements<Command>(rectangles.size(), uint32_t(rectangles.size()));
    std::ranges::copy(rectangles, Elements(record).begin());
}

void D3D11DeferredDeviceContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    SetRectangles<DeferredRSSetViewportsCommand>(m_bindings.viewports, count, viewports);
}

void D3D11DeferredDeviceContext::RSSetScissorRects(UINT count, const D3D11_RECT* rects) {
    SetRectangles<DeferredRSSetScissorRectsCommand>(m_bindings.scissors, count, rects);
}

void D3D11DeferredDeviceContext::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                                    ID3D11DepthStencilView* depthStencil) {
    // A null array counts as no targets, which also keeps the copy below from reading through it.
    // The depth-stencil view is set in either case.
    count = views ? std::min(count, RenderTargetTable::kSize) : 0;
    m_bindings.AssignRenderTargets(count, views, Rebinding());
    Replace(m_bindings.depthStencilView, depthStencil);
    // The views need no retaining here: Rebinding and Replace have seen to it above.
    auto& record = m_list->AppendWithElements<DeferredOMSetRenderTargetsCommand>(count, depthStencil, count);
    std::copy_n(views, count, Elements(record).begin());
}

void D3D11DeferredDeviceContext::OMSetRenderTargetsAndUnorderedAccessViews(
    UINT targetCount, ID3D11RenderTargetView* const* targets, ID3D11DepthStencilView* depthStencil, UINT first,
    UINT count, ID3D11UnorderedAccessView* const* views, const UINT* initialCounts) {
    // These checks must come before any limit on the counts. The special values are very large
    // numbers, and cutting them to the size of a table would turn "keep" into a full range. Either
    // half may be kept, so the call leaves up to two records.
    if (targetCount != D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL)
        OMSetRenderTargets(targetCount, targets, depthStencil);
    if (count != D3D11_KEEP_UNORDERED_ACCESS_VIEWS)
        SetUnorderedAccessViews(D3DShaderStage::Pixel, first, count, views, initialCounts);
}

void D3D11DeferredDeviceContext::OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask) {
    Replace(m_bindings.blendState, state);
    m_bindings.blendFactor = D3D11Bindings::BlendFactorFrom(factor);
    m_bindings.sampleMask = sampleMask;
    // Takes the factor from the bindings rather than from the argument, so the record and the
    // getters have the same four values.
    m_list->Append<DeferredOMSetBlendStateCommand>(state, m_bindings.blendFactor, sampleMask);
}

void D3D11DeferredDeviceContext::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilReference) {
    Replace(m_bindings.depthStencilState, state);
    m_bindings.stencilReference = stencilReference;
    m_list->Append<DeferredOMSetDepthStencilStateCommand>(state, stencilReference);
}

void D3D11DeferredDeviceContext::SetPredication(ID3D11Predicate* predicate, BOOL value) {
    // A predicate that is not an occlusion query leaves the previous one in place and records
    // nothing. Null passes the test and removes the predicate; testing it first also keeps the
    // member call from running on it.
    if (predicate && !D3D11Query::FromInterface(predicate)->IsOcclusion())
        return;
    Replace(m_bindings.predicate, predicate);
    m_bindings.predicateValue = value;
    m_list->Append<DeferredSetPredicationCommand>(predicate, value);
}

void D3D11DeferredDeviceContext::BeginUAVOverlap() {
    m_list->Append<DeferredBeginUAVOverlapCommand>();
}

void D3D11DeferredDeviceContext::EndUAVOverlap() {
    m_list->Append<DeferredEndUAVOverlapCommand>();
}

void D3D11DeferredDeviceContext::SetDepthBoundsTest(bool enable, float minDepth, float maxDepth) {
    // Like the overlap calls above, this leaves m_bindings alone, so there is nothing to compare
    // with and each call is recorded.
    m_list->Append<DeferredOMSetDepthBoundsCommand>(enable, minDepth, maxDepth);
}
