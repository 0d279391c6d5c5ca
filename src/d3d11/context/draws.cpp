/*
 * Records the draws and dispatches of the immediate context. Each call that goes ahead takes the
 * lock, pushes the state it depends on, appends its command and then merges the accesses it made.
 * The order matters: a push gathers accesses in m_accesses and writes the barriers they need,
 * which must stand in the list ahead of the command. Draws keep their accesses from one call to
 * the next, so a repeated draw can skip both gathering and barriers, while a dispatch gathers its
 * own each time.
 */
#include "d3d11/context/immediate_context.h"

#include "boundary/arithmetic.h"
#include "encoding/render_state.h"

#include <cmath>

namespace {

// Vertex buffers, index buffers and the arguments of indirect draws are all tracked as reads of
// this kind.
constexpr ResourceState kVertexRead = D3D11::ReadBy(StageType::Vertex);

// Every pixel that the viewport touches: the encoder cuts a scissor rectangle to the pixels whose centres lie in its
// viewport.
RECT RectangleOf(const D3D11_VIEWPORT& viewport) {
    const auto limited = [](float value) {
        // Converting a float that LONG cannot hold is undefined, so edges are held to 2 to the
        // power 29 either way, which a float represents exactly. A NaN ends up at the lower limit.
        // A viewport at 0.5 that is 10 wide gives the edges 0 and 11.
        constexpr float kLimit = 1 << 29;
        return LONG(std::fmin(std::fmax(value, -kLimit), kLimit));
    };
    return {limited(std::floor(viewport.TopLeftX)), limited(std::floor(viewport.TopLeftY)),
            limited(std::ceil(viewport.TopLeftX + viewport.Width)),
            limited(std::ceil(viewport.TopLeftY + viewport.Height))};
}

} // namespace

void D3D11DeviceContext::DrawInstanced(UINT vertexCount, UINT instanceCount, UINT startVertex, UINT startInstance) {
    const auto lock = Lock();
    PushRenderState();
    m_list->DrawInstanced(vertexCount, instanceCount, startVertex, startInstance);
    MergeUsedResources();
}

void D3D11DeviceContext::DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex,
                                              UINT startInstance) {
    const auto lock = Lock();
    PushRenderState();
    m_list->DrawIndexedInstanced(indexCount, instanceCount, startIndex, baseVertex, startInstance);
    MergeUsedResources();
}

void D3D11DeviceContext::Dispatch(UINT x, UINT y, UINT z) {
    const auto lock = Lock();
    // PushComputeState dereferences the compute pipeline without a test, so a shader must be
    // bound. Returning here leaves the dirty flags as they are for a later dispatch.
    if (!m_bindings.stages[D3DShaderStage::Compute].shader)
        return;
    PushComputeState();
    m_list->Dispatch(x, y, z);
    MergeUsedResources();
}

// Indirect work does not follow the predicate.
template <class Command, class Arguments>
void D3D11DeviceContext::RecordIndirect(D3D11Buffer* buffer, UINT offset) {
    if (!buffer || !FitsWithin(offset, sizeof(Arguments), buffer->Desc().ByteWidth))
        return;
    constexpr bool kDispatches = Command::kPasses.Has(EncoderType::Compute);
    // Goes in before the push, which writes barriers for what m_accesses holds. For a draw, an
    // entry here also rules out the settled shortcut, because the kept accesses do not include the
    // arguments.
    AddBufferAccess(*buffer, offset, offset + sizeof(Arguments),
                    kDispatches ? D3D11::ReadBy(StageType::Compute) : kVertexRead);
    kDispatches ? PushComputeState() : PushRenderState();
    m_list->Append<Command>(buffer->GetZirelBuffer(), offset);
    MergeUsedResources();
    // The arguments are not a binding, so the buffer is counted as used here. This follows the
    // push, which may submit the list and start another, and it is the list with the command that
    // must hold the buffer.
    Use(*buffer);
}

void D3D11DeviceContext::DrawInstancedIndirect(ID3D11Buffer* arguments, UINT offset) {
    const auto lock = Lock();
    RecordIndirect<DrawInstancedIndirectCommand, ZRLDrawPrimitivesIndirectArguments>(
        D3D11Buffer::FromInterface(arguments), offset);
}

void D3D11DeviceContext::DrawIndexedInstancedIndirect(ID3D11Buffer* arguments, UINT offset) {
    const auto lock = Lock();
    RecordIndirect<DrawIndexedInstancedIndirectCommand, ZRLDrawIndexedPrimitivesIndirectArguments>(
        D3D11Buffer::FromInterface(arguments), offset);
}

void D3D11DeviceContext::DispatchIndirect(ID3D11Buffer* arguments, UINT offset) {
    const auto lock = Lock();
    if (m_bindings.stages[D3DShaderStage::Compute].shader)
        RecordIndirect<DispatchIndirectCommand, ZRLDispatchThreadgroupsIndirectArguments>(
            D3D11Buffer::FromInterface(arguments), offset);
}

