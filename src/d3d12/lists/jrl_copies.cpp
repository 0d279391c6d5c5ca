// Copies and resolves.

#include "d3d12/lists/jrl_list.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/address_lookup.h"
#include "core/buffer.h"
#include "core/format_table.h"
#include "core/rgb32_texels.h"
#include "core/texture.h"

namespace {

// A subresource in the layer's terms.
struct Image {
    // Nothing for an index that the texture does not have.
    static std::optional<Image> Of(VLMTexture& resource, UINT index) {
        if (!HasSubresource(resource, index))
            return std::nullopt;
        const auto [texture, subresource, desc] = resource.ResolveSubresource(index);
        const JRLTextureView view = SingleSubresourceTextureView(resource, index);
        // The members are filled by position. Slice and level have the same type, so swapping them
        // would still compile and address the wrong subresource.
        return Image{texture, desc, view.baseSlice, view.baseLevel, view.planes};
    }

    ZRLSize Extent() const { return ExtentOfLevel(*desc, level); }

    // Neither pointer owns what it points to, so an Image is for use within one call, while the
    // texture it came from is alive.
    ZRLTexture* texture;
    const VLMResourceDesc* desc;
    uint32_t slice, level;
    JRLTexturePlanes plane;
};

// Whether the region has texels, and all of them lie in a level of that extent.
bool LiesWithin(const ZRLSize& extent, const ZRLRegion& region) {
    const auto [origin, size] = region;
    // Sizes of zero are turned away separately, because an empty range can fit inside an extent
    // and would otherwise pass.
    return size.width && size.height && size.depth && FitsWithin(origin.x, size.width, extent.width) &&
           FitsWithin(origin.y, size.height, extent.height) && FitsWithin(origin.z, size.depth, extent.depth);
}

// The far edges of a box are exclusive, so the size is a plain difference: left 4 and right 12
// give origin 4 and width 8. The edges must be in order, as the subtraction is unsigned and would
// wrap to a huge size.
ZRLRegion RegionOf(const D3D12_BOX& box) {
    return {{box.left, box.top, box.front}, {box.right - box.left, box.bottom - box.top, box.back - box.front}};
}

// A stencil view can be read, but only the whole format can be rendered to.
DXGI_FORMAT RenderableFormat(DXGI_FORMAT format) {
    // The two formats that view stencil alone become the depth-stencil format of the same layout.
    // Others pass through unchanged.
    switch (format) {
    case DXGI_FORMAT_X32_TYPELESS_G8X24_UINT: return DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    case DXGI_FORMAT_X24_TYPELESS_G8_UINT: return DXGI_FORMAT_D24_UNORM_S8_UINT;
    default: return format;
    }
}

// Makes a view of the one slice and one level that the image names. Within it they are slice 0 and
// level 0, which is how ResolveSubresourceRegion addresses both of its views.
ZRLTexture* ResolveView(VLMTexture& texture, const Image& image, ZRLTextureType type, DXGI_FORMAT format) {
    // A depth or stencil plane cannot be viewed through a format that has neither aspect, so the
    // program's format then gives way to the one the resource was created with.
    if (image.plane != JRLTexturePlane::Color &&
        !dxgi_info[format].aspectMask.Has(FormatAspect::Depth | FormatAspect::Stencil))
        format = texture.GetResourceDesc().format;
    VLMTextureViewDesc view{.textureType = type,
                            .pixelFormat = dxgi_info[format].PixelFormat(texture.IsDepthStencil()),
                            .levelStart = image.level,
                            .levelCount = 1,
                            .sliceStart = image.slice,
                            .sliceCount = 1};
    return texture.GetView(view, format);
}

// Average is also the fallback for unlisted modes. Decompression and sampler feedback do not get
// this far, since ResolveSubresourceRegion returns on them first.
JROResolveMode ResolveModeOf(D3D12_RESOLVE_MODE mode) {
    switch (mode) {
    case D3D12_RESOLVE_MODE_MIN: return JROResolveMode::Minimum;
    case D3D12_RESOLVE_MODE_MAX: return JROResolveMode::Maximum;
    default: return JROResolveMode::Average;
    }
}

} // namespace

