/*
 * Records the state-setting calls of a D3D12 command list on the layer reached through JRO().
 * Values such as viewports, blend colour and the index buffer are sent at once, while graphics
 * pipelines, vertex buffers, depth bounds and stream-output targets are kept in m_state and
 * flagged in renderDirty. Render targets do both: the attachments go out immediately, but a change
 * in their formats also flags the pipeline. BeginRecording empties m_state, so whatever must
 * survive a reset has to be set after it.
 */
#include "d3d12/lists/jrl_list.h"

#include "core/buffer.h"
#include "core/format_table.h"
#include "d3d12/descriptor_heap.h"
#include "d3d12/pipeline_state.h"
#include "shaders/compute_pipeline_state.h"

namespace {

// Pipelines that agree in this take their root arguments and stream-output targets in the same places.
auto StageLayoutOf(const VLMGraphicsPipelineState& pipeline) {
    // std::tuple compares member by member, so a difference in a single field is enough for
    // SetGraphicsPipeline to flag both the bindings and the stream output.
    const auto& state = pipeline.Static();
    return std::tuple(pipeline.IsEmulationMode(), state.applicationMeshPipeline, state.tessellation,
                      state.geometryEmulation, state.streamOutput);
}

// The load action is Load, so binding a target keeps its contents; clearing is left to the
// separate clear calls.
JROAttachment AttachmentOf(const VLMAttachmentDescriptor& descriptor) {
    return {descriptor.view, descriptor.firstSlice, descriptor.sliceCount, ZRLLoadAction::Load};
}

} // namespace

D3D12GraphicsCommandListJRL::D3D12GraphicsCommandListJRL(D3D12Device& device, D3D12_COMMAND_LIST_TYPE type,
                                                         D3D12CommandAllocator* allocator, DeviceHold hold)
    : D3D12BackedList(device, type, allocator, hold) {
    // With an allocator the list starts out open for recording and without a pipeline. Without one
    // it starts closed, and needs a Reset before it can record.
    if (allocator)
        Reset(allocator->GetInterface(), nullptr);
    else
        JRO().close();
}

// Virtual calls made while closing still reach this class's overrides here; from a base destructor
// they no longer would.
D3D12GraphicsCommandListJRL::~D3D12GraphicsCommandListJRL() {
    Close();
}

// Ids matched for D3D12DeviceChild get null before the base class is asked, even if it would have
// answered them.
void* D3D12GraphicsCommandListJRL::AsInterface(REFGUID id) {
    return IsOneOf<D3D12DeviceChild>(id) ? nullptr : D3D12BackedList::AsInterface(id);
}

void D3D12GraphicsCommandListJRL::BeginRecording() {
    // This also forgets the current pipelines, so the next SetGraphicsPipeline finds no old one to
    // compare with and flags every render group.
    m_state = {};

    // A pixel shader reads the draw's uniforms, which only emulated draws have.
    constexpr uint64_t kNoUniforms = 0;
    JRO().setBytes(&kNoUniforms, sizeof kNoUniforms, binding::kDrawUniforms, JRLBindPoint::Fragment);
}

void D3D12GraphicsCommandListJRL::EndRecording() {
    // The layer dropped a command whose memory the GPU refused, so the list must not run.
    if (!JRO().close())
        Backing().NoteRefusedMemory();
    // Counts gather in the list while it records and join the shared statistics here. The exchange
    // leaves zero behind, so closing again, or recording anew, does not add the same events twice.
    for (size_t stat = 0; stat < m_counts.size(); ++stat) {
        if (m_counts[stat])
            VLMDevice::m_stats.Add(VLMStat(stat), std::exchange(m_counts[stat], 0));
    }
}

// The order matters. BeginRecording must follow clearState, or the zero uniforms that it sends
// would be cleared again, and SetPipelineState must come last, because BeginRecording wipes the
// pipelines in m_state. A null pipeline leaves the list with none.
void D3D12GraphicsCommandListJRL::ClearState(ID3D12PipelineState* pipeline) {
    ForgetRootArguments();
    JRO().clearState();
    BeginRecording();
    SetPipelineState(pipeline);
}

void D3D12GraphicsCommandListJRL::SetPipelineState(ID3D12PipelineState* given) {
    D3D12PipelineState* state = D3D12PipelineState::FromInterface(given);
    if (!state)
        return;
    // One D3D12 call serves both kinds of pipeline, but each kind has its own slot, so setting a
    // compute pipeline leaves the graphics one current. A pipeline already in its slot returns
    // early: nothing has to be flagged, and the allocator was given it when it was first set.
    VLMPipelineState& pipeline = state->Pipeline();
    if (&pipeline == m_state.graphicsPipeline || &pipeline == m_state.computePipeline)
        return;

    if (pipeline.GetType() == VLMPipelineState::Type::Graphics) {
        SetGraphicsPipeline(static_cast<VLMGraphicsPipelineState&>(pipeline));
    } else {
        m_state.computePipeline = &static_cast<VLMComputePipelineState&>(pipeline);
        DirtyComputePipeline();
    }
    // m_state keeps just the address of the pipeline inside this object, so the object itself is
    // handed to the allocator to retain.
    Allocator().RetainResource(state);
}

