// Applies the dirty groups of the render and compute states to the open pass.

#include "core/conversions.h"
#include "encoding/command_encoder.h"
#include "encoding/texture_layout.h"

#include <cstring>

namespace {

// Beyond so many transition barriers, one synchronisation point that drops them all is cheaper than fences.
constexpr size_t kMaxBarriersForFoldedClear = 256;

// Converted fragment shaders expect zeros here.
constexpr uint32_t kFragmentReservedIndex = 5;

// A view of a 3D texture counts its slices as depth planes, so firstSlice picks the plane to
// render to. Any other view gives 0. The view is dereferenced unchecked, so callers must first
// rule out a null one, as MeasureAttachments and DescribeAttachments do.
uint64_t DepthPlaneOf(const VLMAttachmentDescriptor& target) {
    return Is3D(*target.view) ? target.firstSlice : 0;
}

// The part of [0, limit) that both the viewport and the scissor cover along one axis, as an origin and an extent.
std::pair<uint64_t, uint64_t> Intersect(double origin, double extent, int64_t scissorOrigin, int64_t scissorExtent,
                                        int64_t limit) {
    const auto toPixel = [&](double edge) { return int64_t(PixelEdgeAtOrPast(edge, uint64_t(limit))); };
    // The origin is capped at the limit, so a scissor that starts past the target's edge still
    // gives an origin within range. With a viewport from 10 to 110, a scissor from 50 to 150 and a
    // limit of 200, first is 50, last is 110 and the extent is 60.
    const int64_t first = std::min(std::max(scissorOrigin, toPixel(origin)), limit);
    const int64_t last = std::min(scissorOrigin + scissorExtent, toPixel(origin + extent));
    // Ranges that do not meet give a last below first. The floor of 0 turns that into an empty
    // extent, where a negative one would become a huge unsigned number.
    return {first, std::max<int64_t>(last - first, 0)};
}

RasterizerValues RasterizerOf(const VLMGraphicsPipelineState& pipeline) {
    // The values are matched by position, so their order here must stay that of the fields of
    // RasterizerValues.
    const auto& state = pipeline.Rasterizer();
    return {state.cullMode,           state.fillMode,  state.depthClipMode,
            state.frontFacingWinding, state.depthBias, state.slopeScaledDepthBias,
            state.depthBiasClamp};
}

} // namespace

void VLMCommandEncoder::SetRenderState() {
    // A step may dirty or clean later groups.
    for (Flags<RenderDirty>& dirty = m_renderState->dirty; dirty;) {
        // The flags are read again in each round, so a group that a step makes dirty is still
        // applied in this call. SetRenderPSO relies on this when it raises CurrentPipeline.
        const RenderDirty group = *Each(dirty);
        switch (group) {
        case RenderDirty::Pass: SetRenderPass(); break;
        case RenderDirty::Pipeline: SetRenderPSO(); break;
        case RenderDirty::CurrentPipeline: SetRenderPSOCurrent(); break;
        case RenderDirty::DepthStencil: SetRenderDepthStencil(); break;
        case RenderDirty::Rasterizer: SetRenderRasterizer(); break;
        case RenderDirty::Bindings: SetRenderBindings(); break;
        case RenderDirty::DescriptorHeaps: SetRenderDescHeaps(); break;
        case RenderDirty::VertexBuffers: SetRenderVertexBuffers(); break;
        case RenderDirty::StreamOutput: SetRenderSOBuffers(); break;
        case RenderDirty::ViewportScissor: SetRenderViewportScissor(); break;
        case RenderDirty::VisibilityMode: SetRenderVisibilityMode(); break;
        case RenderDirty::StencilReference: SetRenderStencilRef(); break;
        case RenderDirty::BlendFactors: SetRenderBlendFactors(); break;
        case RenderDirty::DepthBounds: SetRenderDepthBounds(); break;
        case RenderDirty::All: break;
        }
        // The group is cleared after its step, even if the step returned early for want of a
        // pipeline. Whoever supplies the missing state later must therefore raise the flag again,
        // as EncodeSetGraphicsPipelineState does.
        dirty.Clear(group);
    }
}

void VLMCommandEncoder::SetComputeState() {
    // Unlike the render groups, these are tested once and in a fixed order. A step that dirtied an
    // earlier group would leave it for the next call.
    Flags<ComputeDirty>& dirty = m_computeState->dirty;
    if (dirty.Take(ComputeDirty::Pipeline))
        SetComputePSO();
    if (dirty.Take(ComputeDirty::Bindings))
        SetComputeBindings();
    if (dirty.Take(ComputeDirty::DescriptorHeaps))
        SetComputeDescHeaps();
}

