// Clears wait for the render pass that can take them as its load actions. Those that come to stand in the way of other
// work are flushed as passes of their own: whole slices in batches of load actions, the rest by drawing.

#include "boundary/log.h"
#include "encoding/command_encoder.h"
#include "encoding/helper_draws.h"
#include "encoding/texture_layout.h"
#include "shaders/compiler.h"
#include "shaders/pipeline_creation.h"

#include <cmath>

namespace {

using ClearAspect = VLMCommandEncoder::ClearAspect;

constexpr ClearAspect kAspects[] = {ClearAspect::Color, ClearAspect::Depth, ClearAspect::Stencil};

// By ClearComponentType.
constexpr Helper FragClearFunctions[] = {Helper::fragColorClearFloat, Helper::fragColorClearSInt,
                                         Helper::fragColorClearUInt};

// Pending clears are keyed by the base texture, so that clears made through different views of it
// meet in one list and can be compared.
ZRLTexture* BaseOf(ZRLTexture* view) {
    return ViewPlacement(view).base;
}

std::vector<ZRLScissorRect> GetScissorRects(const ZRLTexture& texture, std::span<const RECT> rects) {
    // No rectangles means the whole texture. That differs from rectangles that all lie outside it:
    // those are dropped below, the result is empty and nothing is drawn.
    if (rects.empty())
        return {{0, 0, texture.width(), texture.height()}};

    std::vector<ZRLScissorRect> scissors;
    for (const RECT& rect : rects) {
        if (const ZRLScissorRect scissor = ClipToTexture(rect, texture); scissor.width && scissor.height)
            scissors.push_back(scissor);
    }
    return scissors;
}

// What the fragment function is given: for an integer target, integers.
std::array<uint32_t, 4> ShaderValueOf(const ClearValue& value) {
    // Float targets take the bits as they are, and so do integers that were given as integers.
    // What remains is floats meant for an integer target.
    if (!value.givenAsFloats || value.componentType == ClearComponentType::Float)
        return value.bits;

    std::array<uint32_t, 4> integers;
    std::ranges::transform(value.bits, integers.begin(), [&](uint32_t bits) {
        // Widened to double because a float cannot hold UINT32_MAX: it would round up to 2^32,
        // which is out of range for the conversion. For an unsigned target 300.7 becomes 300 and
        // -5 becomes 0.
        const double component = std::bit_cast<float>(bits);
        // Clamping lets NaN through, and converting it to an integer is undefined.
        if (std::isnan(component))
            return 0u;
        return value.componentType == ClearComponentType::UnsignedInteger
                   ? uint32_t(std::clamp<double>(component, 0, UINT32_MAX))
                   : uint32_t(int32_t(std::clamp<double>(component, INT32_MIN, INT32_MAX)));
    });
    return integers;
}

// Gives access to the part that all attachments share. The clear value differs by kind, so it has
// to be set through the attachment itself, as ClearBatch::Add does.
ZRLRenderPassAttachmentDescriptor& AttachmentOf(ZRLRenderPassDescriptor& pass, ClearAspect aspect, uint32_t color = 0) {
    switch (aspect) {
    case ClearAspect::Depth: return pass.depthAttachment;
    case ClearAspect::Stencil: return pass.stencilAttachment;
    default: return pass.colorAttachments[color];
    }
}

// Whether the clears of one texture can become load actions, whose order is not kept.
bool CanBeBatched(ClearAspect aspect, const ZRLTexture& base, std::span<const ClearInfo> clears) {
    // Each slice takes an attachment of its own. A pass has many places for colour but one for
    // depth, so every slice of a depth view costs a pass. Six depth slices are therefore drawn in
    // one layered pass, while six colour slices can still be batched.
    const uint32_t maxSlices = aspect == ClearAspect::Color ? 16 : 4;
    if (!Is2D(base))
        return false;
    // The answer holds for the whole list: one unfit clear sends all clears of the texture to
    // drawing, which keeps their order.
    for (size_t i = 0; i < clears.size(); ++i) {
        const ViewPlacement placement(clears[i].texture);
        if (!clears[i].rects.empty() || placement.sliceCount > maxSlices)
            return false;
        // Where two clears overlap, the later value has to win, and load actions cannot express
        // that. Looking at the earlier clears alone covers each pair once.
        for (const ClearInfo& other : clears.first(i)) {
            if (ViewPlacement(other.texture).Overlaps(placement.level, placement.firstSlice, placement.sliceCount))
                return false;
        }
    }
    return true;
}

// One pass that does nothing but clear its attachments.
struct ClearBatch {
    // Attachments of a batch must agree in size and sample count. Depth and stencil can share a
    // pass if both name the same texture object; one-slice views that Batch creates are new
    // objects each time, so those get separate passes.
    bool Accepts(ClearAspect aspect, const ZRLTexture* texture) const {
        if (reference->width() != texture->width() || reference->height() != texture->height() ||
            reference->sampleCount() != texture->sampleCount())
            return false;
        const Ref<ZRLTexture>&depth = pass.depthAttachment.texture, &stencil = pass.stencilAttachment.texture;
        switch (aspect) {
        case ClearAspect::Depth: return !depth && (!stencil || stencil == texture);
        case ClearAspect::Stencil: return !stencil && (!depth || depth == texture);
        default: return colorCount < kZRLMaxColorAttachments;
        }
    }