void D3D12GraphicsCommandListJRL::CopyBufferRegion(ID3D12Resource* destination, UINT64 destinationOffset,
                                                   ID3D12Resource* source, UINT64 sourceOffset, UINT64 size) {
    VLMBuffer *to = BufferOf(destination), *from = BufferOf(source);
    if (!to || !from)
        return;
    const uint64_t toSize = to->GetResourceDesc().width, fromSize = from->GetResourceDesc().width;
    // Both offsets have to lie below their sizes before the subtractions further down, which are
    // unsigned and would wrap. An offset equal to the size leaves nothing to copy and ends here
    // too.
    if (size == 0 || destinationOffset >= toSize || sourceOffset >= fromSize)
        return;
    Count(VLMStat::Copies);
    // The length is cut to what remains in both buffers. With 256 bytes in the destination, an
    // offset of 200 there and a larger source read from its start, a request for UINT64_MAX bytes
    // copies 56.
    JRO().copyFromBuffer(from->GetCurrentEntry().Buffer(), sourceOffset, to->GetCurrentEntry().Buffer(),
                         destinationOffset, std::min({size, toSize - destinationOffset, fromSize - sourceOffset}));
}

void D3D12GraphicsCommandListJRL::CopyResource(ID3D12Resource* destination, ID3D12Resource* source) {
    if (destination == source)
        return;
    // UINT64_MAX stands for the whole buffer and relies on CopyBufferRegion to cut it to the
    // smaller of the two. That method counts the copy as well, so this branch has to come before
    // the count below.
    if (BufferOf(destination) && BufferOf(source))
        return CopyBufferRegion(destination, 0, source, 0, UINT64_MAX);

    Count(VLMStat::Copies);
    VLMTexture *to = TextureOf(destination), *from = TextureOf(source);
    if (!to || !from)
        return;
    JRO().copyFromTexture(from->GetCurrentEntry().Texture(), to->GetCurrentEntry().Texture());
    // The chroma plane is a texture of its own with its own entry, so the copy above does not
    // reach it. It is copied when both sides have one.
    if (to->GetChromaPlane() && from->GetChromaPlane())
        JRO().copyFromTexture(from->GetChromaPlane()->entry.Texture(), to->GetChromaPlane()->entry.Texture());
}

void D3D12GraphicsCommandListJRL::CopyTextureToTextureRegion(const TextureCopy& copy) {
    Count(VLMStat::Copies);
    // This index asks for the whole texture rather than one subresource. The box, the destination
    // subresource and the position play no part then, and the index must not reach Image::Of,
    // which looks up a single subresource.
    if (copy.sourceSubresource == D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES)
        return JRO().copyFromTexture(copy.source.GetCurrentEntry().Texture(),
                                     copy.destination.GetCurrentEntry().Texture());

    const auto to = Image::Of(copy.destination, copy.destinationSubresource);
    const auto from = Image::Of(copy.source, copy.sourceSubresource);
    if (!to || !from)
        return;
    // Without a box the region is the whole source level, from its origin. A given box is passed
    // on as it is, with no clamping to either level.
    const ZRLRegion region = copy.box ? RegionOf(*copy.box) : ZRLRegion{{}, from->Extent()};
    JRO().copyFromTexture(from->texture, from->slice, from->level, from->plane, region.origin, region.size, to->texture,
                          to->slice, to->level, to->plane, {copy.x, copy.y, copy.z});
}