void VLMCommandEncoder::SetRenderPass() {
    RenderState& state = *m_renderState;
    ZRLRenderPassDescriptor& descriptor = m_passDescriptor;

    // The extent comes first because a pending clear is judged against it when the attachments are
    // described.
    const PassExtent extent = MeasureAttachments();
    const bool folded = DescribeAttachments(extent);
    // With colour slot 0 as the only attachment, a clear that could not become the load action may
    // still join this pass. It is then drawn as the pass's first draw, at the end of this method.
    std::optional<ClearInfo> partialClear;
    if (extent.attachmentCount == 1 && descriptor.colorAttachments[0].texture)
        partialClear = TakeFoldableClear(ClearAspect::Color, state.renderTargets[0], extent, true);
    if (folded || partialClear)
        OrderFoldedClears();

    state.attachmentless = extent.attachmentCount == 0;
    // The sample count is part of what SetRenderPSO looks up the pipeline variant by, so the pass
    // must be settled before the pipeline is.
    state.attachments.sampleCount = extent.sampleCount;
    state.emulatedDrawCount = 0;
    descriptor.renderTargetWidth = extent.width;
    descriptor.renderTargetHeight = extent.height;
    descriptor.renderTargetArrayLength = extent.layers;
    descriptor.defaultRasterSampleCount = extent.sampleCount;
    // Custom positions apply only if there is one for each sample. Four positions stay unused in a
    // pass with one sample, and the cleared list keeps those of an earlier pass from lingering.
    descriptor.samplePositions.clear();
    if (state.samplePositions.size() == extent.sampleCount)
        descriptor.samplePositions = state.samplePositions;
    // A pass has a single visibility buffer, fixed here. SetRenderVisibilityMode later compares
    // its slot's buffer with this one before it counts anything.
    if (const std::optional<QuerySlot> slot = state.NextSlotOf(state.visibilityQuery))
        descriptor.visibilityResultBuffer = slot->buffer;

    // Clears that were not folded are encoded before the pass opens, so that its load actions see
    // their results. This has to follow the folding above, which takes clears out of the pending
    // ones.
    FlushClears(EncoderType::Render);
    CreateRenderCommandEncoder();

    constexpr uint64_t kZero = 0;
    RenderPass().setBytes(ZRLStage::Fragment, &kZero, sizeof kZero, kFragmentReservedIndex);
    if (partialClear)
        DrawClear(RenderPass(), GetClearPSO(ClearAspect::Color, *partialClear), ClearAspect::Color, *partialClear);
}

// The pass covers only what all its attachments share: the smallest width, height and layer count
// among them. Empty slots are skipped and do not count as attachments.
VLMCommandEncoder::PassExtent VLMCommandEncoder::MeasureAttachments() const {
    const RenderState& state = *m_renderState;
    PassExtent extent;
    const auto add = [&](const VLMAttachmentDescriptor& target) {
        if (!target.view)
            return;
        const uint64_t available = LayerCount(*target.view);
        // The inner min keeps the unsigned subtraction from wrapping. For a 3D view of depth 8, a
        // firstSlice of 6 and a sliceCount of 4 give min(4, 8 - 6) = 2 layers, and a firstSlice of
        // 10 gives 0.
        const uint64_t layers =
            std::min<uint64_t>(target.sliceCount, available - std::min(DepthPlaneOf(target), available));
        // The first attachment sets the layer count outright and later ones can only lower it, so
        // 6 layers followed by 4 give 4. The increment must stay after the test, which asks
        // whether an attachment came before.
        extent.layers = extent.attachmentCount++ ? std::min(extent.layers, layers) : layers;
        extent.width = std::min(extent.width, target.view->width());
        extent.height = std::min(extent.height, target.view->height());
        extent.sampleCount = target.view->sampleCount();
    };
    std::ranges::for_each(state.RenderTargets(), add);
    add(state.depthStencil);

    // With nothing to measure, the size comes from the render state and the sample count from the
    // pipeline, at least 1. This is why a change of viewports or of the pipeline's sample count
    // can call for a new pass.
    if (extent.attachmentCount == 0) {
        const ZRLSize size = state.AttachmentlessSize();
        extent.width = size.width;
        extent.height = size.height;
        if (state.pipeline)
            extent.sampleCount = std::max<uint32_t>(state.pipeline->Static().sampleCount, 1);
    }
    return extent;
}