// Works out the least that has to be sent again by comparing the new pipeline with the one it
// replaces. The exchange comes first, so m_state already names the new pipeline on every way out.
void D3D12GraphicsCommandListJRL::SetGraphicsPipeline(VLMGraphicsPipelineState& pipeline) {
    const VLMGraphicsPipelineState* old = std::exchange(m_state.graphicsPipeline, &pipeline);
    Flags<RenderGroup>& dirty = m_state.renderDirty;
    if (!old)
        return dirty.Set(RenderGroup::All);

    dirty.Set(RenderGroup::Pipeline);
    // Going from two vertex buffers to four flags the group, for the sake of slots 2 and 3; going
    // from four to two does not, as the new pipeline uses no slot that the old one lacked.
    if (pipeline.Static().vertexBufferCount > old->Static().vertexBufferCount)
        dirty.Set(RenderGroup::VertexBuffers);
    // The bounds themselves come from OMSetDepthBounds, which raises the same flag. Here it is the
    // pipeline's switch for the test that has changed.
    if (pipeline.Static().depthStencil.depthBoundsTestEnabled != old->Static().depthStencil.depthBoundsTestEnabled)
        dirty.Set(RenderGroup::DepthBounds);
    if (StageLayoutOf(pipeline) != StageLayoutOf(*old)) {
        dirty.Set(RenderGroup::Bindings);
        dirty.Set(RenderGroup::StreamOutput);
    }
}

void D3D12GraphicsCommandListJRL::SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* given) {
    // If the heaps can't be read, the earlier bindings stay as they were, both in m_state and on
    // the layer.
    const auto heaps = ReadDescriptorHeaps(count, given);
    if (!heaps)
        return;
    const auto bind = [this](const ZRLBuffer* buffer, uint32_t index) {
        JRO().setAddress(FirstDescriptorAddress(buffer), index, JRLBindPoint::All);
    };
    // The buffer is stored and bound in one expression, so m_state and the layer can't come to
    // disagree about the heap.
    bind(m_state.resourceHeapBuffer = DescriptorBufferOf(heaps->resources), binding::kResourceHeap);
    bind(m_state.samplerHeapBuffer = DescriptorBufferOf(heaps->samplers), binding::kSamplerHeap);
}

void D3D12GraphicsCommandListJRL::IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
    m_topology = topology;

    // The threadgroups of an emulated draw are sized for the primitive.
    if (m_state.graphicsPipeline && m_state.graphicsPipeline->IsEmulationMode())
        m_state.renderDirty.Set(RenderGroup::Pipeline);
    JRO().setPrimitiveTopology(PrimitiveType());
}

void D3D12GraphicsCommandListJRL::IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* given) {
    // A null view becomes address 0 with size 0, which unbinds the buffer. Formats other than
    // R32_UINT are taken as 16-bit indices.
    const D3D12_INDEX_BUFFER_VIEW view = given ? *given : D3D12_INDEX_BUFFER_VIEW{0, 0, DXGI_FORMAT_R32_UINT};
    const bool wide = view.Format == DXGI_FORMAT_R32_UINT;
    m_state.indexBufferAddress = view.BufferLocation;
    m_state.indexFormat = wide ? IndexBufferFormat::UInt32 : IndexBufferFormat::UInt16;

    // The GPU fetches whole words, and would lose a last index that ends within one.
    const uint64_t padding = wide ? 0 : -(view.BufferLocation + view.SizeInBytes) % sizeof(uint32_t);
    JRO().setIndexBuffer(view.BufferLocation, wide ? ZRLIndexType::UInt32 : ZRLIndexType::UInt16,
                         view.SizeInBytes + padding);
}

void D3D12GraphicsCommandListJRL::IASetVertexBuffers(UINT slot, UINT count, const D3D12_VERTEX_BUFFER_VIEW* views) {
    for (const D3D12_VERTEX_BUFFER_VIEW& view : Given(views, SlotsThatFit(slot, count, kMaxVertexBuffers))) {
        VertexBufferEntry& entry = m_state.vertexBuffers[slot++];
        // Programs may bind the same buffers again and again, so an entry that matches in address,
        // size and stride raises no flag. One changed entry flags the group as a whole.
        if (entry.address != view.BufferLocation || entry.size != view.SizeInBytes ||
            entry.stride != view.StrideInBytes) {
            entry = {view.BufferLocation, view.SizeInBytes, view.StrideInBytes};
            m_state.renderDirty.Set(RenderGroup::VertexBuffers);
        }
    }
}