// A draw after which nothing that draws depend on has changed pushes nothing, and takes the accesses of the last. So
// does one after which resources have only moved to other instances, though it writes their new addresses.
void D3D11DeviceContext::PushRenderState() {
    // Comes before the dirty flags are read, because a new list has to be given state that the old
    // one already had.
    SubmitIfDue(EncoderType::Render);
    const size_t first = m_accesses.size(); // an indirect draw's arguments come before
    // A pending compute pipeline waits for the next dispatch and must not make a draw push.
    const Flags<Dirty> dirty = m_dirty.Without(Dirty::ComputePipeline);
    // With only Instances dirty, dirty is set but gathers is false: PushDrawState still runs to
    // write new addresses, while m_accessesKnown keeps AddAccess from adding anything. Any other
    // flag, or newly set targets, means that the accesses are gathered afresh.
    const bool gathers = dirty.Without(Dirty::Instances) || m_renderTargetsSet;
    if (dirty || m_renderTargetsSet) {
        m_accessesKnown = !gathers;
        PushDrawState();
        m_accessesKnown = false;
        // Entries before first belong to this indirect draw alone, so they are not kept for the
        // draws after it.
        if (gathers)
            m_drawAccesses.Keep(std::span(m_accesses).subspan(first));
    }

    // Nothing has changed a tracker since these same accesses settled in this submission, so no
    // barrier is needed. Arguments of an indirect draw would make first nonzero and take the other
    // branch.
    if (first == 0 && m_drawAccesses.AreSettled(NextSubmissionID())) {
        m_accesses.clear();
        m_drawHazards = DrawHazards::Settled;
    } else {
        // A push that gathered has already put the accesses in m_accesses, and adding the kept
        // ones would double them.
        if (!gathers)
            m_accesses.insert(m_accesses.end(), m_drawAccesses.accesses.begin(), m_drawAccesses.accesses.end());
        // Noted ahead of the barriers, so that the merge can tell whether this draw changed a
        // tracker. With indirect arguments the draw has more than the kept accesses, and could not
        // settle them.
        if (first == 0) {
            m_drawAccesses.NoteTrackers();
            m_drawHazards = DrawHazards::Noted;
        }
        EmitBarriers(StageType::Fragment);
        EmitBarriers(StageType::Vertex);
    }

    ++m_operationCount;
    m_lastPass = EncoderType::Render;
    m_occlusion.hasDrawn = bool(m_occlusion.heap);
    m_renderTargetsSet = false;
}

// Writes what has changed of the state that draws use, and gathers the accesses that it gives them.
void D3D11DeviceContext::PushDrawState() {
    // The forced mode wins if both flags are set, since a list that has not drawn yet needs the
    // targets even when they are unchanged.
    if (m_dirty.Has(Dirty::RenderTargets) || m_dirty.Has(Dirty::ForceRenderTargets)) {
        PushRTVDSVState(m_dirty.Has(Dirty::ForceRenderTargets) ? RTVDSVPushMode::Forced : RTVDSVPushMode::Normal);
        m_dirty.Clear(Dirty::ForceRenderTargets);
    }
    // Runs even if the targets were not dirty: the accesses gathered must cover the whole bound
    // state, not just the part being written.
    m_pushedTargets.ForEach(
        [this](D3D11View& view) { AddAccess(view.Resource(), view.Subresources(), D3D11::kAttachmentWrite); });

    // The pipeline comes before the bindings, which take their stages, reflection and slots from
    // it.
    if (m_dirty.Take(Dirty::GraphicsPipeline))
        PushGraphicsPipeline();
    if (m_dirty.Take(Dirty::DepthStencil))
        PushDepthStencilState();
    // These are called without a look at the flags, because each also adds accesses and finds
    // resources that have moved.
    PushGraphicsBindings();
    PushVertexBuffers();
    PushIndexBuffer();
    if (m_streamOutputActive)
        PushStreamOutput();
    if (m_dirty.Take(Dirty::ViewportScissor))
        PushViewports();
    // Compute work looks for moved instances at every dispatch.
    m_dirty.Clear(Dirty::GraphicsBindings);
    m_dirty.Clear(Dirty::Instances);
}

void D3D11DeviceContext::PushComputeState() {
    SubmitIfDue(EncoderType::Compute);
    if (m_dirty.Take(Dirty::ComputePipeline))
        PushComputePipeline();
    // A shader without argument entries has nothing to bind, so it gets no table and adds no
    // accesses through one.
    if (const IRShaderReflection* reflection = m_computePipeline->GetReflection();
        reflection && reflection->argumentEntryCount)
        PushBindings(D3DShaderStage::Compute, *reflection, m_computePipeline->GetBindingSlots());

    EmitBarriers(StageType::Compute);
    CountOperation(EncoderType::Compute);
}