// Tells whether any pending clear has become a load action.
bool VLMCommandEncoder::DescribeAttachments(const PassExtent& extent) {
    const RenderState& state = *m_renderState;
    bool folded = false;
    // Fills in one attachment and returns the clear value only if a pending clear was taken. The
    // caller stores that value, since each kind of attachment keeps it in a field of its own type.
    const auto describe = [&](ZRLRenderPassAttachmentDescriptor& attachment, ClearAspect aspect,
                              const VLMAttachmentDescriptor& target) -> std::optional<ClearValue> {
        // The texture is written even when null, because the descriptor is reused and would
        // otherwise keep the attachment of an earlier pass.
        attachment.texture = target.view;
        if (!target.view)
            return std::nullopt;
        const std::optional<ClearInfo> clear = TakeFoldableClear(aspect, target, extent);
        attachment.depthPlane = DepthPlaneOf(target);
        attachment.loadAction = clear ? ZRLLoadAction::Clear : ZRLLoadAction::Load;
        folded |= clear.has_value();
        return clear ? std::optional(clear->value) : std::nullopt;
    };

    // The loop visits each slot the descriptor has, not just the bound ones, so that slots the
    // last pass used and this one does not are emptied.
    for (uint32_t i = 0; i < kZRLMaxColorAttachments; ++i) {
        auto& color = m_passDescriptor.colorAttachments[i];
        const bool bound = i < state.attachments.renderTargetCount;
        if (const auto value = describe(color, ClearAspect::Color, bound ? state.renderTargets[i] : kNoAttachment))
            color.clearColor = ZRLGetClearColor(*value);
    }

    const VLMAttachmentDescriptor& target = state.depthStencil;
    // A combined format passes both tests below, so the same view becomes the depth and the
    // stencil attachment, and each aspect takes its own clear.
    const ZRLPixelFormat format = target.view ? target.view->pixelFormat() : ZRLPixelFormat::Invalid;
    auto& depth = m_passDescriptor.depthAttachment;
    // A depth clear carries its float as raw bits, so 0x3F800000 becomes 1.0. The stencil value
    // below is used as the integer it is.
    if (const auto value = describe(depth, ClearAspect::Depth, FormatHasDepth(format) ? target : kNoAttachment))
        depth.clearDepth = std::bit_cast<float>(value->bits[0]);
    auto& stencil = m_passDescriptor.stencilAttachment;
    if (const auto value = describe(stencil, ClearAspect::Stencil, FormatHasStencil(format) ? target : kNoAttachment))
        stencil.clearStencil = value->bits[0];
    return folded;
}

// A clear comes with no barrier of its own, so the pass that takes it waits for all earlier work.
void VLMCommandEncoder::OrderFoldedClears() {
    // Exactly 256 barriers still take the finer route below. Either way the wait must be requested
    // before the encoder of the pass is created, so SetRenderPass calls this first.
    if (VLMDevice::ForceFoldedClearSync || m_transitionBarriers.size() > kMaxBarriersForFoldedClear) {
        InsertSync();
        return;
    }
    SyncRequest request;
    // Only the fragment stage has to wait, for all stages used so far.
    request.Add(m_stagesUsed, StageType::Fragment, kNoOffset);
    SynchroniseStages(request);
}

void VLMCommandEncoder::SetRenderPSO() {
    RenderState& state = *m_renderState;
    // The variant depends on the attachments' formats and sample count, so the same pipeline can
    // yield another one after a change of targets. If there is none, the applied pipeline stays
    // and no flag is raised.
    ZRLRenderPipelineState* const variant =
        state.pipeline ? state.pipeline->GetZirelPipelineState(state.attachments) : nullptr;
    if (variant && variant != m_applied.pipeline) {
        m_applied.pipeline = variant;
        state.dirty |= RenderDirty::CurrentPipeline;
    }
}

