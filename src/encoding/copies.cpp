// Copies and fills. Each is checked against the actual buffers and textures, and dropped if it does not fit them.

#include "core/address_lookup.h"
#include "core/conversions.h"
#include "core/format_table.h"
#include "core/rgb32_texels.h"
#include "encoding/d3d11_encoder.h"
#include "encoding/d3d12_encoder.h"
#include "encoding/decoders.h"
#include "encoding/helper_draws.h"
#include "encoding/texture_layout.h"

namespace {

// Counts the copy and fetches the blit encoder for it. Fills, mip generation and immediate writes
// call GetBlitEncoder directly instead, so they do not add to VLMStat::Copies.
ZRLBlitCommandEncoder& BeginCopy(VLMCommandEncoder& encoder, std::initializer_list<Subresource> touched) {
    encoder.Count(VLMStat::Copies);
    return encoder.GetBlitEncoder(touched);
}

// Empty when the box is empty or inverted.
ZRLRegion RegionOf(const VLMBox& box) {
    // The subtraction is unsigned, so an inverted range has to be caught first: a left of 8 and a
    // right of 4 give 0 here, where 4 - 8 would wrap to 4294967292.
    const auto extent = [](uint32_t first, uint32_t last) { return last > first ? last - first : 0; };
    return {{box.left, box.top, box.front},
            {extent(box.left, box.right), extent(box.top, box.bottom), extent(box.front, box.back)}};
}

// Takes the smaller of each dimension on its own, so the result fits inside both sizes even when
// neither contains the other: 64x16 and 32x32 give 32x16.
ZRLSize Min(const ZRLSize& a, const ZRLSize& b) {
    return {std::min(a.width, b.width), std::min(a.height, b.height), std::min(a.depth, b.depth)};
}

// Depth stays as it is, since blocks span width and height only. A partly covered block counts as
// a whole one: with an extent of 4, 10x4 texels are 3x1 blocks.
ZRLSize InBlocks(const ZRLSize& texels, FormatBlock block) {
    return {DivideRoundingUp(texels.width, block.extent), DivideRoundingUp(texels.height, block.extent), texels.depth};
}

// Undoes InBlocks except for its rounding: 10 texels at an extent of 4 became 3 blocks and come
// back as 12, so the result can reach past the edge of a small level.
ZRLSize InTexels(const ZRLSize& blocks, FormatBlock block) {
    return {blocks.width * block.extent, blocks.height * block.extent, blocks.depth};
}

// An option that picks out neither plane gives Whole, which EncodeCopyTextureRegion relies on to
// tell a plain copy from one that needs staging.
VLMPlane PlaneOf(const TextureSubresource& subresource) {
    switch (subresource.plane) {
    case ZRLBlitOption::DepthFromDepthStencil: return VLMPlane::Depth;
    case ZRLBlitOption::StencilFromDepthStencil: return VLMPlane::Stencil;
    default: return VLMPlane::Whole;
    }
}

// Rows of blocks in a buffer.
struct BufferImage {
    // Whether the buffer holds a region of the subresource's texels.
    bool Holds(const TextureSubresource& subresource, const ZRLSize& size) const {
        // The last row and the last image count only for the bytes they use, not for a full pitch,
        // so a buffer that ends right after the final texel still fits. Four rows of 100 bytes at
        // a pitch of 256 need 3 * 256 + 100 = 868 bytes, not 1024. Height and depth must be at
        // least 1, as one is subtracted from each.
        const ZRLSize blocks = InBlocks(size, subresource.Block());
        // The pitches can come straight from a command, so the products are taken in 128 bits,
        // where they cannot wrap round to a small number that seems to fit.
        const unsigned __int128 rowBytes = blocks.width * blockBytes * subresource.texture->sampleCount();
        const auto imageBytes = rowBytes + static_cast<unsigned __int128>(blocks.height - 1) * rowPitch;
        const auto bytes = imageBytes + static_cast<unsigned __int128>(blocks.depth - 1) * imagePitch;
        return offset + bytes <= buffer->length();
    }

    void CopyTo(ZRLBlitCommandEncoder& pass, const TextureSubresource& to, const ZRLRegion& region) const {
        pass.copyFromBuffer(buffer, offset, rowPitch, imagePitch, region.size, to.texture, to.slice, to.level,
                            region.origin, to.plane);
    }

    void CopyFrom(ZRLBlitCommandEncoder& pass, const TextureSubresource& from, const ZRLRegion& region) const {
        pass.copyFromTexture(from.texture, from.slice, from.level, region.origin, region.size, buffer, offset, rowPitch,
                             imagePitch, from.plane);
    }