void D3D12GraphicsCommandListJRL::SOSetTargets(UINT firstSlot, UINT count,
                                               const D3D12_STREAM_OUTPUT_BUFFER_VIEW* views) {
    StreamOutputTargets& targets = m_state.streamOutput;
    for (UINT i = 0; i < SlotsThatFit(firstSlot, count, kMaxStreamOutputTargets); ++i) {
        // Null views clear the slots: address, filled-size address and size all become zero.
        const D3D12_STREAM_OUTPUT_BUFFER_VIEW view = views ? views[i] : D3D12_STREAM_OUTPUT_BUFFER_VIEW{};
        targets.addresses[firstSlot + i] = view.BufferLocation;
        targets.filledSizeAddresses[firstSlot + i] = view.BufferFilledSizeLocation;
        targets.sizes[firstSlot + i] = uint32_t(view.SizeInBytes);
    }
    // The test covers all slots, not just those of this call: clearing slot 0 while slot 1 still
    // has an address leaves stream output bound.
    m_state.streamOutputBound = targets.addresses != decltype(targets.addresses){};
    m_state.renderDirty.Set(RenderGroup::StreamOutput);
}

void D3D12GraphicsCommandListJRL::RSSetViewports(UINT count, const D3D12_VIEWPORT* viewports) {
    // The count restarts at zero, so each call replaces the whole set. Viewports past
    // kMaxViewports are ignored.
    m_state.viewportCount = 0;
    for (const D3D12_VIEWPORT& given : Given(viewports, std::min(count, kMaxViewports))) {
        m_state.viewports[m_state.viewportCount++] = {given.TopLeftX, given.TopLeftY, given.Width,
                                                      given.Height,   given.MinDepth, given.MaxDepth};
    }
    JRO().setViewports({m_state.viewports.data(), m_state.viewportCount});
}

void D3D12GraphicsCommandListJRL::RSSetScissorRects(UINT count, const D3D12_RECT* rects) {
    m_state.scissorCount = 0;
    for (const D3D12_RECT& rect : Given(rects, std::min(count, kMaxViewports))) {
        // Clamping comes before the split into origin and size, so the size is that of the part
        // left within the limit.
        const auto [origin, size] = RegionOf(ClampRect(rect, kMaxScissorExtent, kMaxScissorExtent));
        m_state.scissors[m_state.scissorCount++] = {origin.x, origin.y, size.width, size.height};
    }
    JRO().setScissorRects({m_state.scissors.data(), m_state.scissorCount});
}

// Until the next change of pipeline.
void D3D12GraphicsCommandListJRL::RSSetDepthBias(FLOAT bias, FLOAT clamp, FLOAT slopeScale) {
    // D3D12 passes the clamp before the slope scale, while DepthBiasForTarget takes it last. All
    // three are floats, so the compiler would not notice a swap. The converted values are kept in
    // m_state.sent as well as being sent.
    const DepthBias& sent = m_state.sent.depthBias = DepthBiasForTarget(bias, slopeScale, clamp);
    JRO().setDepthBias(sent.bias, sent.slopeScale, sent.clamp);
}

// The pipeline is sent again whenever the formats of the targets change, and its bias with it.
D3D12GraphicsCommandListJRL::DepthBias D3D12GraphicsCommandListJRL::DepthBiasForTarget(float bias, float slopeScale,
                                                                                       float clamp) const {
    // The depth format is the one that OMSetRenderTargets stored last, so the same bias can
    // convert differently once other targets are bound.
    return ZRLDepthBiasForDepthStencilFormat(DXGI_FORMAT(m_state.targetFormats.depthStencilFormat), bias, slopeScale,
                                             clamp);
}