// Copies either way between a buffer and one subresource, as toTexture says. The box is in source
// coordinates and x, y and z are in destination coordinates, so which of them describes the buffer
// depends on the direction.
void D3D12GraphicsCommandListJRL::CopyBufferTextureRegion(const FootprintCopy& copy) {
    Count(VLMStat::Copies);
    const auto image = Image::Of(copy.texture, copy.subresource);
    if (!image || copy.footprint.Offset >= copy.buffer.length())
        return;

    const D3D12_SUBRESOURCE_FOOTPRINT& layout = copy.footprint.Footprint;
    // Takes the smaller of the level and the footprint, but at least 1. A block-compressed level
    // of 2 by 2 texels has a footprint of 4 by 4, and min(2, 4) keeps the copy at the 2 texels
    // that exist.
    const auto within = [](uint64_t level, uint64_t footprint) {
        return std::max<uint64_t>(std::min(level, footprint), 1);
    };
    const ZRLSize extent = image->Extent();
    const ZRLRegion source = copy.box
                                 ? RegionOf(*copy.box)
                                 : ZRLRegion{{},
                                             {within(extent.width, layout.Width), within(extent.height, layout.Height),
                                              within(extent.depth, layout.Depth)}};
    const ZRLOrigin destination{copy.x, copy.y, copy.z};

    const DXGIInfo& format = dxgi_info[image->desc->format];
    // These are divisors below, so a block size of 0 in the table is raised to 1.
    const uint64_t blockWidth = std::max<uint64_t>(format.blockWidth, 1),
                   blockHeight = std::max<uint64_t>(format.blockHeight, 1);
    // Rows in the buffer are rows of blocks, and a partly filled one still takes a full pitch. A
    // height of 10 with blocks 4 high and a pitch of 256 gives 3 rows, or 768 bytes.
    const uint64_t bytesPerImage = DivideRoundingUp<uint64_t>(layout.Height, blockHeight) * layout.RowPitch;
    // The side of the copy that lies in the buffer: the source when writing to the texture, the
    // destination when reading from it.
    const ZRLOrigin& inBuffer = copy.toTexture ? source.origin : destination;
    // Dividing before multiplying turns texels into whole blocks. With 4 by 4 blocks of 8 bytes
    // and a pitch of 256, the origin x 8, y 4, z 0 adds 2 * 8 + 1 * 256 = 272 bytes to the offset
    // of the footprint.
    const uint64_t offset = copy.footprint.Offset +
                            inBuffer.x / blockWidth * dxgi_info[layout.Format].BytesPerElement() +
                            inBuffer.y / blockHeight * layout.RowPitch + inBuffer.z * bytesPerImage;

    if (IsRGB32Format(layout.Format) && IsRGB32Format(image->desc->format)) {
        // The texture's side of the copy, so its origin is chosen the opposite way from the one in
        // the buffer. The size is the same for both.
        const TexturePlace place{image->texture,
                                 image->slice,
                                 image->level,
                                 image->plane,
                                 {copy.toTexture ? destination : source.origin, source.size}};
        // Hides the origin of the same name above. The address already includes the offset, so
        // this image starts at the first texel to be copied.
        const rgb32_texels::Image inBuffer{copy.buffer.gpuAddress() + offset,
                                           {layout.RowPitch, bytesPerImage, kRGB32TexelBytes}};
        // The repacking shader reaches the buffer by bare address, with no buffer object to give
        // its length. Both the texture region and the span in the buffer are therefore checked
        // here, and a copy that fails either test is dropped.
        if (LiesWithin(extent, place.region) &&
            FitsWithin(offset, RegionSpan(inBuffer.layout, source.size), copy.buffer.length()))
            CopyThroughWideImage(place, inBuffer, copy.toTexture, RGB32Alpha(layout.Format));
    } else if (copy.toTexture) {
        // Other formats have the same texel layout on both sides, so the encoder copies them
        // directly. The two calls share the offset and pitches and differ in direction.
        JRO().copyFromBuffer(&copy.buffer, offset, layout.RowPitch, bytesPerImage, source.size, image->texture,
                             image->slice, image->level, image->plane, destination);
    } else {
        JRO().copyFromTexture(image->texture, image->slice, image->level, image->plane, source.origin, source.size,
                              &copy.buffer, offset, layout.RowPitch, bytesPerImage);
    }
}

// Texels of three 32-bit channels are 12 bytes in the program's buffer and 16 in the texture, so they go by way of a
// wide image in transient memory, which the layer copies as it is.
void D3D12GraphicsCommandListJRL::CopyThroughWideImage(const TexturePlace& place, const rgb32_texels::Image& inBuffer,
                                                       bool toTexture, uint32_t alpha) {
    ZRLComputePipelineState* const pipeline = Device().Helpers().ComputePipeline(Helper::copyRGB32Texels);
    const ZRLSize size = place.region.size;
    const rgb32_texels::Layout layout = WideRGB32Layout(size);
    const uint64_t bytes = RegionBytes(layout, size);
    // The size is worked out in 64 bits and tested before it is narrowed, since the transient
    // allocator is given a 32-bit size. A truncated size would reserve too little for the region.
    // Larger copies are dropped whole.
    if (!pipeline || bytes > UINT32_MAX)
        return;
    const TransientAllocation memory = Backing().AllocateTransientMemory(uint32_t(bytes));
    if (!memory)
        return;

    const rgb32_texels::Image wide{memory.gpuAddress, layout};
    // The wide image is the middle step in both directions, so the order flips: repack and then
    // copy into the texture, or copy out of the texture and then repack. The barriers inside
    // RepackRGB32Texels make the second step wait for the first.
    if (toTexture) {
        RepackRGB32Texels(*pipeline, {inBuffer, wide, alpha}, size);
        JRO().copyFromBuffer(memory.buffer, memory.offset, layout.rowPitch, layout.imagePitch, size, place.texture,
                             place.slice, place.level, place.plane, place.region.origin);
    } else {
        JRO().copyFromTexture(place.texture, place.slice, place.level, place.plane, place.region.origin, size,
                              memory.buffer, memory.offset, layout.rowPitch, layout.imagePitch);
        // The arguments run source, destination, alpha. The 12-byte texels written here have no
        // fourth channel, so the alpha is 0.
        RepackRGB32Texels(*pipeline, {wide, inBuffer, 0}, size);
    }
}

