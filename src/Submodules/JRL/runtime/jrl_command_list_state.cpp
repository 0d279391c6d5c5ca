/*
 * Keeps the render and compute state of a command list and marks what changed as dirty, so that it
 * can be encoded later. Most setters only store a value with the dirty bit that belongs to it.
 * Changes that an open pass cannot absorb, such as sample count, sample positions or attachments,
 * mark everything, which includes the pass itself. SetRenderAttachments is the exception that may
 * keep the pass, when its targets come back unchanged.
 */
#include "Submodules/JRL/runtime/jrl_command_list.h"

namespace jrl {
namespace {

// The layers that the texture has, of those that were asked for.
uint32_t EffectiveLayerCount(const JROAttachment& attachment) {
    const ZRLTexture& texture = *attachment.texture;
    // A 3D texture offers its depth slices from depthPlane on as layers: depth 8 with plane 6
    // leaves 2, even if 4 were asked for. A plane past the end leaves 0.
    const uint64_t available = texture.textureType() == ZRLTextureType::Type3D
                                   ? SubtractSaturating(texture.depth(), attachment.depthPlane)
                                   : texture.arrayLength();
    return std::min<uint64_t>(available, attachment.layerCount);
}

} // namespace

void JRLCommandList::SetPrimitiveTopology(ZRLPrimitiveType type) {
    m_render.Set(m_render.primitiveType, type, RenderDirty::PrimitiveType);
}

void JRLCommandList::SetViewports(std::span<const ZRLViewport> viewports) {
    // An empty span is replaced by one placeholder, so at least one viewport is always stored.
    if (!m_render.viewports.Assign(viewports.empty() ? std::span(&JRLEmptyViewport, 1) : viewports))
        return;
    m_render.dirty |= RenderDirty::Viewports;
    // A pass without attachments depends on the viewports and scissors, so a change to either
    // invalidates it.
    m_render.InvalidateAttachmentLessPass();
}

void JRLCommandList::SetScissorRects(std::span<const ZRLScissorRect> scissors) {
    if (!m_render.scissors.Assign(scissors.empty() ? std::span(&JRLEmptyScissorRect, 1) : scissors))
        return;
    // Scissors share the dirty bit of the viewports, so a change to one marks both.
    m_render.dirty |= RenderDirty::Viewports;
    m_render.InvalidateAttachmentLessPass();
}

void JRLCommandList::SetDepthStencilState(ZRLDepthStencilState* state) {
    m_render.Set(m_render.depthStencilState, state, RenderDirty::DepthStencilState);
}

void JRLCommandList::SetRenderPipelineState(ZRLRenderPipelineState* state, uint32_t sampleCount) {
    SetMeshPipelineState({state}, sampleCount);
}

void JRLCommandList::SetMeshPipelineState(const RenderPipeline& pipeline, uint32_t sampleCount) {
    // A pass has one sample count, so a change marks everything instead of just the pipeline.
    m_render.Set(m_render.sampleCount, sampleCount, RenderDirty::All);
    m_render.Set(m_render.pipeline, pipeline, RenderDirty::Pipeline);
}

void JRLCommandList::SetTilePipelineState(ZRLRenderPipelineState* state, Extent2D tileSize, uint32_t sampleCount) {
    // A pass takes the first tile size that it meets, and cannot change it.
    if (tileSize.width != 0) {
        // The first size, set while the stored width is 0, marks only the pipeline. Going from
        // 32x32 to 16x16 marks everything, which forces a new pass. A width of 0 keeps the stored
        // size.
        m_render.Set(m_render.tileSize, tileSize,
                     m_render.tileSize.width == 0 ? RenderDirty::Pipeline : RenderDirty::All);
    }
    SetRenderPipelineState(state, sampleCount);
}

void JRLCommandList::SetComputePipelineState(const ComputePipeline& pipeline) {
    // The exchange stores the new pipeline and returns the old one, so the comparison is between
    // old and new.
    if (std::exchange(m_compute.pipeline, pipeline) != pipeline)
        m_compute.dirty |= ComputeDirty::Pipeline;
}

void JRLCommandList::SetImageBlockSize(Extent2D size) {
    if (std::exchange(m_compute.imageBlockSize, size) != size)
        m_compute.dirty |= ComputeDirty::ImageBlockSize;
}

void JRLCommandList::SetBlendColors(const std::array<float, 4>& colors) {
    m_render.Set(m_render.blendColors, colors, RenderDirty::BlendColors);
}

void JRLCommandList::SetStencilRefs(StencilRefs refs) {
    m_render.Set(m_render.stencilRefs, refs, RenderDirty::StencilRefs);
}

void JRLCommandList::SetDepthBounds(DepthBounds bounds) {
    m_render.Set(m_render.depthBounds, bounds, RenderDirty::DepthBounds);
}

void JRLCommandList::SetDepthBias(DepthBias bias) {
    m_render.Set(m_render.depthBias, bias, RenderDirty::DepthBias);
}

void JRLCommandList::SetCullMode(ZRLCullMode mode) {
    m_render.Set(m_render.cullMode, mode, RenderDirty::CullMode);
}

void JRLCommandList::SetDepthClipMode(ZRLDepthClipMode mode) {
    m_render.Set(m_render.depthClipMode, mode, RenderDirty::DepthClipMode);
}

void JRLCommandList::SetFrontFacingWinding(ZRLWinding winding) {
    m_render.Set(m_render.winding, winding, RenderDirty::Winding);
}

void JRLCommandList::SetFillMode(ZRLTriangleFillMode mode) {
    m_render.Set(m_render.fillMode, mode, RenderDirty::FillMode);
}

void JRLCommandList::SetSamplePositions(std::span<const ZRLSamplePosition> positions) {
    if (m_render.samplePositions.Assign(positions))
        m_render.dirty = RenderDirty::All;
}

void JRLCommandList::SetIndexBuffer(const IndexBuffer& buffer) {
    m_render.Set(m_render.indexBuffer, buffer, RenderDirty::IndexBuffer);
}

void JRLCommandList::SetRenderAttachments(std::span<const JROColorAttachment> colors, const JRODepthAttachment& depth,
                                          const JROStencilAttachment& stencil) {
    // Colors beyond kZRLMaxColorAttachments are dropped, which also keeps the copy below inside
    // the array.
    RenderAttachments attachments{.colorCount = uint32_t(std::min<size_t>(colors.size(), kZRLMaxColorAttachments)),
                                  .depth = depth,
                                  .stencil = stencil};
    std::copy_n(colors.begin(), attachments.colorCount, attachments.colors.begin());
    // Done before the comparison, so that the stored attachments hold layer counts the textures
    // really have.
    attachments.ForEach(
        [](JROAttachment& attachment, JRLTexturePlane) { attachment.layerCount = EffectiveLayerCount(attachment); });
    // Equal targets change nothing unless a clear is asked for, and that must still happen.
    if (attachments.HasSameTargets(m_render.attachments) && !attachments.HasClear())
        return;

    // Has to run while the old attachments are still set, because clears that no draw has carried
    // out belong to them.
    PerformClearLoadActions();
    m_render.attachments = attachments;
    m_render.InvalidateAttachmentLessPass();
    // Coming back to the targets of the open pass, with nothing drawn between, continues it.
    m_render.dirty = RenderDirty::All;
    // Only the pass bit is taken back. The rest of the state stays dirty even when the pass
    // continues.
    if (m_openPass && m_render.Describes(*m_openPass))
        m_render.dirty.Clear(RenderDirty::Pass);
}

void JRLCommandList::SetPredication(ZRLGPUAddress address, JROPredicationOperation operation) {
    // With address 0 the flag is false whatever the operation, so a cleared predicate has just one
    // form.
    m_predicate = {address, address != 0 && operation != JROPredicationOperation::EqualZero};
}

void JRLCommandList::SetBytes(JRLBindPoints points, uint32_t slot, const void* bytes, uint32_t length) {
    // Without its copy the binding stays as it was; Close reports the refusal.
    if (const ZRLGPUAddress copy = m_allocator->Upload(bytes, length))
        SetBuffer(points, slot, copy);
}

} // namespace jrl
