/*
 * Takes the pipeline state that the application sets, keeps it in m_bindings, and notes what later
 * work has to rebuild. A setter compares the new state with the bound one, and a change sets dirty
 * bits, marks slots in the stage's arguments, or appends a command to m_list when the value can be
 * recorded directly. Objects that are displaced pass through Retain before their binding lets go
 * of them, and newly bound buffers and views are stamped. The public setters take the lock, while
 * the shared helpers for shaders, tables and commands do not.
 */
#include "d3d11/context/immediate_context.h"

#include <algorithm>

namespace {

constexpr LONG kMaxScissorCoordinate = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;

// As floats, so that a NaN always counts as a change.
bool SameViewport(const D3D11_VIEWPORT& a, const D3D11_VIEWPORT& b) {
    // Compared field by field, so 0.0 and -0.0 are equal, which a comparison of bytes would not
    // give.
    return a.TopLeftX == b.TopLeftX && a.TopLeftY == b.TopLeftY && a.Width == b.Width && a.Height == b.Height &&
           a.MinDepth == b.MinDepth && a.MaxDepth == b.MaxDepth;
}

bool SameRect(const D3D11_RECT& a, const D3D11_RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Moves each edge into 0 to 16384 by itself: a left of -5 becomes 0 and a right of 20000 becomes
// 16384. An inverted rectangle is not put in order.
D3D11_RECT ClampScissor(const D3D11_RECT& rect) {
    const auto clamp = [](LONG value) { return std::clamp<LONG>(value, 0, kMaxScissorCoordinate); };
    return {clamp(rect.left), clamp(rect.top), clamp(rect.right), clamp(rect.bottom)};
}

} // namespace

// For a table of buffers or views.
auto D3D11DeviceContext::Rebinding() {
    // The table calls this while it still holds the old object, so Retain gets a live pointer. The
    // old one may be null when the slot was empty, and the new one when it is being cleared.
    return [this](auto* previous, auto* object) {
        Retain(previous);
        if (object)
            Stamp(*object);
    };
}

// Tells whether that was a change.
template <class Object>
bool D3D11DeviceContext::Replace(AppRef<Object>& bound, Object* object) {
    if (bound == object)
        return false;
    // Must come before the assignment, which drops the binding's reference and could destroy the
    // old object.
    Retain(bound.Get());
    bound = object;
    return true;
}

// Draws look at their tables only after such a change. Compute work looks at its own at every dispatch.
void D3D11DeviceContext::NoteBindingChange(D3DShaderStage stage, bool changed) {
    if (changed && stage != D3DShaderStage::Compute)
        m_dirty.Set(Dirty::GraphicsBindings);
}

void D3D11DeviceContext::SetShader(D3DShaderStage stage, D3D11Shader* shader) {
    // Setting the same shader again leaves the pipeline and the stage's argument table as they
    // are. Only a real change resets the table below.
    if (!Replace(m_bindings.stages[stage].shader, shader))
        return;
    m_dirty.Set(stage == D3DShaderStage::Compute ? Dirty::ComputePipeline : Dirty::GraphicsPipeline);
    m_arguments[stage].table = {};
}

void D3D11DeviceContext::SetConstantBuffers(D3DShaderStage stage, UINT first, UINT count, ID3D11Buffer* const* buffers,
                                            const UINT* firstConstants, const UINT* constantCounts) {
    // A slot counts as changed when its buffer stays but its range of constants differs, so moving
    // a window through one buffer still marks the slot dirty.
    const auto changed = m_bindings.stages[stage].constantBuffers.Assign(
        {first, count}, buffers, Rebinding(), ConstantRange::Reader(firstConstants, constantCounts));
    m_arguments[stage].constantBuffers.dirty |= changed;
    NoteBindingChange(stage, bool(changed));
}

void D3D11DeviceContext::SetShaderResources(D3DShaderStage stage, UINT first, UINT count,
                                            ID3D11ShaderResourceView* const* views) {
    ShaderResourceTable& table = m_bindings.stages[stage].shaderResources;
    StageArguments& arguments = m_arguments[stage];
    const auto changed = table.Assign({first, count}, views, Rebinding());
    // Only changed slots are looked at, since the two masks still hold for the rest. An emptied
    // slot has a null view, which clears both of its bits.
    for (uint32_t slot : changed) {
        const D3D11View* view = table[slot];
        arguments.rotating.Set(slot, view && view->Storage().IsRenameable());
        arguments.hazardTracked.Set(slot, view && view->Storage().Tracker());
    }
    arguments.shaderResources.dirty |= changed;
    NoteBindingChange(stage, bool(changed));
}

void D3D11DeviceContext::SetUnorderedAccessViews(D3DShaderStage stage, UINT first, UINT count,
                                                 ID3D11UnorderedAccessView* const* views, const UINT* initialCounts) {
    UnorderedAccessTable& table = m_bindings.stages[stage].unorderedAccessViews;
    // Cut to the table here, not just inside Assign, because the counter loop below indexes the
    // table with the same range. In a table of 8 slots, first 6 and count 4 leave 2.
    const SlotRange range = SlotRange{first, count}.Within(table.kSize);
    const auto changed = table.Assign(range, views, Rebinding());
    m_arguments[stage].unorderedAccessViews.dirty |= changed;
    NoteBindingChange(stage, bool(changed));

    // Goes through the whole range and not just the changed slots, so binding the same view again
    // with a new count still sets its counter. The map discards the old contents, so work already
    // recorded is not waited for.
    for (uint32_t i = 0; initialCounts && i < range.count; ++i) {
        const D3D11View* view = table[first + i];
        if (initialCounts[i] != kKeepCounter && view && view->CounterBuffer())
            UpdateThroughMap(*view->CounterBuffer(), 0, std::as_bytes(std::span(&initialCounts[i], 1)), 0);
    }
}

void D3D11DeviceContext::SetSamplers(D3DShaderStage stage, UINT first, UINT count,
                                     ID3D11SamplerState* const* samplers) {
    // Has its own callback in place of Rebinding, as samplers are retained when displaced but not
    // stamped when bound.
    const auto changed = m_bindings.stages[stage].samplers.Assign(
        {first, count}, samplers, [this](VLMUnknown* previous, VLMUnknown*) { Retain(previous); });
    m_arguments[stage].dirtySamplers |= changed;
    NoteBindingChange(stage, bool(changed));
}

void D3D11DeviceContext::CSSetUnorderedAccessViews(UINT first, UINT count, ID3D11UnorderedAccessView* const* views,
                                                   const UINT* initialCounts) {
    const auto lock = Lock();
    SetUnorderedAccessViews(D3DShaderStage::Compute, first, count, views, initialCounts);
}

void D3D11DeviceContext::OMSetRenderTargetsAndUnorderedAccessViews(UINT targetCount,
                                                                   ID3D11RenderTargetView* const* targets,
                                                                   ID3D11DepthStencilView* depthStencil, UINT first,
                                                                   UINT count, ID3D11UnorderedAccessView* const* views,
                                                                   const UINT* initialCounts) {
    const auto lock = Lock();
    // The two special counts leave their half of the output state untouched, so targets and views
    // can be set independently of each other.
    if (targetCount != D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL)
        OMSetRenderTargets(targetCount, targets, depthStencil);
    if (count != D3D11_KEEP_UNORDERED_ACCESS_VIEWS) {
        SetUnorderedAccessViews(D3DShaderStage::Pixel, first, count, views, initialCounts);
        // The vertex stage gets the same views, but no initial counts, because the pixel call has
        // already written the counters and a second pass would only repeat it.
        SetUnorderedAccessViews(D3DShaderStage::Vertex, first, count, views, nullptr);
    }
}

void D3D11DeviceContext::IASetInputLayout(ID3D11InputLayout* layout) {
    const auto lock = Lock();
    if (Replace(m_bindings.inputLayout, D3D11InputLayout::FromInterface(layout)))
        m_dirty.Set(Dirty::GraphicsPipeline);
}

void D3D11DeviceContext::IASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                            const UINT* offsets) {
    const auto lock = Lock();
    // Assign would read a null array as nulls and unbind the range, so this leaves the streams
    // alone instead.
    if (!buffers)
        return;
    const auto changed =
        m_bindings.vertexBuffers.Assign({first, count}, buffers, Rebinding(), VertexStream::Reader(strides, offsets));
    m_vertexBuffers.dirty |= changed;
    NoteBindingChange(D3DShaderStage::Vertex, bool(changed));
}

