/*
 * Turns the state that a command list's setters have gathered into records in a CommandStore,
 * leaving out what has not changed. BindingCache walks the dirty bind points of one encoder type
 * and lets each table write its changed slots; the render and compute caches do the same for
 * pipeline and fixed-function state, one dirty bit at a time. Helpers clip scissors to viewports
 * and work out how large a pass without attachments must be. Render state may be flushed only once
 * its pass has been begun.
 */
#include "Submodules/JRL/runtime/jrl_state_cache.h"

#include <cmath>

namespace jrl {
namespace {

// The edge between pixels at or past a coordinate of a render target: a pixel lies within an edge that is not whole
// when its centre does. NaN counts as 0.
uint64_t ToPixels(double coordinate) {
    // An edge at 10.5 gives 10 and one at 10.6 gives 11, since pixel 10 has its centre at 10.5.
    // The clamp comes before the cast because converting a double that is too large for the
    // integer is undefined.
    return coordinate > 0.5 ? uint64_t(std::min<double>(std::ceil(coordinate - 0.5), kMaxRenderTargetSize)) : 0;
}

// The part of a scissor's span that lies in its viewport's.
ZRLRange ClipSpan(uint64_t scissorStart, uint64_t scissorLength, double viewportStart, double viewportLength) {
    // Front ends pass negative edges on as they are, so the scissor is taken as signed.
    const auto start = double(int64_t(scissorStart)), end = double(int64_t(scissorStart + scissorLength));
    const uint64_t first = std::max(ToPixels(start), ToPixels(viewportStart));
    // A scissor from -8 with length 24 ends at 16; against a viewport from 4.6 to 24.6 the first
    // pixel is 5 and the length 11. Spans that do not meet saturate to length 0 instead of
    // wrapping.
    return {first, SubtractSaturating(std::min(ToPixels(end), ToPixels(viewportStart + viewportLength)), first)};
}

ZRLScissorRect ClipToViewport(const ZRLScissorRect& scissor, const ZRLViewport& viewport) {
    const ZRLRange x = ClipSpan(scissor.x, scissor.width, viewport.originX, viewport.width);
    const ZRLRange y = ClipSpan(scissor.y, scissor.height, viewport.originY, viewport.height);
    return {x.location, y.location, x.length, y.length};
}

void AppendViewports(CommandStore& store, std::span<const ZRLViewport> viewports,
                     std::span<const ZRLScissorRect> scissors) {
    using Command = SetViewportsScissorCommand;
    // Each record entry pairs a viewport with its scissor, so those without a partner are dropped.
    const uint32_t count = std::min(viewports.size(), scissors.size());
    Command& command = store.AppendAs<Command>(Command::kOpcode, count * sizeof(Command::Entry), count);
    for (uint32_t i = 0; i < count; ++i)
        TrailingArray<Command::Entry>(&command)[i] = {viewports[i], ClipToViewport(scissors[i], viewports[i])};
}

} // namespace

// The values stay as they are; marking the slots makes the next flush send them again. The point
// must be marked too, because Flush skips points that are not dirty.
void BindingCache::InvalidateBuffers(BindPointIndex point, uint32_t slotMask) {
    for (uint32_t slot : EachBit(slotMask)) {
        m_tables[point].buffers.Invalidate(slot);
        MarkDirty(point);
    }
}

void BindingCache::InvalidateTexture(BindPointIndex point, uint32_t slot) {
    m_tables[point].textures.Invalidate(slot);
    MarkDirty(point);
}

void BindingCache::InvalidateThreadgroupMemory(BindPointIndex point) {
    // Only nonzero lengths need sending again, as a new encoder starts with none.
    if (m_tables[point].threadgroupMemory.InvalidateBound())
        MarkDirty(point);
}

void BindingCache::Reset(bool rebind) {
    for (BindingTable& table : m_tables) {
        table.buffers.Reset(rebind);
        table.textures.Reset(rebind);
        table.samplers.Reset(rebind);
        table.threadgroupMemory.Reset(rebind);
    }
    // With rebind every point is visited at the next flush, and tables without dirty slots record
    // nothing there.
    m_dirty.Set(JRLBindPoint::All, rebind);
}

void BindingCache::Flush(JRLEncoderType type, CommandStore& store) {
    // Points of the other encoder type keep their dirty bits until an encoder of that type is
    // flushed.
    for (BindPointIndex point : EachBit(m_dirty & BindPointsOf(type))) {
        BindingTable& table = m_tables[point];
        table.buffers.Flush(store, point);
        table.textures.Flush(store, point);
        table.samplers.Flush(store, point);
        table.threadgroupMemory.Flush(store, point);
    }
    m_dirty.Clear(BindPointsOf(type));
}

void RenderStateCache::InvalidateAttachmentLessPass() {
    if (!attachments.HasTexture())
        Set(attachmentLessSize, CoveredArea(), RenderDirty::Pass);
}

Extent2D RenderStateCache::CoveredArea() const {
    // Starting from one pixel keeps the area from being empty when no viewport counts.
    Extent2D area{1, 1};
    for (uint32_t i = 0; i < std::min(viewports.count, scissors.count); ++i) {
        const ZRLViewport& viewport = viewports.values[i];
        const ZRLScissorRect& scissor = scissors.values[i];
        // Written as a negated test so that a NaN size is skipped as well.
        if (!(viewport.width > 0 && viewport.height > 0) || scissor.width == 0 || scissor.height == 0)
            continue;
        // Only the far edges matter, because the area is measured from the origin.
        const uint64_t right = std::min(scissor.x + scissor.width, ToPixels(viewport.originX + viewport.width));
        const uint64_t bottom = std::min(scissor.y + scissor.height, ToPixels(viewport.originY + viewport.height));
        area = {std::max(area.width, uint32_t(right)), std::max(area.height, uint32_t(bottom))};
    }
    return area;
}

std::span<const ZRLSamplePosition> RenderStateCache::PassSamplePositions() const {
    return samplePositions.View().first(samplePositions.count == PassSampleCount() ? samplePositions.count : 0);
}

bool RenderStateCache::Describes(const JRLBeginRenderRangeCommand& pass) const {
    // A pending clear always needs a new pass. A recorded tile width of 0 matches any tile size,
    // and the covered area counts only without attachments.
    return attachments.HasSameTargets(pass.attachments) && !attachments.HasClear() &&
           pass.sampleCount == PassSampleCount() && std::ranges::equal(pass.SamplePositions(), PassSamplePositions()) &&
           (pass.tileSize.width == 0 || pass.tileSize == tileSize) &&
           (attachments.HasTexture() || pass.renderArea == CoveredArea());
}

void RenderStateCache::Flush(CommandStore& store, bool supportsDepthBounds) {
    // The bits are emptied up front; Pass has no record of its own and falls to the default case.
    for (uint32_t bit : EachBit(std::exchange(dirty, {}))) {
        switch (RenderDirty(1u << bit)) {
        case RenderDirty::PrimitiveType: store.Append<SetPrimitiveTopologyCommand>(primitiveType); break;
        case RenderDirty::Viewports: AppendViewports(store, viewports.View(), scissors.View()); break;
        case RenderDirty::DepthStencilState: store.Append<SetDepthStencilStateCommand>(depthStencilState); break;
        case RenderDirty::Pipeline:
            // Without a pipeline the bit is simply dropped, and setting one later through Set
            // raises it again.
            if (pipeline.state)
                store.Append<SetRenderPipelineStateCommand>(pipeline);
            break;
        case RenderDirty::BlendColors: store.Append<SetBlendColorsCommand>(blendColors); break;
        case RenderDirty::StencilRefs: store.Append<SetStencilRefsCommand>(stencilRefs); break;
        case RenderDirty::DepthBounds:
            if (supportsDepthBounds)
                store.Append<SetDepthBoundsCommand>(depthBounds);
            break;
        case RenderDirty::DepthBias: store.Append<SetDepthBiasCommand>(depthBias); break;
        case RenderDirty::CullMode: store.Append<SetCullModeCommand>(cullMode); break;
        case RenderDirty::DepthClipMode: store.Append<SetDepthClipModeCommand>(depthClipMode); break;
        case RenderDirty::Winding: store.Append<SetFrontFacingWindingCommand>(winding); break;
        case RenderDirty::FillMode: store.Append<SetFillModeCommand>(fillMode); break;
        case RenderDirty::IndexBuffer: store.Append<SetIndexBufferCommand>(indexBuffer); break;
        case RenderDirty::Visibility: store.Append<SetVisibilityResultModeCommand>(visibility); break;
        default: break;
        }
    }
}

void ComputeStateCache::Flush(CommandStore& store) {
    // Take stands first in both tests, so it runs even when a null pipeline or a zero dimension
    // means that nothing is recorded.
    if (dirty.Take(ComputeDirty::Pipeline) && pipeline.state)
        store.Append<SetComputePipelineStateCommand>(pipeline);
    if (dirty.Take(ComputeDirty::ImageBlockSize) && imageBlockSize.width != 0 && imageBlockSize.height != 0)
        store.Append<SetImageBlockSizeCommand>(imageBlockSize);
}

} // namespace jrl
