/*
 * Turns calls that set state into records on the backing stream, and opens and closes a recording.
 * Setters that keep a copy in m_state compare the new value with it and record nothing when it is
 * unchanged, so the cache must match what the stream has set. Render targets take two steps:
 * OMSetRenderTargets fills pendingTargets, and PushRTVDSVState records them if they differ from
 * committedTargets. Index-buffer and stream-output addresses are looked up while recording and
 * stored as a buffer and an offset. EndRecording rewrites the stream only when a call has set
 * m_needsReordering.
 */
#include "d3d12/lists/zrl_list.h"

#include "boundary/log.h"
#include "core/address_lookup.h"
#include "d3d12/descriptor_heap.h"
#include "d3d12/pipeline_state.h"
#include "shaders/compute_pipeline_state.h"
#include "shaders/graphics_pipeline_state.h"

#include <cmath>

namespace {

using Lookup = VLMVirtualMemoryLookup;

// A NaN equals nothing, so a value with one is sent every time.
bool Same(const D3D12_VIEWPORT& a, const D3D12_VIEWPORT& b) {
    // Floats are compared by value, so 0.0 and -0.0 count as the same, which a comparison of bytes
    // would deny.
    return a.TopLeftX == b.TopLeftX && a.TopLeftY == b.TopLeftY && a.Width == b.Width && a.Height == b.Height &&
           a.MinDepth == b.MinDepth && a.MaxDepth == b.MaxDepth;
}

// Comparing bytes is right only for types without padding whose equal values have equal bytes. The
// constraint shuts out structures with float members, so viewports need the overload above.
template <class T>
    requires std::has_unique_object_representations_v<T>
bool Same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Stores the value, and tells whether it is news.
template <class T>
bool Update(T& cached, const T& value) {
    // The exchange hands back the old value, so old and new are compared although the cache
    // already holds the new one.
    return !Same(std::exchange(cached, value), value);
}

// Two attachments without a view are the same whatever their other fields hold. With a view the
// flags count too, so a change of flags alone makes PushRTVDSVState record again.
bool SameDepthStencil(const VLMAttachmentDescriptor& a, const VLMAttachmentDescriptor& b) {
    return (!a.view && !b.view) || (IsSameAttachment(a, b) && a.depthStencilFlags == b.depthStencilFlags);
}

// A view may claim more bytes than its buffer has, or lie in a reserved buffer, which is listed with the heaps.
Lookup::Result FindIndexBuffer(const D3D12_INDEX_BUFFER_VIEW& view) {
    // A zero address names no buffer. The empty result makes IASetIndexBuffer record its command
    // without one.
    if (!view.BufferLocation)
        return {};
    const Lookup::Result whole =
        Lookup::FindEntryWithAddress(view.BufferLocation, view.SizeInBytes, Lookup::Type::Buffers);
    return whole ? whole : Lookup::FindEntryWithAddress(view.BufferLocation, 1, Lookup::Type::Heaps);
}

SOSetTargetsCommand::Element StreamOutputTarget(const D3D12_STREAM_OUTPUT_BUFFER_VIEW& view) {
    // One byte is enough to find the buffer. The offset is the distance from its base: a view at
    // 0x10400 in a buffer based at 0x10000 gets 0x400.
    const Lookup::Result data = Lookup::FindEntryWithAddress(view.BufferLocation, 1, Lookup::Type::Heaps);
    const Lookup::Result filledSize =
        Lookup::FindEntryWithAddress(view.BufferFilledSizeLocation, 1, Lookup::Type::Heaps);
    // A target needs both its data and its filled-size counter. If either lookup fails, the slot
    // gets an empty element rather than half a target.
    if (!data || !filledSize)
        return {};
    return {.buffer = data.object->GetCurrentEntry().Buffer(),
            .offset = uint32_t(view.BufferLocation - data.base),
            .size = uint32_t(view.SizeInBytes),
            .filledSizeBuffer = filledSize.object->GetCurrentEntry().Buffer(),
            .filledSizeOffset = uint32_t(view.BufferFilledSizeLocation - filledSize.base)};
}

} // namespace

D3D12GraphicsCommandListZRL::D3D12GraphicsCommandListZRL(D3D12Device& device, D3D12_COMMAND_LIST_TYPE type,
                                                         D3D12CommandAllocator* allocator, DeviceHold hold)
    : D3D12BackedList(device, type, allocator, hold) {
    // Without an allocator the constructor does not call Reset, so recording has not begun when it
    // returns.
    if (allocator)
        Reset(allocator->GetInterface(), nullptr);
}

void D3D12GraphicsCommandListZRL::BeginRecording() {
    ClearStateCache();
    LeaveRenderPass();
    CloseIndirectBatches();
    CloseRaytracingChains();
    m_needsReordering = false;
    // An empty program is not of the work-graph type, so DispatchGraph refuses until SetProgram is
    // called in this recording.
    m_program = {};
}

void D3D12GraphicsCommandListZRL::EndRecording() {
    if (!m_needsReordering)
        return;
    // The stream is rewritten just once, here, because the calls that need reordering only set the
    // flag while recording.
    m_reordering.Rewrite(Backing().Stream());

    // The records have moved, and recording into a closed list is not refused.
    LeaveRenderPass();
    CloseIndirectBatches();
    CloseRaytracingChains();
    Backing().RearmPredication();
}

