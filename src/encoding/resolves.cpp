// Resolves of multisampled textures. Each is a render pass of its own between two synchronisation points.

#include "boundary/log.h"
#include "core/format_table.h"
#include "encoding/d3d12_encoder.h"
#include "encoding/decoders.h"
#include "encoding/helper_draws.h"
#include "encoding/texture_layout.h"

namespace {

using ResolveVariant = VLMDevice::ResolveVariant;

helper::ResolveMode D3D12ResolveModeToZRLResolveMode(D3D12_RESOLVE_MODE mode) {
    switch (mode) {
    case D3D12_RESOLVE_MODE_MIN: return helper::ResolveMode::Min;
    case D3D12_RESOLVE_MODE_MAX: return helper::ResolveMode::Max;
    case D3D12_RESOLVE_MODE_AVERAGE: break;
    // A mode outside these three is reported and then averages.
    default: VLM_UNSUPPORTED("Function not implemented: %s", "D3D12ResolveModeToZRLResolveMode");
    }
    return helper::ResolveMode::Average;
}

// Depth is tested first, so a combined depth and stencil texture counts as depth unless its
// stencil plane is named. A format with stencil alone counts as stencil whatever the plane.
FormatAspect AspectOf(const TextureSubresource& subresource) {
    const ZRLPixelFormat format = subresource.texture->pixelFormat();
    if (FormatHasDepth(format) && subresource.plane != ZRLBlitOption::StencilFromDepthStencil)
        return FormatAspect::Depth;
    return FormatHasStencil(format) ? FormatAspect::Stencil : FormatAspect::Color;
}

// Nothing for a pair that cannot be resolved.
std::optional<ResolveVariant> VariantFor(FormatAspect source, FormatAspect destination, DXGI_FORMAT format) {
    // The one pair of differing aspects that is accepted. Stencil to colour, or colour to depth,
    // gives nothing.
    if (source == FormatAspect::Depth && destination == FormatAspect::Color)
        return ResolveVariant::DepthToColor;
    if (source != destination)
        return std::nullopt;
    if (source != FormatAspect::Color)
        return source == FormatAspect::Depth ? ResolveVariant::Depth : ResolveVariant::Stencil;
    // The format matters for colour alone, where integer texels need a variant of their own.
    return dxgi_info[format].Has(FormatFlagUint)   ? ResolveVariant::Uint
           : dxgi_info[format].Has(FormatFlagSint) ? ResolveVariant::Sint
                                                   : ResolveVariant::Color;
}

// Colour is seen in the resolve's format. Depth and stencil have no other than their texture's.
ZRLTexture* NewResolveView(VLMCommandEncoder& encoder, const TextureSubresource& subresource, DXGI_FORMAT format) {
    const ZRLPixelFormat wanted = dxgi_info[format].pixelFormat;
    // A resolve format without a pixel format, or with a depth or stencil one, cannot reinterpret
    // colour, so the view keeps the texture's own format. Callers check the result for null.
    const bool reinterprets = AspectOf(subresource) == FormatAspect::Color && wanted != ZRLPixelFormat::Invalid &&
                              !FormatHasDepth(wanted) && !FormatHasStencil(wanted);
    return encoder.RetainObjectForCurrentCommandBuffer(
        subresource.NewView(reinterprets ? wanted : subresource.texture->pixelFormat()));
}

// Synchronises with earlier work, then opens the pass with both subresources named to the encoder.
// The caller ends the pass and inserts the second synchronisation point, so everything that can
// fail is checked before this is called.
Ref<ZRLRenderCommandEncoder> BeginResolve(VLMCommandEncoder& encoder, const ZRLRenderPassDescriptor& descriptor,
                                          const auto& command) {
    const Subresource touched[] = {{command.source, command.sourceSubresource},
                                   {command.destination, command.destinationSubresource}};
    encoder.InsertSync();
    return encoder.CreateUnsynchronisedRenderCommandEncoder(descriptor, touched);
}

} // namespace

// Resolves a whole colour subresource without drawing: the attachment's store action does the work
// when the pass ends. The sizes must match, the source must be multisampled and the destination
// must not be. Otherwise nothing is issued.
void EncodeResolveSubresource(VLMCommandEncoder& encoder, const ResolveSubresourceCommand& command) {
    const auto from = TextureSubresource::At(command.source, command.sourceSubresource);
    const auto to = TextureSubresource::At(command.destination, command.destinationSubresource);
    if (!from || !to || from->Size() != to->Size() || command.source->sampleCount() == 1 ||
        command.destination->sampleCount() != 1 || AspectOf(*from) != FormatAspect::Color ||
        AspectOf(*to) != FormatAspect::Color)
        return;

    ZRLRenderPassDescriptor descriptor{.renderTargetArrayLength = 1};
    auto& attachment = descriptor.colorAttachments[0];
    attachment.texture = NewResolveView(encoder, *from, command.format);
    attachment.resolveTexture = NewResolveView(encoder, *to, command.format);
    // No draw supplies samples, so those already in the source have to be loaded for the resolve
    // to read.
    attachment.loadAction = ZRLLoadAction::Load;
    // The source stays as it is, and may be resolved or drawn to again.
    attachment.storeAction = ZRLStoreAction::StoreAndMultisampleResolve;
    if (!attachment.texture || !attachment.resolveTexture)
        return;

    // An empty pass is enough, since its load and store actions run even without a draw.
    BeginResolve(encoder, descriptor, command)->endEncoding();
    encoder.InsertSync();
}