// The program's barriers are for a copy, and this is a dispatch.
void D3D12GraphicsCommandListJRL::RepackRGB32Texels(ZRLComputePipelineState& pipeline, const rgb32_texels::Copy& copy,
                                                    const ZRLSize& size) {
    constexpr ZRLSize kThreadgroupSize{8, 8, 1};
    // Also makes the shader wait for the copy out of the texture that CopyThroughWideImage records
    // just before it when reading back.
    JRO().barrierAfterStages(JRLStage::All, JRLStage::All);
    JRO().setComputePipelineState(&pipeline, kThreadgroupSize);
    JRO().setBytes(&copy, sizeof copy, rgb32_texels::kArguments, JRLBindPoint::Compute);
    // One thread for each texel of the region, so the size is in threads and not in threadgroups.
    RunUnpredicated([&] { JRO().dispatchThreads(size); });
    // The encoder now holds the helper's pipeline. Without this the program's next dispatch would
    // take its own pipeline for already set and run the helper instead.
    DirtyComputePipeline();
    JRO().barrierAfterStages(JRLStage::All, JRLStage::All);
}

// The program's barriers are for a copy, and this is a draw or a dispatch.
void D3D12GraphicsCommandListJRL::CopyD24BufferTextureRegion(const FootprintCopy& copy) {
    Count(VLMStat::Copies);
    const Image image = *Image::Of(copy.texture, copy.subresource);
    // Works on the whole level. The box and the position in the copy are not read.
    const ZRLSize extent = image.Extent();
    const uint32_t rowPitch = copy.footprint.Footprint.RowPitch;
    // The last row needs its texels but not the rest of its pitch. For 50 by 4 texels with a pitch
    // of 256 that is 3 * 256 + 50 * 4 = 968 bytes, so a buffer that ends right after the last
    // texel is accepted.
    if (!FitsWithin(copy.footprint.Offset, (extent.height - 1) * rowPitch + extent.width * sizeof(uint32_t),
                    copy.buffer.length()))
        return;
    // The view is made for this copy alone, and the GPU uses it after this method has returned, so
    // the allocator has to keep it alive.
    ZRLTexture* view = Retain(image.texture->newTextureViewWithPixelFormat(
        image.texture->pixelFormat(), ZRLTextureType::Type2D, {image.level, 1}, {image.slice, 1}));
    if (!view)
        return;

    const ZRLGPUAddress address = copy.buffer.gpuAddress() + copy.footprint.Offset;
    JRO().barrierAfterStages(JRLStage::All, JRLStage::All);
    RunUnpredicated([&] {
        // Depth goes in as the output of a draw to a depth attachment, and comes out as a texture
        // read by a compute shader. The address already includes the footprint's offset, so the
        // helpers need just the row pitch besides.
        copy.toTexture ? DrawDepthFromBuffer(*view, address, rowPitch)
                       : DispatchDepthToBuffer(*view, address, rowPitch);
    });
    JRO().barrierAfterStages(JRLStage::All, JRLStage::All);
}