    // The kernel gets a GPU address rather than a buffer binding, so the offset is folded into the
    // address.
    rgb32_texels::Image AsRGB32Image() const {
        return {buffer->gpuAddress() + offset, {rowPitch, imagePitch, blockBytes}};
    }

    ZRLBuffer* buffer;
    // All in bytes. An imagePitch of 0 is fine for a single image, because Holds multiplies it by
    // depth - 1; the D24 copy depends on this.
    uint64_t offset, rowPitch, imagePitch;
    uint32_t blockBytes; // as the buffer lays them out
};

// The GPU copies between textures only where both have the same texels. A single plane, or blocks as texels, go by
// way of a buffer.
void CopyThroughBuffer(VLMCommandEncoder& encoder, ZRLBlitCommandEncoder& pass, const TextureSubresource& from,
                       const ZRLRegion& source, const TextureSubresource& to, const ZRLOrigin& origin) {
    // The region is in source texels, so the blocks are counted with the source's extent and then
    // turned into destination texels. A 16x16 region of single-texel blocks covers 64x64 texels of
    // a destination with 4x4 blocks.
    const ZRLSize blocks = InBlocks(source.size, from.Block());
    const ZRLRegion destination{origin, InTexels(blocks, to.Block())};
    // One staging layout can serve both textures only if their blocks have the same number of
    // bytes. Only the destination is checked here, since the callers have already fitted the
    // region to the source.
    if (from.Block().bytes != to.Block().bytes || !to.Holds(destination))
        return;

    // Rows are packed without padding and have room for every sample. At one sample, 16x16 blocks
    // of 8 bytes give rows of 128 bytes and images of 2048.
    const uint64_t rowPitch = blocks.width * from.Block().bytes * from.texture->sampleCount();
    const uint64_t imagePitch = rowPitch * blocks.height;
    const TransientAllocation memory = encoder.AllocateTransientMemory(imagePitch * blocks.depth);
    if (!memory)
        return;
    const BufferImage staging{memory.buffer, memory.offset, rowPitch, imagePitch, from.Block().bytes};
    // Both halves use the same blit pass, and the staging memory has to be filled before it is
    // read.
    staging.CopyFrom(pass, from, source);
    staging.CopyTo(pass, to, destination);
}

// With equal block extents one call copies everything. Otherwise each level and slice goes through
// CopyThroughBuffer by itself.
void CopyWholeTexture(VLMCommandEncoder& encoder, const CopyTextureRegionCommand& command) {
    ZRLTexture *const source = command.source, *const destination = command.destination;
    if (!VLMAreCopyCompatible(*command.sourceDesc, *command.destinationDesc, false))
        return;
    ZRLBlitCommandEncoder& pass = BeginCopy(encoder, {{source, Subresource::kAll}, {destination, Subresource::kAll}});
    if (BlockOf(source->pixelFormat()).extent == BlockOf(destination->pixelFormat()).extent) {
        pass.copyFromTexture(source, destination);
        return;
    }

    // Levels or slices that only one of the textures has are left out.
    const uint32_t levels = std::min(source->mipmapLevelCount(), destination->mipmapLevelCount());
    const uint32_t slices = std::min(SliceCount(*source), SliceCount(*destination));
    for (uint32_t level = 0; level < levels; ++level) {
        for (uint32_t slice = 0; slice < slices; ++slice) {
            const TextureSubresource from{source, level, slice}, to{destination, level, slice};
            // The sizes are compared in blocks, the unit the two textures share. A 64x64 level of
            // single-texel blocks and a 256x256 level of 4x4 blocks are both 64x64 blocks, so the
            // whole level is copied.
            const ZRLSize blocks = Min(InBlocks(from.Size(), from.Block()), InBlocks(to.Size(), to.Block()));
            CopyThroughBuffer(encoder, pass, from, {{}, InTexels(blocks, from.Block())}, to, {});
        }
    }
}

// Runs one thread per texel of the size. The first synchronisation point puts the kernel behind
// whatever wrote its source image, and the second puts later work, such as the blit out of the
// wide image, behind the kernel.
void RepackRGB32Texels(VLMCommandEncoder& encoder, ZRLComputePipelineState* pipeline, const rgb32_texels::Copy& copy,
                       const ZRLSize& size) {
    constexpr ZRLSize kThreadgroupSize{8, 8, 1};
    encoder.InsertSync();
    ZRLComputeCommandEncoder& pass =
        encoder.BorrowComputePass(IRResourceUsage::BufferRead | IRResourceUsage::BufferWrite);
    pass.setComputePipelineState(pipeline);
    pass.setBytes(&copy, sizeof copy, rgb32_texels::kArguments);
    pass.dispatchThreads(size, kThreadgroupSize);
    encoder.InsertSync();
}

// Texels of three 32-bit channels are 12 bytes in the program's buffer and 16 in the texture, so they go by way of a
// wide image in transient memory, which the GPU copies as it is. The program's barriers are for a copy, and the
// kernel that widens or narrows them runs between two synchronisation points.
void CopyThroughWideImage(VLMCommandEncoder& encoder, const BufferImage& image, const TextureSubresource& subresource,
                          const ZRLRegion& region, bool toTexture, uint32_t alpha, const Subresource& touched) {
    ZRLComputePipelineState* const pipeline = encoder.Device().Helpers().ComputePipeline(Helper::copyRGB32Texels);
    const rgb32_texels::Layout layout = WideRGB32Layout(region.size);
    // Without a pipeline nothing is allocated, so the one test below covers both failures, and the
    // copy is dropped before it is counted.
    const TransientAllocation memory =
        pipeline ? encoder.AllocateTransientMemory(RegionBytes(layout, region.size)) : TransientAllocation{};
    if (!memory)
        return;

    const BufferImage wide{memory.buffer, memory.offset, layout.rowPitch, layout.imagePitch, layout.texelBytes};
    const Subresource touchedBuffer{memory.buffer, 0};
    // The wide image has to be written before it is read, so the direction decides which step
    // comes first. BeginCopy is called inside each branch because the kernel needs a compute pass,
    // and the blit encoder must be fetched on the right side of it.
    if (toTexture) {
        RepackRGB32Texels(encoder, pipeline, {image.AsRGB32Image(), wide.AsRGB32Image(), alpha}, region.size);
        wide.CopyTo(BeginCopy(encoder, {touched, touchedBuffer}), subresource, region);
    } else {
        wide.CopyFrom(BeginCopy(encoder, {touched, touchedBuffer}), subresource, region);
        // The 12-byte texels have no fourth channel to fill, so alpha is just 0 in this direction.
        RepackRGB32Texels(encoder, pipeline, {wide.AsRGB32Image(), image.AsRGB32Image(), 0}, region.size);
    }
}

// Writes depth by drawing: a quad runs a fragment shader that is given the buffer and its row
// pitch, and the view is the depth attachment. The pass is created unsynchronised, so the caller
// has to put a synchronisation point on either side.
void CopyBufferToD24(VLMCommandEncoder& encoder, const CopyD24BufferTextureCommand& command, ZRLTexture* view) {
    ZRLRenderPipelineState* const pipeline = encoder.Device().Helpers().RenderPipeline(Helper::CopyBufferToD24);
    if (!pipeline)
        return;
    ZRLRenderPassDescriptor descriptor{.renderTargetArrayLength = 1};
    descriptor.depthAttachment.texture = view;

    // The view stands for the one subresource, so the layer is 0 whichever slice the command
    // names.
    constexpr uint32_t kLayer = 0;
    const uint32_t rowPitch = command.footprint.Footprint.RowPitch;
    const Ref<ZRLRenderCommandEncoder> pass = encoder.CreateUnsynchronisedRenderCommandEncoder(descriptor, {});
    pass->setRenderPipelineState(pipeline);
    pass->setDepthStencilState(encoder.Device().GetDepthWriteState());
    pass->setBytes(ZRLStage::Vertex, &kLayer, sizeof kLayer, helper::kFirstRenderIndex);
    pass->setBuffer(ZRLStage::Fragment, command.buffer, command.footprint.Offset, helper::kFirstRenderIndex);
    pass->setBytes(ZRLStage::Fragment, &rowPitch, sizeof rowPitch, helper::kFirstRenderIndex + 1);
    DrawQuad(*pass);
    pass->endEncoding();
}

// The reverse of CopyBufferToD24, done with a kernel that has the view as a texture and runs one
// thread per texel.
void CopyD24ToBuffer(VLMCommandEncoder& encoder, const CopyD24BufferTextureCommand& command, ZRLTexture* view) {
    ZRLComputePipelineState* const pipeline = encoder.Device().Helpers().ComputePipeline(Helper::CopyD24ToBuffer);
    if (!pipeline)
        return;
    const uint32_t rowPitch = command.footprint.Footprint.RowPitch;
    ZRLComputeCommandEncoder& pass = encoder.GetComputeEncoder(true);
    pass.setComputePipelineState(pipeline);
    pass.setTexture(view, helper::kD24TextureIndex);
    pass.setBuffer(command.buffer, command.footprint.Offset, helper::kFirstComputeIndex);
    pass.setBytes(&rowPitch, sizeof rowPitch, helper::kFirstComputeIndex + 1);
    // Level 0 of the view is the level that the command addresses, not level 0 of the texture.
    pass.dispatchThreads(LevelSize(*view, 0), {8, 4, 1});
}

} // namespace

