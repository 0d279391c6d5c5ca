// The records that only change what the encoder knows.

#include "core/conversions.h"
#include "encoding/command_encoder.h"
#include "encoding/decoders.h"

#include <algorithm>

namespace {

// A pass without attachments is as large as its viewports need.
void NoteViewportChange(VLMCommandEncoder& encoder) {
    // Shared by viewports and scissors, which are applied as one group because each scissor is cut
    // to its viewport.
    RenderState& state = encoder.GetRenderState();
    state.dirty |= RenderDirty::ViewportScissor;
    const ZRLRenderPassDescriptor& pass = encoder.GetRenderPassDescriptor();
    // The size of an open pass cannot change. If it was opened at 1024 by 1024 and the state now
    // calls for 2048 by 1024, a new pass is needed. With attachments, they set the size and this
    // test is skipped.
    if (state.attachmentless &&
        state.AttachmentlessSize() != ZRLSize{pass.renderTargetWidth, pass.renderTargetHeight, 1})
        state.dirty |= RenderDirty::Pass;
}

// Which of the GPU's stages run which shaders, and so where the bindings go.
auto StageArrangementOf(const VLMGraphicsPipelineState& pipeline) {
    // The tuple exists to be compared. If any of its parts differ between two pipelines, bindings
    // made for the one may sit at stages the other does not run.
    const auto& state = pipeline.Static();
    return std::tuple(pipeline.IsEmulationMode(), state.applicationMeshPipeline, state.tessellation,
                      state.geometryEmulation);
}

ZRLGPUAddress AddressIn(const ZRLBuffer* buffer, uint64_t offset) {
    // A missing buffer gives address 0 whatever the offset, so that no bare offset passes for an
    // address.
    return buffer ? buffer->gpuAddress() + offset : 0;
}

} // namespace

void EncodeEmpty(VLMCommandEncoder&, const EmptyCommand&) {}

void EncodeBreadcrumb(VLMCommandEncoder&, const BreadcrumbCommand&) {}

void EncodeRSSetViewports(VLMCommandEncoder& encoder, const RSSetViewportsCommand& command) {
    std::vector<ZRLViewport>& viewports = encoder.GetRenderState().viewports;
    // The new list replaces the old one entirely, so viewports beyond the new count are gone.
    viewports.clear();
    for (const D3D12_VIEWPORT& each : Elements(command))
        viewports.push_back({each.TopLeftX, each.TopLeftY, each.Width, each.Height, each.MinDepth, each.MaxDepth});
    NoteViewportChange(encoder);
}

void EncodeRSSetScissorRects(VLMCommandEncoder& encoder, const RSSetScissorRectsCommand& command) {
    std::vector<ZRLScissorRect>& scissors = encoder.GetRenderState().scissors;
    scissors.clear();
    for (const RECT& rect : Elements(command)) {
        // The edges are widened before the subtraction, which could overflow in 32 bits: from -1
        // to 2147483647 is 2147483648. A negative edge or width survives the cast to unsigned,
        // because Intersect reads it back as signed. A rectangle from 100 to 50 thus has width -50
        // and ends up empty.
        const int64_t left = rect.left, top = rect.top;
        scissors.push_back({uint64_t(left), uint64_t(top), uint64_t(rect.right - left), uint64_t(rect.bottom - top)});
    }
    NoteViewportChange(encoder);
}

void EncodeOMSetStencilRef(VLMCommandEncoder& encoder, const OMSetStencilRefCommand& command) {
    RenderState& state = encoder.GetRenderState();
    state.stencilReference = command.reference;
    state.dirty |= RenderDirty::StencilReference;
}

void EncodeOMSetBlendFactor(VLMCommandEncoder& encoder, const OMSetBlendFactorCommand& command) {
    RenderState& state = encoder.GetRenderState();
    state.blendFactors = command.factors;
    state.dirty |= RenderDirty::BlendFactors;
}

void EncodeOMSetDepthBounds(VLMCommandEncoder& encoder, const OMSetDepthBoundsCommand& command) {
    RenderState& state = encoder.GetRenderState();
    state.minDepthBound = command.minimum;
    state.maxDepthBound = command.maximum;
    state.dirty |= RenderDirty::DepthBounds;
}