void D3D11DeviceContext::IASetIndexBuffer(ID3D11Buffer* indices, DXGI_FORMAT format, UINT offset) {
    const auto lock = Lock();
    D3D11Bindings::IndexBuffer& bound = m_bindings.indexBuffer;
    D3D11Buffer* const buffer = D3D11Buffer::FromInterface(indices);
    // Other index formats are ignored and the earlier binding stays, even when the buffer is null.
    if ((format != DXGI_FORMAT_R16_UINT && format != DXGI_FORMAT_R32_UINT) || bound.Is(buffer, format, offset))
        return;

    if (Replace(bound.buffer, buffer) && buffer)
        Stamp(*buffer);
    // Read before the new format is stored, so that the check below can tell whether the cut value
    // moved. Only then does the pipeline need rebuilding, while a new offset alone dirties just
    // the index buffer.
    const VLMStripCutValue cut = CurrentStripCut();
    bound.format = format;
    bound.offset = offset;
    m_dirty.Set(Dirty::IndexBuffer);
    if (CurrentStripCut() != cut)
        m_dirty.Set(Dirty::GraphicsPipeline);
}

void D3D11DeviceContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    const auto lock = Lock();
    // An undefined topology is stored but not recorded. Going from triangles to undefined and back
    // to triangles therefore counts as a change, and the command is appended again.
    if (std::exchange(m_bindings.topology, topology) == topology || topology == D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED)
        return;
    m_list->Append<IASetPrimitiveTopologyCommand>(topology);
    m_dirty.Set(Dirty::GraphicsPipeline);
}