void EncodeCopyBufferRegion(VLMCommandEncoder& encoder, const CopyBufferRegionCommand& command) {
    // The offset is clamped to the length first, so that one past the end leaves 0 bytes instead
    // of wrapping. In a buffer of 256 bytes, offset 200 leaves 56 and offset 300 leaves none.
    const auto bytesFrom = [](const ZRLBuffer* buffer, uint64_t offset) {
        return buffer->length() - std::min(offset, buffer->length());
    };
    // A copy that runs past either buffer is shortened to what both can hold, and dropped only if
    // nothing is left. EncodeUpdateSubresource differs in that it drops such a copy whole.
    const uint64_t size = std::min({command.size, bytesFrom(command.source, command.sourceOffset),
                                    bytesFrom(command.destination, command.destinationOffset)});
    if (size != 0)
        BeginCopy(encoder, {{command.source, 0}, {command.destination, 0}})
            .copyFromBuffer(command.source, command.sourceOffset, command.destination, command.destinationOffset, size);
}

void EncodeCopyTextureRegion(VLMCommandEncoder& encoder, const CopyTextureRegionCommand& command) {
    // Here kAll in the source stands for the whole texture, and the box, the origin and the
    // destination subresource are then ignored.
    if (command.sourceSubresource == Subresource::kAll) {
        CopyWholeTexture(encoder, command);
        return;
    }

    const auto from = TextureSubresource::At(command.source, command.sourceSubresource, command.addressesPlanes);
    const auto to =
        TextureSubresource::At(command.destination, command.destinationSubresource, command.addressesPlanes);
    if (!from || !to ||
        !VLMAreCopyCompatible(*command.sourceDesc, *command.destinationDesc, true, PlaneOf(*from), PlaneOf(*to)))
        return;
    const ZRLRegion source = command.hasBox ? RegionOf(command.box) : ZRLRegion{{}, from->SizeInWholeBlocks()};
    const ZRLOrigin origin{command.x, command.y, command.z};
    if (!from->Holds(source))
        return;

    ZRLBlitCommandEncoder& pass = BeginCopy(
        encoder, {{command.source, command.sourceSubresource}, {command.destination, command.destinationSubresource}});
    // A single plane or unequal block extents need staging. CopyThroughBuffer checks the
    // destination itself, since the region's size in destination texels is worked out there; the
    // direct copy can use the source size as it is.
    if (PlaneOf(*from) != VLMPlane::Whole || PlaneOf(*to) != VLMPlane::Whole ||
        from->Block().extent != to->Block().extent)
        CopyThroughBuffer(encoder, pass, *from, source, *to, origin);
    else if (to->Holds({origin, source.size}))
        pass.copyFromTexture(from->texture, from->slice, from->level, source.origin, source.size, to->texture,
                             to->slice, to->level, origin);
}