void D3D12GraphicsCommandListJRL::OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* handles,
                                                     BOOL singleRange,
                                                     const D3D12_CPU_DESCRIPTOR_HANDLE* depthStencilHandle) {
    std::array<VLMAttachmentDescriptor, kMaxRenderTargets> colors;
    // ReadTargets may change the count, and from here on its result decides how many entries of
    // colors are used.
    count = ReadTargets(count, handles, singleRange, colors);
    const auto* given = DepthStencilAt(depthStencilHandle);
    const VLMAttachmentDescriptor depthStencil = given ? *given : kNullDepthStencilDescriptor;

    const VLMAttachmentState described = DescribeTargets({colors.data(), count}, depthStencil);
    const auto formats = VLMGraphicsPipelineState::GetDynamicStateFromRenderStage(described);
    const uint32_t variant =
        VLMGraphicsPipelineState::DepthStencilVariantIndex(described.depthStencilFormat, described.depthStencilFlags);
    // The comparison must run before the new values are stored. Moving to another texture with the
    // same formats and variant sends new attachments but leaves the pipeline flag alone.
    if (formats != m_state.targetFormats || variant != m_state.depthStencilVariant)
        m_state.renderDirty.Set(RenderGroup::Pipeline);
    m_state.targetFormats = formats;
    m_state.depthStencilVariant = variant;

    Attachments& attachments = m_state.attachments;
    attachments.colorCount = count;
    for (UINT i = 0; i < count; ++i)
        attachments.colors[i] = {AttachmentOf(colors[i])};
    // The format decides which planes the view serves. A combined depth-stencil format yields the
    // same attachment twice, while a depth-only one leaves the stencil attachment empty.
    const DXGIInfo& format = dxgi_info[depthStencil.format];
    attachments.depth = {format.Has(FormatFlagDepth) ? AttachmentOf(depthStencil) : JROAttachment()};
    attachments.stencil = {format.Has(FormatFlagStencil) ? AttachmentOf(depthStencil) : JROAttachment()};
    SendAttachments();
}

// Works from the copy in m_state alone, so the attachments can be sent again without the program's
// descriptor handles.
void D3D12GraphicsCommandListJRL::SendAttachments() {
    const Attachments& attachments = m_state.attachments;
    JRO().setRenderAttachments({attachments.colors.data(), attachments.colorCount}, attachments.depth,
                               attachments.stencil);
}

void D3D12GraphicsCommandListJRL::OMSetBlendFactor(const FLOAT factors[4]) {
    // Null factors select the defaults instead of keeping the previous colour.
    const auto [red, green, blue, alpha] = factors ? FourOf(factors) : kDefaultBlendFactors;
    JRO().setBlendColorRed(red, green, blue, alpha);
}

void D3D12GraphicsCommandListJRL::OMSetStencilRef(UINT reference) {
    // This D3D12 call has a single reference, which serves front and back faces alike.
    JRO().setStencilFrontReferenceValue(reference, reference);
}

void D3D12GraphicsCommandListJRL::OMSetDepthBounds(FLOAT minimum, FLOAT maximum) {
    m_state.minDepthBound = minimum;
    m_state.maxDepthBound = maximum;
    m_state.renderDirty.Set(RenderGroup::DepthBounds);
}

void D3D12GraphicsCommandListJRL::SetSamplePositions(UINT samplesPerPixel, UINT pixels, D3D12_SAMPLE_POSITION* given) {
    // Zero for both counts is D3D12's way to restore the standard positions, so this is handled
    // before a null array is rejected.
    if (samplesPerPixel == 0 && pixels == 0)
        return JRO().setSamplePositions({});
    // Pixels is known to be 1 or 4 by the time it divides, so the division is sound, and dividing
    // the limit keeps the product from overflowing. A sample count of zero fails the single-bit
    // test.
    if (!given || (pixels != 1 && pixels != 4) || !std::has_single_bit(samplesPerPixel) ||
        samplesPerPixel > kMaxSamplePositions / pixels)
        return;

    // From sixteenths of a pixel around its centre.
    std::array<ZRLSamplePosition, kMaxSamplePositions> positions;
    const auto end =
        std::transform(given, given + samplesPerPixel * pixels, positions.begin(), [](D3D12_SAMPLE_POSITION position) {
            // An offset of -8 maps to 0.0, the pixel's edge; 0 maps to 0.5, and 7 to 0.9375.
            return ZRLSamplePosition{0.5f + position.X / 16.0f, 0.5f + position.Y / 16.0f};
        });
    JRO().setSamplePositions({positions.begin(), end});
}

void D3D12GraphicsCommandListJRL::SetPredication(ID3D12Resource* buffer, UINT64 offset,
                                                 D3D12_PREDICATION_OP operation) {
    VLMBuffer* predicate = PredicateOf(buffer, offset);
    // Address 0 stands for no predicate. The offset is added here, so the stored address points at
    // the value itself and not at the start of the buffer.
    m_state.predicate = predicate ? predicate->GetCurrentEntry().gpuAddress + offset : 0;
    m_state.predicateOperation = operation == D3D12_PREDICATION_OP_EQUAL_ZERO ? JROPredicationOperation::EqualZero
                                                                              : JROPredicationOperation::NotEqualZero;
    JRO().setPredication(m_state.predicate, m_state.predicateOperation);
}