// Resolves a rectangle, or an aspect or mode that a store action does not cover here, by drawing a
// quad whose fragment stage reads the source's samples. The destination is therefore the pass's
// attachment and the source an ordinary shader resource. A request that fails a check leaves
// before the pass is opened.
void EncodeResolveSubresourceRegion(D3D12CommandEncoder& encoder,
                                    const D3D12::ResolveSubresourceRegionCommand& command) {
    const auto from = TextureSubresource::At(command.source, command.sourceSubresource);
    const auto to = TextureSubresource::At(command.destination, command.destinationSubresource);
    if (!from || !to)
        return;
    const std::optional<ResolveVariant> variant = VariantFor(AspectOf(*from), AspectOf(*to), command.format);
    if (!variant) {
        VLM_UNSUPPORTED("ResolveSubresourceRegion between mismatched planes");
        return;
    }
    // Stencil values are whole numbers that are resolved by minimum or maximum; a request for
    // their average issues nothing.
    if (variant == ResolveVariant::Stencil && command.mode == D3D12_RESOLVE_MODE_AVERAGE)
        return;

    // A shader reads stencil through a view of a stencil format; the combined format would show it
    // depth. The destination needs no such view, because it is an attachment.
    ZRLTexture* const source =
        from->plane == ZRLBlitOption::StencilFromDepthStencil
            ? encoder.RetainObjectForCurrentCommandBuffer(from->NewView(ZRLPixelFormat::X32_Stencil8))
            : NewResolveView(encoder, *from, command.format);
    ZRLTexture* const destination = NewResolveView(encoder, *to, command.format);
    if (!source || !destination)
        return;
    const ZRLScissorRect area = ClipToTexture(command.sourceRect, *source);
    VLMDevice& device = encoder.Device();
    ZRLRenderPipelineState* const pipeline =
        device.GetResolveSubresourceRegionPipeline(destination->pixelFormat(), *variant);
    // The clipped area has to fit, not the rectangle asked for: when 156 columns remain and
    // command.x is 50, the destination must be at least 206 wide. This also keeps the scissor
    // below within the pass.
    if (!pipeline || !to->Holds({{command.x, command.y}, {area.width, area.height, 1}}))
        return;

    ZRLRenderPassDescriptor descriptor{.renderTargetArrayLength = 1};
    // Colour is the default; depth and stencil move the pointer to their own attachment and need a
    // state that lets the draw write there.
    ZRLRenderPassAttachmentDescriptor* attachment = &descriptor.colorAttachments[0];
    ZRLDepthStencilState* depthStencil = nullptr;
    if (variant == ResolveVariant::Depth) {
        attachment = &descriptor.depthAttachment;
        depthStencil = device.GetDepthWriteState();
    } else if (variant == ResolveVariant::Stencil) {
        attachment = &descriptor.stencilAttachment;
        depthStencil = device.GetStencilReplaceState();
    }
    attachment->texture = destination;
    // The quad may cover only part of the destination, and the rest has to keep its contents.
    attachment->loadAction = ZRLLoadAction::Load;

    constexpr uint32_t kLayer = 0;
    // Both origins are passed because the rectangles may start at different places: a destination
    // at (10, 20) and a source area at (100, 50) lie (90, 30) apart.
    const helper::ResolveArguments arguments{
        source->gpuResourceID(), command.x,        command.y,
        uint32_t(area.x),        uint32_t(area.y), D3D12ResolveModeToZRLResolveMode(command.mode)};
    const Ref<ZRLRenderCommandEncoder> pass = BeginResolve(encoder, descriptor, command);
    pass->setRenderPipelineState(pipeline);
    if (depthStencil)
        pass->setDepthStencilState(depthStencil);
    // The arguments carry the source only as a resource ID, which binds nothing, so the pass must
    // be told that the fragment stage reads it.
    pass->useResource(source, ZRLResourceUsage::Read, ZRLStage::Fragment);
    // Each stage has its own binding table, so the layer and the arguments can share an index.
    pass->setBytes(ZRLStage::Vertex, &kLayer, sizeof kLayer, helper::kFirstRenderIndex);
    pass->setBytes(ZRLStage::Fragment, &arguments, sizeof arguments, helper::kFirstRenderIndex);
    // Confines the quad to the destination rectangle, which has the size of the source area, as
    // nothing is scaled.
    pass->setScissorRect({command.x, command.y, area.width, area.height});
    DrawQuad(*pass);
    pass->endEncoding();
    encoder.InsertSync();
}