    void Add(ClearAspect aspect, ZRLTexture* texture, const ClearValue& value) {
        // Expects that Accepts has just agreed, or that the batch is new; nothing here checks that
        // the place is free. The colour index is read before the increment below, so both lines
        // address the same attachment.
        ZRLRenderPassAttachmentDescriptor& attachment = AttachmentOf(pass, aspect, colorCount);
        attachment.texture = texture;
        attachment.loadAction = ZRLLoadAction::Clear;
        if (aspect == ClearAspect::Color)
            pass.colorAttachments[colorCount++].clearColor = ZRLGetClearColor(value);
        else if (aspect == ClearAspect::Depth)
            pass.depthAttachment.clearDepth = std::bit_cast<float>(value.bits[0]);
        else
            pass.stencilAttachment.clearStencil = value.bits[0];
    }

    // The first texture, against which later ones are measured. The batch does not own it; the
    // encoder retains it for the command buffer.
    const ZRLTexture* reference;
    ZRLRenderPassDescriptor pass{.renderTargetArrayLength = 1};
    uint32_t colorCount = 0;
};

} // namespace

// The passes of one flush. They run between two synchronisation points, and wait for each other only where they
// overlap.
class VLMCommandEncoder::ClearPasses {
public:
    explicit ClearPasses(VLMCommandEncoder& encoder) : m_encoder(encoder) {}

    // Sorts every pending clear before any pass begins, so that clears of different textures can
    // share one. The drawn list points into the encoder's own lists, which must not change until
    // this returns.
    void Encode() {
        std::vector<std::pair<ClearAspect, const ClearInfo*>> drawn;
        for (ClearAspect aspect : kAspects) {
            for (const auto& [base, clears] : m_encoder.ClearsOf(aspect)) {
                const bool batched = CanBeBatched(aspect, *base, clears);
                for (const ClearInfo& clear : clears) {
                    if (batched)
                        Batch(aspect, clear);
                    else
                        drawn.emplace_back(aspect, &clear);
                }
            }
        }
        // Batches can go first without upsetting any order, because the clears that one aspect of
        // a texture holds are either all batched or all drawn.
        for (const ClearBatch& batch : m_batches)
            End(*Begin(batch.pass));
        for (const auto& [aspect, clear] : drawn)
            Draw(aspect, *clear);
    }

private:
    void Batch(ClearAspect aspect, const ClearInfo& clear) {
        const ViewPlacement placement(clear.texture);
        for (uint32_t slice = 0; slice < placement.sliceCount; ++slice) {
            // A view of several slices is split into one-slice views, matching the array length of
            // 1 in the batch. The new views have no other owner, so the encoder must retain them.
            ZRLTexture* const texture = m_encoder.RetainObjectForCurrentCommandBuffer(
                placement.sliceCount == 1 ? Ref<ZRLTexture>(clear.texture)
                                          : placement.base->newTextureViewWithPixelFormat(
                                                clear.texture->pixelFormat(), clear.texture->textureType(),
                                                {placement.level, 1}, {placement.firstSlice + slice, 1}));
            if (!texture)
                continue;
            // Takes the first batch with room, not just the latest. Textures 1024, 512 and 1024
            // wide, otherwise alike, need two passes and not three.
            const auto batch =
                std::ranges::find_if(m_batches, [&](auto& each) { return each.Accepts(aspect, texture); });
            (batch != m_batches.end() ? *batch : m_batches.emplace_back(ClearBatch{texture}))
                .Add(aspect, texture, clear.value);
        }
    }