void D3D12GraphicsCommandListJRL::DrawDepthFromBuffer(ZRLTexture& view, ZRLGPUAddress address, uint32_t rowPitch) {
    // Looked up before the encoder is touched, so a missing helper leaves the program's state as
    // it was.
    ZRLRenderPipelineState* pipeline = Device().Helpers().RenderPipeline(Helper::CopyBufferToD24);
    if (!pipeline)
        return;

    constexpr uint32_t kLayer = 0;
    const ZRLViewport viewport{0, 0, double(view.width()), double(view.height()), 0, 1};
    const ZRLScissorRect scissor{0, 0, view.width(), view.height()};
    // The old contents are not loaded, since the viewport and scissor span the view and the quad
    // writes it anew.
    JRO().setRenderAttachments({}, {{&view, 0, 1, ZRLLoadAction::DontCare}});
    JRO().setRenderPipelineState(pipeline, 1);
    // Goes through the cache of sent state rather than straight to the encoder. SetRenderPSO later
    // compares the program's state with that cache, and would skip a needed call if these changes
    // were missing from it.
    SetFixedFunctionState({.depthStencil = Device().GetDepthWriteState(), .cullMode = ZRLCullMode::None});
    // The full range lets every depth pass, whatever bounds the program has set.
    JRO().setDepthTestMinBound(0, 1);
    JRO().setViewports({&viewport, 1});
    JRO().setScissorRects({&scissor, 1});
    JRO().setBytes(&kLayer, sizeof kLayer, helper::kFirstRenderIndex, JRLBindPoint::Vertex);
    JRO().setAddress(address, helper::kFirstRenderIndex, JRLBindPoint::Fragment);
    JRO().setBytes(&rowPitch, sizeof rowPitch, helper::kFirstRenderIndex + 1, JRLBindPoint::Fragment);
    JRO().setPrimitiveTopology(ZRLPrimitiveType::Triangle);
    JRO().drawPrimitivesWithVertexStart(0, helper::kQuadVertexCount, 1, 0);

    // From here on the program's state is put back. The pipeline and the depth bounds wait for the
    // next draw, when SetRenderState sends them, and SetRenderPSO brings the fixed-function state
    // along.
    m_state.renderDirty.Set(RenderGroup::Pipeline);
    m_state.renderDirty.Set(RenderGroup::DepthBounds);
    // The program may not have set a topology yet, and then there is nothing to restore.
    if (m_topology != D3D_PRIMITIVE_TOPOLOGY_UNDEFINED)
        JRO().setPrimitiveTopology(PrimitiveType());
    // Attachments, viewports and scissors have no step in SetRenderState, so they are sent again
    // at once from the stored state.
    SendAttachments();
    JRO().setViewports({m_state.viewports.data(), m_state.viewportCount});
    JRO().setScissorRects({m_state.scissors.data(), m_state.scissorCount});
}

void D3D12GraphicsCommandListJRL::DispatchDepthToBuffer(ZRLTexture& view, ZRLGPUAddress address, uint32_t rowPitch) {
    ZRLComputePipelineState* pipeline = Device().Helpers().ComputePipeline(Helper::CopyD24ToBuffer);
    if (!pipeline)
        return;

    constexpr ZRLSize kThreadgroupSize{8, 4, 1};
    JRO().setComputePipelineState(pipeline, kThreadgroupSize);
    JRO().setTexture(view.gpuResourceID(), helper::kD24TextureIndex, JRLBindPoint::Compute);
    JRO().setAddress(address, helper::kFirstComputeIndex, JRLBindPoint::Compute);
    JRO().setBytes(&rowPitch, sizeof rowPitch, helper::kFirstComputeIndex + 1, JRLBindPoint::Compute);
    // One thread for each texel of the view.
    JRO().dispatchThreads({view.width(), view.height(), view.depth()});
    DirtyComputePipeline();
}

// Until the allocator is reset.
ZRLTexture* D3D12GraphicsCommandListJRL::Retain(Ref<ZRLTexture> texture) {
    // The pointer is read first, because the move below hands the reference over and may leave it
    // empty.
    ZRLTexture* retained = texture.Get();
    Allocator().RetainObject(std::move(texture));
    return retained;
}

void D3D12GraphicsCommandListJRL::WriteBufferImmediate(UINT count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER* writes,
                                                       const D3D12_WRITEBUFFERIMMEDIATE_MODE* modes) {
    if (count == 0 || !writes || !VLMDevice::EnableWriteBufferImmediate)
        return;

    // The modes are reduced to a single one for the whole call, so one barrier ahead of the loop
    // serves the entire batch.
    const D3D12_WRITEBUFFERIMMEDIATE_MODE mode = CheckImmediateModes(Given(modes, count));
    // The writes are blits. MARKER_OUT makes them wait for all earlier stages, MARKER_IN leaves
    // earlier blits out of that wait, and the default mode adds no barrier.
    if (mode == D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_IN)
        JRO().barrierAfterStages(JRLStages(JRLStage::All).Without(JRLStage::Blit), JRLStage::Blit);
    else if (mode == D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_OUT)
        JRO().barrierAfterStages(JRLStage::All, JRLStage::Blit);

    using Lookup = VLMVirtualMemoryLookup;
    for (const auto& [address, value] : std::span(writes, count)) {
        // The lookup covers the full 4 bytes of the value. An address that no buffer holds skips
        // that write, and the rest still go ahead.
        const Lookup::Result found = Lookup::FindEntryWithAddress(address, sizeof value, Lookup::Type::Buffers);
        if (!found)
            continue;
        // The value is staged while recording, so the program's array is not needed once the call
        // returns.
        const TransientAllocation source = Backing().AllocateTransientMemory(sizeof value);
        *source.As<UINT32>() = value;
        // The offset is the distance from the start of the buffer: address 0x1010 in a buffer
        // based at 0x1000 is written at 16.
        JRO().copyFromBuffer(source.buffer, source.offset, found.object->GetCurrentEntry().Buffer(),
                             address - found.base, sizeof value);
    }
}

