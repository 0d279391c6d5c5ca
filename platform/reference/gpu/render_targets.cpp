/*
 * Carries a render pass's pixels into and out of memory. The RenderTargets constructor turns the
 * pass descriptor into attachments, drops those it cannot use, and shrinks the pass to what the
 * rest have in common. Load must run before the draws, as it fills the attachments that start with
 * a clear. Store must run after them: it records one access per attachment layer, resolves
 * multisampled ones and writes the query results. A flaw found while constructing is kept until
 * Load, where there is an Execution to report it to.
 */
#include "reference/gpu/render_targets.h"

#include "reference/gpu/compute.h"

namespace reference::gpu {
namespace {

// Null for a missing texture, which is how Resolve learns that there is nothing to resolve into.
std::shared_ptr<const TextureView> ViewOf(const Ref<ZRLTexture>& texture) {
    return texture ? static_cast<const Texture&>(*texture).View() : nullptr;
}

// Zero means that the pass named no size. The largest extent then stands in, so that the minimum
// taken in Admit yields the attachment's size: 0 with a 640 wide attachment gives 640.
uint32_t ExtentOrLargest(uint64_t extent) {
    return uint32_t(extent ? std::min(extent, kMaxTextureExtent) : kMaxTextureExtent);
}

} // namespace

// The descriptor must name a texture, since m_view is dereferenced at once. The members after
// m_view are built from it, so it has to stay declared before them.
Attachment::Attachment(const ZRLRenderPassAttachmentDescriptor& descriptor, ZRLBlitOption plane,
                       const ZRLClearColor& clear)
    : m_view(ViewOf(descriptor.texture)),
      m_resolveView(ViewOf(descriptor.resolveTexture)),
      m_storage(*m_view->Storage()),
      m_plane(plane),
      m_layout(m_view->LayoutOfPlane(m_view->PlaneFor(plane))),
      m_box(m_view->WholeLevel(m_view->PlaneFor(plane), descriptor.level, descriptor.slice)),
      m_isVolume(m_view->descriptor.textureType == ZRLTextureType::Type3D),
      m_depthPlane(m_isVolume ? uint32_t(descriptor.depthPlane) : 0),
      m_resolveLevel(descriptor.resolveLevel),
      m_resolveSlice(descriptor.resolveSlice),
      m_loadAction(descriptor.loadAction),
      m_resolves(descriptor.storeAction >= ZRLStoreAction::MultisampleResolve),
      m_clearValue(ToTexel(m_layout, clear)) {
    // An invalid attachment keeps zero layers, and At then returns null for it. IsValid also keeps
    // the subtraction from wrapping: a volume 8 deep, entered at plane 3, has 5 layers.
    if (IsValid())
        m_layers = uint32_t(m_isVolume ? m_box->extent[2] - m_depthPlane : m_view->sliceCount - descriptor.slice);
}

void Attachment::LimitLayers(uint64_t count) {
    m_layers = uint32_t(std::min<uint64_t>(m_layers, count));
}

// A layer of a volume is a step in depth, and otherwise a step in slices. With m_depthPlane 3,
// layer 2 of a volume starts at depth 5. Needs a valid m_box.
Box Attachment::LayerBox(uint32_t layer) const {
    Box box = *m_box;
    box.extent[2] = 1;
    if (m_isVolume)
        box.origin[2] = m_depthPlane + layer;
    else
        box.slice += layer;
    return box;
}

// A clear covers the whole level, however small the pass is.
void Attachment::Load() {
    if (m_loadAction != ZRLLoadAction::Clear)
        return;
    // Makes Store record a write even if no draw touches the attachment.
    m_written = true;
    for (uint32_t layer = 0; layer < m_layers; ++layer)
        FillBox(m_storage, LayerBox(layer), m_layout, m_clearValue);
}

void Attachment::Store(Execution& execution, Accesses& accesses) const {
    if (Footprint* footprint = accesses.Open(*m_view)) {
        // An attachment neither cleared nor drawn to counts as read, so it does not conflict with
        // other readers as a write would.
        for (uint32_t layer = 0; layer < m_layers; ++layer)
            footprint->Touch(m_written ? Access::Write : Access::Read, LayerBox(layer));
    }
    if (m_resolves)
        Resolve(execution, accesses);
}

// Colours are averaged. Integers, depth and stencil take their first sample.
Texel Attachment::ResolvePixel(uint32_t x, uint32_t y, uint32_t layer) const {
    // Sample 0 stands for the whole pixel here. If its memory cannot be reached, the pixel
    // resolves to an empty texel.
    if (!At(x, y, layer, 0))
        return {};
    if (m_layout.IsInteger() || m_plane != ZRLBlitOption::None)
        return DecodeTexel(m_layout, At(x, y, layer, 0));
    const auto samples = uint32_t(m_view->descriptor.sampleCount);
    Float4 sum{};
    for (uint32_t sample = 0; sample < samples; ++sample) {
        const Float4 value = DecodeTexel(m_layout, At(x, y, layer, sample)).AsFloat();
        // Each sample is weighted before it is added: four samples of 1, 1, 0 and 0 give 0.25 +
        // 0.25 = 0.5.
        for (size_t i = 0; i < 4; ++i)
            sum[i] += value[i] / float(samples);
    }
    return Texel::FromFloat(sum);
}

void Attachment::Resolve(Execution& execution, Accesses& accesses) const {
    if (!m_resolveView || m_resolveView->descriptor.sampleCount != 1 || m_resolveView->layout.IsCompressed())
        return execution.Report(ReportKind::Misuse, "a resolve needs a texture of one sample to resolve into");
    Footprint* footprint = accesses.Open(*m_resolveView);
    const uint32_t plane = m_resolveView->PlaneFor(m_plane);
    // Covers the attachment's whole level, even when the pass renders to a smaller area.
    const ZRLRegion region{{}, {Extent()[0], Extent()[1], 1}};
    for (uint32_t layer = 0; footprint && layer < m_layers; ++layer) {
        // Layers are located one at a time, so those before a failing layer are already resolved
        // when the report is made.
        const std::optional<Box> box = m_resolveView->Locate(plane, m_resolveLevel, m_resolveSlice + layer, region);
        if (!box)
            return execution.Report(ReportKind::OutOfBounds, "the resolve texture is smaller than the attachment");
        footprint->Touch(Access::Write, *box);
        ForEachIn(box->extent, [&](const UInt3& at) {
            if (std::byte* bytes = footprint->Storage().At(box->surface->BlockOffset(box->slice, at[0], at[1], 0)))
                EncodeTexel(m_resolveView->LayoutOfPlane(plane), ResolvePixel(at[0], at[1], layer), bytes);
        });
    }
}

// Passes the optional itself rather than its value, because Admit may reset it.
void RenderTargets::ForEachAttachment(auto visit) {
    for (std::optional<Attachment>& color : colors) {
        if (color)
            visit(color);
    }
    if (depth)
        visit(depth);
    if (stencil)
        visit(stencil);
}

RenderTargets::RenderTargets(const ZRLRenderPassDescriptor& pass)
    : width(ExtentOrLargest(pass.renderTargetWidth)),
      height(ExtentOrLargest(pass.renderTargetHeight)),
      layers(uint32_t(std::max<uint64_t>(pass.renderTargetArrayLength, 1))),
      samplePositions(pass.samplePositions),
      m_accumulates(pass.visibilityResultType == ZRLVisibilityResultType::Accumulate) {
    for (size_t i = 0; i < colors.size(); ++i) {
        if (const auto& color = pass.colorAttachments[i]; color.texture)
            colors[i].emplace(color, ZRLBlitOption::None, color.clearColor);
    }
    if (const auto& wanted = pass.depthAttachment; wanted.texture) {
        if (HasDepth(wanted.texture->pixelFormat()))
            depth.emplace(wanted, ZRLBlitOption::DepthFromDepthStencil, ZRLClearColor{wanted.clearDepth});
        else
            m_flaw = "the depth attachment has no depth";
    }
    // The clear value keeps its low eight bits: 257 clears to 1.
    if (const auto& wanted = pass.stencilAttachment; wanted.texture) {
        if (HasStencil(wanted.texture->pixelFormat()))
            stencil.emplace(wanted, ZRLBlitOption::StencilFromDepthStencil,
                            ZRLClearColor{double(uint8_t(wanted.clearStencil))});
        else
            m_flaw = "the stencil attachment has no stencil";
    }
    ForEachAttachment([&](std::optional<Attachment>& attachment) { Admit(attachment); });
    // A sample count of zero means that no attachment was admitted. An earlier flaw is kept, as it
    // tells more than the missing size.
    if (sampleCount == 0 && (pass.renderTargetWidth == 0 || pass.renderTargetHeight == 0) && !m_flaw)
        m_flaw = "a pass without attachments must say its size";
    if (pass.visibilityResultBuffer)
        m_visibilityBuffer = static_cast<const Buffer&>(*pass.visibilityResultBuffer).Storage();
}

// The first attachment admitted sets the sample count, and later ones must match it. After a 4
// sample colour, a 1 sample depth is dropped and the pass goes on without it.
void RenderTargets::Admit(std::optional<Attachment>& attachment) {
    const auto samples = uint32_t(attachment->View().descriptor.sampleCount);
    if (!attachment->IsValid() || (sampleCount != 0 && samples != sampleCount)) {
        m_flaw = attachment->IsValid() ? "the attachments differ in sample count"
                                       : "an attachment is compressed, or names what its texture does not have";
        return attachment.reset();
    }
    sampleCount = samples;
    width = std::min(width, attachment->Extent()[0]);
    height = std::min(height, attachment->Extent()[1]);
    attachment->LimitLayers(layers);
}

void RenderTargets::Load(Execution& execution) {
    // A flaw does not stop the pass: it runs with the attachments that were admitted.
    if (m_flaw)
        execution.Report(ReportKind::Misuse, m_flaw);
    execution.Order().NoteWork(Stage::Fragment, execution.Order().PassTick());
    ForEachAttachment([](std::optional<Attachment>& attachment) { attachment->Load(); });
}

void RenderTargets::Store(Execution& execution) {
    Accesses accesses(execution, Stage::Fragment, execution.Order().PassTick());
    ForEachAttachment([&](std::optional<Attachment>& attachment) { attachment->Store(execution, accesses); });
    StoreQueries(accesses);
}

void RenderTargets::SelectQuery(Execution& execution, ZRLVisibilityResultMode mode, uint64_t offset) {
    // Cleared first, so that a refused selection stops the counting instead of adding to the
    // previous query.
    m_query = nullptr;
    if (mode == ZRLVisibilityResultMode::Disabled)
        return;
    if (!m_visibilityBuffer || offset % sizeof(uint64_t) || offset > kMaxVisibilityOffset)
        return execution.Report(ReportKind::Misuse, "the pass has no visibility result at this offset");
    // Creates the query with zero samples, or resumes the one at this offset, whose count goes on
    // under the new mode. The pointer stays good because a std::map does not move its entries.
    m_query = &m_queries[offset];
    m_query->isBoolean = mode == ZRLVisibilityResultMode::Boolean;
}

// Queries exist only if SelectQuery found a visibility buffer, so m_visibilityBuffer is not null
// inside the loop.
void RenderTargets::StoreQueries(Accesses& accesses) const {
    for (const auto& [offset, query] : m_queries) {
        uint64_t result = 0;
        Footprint* footprint = accesses.Open(m_visibilityBuffer, offset, sizeof result);
        if (!footprint)
            continue;
        footprint->Touch(m_accumulates ? Access::Atomic : Access::Write, offset, sizeof result);
        if (m_accumulates)
            m_visibilityBuffer->Read(offset, &result, sizeof result);
        // With 5 in the buffer and 3 samples counted, accumulating stores 8, or 1 for a boolean
        // query. Without accumulation result starts at 0, which gives 3 or 1.
        result = query.isBoolean ? result || query.samples : result + query.samples;
        m_visibilityBuffer->Write(offset, &result, sizeof result);
    }
}

} // namespace reference::gpu