    void Draw(ClearAspect aspect, const ClearInfo& clear) {
        ZRLRenderPipelineState* const pipeline = m_encoder.GetClearPSO(aspect, clear);
        if (!pipeline)
            return;
        // All layers are attached at once, and DrawClear picks the layer for each quad.
        ZRLRenderPassDescriptor descriptor{.renderTargetArrayLength = LayerCount(*clear.texture)};
        ZRLRenderPassAttachmentDescriptor& attachment = AttachmentOf(descriptor, aspect);
        attachment.texture = clear.texture;
        // Old contents matter where the draw may leave some of them: outside the rectangles, or in
        // depth slices of a volume that the clear does not name. Elsewhere everything is
        // overwritten, and loading would be wasted.
        attachment.loadAction =
            Is3D(*clear.texture) || !clear.rects.empty() ? ZRLLoadAction::Load : ZRLLoadAction::DontCare;

        const Ref<ZRLRenderCommandEncoder> pass = Begin(descriptor);
        m_encoder.DrawClear(*pass, pipeline, aspect, clear);
        End(*pass);
    }

    Ref<ZRLRenderCommandEncoder> Begin(const ZRLRenderPassDescriptor& descriptor) {
        std::vector<uint32_t> earlierPasses;
        const auto noteUse = [&](const ZRLRenderPassAttachmentDescriptor& attachment) {
            // The number of fences so far is the number of this pass, since End adds one fence for
            // each. Every Begin must therefore be followed by its End before the next Begin. The
            // numbers of earlier passes that used the same parts are collected for the waits
            // below.
            if (attachment.texture)
                m_uses.Add(attachment.texture.Get(), m_fences.size(), earlierPasses);
        };
        std::ranges::for_each(descriptor.colorAttachments, noteUse);
        noteUse(descriptor.depthAttachment);
        noteUse(descriptor.stencilAttachment);

        Ref<ZRLRenderCommandEncoder> pass = m_encoder.NewRenderPass(descriptor);
        for (uint32_t earlier : earlierPasses)
            pass->waitForFence(m_fences[earlier], ZRLStage::Fragment);
        return pass;
    }

    void End(ZRLRenderCommandEncoder& pass) {
        // Attachments are written in the fragment stage, so that is where later passes wait. The
        // fence must be updated before the encoding ends, after which the pass takes no more
        // commands.
        pass.updateFence(m_fences.emplace_back(m_encoder.GetFenceForCurrentCommandBuffer()), ZRLStage::Fragment);
        pass.endEncoding();
    }

    VLMCommandEncoder& m_encoder;
    std::vector<ClearBatch> m_batches;
    std::vector<ZRLFence*> m_fences; // by pass
    AttachmentUses m_uses;
};

void VLMCommandEncoder::EnqueueClear(ClearAspect aspect, ClearInfo clear, uint32_t sliceCount) {
    const ZRLTexture& view = *clear.texture;
    // A single rectangle that covers the view once clipped is no restriction. Dropping it lets the
    // clear become a load action: on a 1920 by 1080 view, a rectangle from the origin to 4000 by
    // 4000 counts as a full clear.
    if (clear.rects.size() == 1 && Is2D(view) && view.arrayLength() == 1 &&
        ClipToTexture(clear.rects[0], view) == ZRLScissorRect{0, 0, view.width(), view.height()})
        clear.rects.clear();

    // Adjusted here, once, so that a folded, batched or drawn clear starts from the same value.
    // The bits are taken as floats and put back unchanged in layout.
    if (clear.value.givenAsFloats) {
        auto color = std::bit_cast<std::array<float, 4>>(clear.value.bits);
        VLMAdjustFloatClearColor(view.pixelFormat(), m_device->GetCompiler().SupportFloatToUnorm8Bias(), color.data());
        clear.value.bits = std::bit_cast<std::array<uint32_t, 4>>(color);
    }

    ZRLTexture* const base = BaseOf(clear.texture);
    std::vector<ClearInfo>& clears = ClearsOf(aspect)[base];
    // A clear of the entire texture makes the earlier ones of this aspect pointless. With one
    // level and six layers, a clear of all six empties the list, while a clear of one layer is
    // added behind them. The minimum caps a slice count larger than the view.
    if (clear.rects.empty() && base->mipmapLevelCount() == 1 &&
        std::min(sliceCount, LayerCount(view)) == LayerCount(*base))
        clears.clear();
    clears.push_back(std::move(clear));
    m_clearsPending = true;
}

bool VLMCommandEncoder::HasPendingClears() const {
    // Looks at the lists and not at m_clearsPending, because TakeFoldableClear can remove the last
    // clear without lowering that flag.
    return !std::ranges::all_of(m_pendingClears, [](const PendingClears& clears) { return clears.empty(); });
}

bool VLMCommandEncoder::HasPendingClear(ZRLTexture* view) const {
    if (!view)
        return false;
    ZRLTexture* const base = BaseOf(view);
    // Any aspect, level or slice of the base texture counts, even one that the given view does not
    // cover.
    return std::ranges::any_of(m_pendingClears, [&](const PendingClears& clears) { return clears.contains(base); });
}