void EncodeCopyBufferTextureRegion(VLMCommandEncoder& encoder, const CopyBufferTextureRegionCommand& command) {
    const auto subresource = TextureSubresource::At(command.texture, command.subresource);
    if (!subresource)
        return;
    const D3D12_SUBRESOURCE_FOOTPRINT& footprint = command.footprint.Footprint;
    const ZRLSize footprintSize{std::max(footprint.Width, 1u), std::max(footprint.Height, 1u),
                                std::max(footprint.Depth, 1u)};
    // Without a box, the region is the part that the footprint and the subresource have in common.
    const ZRLRegion source =
        command.hasBox ? RegionOf(command.box) : ZRLRegion{{}, Min(footprintSize, subresource->Size())};
    const ZRLOrigin destination{command.x, command.y, command.z};
    // The box is in the coordinates of the source and x, y and z in those of the destination, so
    // the direction decides which of them lies in the texture and which in the buffer. The size is
    // the same on both sides.
    const ZRLRegion inTexture{command.toTexture ? destination : source.origin, source.size};
    const ZRLOrigin inBuffer = command.toTexture ? source.origin : destination;

    const DXGIInfo& format = dxgi_info[footprint.Format];
    const uint32_t blockHeight = subresource->Block().extent;
    const uint64_t rowPitch = footprint.RowPitch;
    const uint64_t imagePitch = DivideRoundingUp(footprint.Height, blockHeight) * rowPitch;
    // Texel coordinates become whole blocks before they are scaled. With 4x4 blocks of 8 bytes, a
    // row pitch of 256 and a footprint height of 10, an image is 3 rows or 768 bytes, and texel
    // (8, 4, 1) is at 768 + 1 * 256 + 2 * 8 = 1040 bytes past the footprint's offset.
    const auto offset = static_cast<unsigned __int128>(inBuffer.z) * imagePitch + command.footprint.Offset +
                        inBuffer.y / blockHeight * rowPitch +
                        inBuffer.x / std::max<uint32_t>(format.blockWidth, 1) * format.BytesPerElement();
    // The buffer keeps its 12-byte texels even though the texture's are wider, so the image has to
    // be measured with the buffer's texel size.
    const bool widens = IsRGB32Format(footprint.Format) && subresource->Block().bytes == kWideRGB32TexelBytes;
    const BufferImage image{command.buffer, uint64_t(offset), rowPitch, imagePitch,
                            widens ? kRGB32TexelBytes : subresource->Block().bytes};
    // The offset is compared at its full 128 bits before the image is used, because the image
    // holds it cut down to 64. This test has to stay ahead of image.Holds.
    if (offset > command.buffer->length() || !subresource->Holds(inTexture) || !image.Holds(*subresource, source.size))
        return;

    const Subresource touched{command.texture, command.subresource};
    // This path opens its own blit encoder between or after its compute work, so it has to leave
    // before BeginCopy below.
    if (widens)
        return CopyThroughWideImage(encoder, image, *subresource, inTexture, command.toTexture,
                                    RGB32Alpha(footprint.Format), touched);
    ZRLBlitCommandEncoder& pass = BeginCopy(encoder, {touched, {command.buffer, 0}});
    if (command.toTexture)
        image.CopyTo(pass, *subresource, inTexture);
    else
        image.CopyFrom(pass, *subresource, inTexture);
}