void D3D11DeviceContext::PushGraphicsBindings() {
    const VLMGraphicsPipelineState& pipeline = *m_graphicsPipeline;
    if (m_bindings.stages[D3DShaderStage::Vertex].unorderedAccessViews.Bound() && IsEmulated(pipeline)) [[unlikely]]
        VLM_WARNING_ONCE("Ignoring UAVs for Hull/Domain and Geometry stages.");

    // The mask's bits are indices into kD3D11ShaderStages, so stages that the pipeline lacks are
    // passed over even if the program has resources bound to them.
    for (uint32_t index : SlotMask<kD3D11ShaderStages.size()>(pipeline.StageMask())) {
        const D3DShaderStage stage = kD3D11ShaderStages[index];
        if (const IRShaderReflection* reflection = pipeline.GetReflection(stage);
            reflection && reflection->argumentEntryCount)
            PushBindings(stage, *reflection, pipeline.GetBindingSlots(stage));
    }
}

void D3D11DeviceContext::PushVertexBuffers() {
    const VertexBufferTable& table = m_bindings.vertexBuffers;
    for (uint32_t slot : table.Bound())
        AddBufferAccess(*table[slot], table.ValuesOf(slot).offset, table[slot]->Desc().ByteWidth, kVertexRead);

    // A moved buffer has a new GPU address, so its entry is rewritten although the program set
    // nothing. Both sides always run, which keeps the generations up to date for slots that are
    // dirty anyway.
    const auto dirty = std::exchange(m_vertexBuffers.dirty, {}) | m_vertexBuffers.TakeMoved(table, table.Bound());
    if (!dirty)
        return;
    const auto mask = uint32_t(dirty.ToBits());
    const int count = std::popcount(mask);
    // One entry follows for each bit of the mask: slots 0 and 2 give the mask 5 and two entries.
    auto entry = Elements(m_list->AppendWithElements<D3D11::SetVertexBuffersCommand>(count, mask), count).begin();
    for (uint32_t slot : dirty) {
        // A dirty slot may have been unbound. It then gets an entry without address or size, which
        // replaces the old buffer in the list.
        const D3D11Buffer* const buffer = table[slot];
        const auto [stride, offset] = table.ValuesOf(slot);
        *entry++ = buffer ? VertexBufferEntry{buffer->Storage().Current().gpuAddress + offset,
                                              buffer->BytesFrom(offset), stride}
                          : VertexBufferEntry{.stride = stride};
    }
}

void D3D11DeviceContext::PushIndexBuffer() {
    const auto& [buffer, format, offset] = m_bindings.indexBuffer;
    if (!buffer) {
        m_dirty.Clear(Dirty::IndexBuffer); // binding one sets it again
        return;
    }
    const D3D11ResourceStorage& storage = buffer->Storage();
    // Worked out before the test below, whose short circuit would otherwise leave the old
    // generation in place and cause a second write at the next draw.
    const bool moved = std::exchange(m_indexBufferGeneration, storage.Generation()) != storage.Generation();
    if (m_dirty.Take(Dirty::IndexBuffer) || moved)
        m_list->Append<IASetIndexBufferCommand>(buffer->GetZirelBuffer(), storage.Current().gpuAddress + offset, format,
                                                offset);
    AddBufferAccess(*buffer, offset, buffer->Desc().ByteWidth, kVertexRead);
}

void D3D11DeviceContext::PushStreamOutput() {
    const StreamOutputTable& targets = m_bindings.streamOutput;
    // One moved target rewrites them all, and the empty mask says that none is restarted.
    if (m_streamOutput.TakeMoved(targets, targets.Bound()))
        WriteStreamOutputTargets(targets.Bound().Extent().End(), {});
    for (uint32_t slot : targets.Bound())
        AddBufferAccess(*targets[slot], 0, targets[slot]->Desc().ByteWidth, D3D11::WrittenBy(StageType::Vertex));
}

// The GPU always scissors, so without the test each viewport gets a rectangle that covers it.
void D3D11DeviceContext::PushViewports() {
    const auto viewports = m_bindings.viewports.All();
    const auto count = uint32_t(viewports.size());
    std::ranges::transform(viewports, Elements(m_list->AppendWithElements<RSSetViewportsCommand>(count, count)).begin(),
                           [](const D3D11_VIEWPORT& viewport) { return std::bit_cast<D3D12_VIEWPORT>(viewport); });

    // There are as many rectangles as viewports, whatever number of scissor rectangles the program
    // has set.
    const auto rects = Elements(m_list->AppendWithElements<RSSetScissorRectsCommand>(count, count));
    if (UINT wanted = count; m_bindings.ScissorEnabled())
        m_bindings.scissors.Get(&wanted, rects.data());
    else
        std::ranges::transform(viewports, rects.begin(), RectangleOf);
}