void D3D11DeviceContext::SOSetTargets(UINT count, ID3D11Buffer* const* buffers, const UINT* offsets) {
    const auto lock = Lock();
    StreamOutputTable& targets = m_bindings.streamOutput;
    // Clamped first, since the count also bounds the loop over the table and the number of entries
    // in the command.
    count = std::min(count, targets.kSize);
    targets.Assign({0, count}, buffers, Rebinding());
    m_bindings.streamOutputOffsets.fill(kAppend);

    m_streamOutputActive = false;
    StreamOutputTable::Mask restarted;
    for (uint32_t slot = 0; slot < count; ++slot) {
        // A buffer without a counter is passed over here and gets an empty entry in the command,
        // so it does not make stream output active.
        D3D11Buffer* const counter = targets[slot] ? targets[slot]->GetStreamOutCounterBuffer() : nullptr;
        if (!counter)
            continue;
        m_streamOutputActive = true;
        // An explicit offset restarts the target: its counter is zeroed and the offset stored.
        // With kAppend, or no offsets at all, both stay, and output goes on from where it stopped.
        if (offsets && offsets[slot] != kAppend) {
            static constexpr std::array<std::byte, D3D11Buffer::kStreamOutCounterSize> kZero{};
            UpdateThroughMap(*counter, 0, kZero, D3D11_COPY_DISCARD);
            targets[slot]->SetStreamOutOffset(offsets[slot]);
            restarted.Set(slot);
        }
    }
    // Must follow the loop, because zeroing a counter may move it to another instance, and the
    // entries take the buffers and offsets current at this point.
    WriteStreamOutputTargets(count, restarted);
    m_dirty.Set(Dirty::GraphicsPipeline);
}

void D3D11DeviceContext::WriteStreamOutputTargets(uint32_t count, StreamOutputTable::Mask restarted) {
    const auto entries = Elements(m_list->AppendWithElements<SOSetTargetsCommand>(count, 0u, count));
    for (uint32_t slot = 0; slot < count; ++slot) {
        D3D11Buffer* const buffer = m_bindings.streamOutput[slot];
        D3D11Buffer* const counter = buffer ? buffer->GetStreamOutCounterBuffer() : nullptr;
        // Cleared before the skip below, so that an unbound slot reaches the command as an empty
        // target.
        entries[slot] = {};
        if (!counter)
            continue;
        Stamp(*counter);
        // Keeps the generation that the recorded buffer belongs to, next to the command that names
        // it.
        m_streamOutput.generations[slot] = buffer->Storage().Generation();
        entries[slot] = {.buffer = buffer->GetZirelBuffer(),
                         .offset = buffer->StreamOutOffset(),
                         .size = buffer->BytesFrom(buffer->StreamOutOffset()),
                         .filledSizeBuffer = counter->GetZirelBuffer(),
                         .resetFilledSize = restarted.Has(slot)};
    }
}

