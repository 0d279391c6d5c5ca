/*
 * Puts the encoder's render and compute state back to its starting values and derives two things
 * from it: the slot that a query's next pass counts into, and the size of a pass without
 * attachments. A reset marks groups dirty, so the encoder applies the fresh values before the next
 * work that needs them. The derived results are computed on demand from the fields as they stand
 * and change none of them.
 */
#include "encoding/render_state.h"

#include "core/query_heap.h"

#include <algorithm>
#include <cmath>

std::optional<QuerySlot> QuerySlot::Of(QueryHeapIndexPair query, uint32_t slice) {
    uint64_t entry = 0, bytesLeft = 0;
    VLMResource* const buffer =
        query.heap ? query.heap->GetBufferForIndex(slice, query.index, entry, bytesLeft) : nullptr;
    if (!buffer)
        return std::nullopt;
    return QuerySlot{buffer->GetCurrentEntry().Buffer(), entry * VLMQueryHeap::kEntrySize, bytesLeft};
}

// The slices recorded for a query end where the next begins, so a query without any starts at 0.
// Nothing is recorded here.
std::optional<QuerySlot> RenderState::NextSlotOf(QueryHeapIndexPair query) const {
    const auto slices = visibilitySlices.find(query);
    const uint32_t next = slices == visibilitySlices.end() ? 0 : slices->second.end;
    return next + 1 < helper::QuerySliceRange::kNoSlices ? QuerySlot::Of(query, next) : std::nullopt;
}

void RenderState::Reset(bool keepTargets, bool keepQuerySlices) {
    if (!keepTargets) {
        attachments = {.sampleCount = 1};
        depthStencil = kNoAttachment;
    }
    // A pass without attachments has its size and sample count from what is reset here.
    const bool keepPass = keepTargets && !attachmentless;
    // Or-ing leaves a Pass flag that was already set. This must read attachmentless before the
    // next line clears it.
    dirty |= keepPass ? Flags(RenderDirty::All).Without(RenderDirty::Pass) : RenderDirty::All;
    attachmentless = false;

    pipeline = nullptr;
    indexBuffer = {};
    vertexBuffers = {};
    samplePositions.clear();
    streamOutput = {};
    resetFilledSize = {};
    viewports.assign(1, {.zfar = 1});
    scissors.assign(1, {});
    stencilReference = 0;
    blendFactors = {1, 1, 1, 1};
    minDepthBound = 0;
    maxDepthBound = 1;
    rasterizer = {};
    depthStencilState = nullptr;
    depthBoundsTest = false;

    visibilityQuery = {};
    visibilityMode = ZRLVisibilityResultMode::Disabled;
    // Once cleared, NextSlotOf() starts each query at slice 0 again.
    if (!keepQuerySlices)
        visibilitySlices.clear();
}

void RenderState::SetDepthStencil(const VLMAttachmentDescriptor& target) {
    depthStencil = target;
    attachments.depthStencilFormat = target.format;
    attachments.depthStencilFlags = Flags<VLMDepthStencilViewFlag>::FromBits(target.depthStencilFlags);
}

uint64_t PixelEdgeAtOrPast(double coordinate, uint64_t limit) {
    // 10.5 gives 10, as the centre of pixel 10 is not before the edge; 10.6 gives 11. Clamping
    // precedes the cast, which is undefined for a double out of range.
    return coordinate > 0.5 ? uint64_t(std::min(std::ceil(coordinate - 0.5), double(limit))) : 0;
}

ZRLSize RenderState::AttachmentlessSize() const {
    const auto farEdge = [](double origin, double extent, uint64_t scissorOrigin, uint64_t scissorExtent) {
        // Scissors hold signed values in unsigned fields: an x of -10 with a width of 100 wraps
        // round to 90.
        return std::min(origin + extent, double(int64_t(scissorOrigin + scissorExtent)));
    };
    // Starting at 1 keeps the pass from being empty when no pair counts.
    double width = 1, height = 1;
    for (size_t i = 0; i < std::min(viewports.size(), scissors.size()); ++i) {
        const ZRLViewport& viewport = viewports[i];
        const ZRLScissorRect& scissor = scissors[i];
        if (viewport.width > 0 && viewport.height > 0 && int64_t(scissor.width) > 0 && int64_t(scissor.height) > 0) {
            width = std::max(width, farEdge(viewport.originX, viewport.width, scissor.x, scissor.width));
            height = std::max(height, farEdge(viewport.originY, viewport.height, scissor.y, scissor.height));
        }
    }
    return {PixelEdgeAtOrPast(width, kMaxPassExtent), PixelEdgeAtOrPast(height, kMaxPassExtent), 1};
}

void ComputeState::Reset() {
    dirty = ComputeDirty::All;
    pipeline = nullptr;
    indirectCommandBuffers = false;
}