void D3D12GraphicsCommandListZRL::ClearState(ID3D12PipelineState* given) {
    ClearStateCache();
    ForgetRootArguments();
    SetPredication(nullptr, 0, D3D12_PREDICATION_OP_NOT_EQUAL_ZERO);

    D3D12PipelineState* state = D3D12PipelineState::FromInterface(given);
    // This must follow the clearing of the cache, or the pipeline would be wiped from it again.
    // Cached now, it makes a later SetPipelineState with the same object record nothing.
    if (state)
        CachePipeline(*state);
    Backing().Append<ClearStateCommand>(state ? &state->Pipeline() : nullptr, false);
}

// Tells whether it is another than the one of its kind that is set.
bool D3D12GraphicsCommandListZRL::CachePipeline(D3D12PipelineState& state) {
    // Graphics and compute pipelines have a slot each, so setting one kind leaves the other in
    // place. The type test is what makes the static casts valid.
    VLMPipelineState* pipeline = &state.Pipeline();
    const bool changed = pipeline->GetType() == VLMPipelineState::Type::Graphics
                             ? Update(m_state.graphicsPipeline, static_cast<VLMGraphicsPipelineState*>(pipeline))
                             : Update(m_state.computePipeline, static_cast<VLMComputePipelineState*>(pipeline));
    // A pipeline that was already in its slot was retained when it got there, so retaining it
    // again is needless.
    if (changed)
        Allocator().RetainResource(&state);
    return changed;
}

void D3D12GraphicsCommandListZRL::SetPipelineState(ID3D12PipelineState* given) {
    D3D12PipelineState* state = D3D12PipelineState::FromInterface(given);
    if (!state || !CachePipeline(*state))
        return;
    if (state->Pipeline().GetType() == VLMPipelineState::Type::Graphics)
        Backing().Append<SetGraphicsPipelineStateCommand>(m_state.graphicsPipeline, false);
    else
        Backing().Append<SetComputePipelineStateCommand>(m_state.computePipeline, false);
}

void D3D12GraphicsCommandListZRL::SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* given) {
    if (const auto heaps = ReadDescriptorHeaps(count, given))
        Backing().Append<D3D12::SetDescriptorHeapsCommand>(heaps->resources, heaps->samplers);
}

void D3D12GraphicsCommandListZRL::IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
    // An undefined topology is dropped before it reaches the cache, so the one set earlier stays
    // in force.
    if (topology != D3D_PRIMITIVE_TOPOLOGY_UNDEFINED && Update(m_state.topology, topology))
        Backing().Append<IASetPrimitiveTopologyCommand>(topology);
}

void D3D12GraphicsCommandListZRL::IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) {
    if (!view || !Update(m_state.indexBuffer, *view))
        return;
    // The cache holds the new view by now, so a failed lookup must still record a command.
    // Otherwise the stream would keep the previous index buffer while the cache said otherwise.
    if (const Lookup::Result found = FindIndexBuffer(*view)) {
        Backing().Append<IASetIndexBufferCommand>(found.object->GetCurrentEntry().Buffer(), view->BufferLocation,
                                                  view->Format, view->BufferLocation - found.base);
        Allocator().RetainResource(found.object);
    } else {
        Backing().Append<IASetIndexBufferCommand>();
    }
}

void D3D12GraphicsCommandListZRL::IASetVertexBuffers(UINT firstSlot, UINT count,
                                                     const D3D12_VERTEX_BUFFER_VIEW* given) {
    // The count is cut to the slots that exist, which keeps the cache index firstSlot + i in
    // range.
    const auto views = Given(given, SlotsThatFit(firstSlot, count, kMaxVertexBuffers));
    bool changed = false;
    // Each view has to be stored, even after a change is found, so the loop must not stop early.
    // One change sends the whole range: with slots 2 to 4 given and only slot 3 new, all three are
    // recorded.
    for (size_t i = 0; i < views.size(); ++i)
        changed |= Update(m_state.vertexBuffers[firstSlot + i], views[i]);
    if (!changed)
        return;

    auto& command =
        Backing().AppendWithElements<IASetVertexBuffersCommand>(views.size(), firstSlot, UINT(views.size()));
    std::ranges::transform(views, Elements(command).begin(), [](const D3D12_VERTEX_BUFFER_VIEW& view) {
        return VertexBufferEntry{view.BufferLocation, view.SizeInBytes, view.StrideInBytes};
    });
}

void D3D12GraphicsCommandListZRL::SOSetTargets(UINT firstSlot, UINT count,
                                               const D3D12_STREAM_OUTPUT_BUFFER_VIEW* views) {
    count = SlotsThatFit(firstSlot, count, kMaxStreamOutputTargets);
    const auto targets = Elements(Backing().AppendWithElements<SOSetTargetsCommand>(count, firstSlot, count));
    // Stream-output targets are not cached, so each call is recorded. A null array empties the
    // slots in the range.
    for (UINT i = 0; i < count; ++i)
        targets[i] = views ? StreamOutputTarget(views[i]) : SOSetTargetsCommand::Element{};
}