void VLMCommandEncoder::SetRenderPSOCurrent() {
    if (!m_applied.pipeline)
        return;
    ZRLRenderCommandEncoder& pass = RenderPass();
    pass.setRenderPipelineState(m_applied.pipeline);

    const VLMGraphicsPipelineState* pipeline = m_renderState->pipeline;
    // What follows serves only emulated pipelines, which run through object and mesh stages and
    // need threadgroup memory for the object stage.
    if (!pipeline || !IsEmulated(*pipeline))
        return;
    pass.setObjectThreadgroupMemoryLength(ObjectThreadgroupMemoryOf(*pipeline), 0);
    if (!pipeline->Static().tessellation)
        return;
    for (ZRLStage stage : {ZRLStage::Object, ZRLStage::Mesh})
        pass.setBuffer(stage, m_device->GetTessellationLookupTables(), 0, binding::kTessellatorTables);
}

void VLMCommandEncoder::SetRenderDepthStencil() {
    const RenderState& state = *m_renderState;
    // State set on its own takes precedence over the pipeline's. With neither there is nothing to
    // apply, and the cached value stays as it was.
    if (!state.depthStencilFromState && !state.pipeline)
        return;
    ZRLDepthStencilState* const wanted = state.depthStencilFromState
                                             ? state.depthStencilState
                                             : state.pipeline->GetZirelDepthStencilState(state.attachments);
    // The exchange updates the cache and yields the old value in one step, so an unchanged state
    // costs no call.
    if (std::exchange(m_applied.depthStencil, wanted) != wanted)
        RenderPass().setDepthStencilState(wanted);
}

void VLMCommandEncoder::SetRenderRasterizer() {
    const RenderState& state = *m_renderState;
    if (!state.rasterizerFromState && !state.pipeline)
        return;
    const RasterizerValues wanted = state.rasterizerFromState ? state.rasterizer : RasterizerOf(*state.pipeline);
    // The cache takes all the new values at once, and the comparisons below send only those that
    // differ from the old ones. A return between here and the last comparison would leave the
    // cache claiming values the pass never got.
    const RasterizerValues applied = std::exchange(m_applied.rasterizer, wanted);

    ZRLRenderCommandEncoder& pass = RenderPass();
    if (wanted.cullMode != applied.cullMode)
        pass.setCullMode(wanted.cullMode);
    if (wanted.fillMode != applied.fillMode)
        pass.setTriangleFillMode(wanted.fillMode);
    // The three bias values are converted together and set by one call, so a change in any of them
    // sends all three.
    if (wanted.depthBias != applied.depthBias || wanted.slopeScaledDepthBias != applied.slopeScaledDepthBias ||
        wanted.depthBiasClamp != applied.depthBiasClamp) {
        // A pass has one depth target, and a new pass applies everything again.
        const ZRLDepthBias bias =
            ZRLDepthBiasForDepthStencilFormat(state.attachments.depthStencilFormat, float(wanted.depthBias),
                                              wanted.slopeScaledDepthBias, wanted.depthBiasClamp);
        pass.setDepthBias(bias.bias, bias.slopeScale, bias.clamp);
    }
    if (wanted.depthClipMode != applied.depthClipMode)
        pass.setDepthClipMode(wanted.depthClipMode);
    if (wanted.winding != applied.winding)
        pass.setFrontFacingWinding(wanted.winding);
}

void VLMCommandEncoder::SetRenderVertexBuffers() {
    const RenderState& state = *m_renderState;
    if (!state.pipeline || state.pipeline->Static().vertexBufferCount == 0)
        return;
    // The table starts at slot 0 and ends after the last entry the pipeline uses. A later pipeline
    // that uses more entries needs a new table, and EncodeSetGraphicsPipelineState checks for
    // that.
    const size_t size = state.pipeline->Static().vertexBufferCount * sizeof(VertexBufferEntry);
    // Each change gets a fresh copy, so draws already encoded keep reading the table they were
    // given.
    const TransientAllocation table = AllocateTransientMemory(size);
    std::memcpy(table.cpuAddress, state.vertexBuffers.data(), size);
    m_applied.vertexBufferTable = table.gpuAddress;
    // An emulated pipeline fetches its vertices in the object stage, so the table goes there.
    BindRenderBuffer(IsEmulated(*state.pipeline) ? ZRLStage::Object : ZRLStage::Vertex, table.buffer, table.offset,
                     binding::kVertexBuffers);
}

void VLMCommandEncoder::SetRenderSOBuffers() {
    const RenderState& state = *m_renderState;
    if (state.pipeline && state.pipeline->Static().streamOutput) {
        // Vertices can leave from the vertex stage or, under emulation, from the mesh stage.
        // Binding both spares a test for which one runs.
        for (ZRLStage stage : {ZRLStage::Vertex, ZRLStage::Mesh})
            RenderPass().setBytes(stage, &state.streamOutput, sizeof state.streamOutput, binding::kStreamOutputTargets);
    }
}