// Moves a whole subresource between a buffer and a texture by a draw or a dispatch instead of a
// blit, and so does by hand the counting and clearing that go with a copy.
void EncodeCopyD24BufferTexture(VLMCommandEncoder& encoder, const CopyD24BufferTextureCommand& command) {
    const auto subresource = TextureSubresource::At(command.texture, command.subresource, false);
    if (!subresource)
        return;
    const BufferImage image{command.buffer, command.footprint.Offset, command.footprint.Footprint.RowPitch, 0,
                            subresource->Block().bytes};
    if (command.texture->sampleCount() > 1 || !image.Holds(*subresource, subresource->Size()))
        return;
    // The GPU uses the view after this function has returned, so the command buffer keeps it
    // alive.
    ZRLTexture* const view =
        encoder.RetainObjectForCurrentCommandBuffer(subresource->NewView(command.texture->pixelFormat()));
    if (!view)
        return;

    encoder.Count(VLMStat::Copies);
    const Subresource touched{command.texture, command.subresource};
    // Clears still pending on the subresource have to be encoded before the copy; otherwise a
    // readback would miss them, or a later flush would wipe out the texels just written.
    encoder.FlushClears(EncoderType::Blit, {&touched, 1});
    encoder.InsertSync();
    if (command.toTexture)
        CopyBufferToD24(encoder, command, view);
    else
        CopyD24ToBuffer(encoder, command, view);
    encoder.InsertSync();
}

void EncodeFillTexture(VLMCommandEncoder& encoder, const FillTextureCommand& command) {
    ZRLTexture* const texture = command.texture;
    const Subresource touched{texture, Subresource::kAll};
    ZRLBlitCommandEncoder& pass = encoder.GetBlitEncoder({&touched, 1});
    const DXGIInfo& format = dxgi_info[command.format];
    // Only the first component of the colour is used, and it goes to all four channels.
    const double value = command.color[0];
    for (uint32_t slice = 0; slice < SliceCount(*texture); ++slice) {
        for (uint32_t level = 0; level < texture->mipmapLevelCount(); ++level) {
            ZRLSize size = LevelSize(*texture, level);
            // The smallest levels of a block format are smaller than a block, so the size is
            // raised to one: a 1x1 level with 4x4 blocks is filled as 4x4.
            size.width = std::max<uint64_t>(size.width, format.blockWidth);
            size.height = std::max<uint64_t>(size.height, format.blockHeight);
            pass.fillTexture(texture, level, slice, {{}, size}, {value, value, value, value});
        }
    }
}