void EncodeClearState(VLMCommandEncoder& encoder, const ClearStateCommand& command) {
    RenderState& render = encoder.GetRenderState();
    ComputeState& compute = encoder.GetComputeState();

    // The query and its mode are carried across the reset, so a clear in the middle of a query
    // does not end its counting.
    const QueryHeapIndexPair query = render.visibilityQuery;
    const ZRLVisibilityResultMode mode = render.visibilityMode;
    // This has to be read before the reset, which may change the flags.
    const bool modeWasDirty = render.dirty.Has(RenderDirty::VisibilityMode);
    render.Reset(command.keepTargets, true);
    render.visibilityQuery = query;
    render.visibilityMode = mode;
    // Applying the mode again would move the query to another slice in the middle of a pass.
    render.dirty.Set(RenderDirty::VisibilityMode, modeWasDirty);
    compute.Reset();

    if (!command.pipeline)
        return;
    // The type tag decides the cast, and whatever is not graphics is taken as compute. The other
    // side is left without a new pipeline.
    if (command.pipeline->GetType() == VLMPipelineState::Type::Graphics)
        render.pipeline = static_cast<VLMGraphicsPipelineState*>(command.pipeline);
    else
        compute.pipeline = static_cast<VLMComputePipelineState*>(command.pipeline);
}

void EncodeOMSetRenderTargets(VLMCommandEncoder& encoder, const OMSetRenderTargetsCommand& command) {
    RenderState& state = encoder.GetRenderState();
    // Targets beyond what a pass can hold are dropped here, so the loop below cannot run past the
    // arrays.
    const auto targets = Elements(command, std::min(command.count, kZRLMaxColorAttachments));
    const VLMAttachmentDescriptor depthStencil = command.hasDepthStencil ? command.depthStencil : kNoAttachment;

    // Setting the same targets again must not open a new pass, which would store and load the
    // attachments for nothing. The depth-stencil flags are compared apart, since a change in them
    // needs only the depth-stencil state.
    if (std::ranges::equal(targets, state.RenderTargets(), IsSameAttachment) &&
        IsSameAttachment(depthStencil, state.depthStencil)) {
        if (depthStencil.depthStencilFlags != state.depthStencil.depthStencilFlags) {
            state.SetDepthStencil(depthStencil);
            state.dirty |= RenderDirty::DepthStencil;
        }
        return;
    }

    state.attachments.renderTargetCount = targets.size();
    for (size_t i = 0; i < targets.size(); ++i) {
        state.renderTargets[i] = targets[i];
        // The format comes from the descriptor and not from the view. A slot without a view keeps
        // its index but counts as unknown, so targets 0 and 2 can be bound with a gap between
        // them.
        state.attachments.renderTargetFormats[i] = targets[i].view ? targets[i].format : DXGI_FORMAT_UNKNOWN;
    }
    // A descriptor without a view is replaced by the common empty one, so leftover fields in it
    // cannot reach the state.
    state.SetDepthStencil(depthStencil.view ? depthStencil : kNoAttachment);
    state.dirty |= RenderDirty::Pass;

    // The query offered with the targets is only a fallback. One that is already set stays.
    if (command.queryHeap && !state.visibilityQuery.heap)
        state.visibilityQuery = {command.queryHeap, command.queryIndex};
}

void EncodeSOSetTargets(VLMCommandEncoder& encoder, const SOSetTargetsCommand& command) {
    RenderState& state = encoder.GetRenderState();
    uint64_t slot = command.firstSlot;
    for (const SOSetTargetsCommand::Element& target : Elements(command)) {
        // Elements past the last slot are ignored. With a limit of 4, three elements from slot 2
        // on fill slots 2 and 3 and the last is dropped.
        if (slot >= kMaxStreamOutputTargets)
            break;
        state.streamOutput.addresses[slot] = AddressIn(target.buffer, target.offset);
        // An unbound target gets size 0 to go with its address 0, whatever size the command gave.
        state.streamOutput.sizes[slot] = target.buffer ? target.size : 0;
        state.streamOutput.filledSizeAddresses[slot] = AddressIn(target.filledSizeBuffer, target.filledSizeOffset);
        // The increment belongs on the last use of slot, as the lines above must all write the
        // same one.
        state.resetFilledSize[slot++] = target.resetFilledSize;
    }
    state.dirty |= RenderDirty::Pipeline | RenderDirty::StreamOutput;
}

void EncodeIASetPrimitiveTopology(VLMCommandEncoder& encoder, const IASetPrimitiveTopologyCommand& command) {
    // No flag is raised, because none of the steps of SetRenderState applies the primitive type.
    encoder.GetRenderState().primitiveType = ZRLPrimitiveTypeFromD3DPrimitiveTopology(command.topology);
}