void D3D11DeviceContext::RSSetState(ID3D11RasterizerState* state) {
    const auto lock = Lock();
    // Read before Replace, as the answer depends on the bound state. Viewports and scissors are
    // dirtied only when the scissor test flips, while the other values travel in the command.
    const bool scissored = m_bindings.ScissorEnabled();
    if (!Replace(m_bindings.rasterizerState, D3D11RasterizerState::FromInterface(state)))
        return;
    if (m_bindings.ScissorEnabled() != scissored)
        m_dirty.Set(Dirty::ViewportScissor);
    WriteRasterizerState();
}

void D3D11DeviceContext::WriteRasterizerState() {
    // With no state bound, the values keep their defaults and are still recorded, so that clearing
    // the state undoes the previous one.
    RasterizerValues values;
    if (m_bindings.rasterizerState) {
        D3D11_RASTERIZER_DESC2 desc;
        m_bindings.rasterizerState->GetDesc2(&desc);
        values = RasterizerValues::From(desc);
    }
    m_list->Append<D3D11::RSSetStateCommand>(values);
}

void D3D11DeviceContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* array) {
    const auto lock = Lock();
    const auto viewports = m_bindings.viewports.Accepted(count, array);
    // Compared before Assign overwrites the old list. A different number of viewports also counts
    // as a change.
    if (!std::ranges::equal(viewports, m_bindings.viewports.All(), SameViewport))
        m_dirty.Set(Dirty::ViewportScissor);
    m_bindings.viewports.Assign(viewports);
}

void D3D11DeviceContext::RSSetScissorRects(UINT count, const D3D11_RECT* array) {
    const auto lock = Lock();
    std::array<D3D11_RECT, RectangleList<D3D11_RECT>::kCapacity> storage;
    // Clamps into local storage first, so that clamped lists are compared with each other. Right
    // edges of 20000 and then 30000 both become 16384, and the second call dirties nothing. The
    // end of the span is where transform stopped writing.
    const std::span<const D3D11_RECT> rects(
        storage.data(),
        std::ranges::transform(m_bindings.scissors.Accepted(count, array), storage.data(), ClampScissor).out);
    if (!std::ranges::equal(rects, m_bindings.scissors.All(), SameRect))
        m_dirty.Set(Dirty::ViewportScissor);
    m_bindings.scissors.Assign(rects);
}

void D3D11DeviceContext::OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT sampleMask) {
    const auto lock = Lock();
    // Without a state the caller's mask is ignored, and this comes before the comparison so that
    // different masks with a null state do not count as changes.
    if (!state)
        sampleMask = D3D11Bindings::kAllSamples;
    // Replace has to stay on the left, because it does the binding and would be skipped if a
    // changed mask were tested first.
    if (Replace(m_bindings.blendState, D3D11BlendState::FromInterface(state)) || sampleMask != m_bindings.sampleMask)
        m_dirty.Set(Dirty::GraphicsPipeline);
    m_bindings.sampleMask = sampleMask;

    // The factor is recorded as a command of its own, so changing it alone does not touch the
    // pipeline.
    if (const auto factors = D3D11Bindings::BlendFactorFrom(factor); factors != m_bindings.blendFactor) {
        m_bindings.blendFactor = factors;
        m_list->Append<OMSetBlendFactorCommand>(factors);
    }
}

void D3D11DeviceContext::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilReference) {
    const auto lock = Lock();
    if (Replace(m_bindings.depthStencilState, D3D11DepthStencilState::FromInterface(state)))
        m_dirty.Set(Dirty::DepthStencil);

    // Without a state the reference is taken as 0, whatever the caller passed. It is recorded only
    // when it differs from the last one, separately from the state object.
    const UINT reference = state ? stencilReference : 0;
    if (std::exchange(m_bindings.stencilReference, reference) != reference)
        m_list->Append<OMSetStencilRefCommand>(reference);
}

void D3D11DeviceContext::SetDepthBoundsTest(bool enable, float minDepth, float maxDepth) {
    const auto lock = Lock();
    if (!VLMDevice::SupportFamily10)
        return;
    // Only switching the test on or off dirties the depth-stencil state. New bounds for a test
    // that is already on need just the command below.
    if (enable != m_depthBounds.enabled)
        m_dirty.Set(Dirty::DepthStencil);
    m_depthBounds = enable ? DepthBounds{true, minDepth, maxDepth} : DepthBounds{};
    if (enable)
        m_list->Append<OMSetDepthBoundsCommand>(minDepth, maxDepth);
}