void D3D12GraphicsCommandListJRL::ResolveSubresource(ID3D12Resource* destination, UINT destinationSubresource,
                                                     ID3D12Resource* source, UINT sourceSubresource,
                                                     DXGI_FORMAT format) {
    // Unlike a region, the whole is only resolved into a subresource of its own size.
    const VLMTexture *to = TextureOf(destination), *from = TextureOf(source);
    // Missing textures are let through this test, since ResolveSubresourceRegion turns them away
    // itself.
    if (!AcceptsResolveFormat(format) ||
        (to && from && !SameExtent(*to, destinationSubresource, *from, sourceSubresource)))
        return;
    // With no rectangle given, the region is left for RectOfSubresource to settle from the source.
    ResolveSubresourceRegion(destination, destinationSubresource, 0, 0, source, sourceSubresource, nullptr, format,
                             D3D12_RESOLVE_MODE_AVERAGE);
}

void D3D12GraphicsCommandListJRL::ResolveSubresourceRegion(ID3D12Resource* destination, UINT destinationSubresource,
                                                           UINT x, UINT y, ID3D12Resource* source,
                                                           UINT sourceSubresource, D3D12_RECT* givenRect,
                                                           DXGI_FORMAT format, D3D12_RESOLVE_MODE mode) {
    if (!AcceptsResolveFormat(format))
        return;
    VLMTexture *to = TextureOf(destination), *from = TextureOf(source);
    if (!to || !from)
        return;
    if (IsSamplerFeedbackResolve(mode)) {
        VLM_UNSUPPORTED("D3D12GraphicsCommandListJRL::ResolveSubresourceRegion - ResolveMode "
                        "D3D12_RESOLVE_MODE_{ENCODE,DECODE}_SAMPLER_FEEDBACK");
        return;
    }

    const D3D12_RECT rect = RectOfSubresource(*from, sourceSubresource, givenRect);
    // A source with one sample has nothing to combine, and decompression keeps the values as they
    // are, so both become copies. The rectangle is settled before this, because the copy and the
    // resolve both use it.
    if (mode == D3D12_RESOLVE_MODE_DECOMPRESS || from->GetResourceDesc().sampleCount <= 1)
        return ResolveByCopy(destination, destinationSubresource, x, y, source, sourceSubresource, rect);

    const auto toImage = Image::Of(*to, destinationSubresource), fromImage = Image::Of(*from, sourceSubresource);
    // An empty rectangle, a subresource that either texture lacks, or a region that does not fit
    // the destination at x and y drops the resolve.
    if (IsEmpty(rect) || !toImage || !fromImage || !Holds(*to, destinationSubresource, x, y, rect))
        return;
    if (!AcceptsResolvePlanes(format, fromImage->plane, toImage->plane))
        return;
    // Stencil values are integers without a meaningful average. Minimum and maximum still go on.
    if (mode == D3D12_RESOLVE_MODE_AVERAGE && (fromImage->plane | toImage->plane).Has(JRLTexturePlane::Stencil))
        return;

    ZRLTexture* fromView = ResolveView(*from, *fromImage, ZRLTextureType::Type2DMultisample, format);
    // Just the destination needs a renderable format, as the source is read. Its view is
    // single-sampled, while that of the source is multisampled.
    ZRLTexture* toView = ResolveView(*to, *toImage, ZRLTextureType::Type2D, RenderableFormat(format));
    // The zeros are the slice and level within the views, which already start at the right ones.
    // Passing those of the images here would apply them twice.
    if (fromView && toView)
        JRO().resolveFromTexture(fromView, 0, 0, RegionOf(rect), fromImage->plane, toView, 0, 0, {x, y, 0},
                                 toImage->plane, ResolveModeOf(mode));
}