bool VLMCommandEncoder::AnyResourceNeedsFlushing(EncoderTypes kind, std::span<const Subresource> touched) const {
    for (const Subresource& subresource : touched) {
        // A buffer casts to null, for which HasPendingClear answers false.
        if (HasPendingClear(dynamic_cast<ZRLTexture*>(subresource.resource)))
            return true;
    }
    // A blit reaches nothing but the resources it names, and those have been checked.
    if (kind == EncoderType::Blit)
        return false;

    // Shaders may read any texture that is not a target.
    for (const PendingClears& clears : m_pendingClears) {
        if (!std::ranges::all_of(clears, [&](const auto& entry) { return m_renderedTextures.contains(entry.first); }))
            return true;
    }

    const auto isCleared = [&](const ZRLRenderPassAttachmentDescriptor& attachment) {
        return HasPendingClear(attachment.texture.Get());
    };
    // Rendered textures were let through by the loop above, so a render pass still has to check
    // its own attachments.
    return kind == EncoderType::Render &&
           (std::ranges::any_of(m_passDescriptor.colorAttachments, isCleared) ||
            isCleared(m_passDescriptor.depthAttachment) || isCleared(m_passDescriptor.stencilAttachment));
}

void VLMCommandEncoder::FlushClears(EncoderTypes kind, std::span<const Subresource> touched, bool force) {
    // One reason is enough to flush every pending clear, not just those of the touched textures.
    // Force skips the search for a reason.
    if (!HasPendingClears() || !(force || AnyResourceNeedsFlushing(kind, touched)))
        return;

    // The first synchronisation puts the clears after earlier work, the second puts later work
    // after them. The lists are emptied last because the passes read from them.
    InsertSync();
    ClearPasses(*this).Encode();
    InsertSync();
    for (PendingClears& clears : m_pendingClears)
        clears.clear();
    m_clearsPending = false;
}

bool VLMCommandEncoder::IsReadOnlyDepth(ZRLTexture* view, ClearAspect aspect) const {
    const ViewPlacement placement(view);
    const ZRLTexture& base = *placement.base;
    // In Direct3D 12 the stencil subresources follow all those of depth. With 3 levels and 2
    // slices, stencil at level 1 of slice 0 counts as slice 2 and has index 1 + 2 * 3 = 7.
    const bool secondPlane = aspect == ClearAspect::Stencil && FormatHasPlanes(base.pixelFormat()) &&
                             m_device->GetAPI() == VLMDevice::API::D3D12;
    const uint32_t firstSlice = placement.firstSlice + (secondPlane ? SliceCount(base) : 0);
    for (uint32_t slice = firstSlice; slice < firstSlice + placement.sliceCount; ++slice) {
        if (m_readOnlyDepth.contains({placement.base, uint32_t(placement.level + slice * base.mipmapLevelCount())}))
            return true;
    }
    return false;
}

// The texture's one pending clear, if the pass covers just what it does.
const ClearInfo* VLMCommandEncoder::FindFoldableClear(ClearAspect aspect, const VLMAttachmentDescriptor& target,
                                                      const PassExtent& extent, bool allowRects) {
    const PendingClears& pending = ClearsOf(aspect);
    if (pending.empty())
        return nullptr;
    const ZRLTexture& view = *target.view;
    const ViewPlacement placement(target.view);
    const auto clears = pending.find(placement.base);
    // A load action carries one value, so a texture with several pending clears cannot be folded.
    if (clears == pending.end() || clears->second.size() != 1)
        return nullptr;

    const ClearInfo& clear = clears->second.front();
    const bool drawn = !clear.rects.empty();
    // Zero bits mean zero in either format, so a plain clear to zero fits a view of another
    // format. A drawn clear does not, as its pipeline is built for the format of the cleared view.
    const bool valueFits =
        clear.texture->pixelFormat() == view.pixelFormat() || (!drawn && clear.value.bits == std::array<uint32_t, 4>{});
    // A pass that is not layered may give 0 layers, which counts as one.
    const uint64_t layers = std::max<uint64_t>(extent.layers, 1);
    // For a volume the clear names a range of depth slices, which must be exactly the one that the
    // pass renders to.
    const bool layersMatch =
        Is3D(view) ? !drawn && clear.firstDepthSlice == target.firstSlice && clear.depthSliceCount == layers
                   : placement.sliceCount == layers;
    // The pass must cover the same view to its full size, or the load action would clear a
    // different area. Depth or stencil that is in a read-only state is left out.
    const bool foldable = (allowRects || !drawn) && valueFits && layersMatch &&
                          ViewPlacement(clear.texture) == placement && extent.width == view.width() &&
                          extent.height == view.height() &&
                          (aspect == ClearAspect::Color || !IsReadOnlyDepth(target.view, aspect));
    return foldable ? &clear : nullptr;
}