void D3D12GraphicsCommandListZRL::RSSetViewports(UINT count, const D3D12_VIEWPORT* viewports) {
    auto& cached = m_state.viewports;
    // A null array counts as zero viewports, so the loop below does not read it. A change of count
    // alone is enough to record again.
    bool changed = Update(cached.count, viewports ? std::min(count, kMaxViewports) : 0);
    for (UINT i = 0; i < cached.count; ++i)
        changed |= Update(cached.values[i], viewports[i]);
    if (changed)
        AppendArray<RSSetViewportsCommand>(std::span(cached.values).first(cached.count));
}

void D3D12GraphicsCommandListZRL::RSSetScissorRects(UINT count, const D3D12_RECT* rects) {
    auto& cached = m_state.scissors;
    bool changed = Update(cached.count, rects ? std::min(count, kMaxViewports) : 0);
    // Rectangles are clamped before they are compared, so two that differ only beyond the limit
    // count as the same.
    for (UINT i = 0; i < cached.count; ++i)
        changed |= Update(cached.values[i], ClampRect(rects[i], kMaxScissorExtent, kMaxScissorExtent));
    if (changed)
        AppendArray<RSSetScissorRectsCommand>(std::span(cached.values).first(cached.count));
}

void D3D12GraphicsCommandListZRL::OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets,
                                                     BOOL singleRange,
                                                     const D3D12_CPU_DESCRIPTOR_HANDLE* depthStencil) {
    // Nothing is recorded here. Several calls before the next PushRTVDSVState cost one record at
    // most, and the last call wins.
    Targets& pending = m_state.pendingTargets;
    pending.colors.count = ReadTargets(count, targets, singleRange, pending.colors.values);
    const auto* descriptor = DepthStencilAt(depthStencil);
    pending.depthStencil = descriptor ? *descriptor : kNoAttachment;
}

void D3D12GraphicsCommandListZRL::PushRTVDSVState() {
    Targets &pending = m_state.pendingTargets, &committed = m_state.committedTargets;
    const auto colors = std::span(pending.colors.values).first(pending.colors.count);
    if (!std::ranges::equal(colors, std::span(committed.colors.values).first(committed.colors.count),
                            IsSameAttachment) ||
        !SameDepthStencil(pending.depthStencil, committed.depthStencil)) {
        committed = pending;
        // The pointer leads into the stream, where RecordQuery later fills in the query heap and
        // index. It must be dropped before records move, as EndRecording does through
        // LeaveRenderPass.
        m_renderTargetsRecord = &AppendArray<OMSetRenderTargetsCommand>(
            colors, nullptr, 0u, kNoOffset, pending.depthStencil, pending.depthStencil.view != nullptr);
        Backing().RearmPredication();
        CloseIndirectBatches();
    }
    pending.colors.count = 0;
}

void D3D12GraphicsCommandListZRL::OMSetBlendFactor(const FLOAT given[4]) {
    const std::array<float, 4> factors = given ? FourOf(given) : kDefaultBlendFactors;
    if (std::exchange(m_state.blendFactors, factors) != factors)
        Backing().Append<OMSetBlendFactorCommand>(factors);
}

void D3D12GraphicsCommandListZRL::OMSetStencilRef(UINT reference) {
    if (Update(m_state.stencilReference, reference))
        Backing().Append<OMSetStencilRefCommand>(reference);
}

void D3D12GraphicsCommandListZRL::OMSetDepthBounds(FLOAT minimum, FLOAT maximum) {
    if (!VLMDevice::SupportFamily10) {
        if (minimum != 0 && maximum != 1)
            VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL1::OMSetDepthBounds");
        return;
    }
    if (minimum == m_state.minDepthBound && maximum == m_state.maxDepthBound)
        return;

    // NaN becomes 0 before the order is tested, since a comparison with NaN is false and would let
    // it through. A minimum of 0.8 with a NaN maximum becomes 0.8 and 0, and is dropped with the
    // cached bounds unchanged.
    minimum = std::isnan(minimum) ? 0 : minimum;
    maximum = std::isnan(maximum) ? 0 : maximum;
    if (minimum > maximum)
        return;
    m_state.minDepthBound = minimum;
    m_state.maxDepthBound = maximum;
    Backing().Append<OMSetDepthBoundsCommand>(minimum, maximum);
}

void D3D12GraphicsCommandListZRL::SetSamplePositions(UINT samplesPerPixel, UINT pixels,
                                                     D3D12_SAMPLE_POSITION* positions) {
    // The product is taken in 64 bits: 65536 times 65536 would wrap to 0 in 32 bits and pass the
    // limit. A product of zero is valid without positions and records an empty list.
    const uint64_t count = uint64_t{samplesPerPixel} * pixels;
    if (count > kMaxSamplePositions || (count && !positions))
        return;
    auto& command = Backing().AppendWithElements<D3D12::SetSamplePositionsCommand>(count, samplesPerPixel, pixels);
    std::copy_n(positions, count, Elements(command, count).begin());
}