void VLMCommandEncoder::SetRenderViewportScissor() {
    const RenderState& state = *m_renderState;
    // A viewport counts only if it has a scissor of the same index: three viewports and two
    // scissors give two pairs.
    const size_t count = std::min({state.viewports.size(), state.scissors.size(), size_t{kZRLMaxViewports}});
    if (count == 0) {
        // Without a usable pair, the empty rectangle leaves no pixels to draw.
        RenderPass().setScissorRect({});
        return;
    }

    std::array<ZRLScissorRect, kZRLMaxViewports> scissors;
    for (size_t i = 0; i < count; ++i) {
        const ZRLViewport& viewport = state.viewports[i];
        const ZRLScissorRect& scissor = state.scissors[i];
        // Each scissor is cut to its viewport and to the pass, so the pass's size must be known by
        // now. In a target 1920 wide with a viewport as wide, a scissor at 1900 of width 100
        // becomes one of width 20.
        std::tie(scissors[i].x, scissors[i].width) =
            Intersect(viewport.originX, viewport.width, scissor.x, scissor.width, m_passDescriptor.renderTargetWidth);
        std::tie(scissors[i].y, scissors[i].height) = Intersect(viewport.originY, viewport.height, scissor.y,
                                                                scissor.height, m_passDescriptor.renderTargetHeight);
    }
    RenderPass().setViewports({state.viewports.data(), count});
    RenderPass().setScissorRects({scissors.data(), count});
}

void VLMCommandEncoder::SetRenderVisibilityMode() {
    RenderState& state = *m_renderState;
    std::optional<QuerySlot> slot;
    if (state.visibilityMode != ZRLVisibilityResultMode::Disabled)
        slot = state.NextSlotOf(state.visibilityQuery);

    if (slot && m_passDescriptor.visibilityResultBuffer == slot->buffer) {
        // Each successful run uses up one slot of the query, so this step must not run again
        // without need. A slot in another buffer than the pass's cannot be used, and counting is
        // then switched off.
        ++state.visibilitySlices[state.visibilityQuery].end;
        RenderPass().setVisibilityResultMode(state.visibilityMode, slot->offset);
    } else {
        RenderPass().setVisibilityResultMode(ZRLVisibilityResultMode::Disabled, 0);
    }
}

void VLMCommandEncoder::SetRenderStencilRef() {
    RenderPass().setStencilReferenceValue(m_renderState->stencilReference);
}

void VLMCommandEncoder::SetRenderBlendFactors() {
    const auto [red, green, blue, alpha] = m_renderState->blendFactors;
    RenderPass().setBlendColorRed(red, green, blue, alpha);
}

void VLMCommandEncoder::SetRenderDepthBounds() {
    if (!VLMDevice::SupportFamily10)
        return;
    const RenderState& state = *m_renderState;
    // Switching the test off is expressed as the full range from 0 to 1. The switch follows the
    // same source as the depth-stencil state, while the bounds themselves always come from the
    // render state.
    if (state.depthStencilFromState ? state.depthBoundsTest : TestsDepthBounds(state.pipeline))
        RenderPass().setDepthTestMinBound(state.minDepthBound, state.maxDepthBound);
    else
        RenderPass().setDepthTestMinBound(0, 1);
}

void VLMCommandEncoder::SetComputePSO() {
    const ComputeState& state = *m_computeState;
    // Without a usable pipeline or a compiled variant, the pass keeps whatever pipeline it had.
    if (VLMComputePipelineState* pipeline = state.UsablePipeline()) {
        if (ZRLComputePipelineState* variant = pipeline->CompilePipeline(state.indirectCommandBuffers))
            ComputePass().setComputePipelineState(variant);
    }
}

void VLMCommandEncoder::BindComputeArguments(ZRLBuffer* buffer, uint64_t offset) {
    // If the same buffer is still bound, only its offset moves. Null is excluded because an offset
    // needs a bound buffer, so two nulls in a row both take the full call.
    if (std::exchange(m_applied.computeArguments, buffer) == buffer && buffer)
        ComputePass().setBufferOffset(offset, binding::kArguments);
    else
        ComputePass().setBuffer(buffer, offset, binding::kArguments);
}