std::optional<ClearInfo> VLMCommandEncoder::TakeFoldableClear(ClearAspect aspect, const VLMAttachmentDescriptor& target,
                                                              const PassExtent& extent, bool allowRects) {
    const ClearInfo* const foldable = FindFoldableClear(aspect, target, extent, allowRects);
    if (!foldable)
        return std::nullopt;
    // Copied first, because the pointer leads into the entry that is erased next. Once taken, the
    // clear is no longer pending, so the caller has to carry it out.
    ClearInfo clear = *foldable;
    ClearsOf(aspect).erase(BaseOf(target.view));
    return clear;
}

ZRLRenderPipelineState* VLMCommandEncoder::GetClearPSO(ClearAspect aspect, const ClearInfo& clear) {
    // The value is not part of the key, since it reaches the shader as a constant. Clears that
    // differ in colour alone share a pipeline.
    const ClearPSOCacheKey key{aspect == ClearAspect::Depth     ? Helper::fragDepthClear
                               : aspect == ClearAspect::Stencil ? Helper::fragStencilClear
                                                                : FragClearFunctions[size_t(clear.value.componentType)],
                               clear.texture->pixelFormat(), uint32_t(clear.texture->sampleCount())};
    for (const auto& [cachedKey, pipeline] : m_clearPipelines) {
        if (cachedKey == key)
            return pipeline.Get();
    }

    ZRLRenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = m_device->Helpers().Function(Helper::vertPassthrough);
    descriptor.fragmentFunction = m_device->Helpers().Function(key.function);
    descriptor.inputPrimitiveTopology = ZRLPrimitiveTopologyClass::Triangle;
    descriptor.rasterSampleCount = key.sampleCount;
    (aspect == ClearAspect::Depth     ? descriptor.depthAttachmentPixelFormat
     : aspect == ClearAspect::Stencil ? descriptor.stencilAttachmentPixelFormat
                                      : descriptor.colorAttachments[0].pixelFormat) = key.format;

    PKError error;
    Ref<ZRLRenderPipelineState> pipeline =
        CreateRenderPipelineStateWithDescriptor(m_device.Get(), descriptor, {}, &error);
    // A failure is not cached, so the next such clear tries again; this one returns null and draws
    // nothing. On success the cache holds a reference, which keeps the returned pointer valid.
    if (pipeline)
        m_clearPipelines.emplace_back(key, pipeline);
    else
        VLM_ERROR("Error while creating clear PSO: %s", error.description.c_str());
    return pipeline.Get();
}

void VLMCommandEncoder::DrawClear(ZRLRenderCommandEncoder& pass, ZRLRenderPipelineState* pipeline, ClearAspect aspect,
                                  const ClearInfo& clear) {
    if (!pipeline)
        return;
    pass.setRenderPipelineState(pipeline);
    if (aspect != ClearAspect::Color)
        pass.setDepthStencilState(aspect == ClearAspect::Depth ? m_device->GetDepthWriteState()
                                                               : m_device->GetStencilReplaceState());
    const std::array<uint32_t, 4> value = ShaderValueOf(clear.value);
    pass.setBytes(ZRLStage::Fragment, &value, sizeof value, helper::kFirstRenderIndex);

    // Array layers are all cleared, but a volume just in its named range. With 8 slices, a clear
    // of 4 from slice 6 ends at min(8, 10) = 8 and draws slices 6 and 7.
    uint32_t firstLayer = 0, endLayer = LayerCount(*clear.texture);
    if (aspect == ClearAspect::Color && Is3D(*clear.texture)) {
        firstLayer = clear.firstDepthSlice;
        endLayer = std::min(endLayer, firstLayer + clear.depthSliceCount);
    }
    const std::vector<ZRLScissorRect> scissors = GetScissorRects(*clear.texture, clear.rects);
    for (uint32_t layer = firstLayer; layer < endLayer; ++layer) {
        // The vertex function receives the layer as a constant, so each layer needs its own quads:
        // two rectangles over six layers make twelve.
        pass.setBytes(ZRLStage::Vertex, &layer, sizeof layer, helper::kFirstRenderIndex);
        for (const ZRLScissorRect& scissor : scissors) {
            pass.setScissorRect(scissor);
            DrawQuad(pass);
        }
    }
}