void EncodeIASetIndexBuffer(VLMCommandEncoder& encoder, const IASetIndexBufferCommand& command) {
    RenderState::IndexBuffer& bound = encoder.GetRenderState().indexBuffer;
    if (!command.buffer) {
        // Unbinding resets every field except the index width, which carries over until a buffer
        // is bound again.
        bound = {.is32Bit = bound.is32Bit};
        return;
    }
    // Binding the same buffer at another offset or format skips the retain, which was made when
    // the buffer was first bound.
    if (command.buffer != bound.buffer)
        encoder.RetainObjectForCurrentCommandBuffer<ZRLBuffer>(command.buffer);
    bound = {command.buffer, command.offset, command.address, command.format == DXGI_FORMAT_R32_UINT};
}

void EncodeIASetVertexBuffers(VLMCommandEncoder& encoder, const IASetVertexBuffersCommand& command) {
    RenderState& state = encoder.GetRenderState();
    // The test guards the unsigned subtraction below, which would wrap for a first slot past the
    // end. With 32 slots, 4 buffers from slot 30 on are cut to 2.
    if (command.firstSlot < RenderState::kMaxVertexBuffers) {
        const uint32_t count = std::min(command.count, RenderState::kMaxVertexBuffers - command.firstSlot);
        std::ranges::copy(Elements(command, count), state.vertexBuffers.begin() + command.firstSlot);
    }
    state.dirty |= RenderDirty::VertexBuffers;
}

void EncodeSetGraphicsPipelineState(VLMCommandEncoder& encoder, const SetGraphicsPipelineStateCommand& command) {
    RenderState& state = encoder.GetRenderState();
    const VLMGraphicsPipelineState* const old = std::exchange(state.pipeline, command.pipeline);
    const VLMGraphicsPipelineState* const current = command.pipeline;
    if (current == old)
        return;

    Flags<RenderDirty>& dirty = state.dirty;
    dirty |= RenderDirty::Pipeline;
    // Values set on their own override the pipeline's, so a new pipeline changes nothing for the
    // rasterizer then. The depth-stencil state follows the same rule.
    if (!state.rasterizerFromState)
        dirty |= RenderDirty::Rasterizer;
    if (!state.depthStencilFromState) {
        dirty |= RenderDirty::DepthStencil;
        // The bounds are sent again only if the test goes on or off. Either pipeline may be null
        // here.
        if (TestsDepthBounds(old) != TestsDepthBounds(current))
            dirty |= RenderDirty::DepthBounds;
    }
    if (!current)
        return;

    // Stages that change need everything bound anew. If they stay the same, the vertex table is
    // rebuilt only when it is too short: going from 2 buffers to 5 needs it, going from 5 to 2
    // does not.
    if (!old || StageArrangementOf(*old) != StageArrangementOf(*current))
        dirty |= RenderDirty::Bindings | RenderDirty::DescriptorHeaps | RenderDirty::VertexBuffers;
    else if (current->Static().vertexBufferCount > old->Static().vertexBufferCount)
        dirty |= RenderDirty::VertexBuffers;
    if (command.rebind)
        dirty |= RenderDirty::Bindings;
    // SetRenderSOBuffers skips pipelines without stream output, and its flag is cleared all the
    // same. Targets set meanwhile would be lost without this.
    if (current->Static().streamOutput)
        dirty |= RenderDirty::StreamOutput;
    // The sample count is fixed when a pass opens, and a pass without attachments takes it from
    // the pipeline.
    if (old && old->Static().sampleCount != current->Static().sampleCount)
        dirty |= RenderDirty::Pass;
}

void EncodeSetComputePipelineState(VLMCommandEncoder& encoder, const SetComputePipelineStateCommand& command) {
    ComputeState& state = encoder.GetComputeState();
    if (std::exchange(state.pipeline, command.pipeline) == command.pipeline)
        return;
    state.dirty |= ComputeDirty::Pipeline;
    // Only an actual change of pipeline gets this far, so a rebind request that names the current
    // pipeline does nothing.
    if (command.rebind)
        state.dirty |= ComputeDirty::Bindings;
}

void EncodeTransitionBarrier(VLMCommandEncoder& encoder, const TransitionBarrierCommand& command) {
    encoder.EnqueueTransitionBarrier(command.resourceType, command.subresource, command.before, command.after,
                                     BarrierOption::None, command.position);
}

void EncodeInternalBarrier(VLMCommandEncoder& encoder, const InternalBarrierCommand& command) {
    encoder.EnqueueInternalBarrier(command.before, command.after);
}