void EncodeFillBuffer(VLMCommandEncoder& encoder, const FillBufferCommand& command) {
    const Subresource touched{command.buffer, 0};
    encoder.GetBlitEncoder({&touched, 1}).fillBuffer(command.buffer, {0, command.buffer->length()}, command.value);
}

void EncodeWriteBufferImmediate(D3D12CommandEncoder& encoder, const D3D12::WriteBufferImmediateCommand& command) {
    if (command.count == 0)
        return;
    // The first argument is the set of stages to wait for. MARKER_IN leaves out earlier blits and
    // MARKER_OUT includes them; in other modes no barrier is added. It is enqueued once, ahead of
    // the first write, and covers the whole list.
    if (command.mode == D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_IN)
        encoder.EnqueueInternalBarrier(kAllStages.Without(StageType::Blit), StageType::Blit);
    else if (command.mode == D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_OUT)
        encoder.EnqueueInternalBarrier(kAllStages, StageType::Blit);

    for (const auto& [address, value] : Elements(command)) {
        const auto found =
            VLMVirtualMemoryLookup::FindEntryWithAddress(address, sizeof value, VLMVirtualMemoryLookup::Type::Buffers);
        // An address that lies in no known buffer loses only its own write, and the rest of the
        // list still goes ahead.
        if (!found)
            continue;
        const TransientAllocation staging = encoder.AllocateTransientMemory(sizeof value);
        *staging.As<uint32_t>() = value;
        // The copy needs an offset into the buffer, so the entry's base is taken off the address:
        // 0x1010 in a buffer at 0x1000 is offset 16.
        const VLMResource::Entry& destination = found.object->GetCurrentEntry();
        const Subresource touched{destination.Buffer(), 0};
        encoder.GetBlitEncoder({&touched, 1})
            .copyFromBuffer(staging.buffer, staging.offset, destination.Buffer(), address - destination.gpuAddress,
                            sizeof value);
    }
}

void EncodeUpdateSubresource(D3D11CommandEncoder& encoder, const D3D11::UpdateSubresourceCommand& command) {
    const Subresource touched{command.destination, command.subresource};
    if (command.destinationType == VLMResourceType::Buffer) {
        auto* const buffer = static_cast<ZRLBuffer*>(command.destination);
        // For a buffer only the box's left and right matter, and they count bytes. An inverted box
        // has a width of 0 and is dropped by the test below.
        const uint64_t offset = command.hasBox ? command.box.left : 0;
        const uint64_t size = command.hasBox ? RegionOf(command.box).size.width : buffer->length();
        if (size && FitsWithin(offset, size, buffer->length()) &&
            FitsWithin(command.sourceOffset, size, command.source->length()))
            BeginCopy(encoder, {touched}).copyFromBuffer(command.source, command.sourceOffset, buffer, offset, size);
    } else if (command.destinationType == VLMResourceType::Texture) {
        const auto to =
            TextureSubresource::At(static_cast<ZRLTexture*>(command.destination), command.subresource, false);
        if (!to)
            return;
        const ZRLRegion region = command.hasBox ? RegionOf(command.box) : ZRLRegion{{}, to->Size()};
        const BufferImage image{command.source, command.sourceOffset, command.rowPitch, command.depthPitch,
                                to->Block().bytes};
        // Both ends are checked before BeginCopy, so an update that does not fit is neither
        // counted nor opens a blit encoder.
        if (to->Holds(region) && image.Holds(*to, region.size))
            image.CopyTo(BeginCopy(encoder, {touched}), *to, region);
    }
}

void EncodeGenerateMips(D3D11CommandEncoder& encoder, const D3D11::GenerateMipsCommand& command) {
    // The command's texture may be a view, so the base texture is the one reported as touched,
    // with all its subresources, while the mips are generated through the view itself.
    const Subresource touched{ViewPlacement(command.texture).base, Subresource::kAll};
    encoder.GetBlitEncoder({&touched, 1}).generateMipmapsForTexture(command.texture);
    if (VLMDevice::NeedsFenceWorkaround)
        encoder.RequestSyncAfterPass();
}
