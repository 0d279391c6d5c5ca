/*
 * Turns buffer and texture copy requests into commands on the blit store. A request is checked
 * first, and one that fails is dropped without recording anything. One that passes has its reads
 * and writes declared through AcquireBlitEncoder, which has to come before the command is
 * appended. Texture regions then go through EmitCopyTextureRegion, which picks a direct copy or
 * one staged through temporary memory; it appends to the blit store directly, so it relies on its
 * caller having acquired the encoder.
 */
#include "Submodules/JRL/runtime/jrl_command_list.h"

#include "boundary/arithmetic.h"

namespace jrl {

using enum JRLEncoderType;

namespace {

const FormatInfo& FormatOf(const TextureLocation& location) {
    return InfoOf(location.texture->pixelFormat());
}

ZRLSize LevelSizeOf(const TextureLocation& location) {
    return MipSizeOf(*location.texture, location.level);
}

// A size in texels, as the blocks that cover it, and back.
ZRLSize ToBlocks(const ZRLSize& size, const FormatInfo& format) {
    // With blocks of 4 texels, 10x6 texels become 3x2 blocks, and ToTexels turns those back into
    // 12x8. Depth is never divided.
    return {DivideRoundingUp(size.width, format.BlockSize()), DivideRoundingUp(size.height, format.BlockSize()),
            size.depth};
}

ZRLSize ToTexels(const ZRLSize& blocks, const FormatInfo& format) {
    return {blocks.width * format.BlockSize(), blocks.height * format.BlockSize(), blocks.depth};
}

ZRLSize BlockRoundedMipSize(const TextureLocation& location) {
    return ToTexels(ToBlocks(LevelSizeOf(location), FormatOf(location)), FormatOf(location));
}

ZRLSize ClipToMip(const TextureBox& box, const ZRLSize& size) {
    return ClipSize(size, box.origin, LevelSizeOf(box));
}

// The box must start in the level. It may end in the padding of its last blocks.
bool FitsInMip(const TextureBox& box, const ZRLSize& size) {
    // The first clip uses the true level size and is empty when the origin lies outside it. The
    // second uses the padded size and must leave the size unchanged. In a 6x6 level with 4-texel
    // blocks, padded to 8x8, a 4x4 box at (4, 4) fits, though only 2x2 of it holds real texels.
    return !IsEmpty(ClipToMip(box, size)) && ClipSize(size, box.origin, BlockRoundedMipSize(box)) == size;
}

bool FitsInBuffer(const BufferImage& image, const ZRLSize& blocks, uint32_t bytesPerBlock) {
    using Wide = unsigned __int128;
    // The last row needs only its own bytes, not a full stride. With offset 256, a row stride of
    // 256 and 16x4x1 blocks of 8 bytes, the end is 256 + 3 * 256 + 128 = 1152. The blocks must not
    // be empty, or the subtractions would wrap. The wide type keeps large strides given by the
    // caller from wrapping past the length check.
    const Wide end = Wide(image.offset) + Wide(image.bytesPerImage) * (blocks.depth - 1) +
                     Wide(image.bytesPerRow) * (blocks.height - 1) + blocks.width * bytesPerBlock;
    return image.buffer && end <= image.buffer->length();
}

bool AreCopyable(const ZRLTexture* destination, const ZRLTexture* source) {
    return destination && source && destination->sampleCount() == source->sampleCount() &&
           destination->textureType() != ZRLTextureType::TextureBuffer &&
           source->textureType() != ZRLTextureType::TextureBuffer;
}

// Whether the two have as many subresources, and as many blocks or texels in the first.
bool HaveSameShape(const ZRLTexture& a, const ZRLTexture& b, bool texelsStandForBlocks) {
    ZRLSize sizeOfA = MipSizeOf(a, 0), sizeOfB = MipSizeOf(b, 0);
    if (texelsStandForBlocks) {
        // Each size is scaled by the other format's block size, which compares block counts
        // without dividing. A 256-wide texture with 4-texel blocks matches a 64-wide one with
        // single-texel blocks, as 256 * 1 equals 64 * 4.
        sizeOfA = ToTexels(sizeOfA, InfoOf(b.pixelFormat()));
        sizeOfB = ToTexels(sizeOfB, InfoOf(a.pixelFormat()));
    }
    return sizeOfA == sizeOfB && a.mipmapLevelCount() == b.mipmapLevelCount() && SliceCountOf(a) == SliceCountOf(b);
}

TextureBox InRoot(const TextureBox& box) {
    return {box.InRoot(), box.planes, box.origin};
}

TextureCopyType ChooseCopyType(const TextureBox& destination, const TextureBox& source) {
    const auto isOnePlane = [](const TextureBox& box) {
        return box.planes == JRLTexturePlane::Depth || box.planes == JRLTexturePlane::Stencil;
    };
    // A box that names both depth and stencil equals neither value, so it is not treated as one
    // plane. A single plane needs the staged path only if one of the two formats combines depth
    // and stencil.
    if (isOnePlane(destination) || isOnePlane(source)) {
        const bool splitsPlanes =
            FormatOf(destination).IsCombinedDepthStencil() || FormatOf(source).IsCombinedDepthStencil();
        return splitsPlanes ? TextureCopyType::DepthStencil : TextureCopyType::Direct;
    }
    return AreBlockCompatible(destination.texture->pixelFormat(), source.texture->pixelFormat())
               ? TextureCopyType::BlockCompressed
               : TextureCopyType::Direct;
}

} // namespace

CommandStore& JRLCommandList::AcquireBlitEncoder(Accesses accesses) {
    CommandStore& store = AcquireEncoder(Blit, accesses);
    // The open encoder is looked up after AcquireEncoder returns, so the accesses are noted
    // against the encoder that will hold the command.
    for (const auto& [subresource, access] : accesses)
        m_copyAccesses[subresource].Note(access, m_openEncoders[Blit]);
    return store;
}

CommandStore& JRLCommandList::AcquireBlitEncoder(std::initializer_list<RangeAccess> ranges) {
    m_accesses.clear();
    for (const RangeAccess& use : ranges)
        use.range.ForEach([&](const JRLSubresource& subresource) { m_accesses.push_back({subresource, use.access}); });
    return AcquireBlitEncoder(m_accesses);
}

// Programs count on the later of two copies to the same bytes winning, without a barrier of their own.
void JRLCommandList::OrderAfterOverlappingCopies(const ZRLBuffer& destination, uint64_t offset, uint64_t size) {
    // Ranges are kept as GPU addresses, so copies into different buffer objects that share memory
    // are still seen to overlap.
    const ZRLGPUAddress start = destination.gpuAddress() + offset;
    if (m_copyDestinations.overlaps(start, start + size)) {
        GlobalBarrierImpl(JRLStage::Blit, JRLStage::Blit, m_lastEncoders);
        // The barrier orders all the copies recorded so far, so none of them needs to be compared
        // again. After copies to bytes 0 to 256 and then 128 to 384, only the second range stays
        // in the set.
        m_copyDestinations.clear();
    }
    m_copyDestinations.insert(start, start + size);
}

void JRLCommandList::CopyBuffer(ZRLBuffer* destination, uint64_t destinationOffset, ZRLBuffer* source,
                                uint64_t sourceOffset, uint64_t size) {
    if (size == 0 || !destination || !source || !FitsWithin(destinationOffset, size, destination->length()) ||
        !FitsWithin(sourceOffset, size, source->length()))
        return;

    // Comes before the encoder is acquired and the copy appended, so that any barrier stands
    // between the earlier copy and this one.
    OrderAfterOverlappingCopies(*destination, destinationOffset, size);
    const SubresourceAccess accesses[]{{{destination}, JRLAccess::Write}, {{source}, JRLAccess::Read}};
    AcquireBlitEncoder(accesses).Append<CopyBufferCommand>(destination, destinationOffset, source, sourceOffset, size);
}

void JRLCommandList::CopyTexture(ZRLTexture* destination, ZRLTexture* source) {
    if (!AreCopyable(destination, source) || destination == source)
        return;
    const SubresourceRange written = SubresourceRange::Of(destination), read = SubresourceRange::Of(source);
    const bool reinterprets = AreBlockCompatible(destination->pixelFormat(), source->pixelFormat());
    if (!HaveSameShape(*destination, *source, reinterprets) ||
        !(reinterprets ||
          AreCopyCompatible(destination->pixelFormat(), written.planes, source->pixelFormat(), read.planes)))
        return;

    // Declares all subresources of both textures at once, so the loop below can append one region
    // after another without acquiring again.
    CommandStore& store = AcquireBlitEncoder({{read, JRLAccess::Read}, {written, JRLAccess::Write}});
    if (!reinterprets) {
        store.Append<CopyTextureCommand>(destination, source);
        return;
    }
    // A reinterpreting copy goes level by level because texel sizes differ between the two sides.
    // HaveSameShape has matched the slice and level counts, so one pair of indices serves both
    // textures.
    for (uint32_t slice = 0; slice < read.sliceCount; ++slice) {
        for (uint32_t level = 0; level < read.levelCount; ++level) {
            EmitCopyTextureRegion({{destination, slice, level}, written.planes}, {{source, slice, level}, read.planes},
                                  MipSizeOf(*source, level));
        }
    }
}

void JRLCommandList::CopyTexture(TextureBox destination, TextureBox source, ZRLSize size) {
    if (!AreCopyable(destination.texture, source.texture) || !HasSubresource(destination) || !HasSubresource(source))
        return;
    const ZRLPixelFormat to = destination.texture->pixelFormat(), from = source.texture->pixelFormat();
    ZRLSize destinationSize = size;
    if (AreBlockCompatible(to, from)) {
        // Between block-compatible formats the size counts source texels and is trimmed to the
        // padded source level. The destination covers as many blocks: 10x6 texels in 4-texel
        // blocks are 3x2 blocks, so 3x2 texels in a format with single-texel blocks. Other copies
        // are not trimmed, and FitsInMip rejects them if they are too large.
        size = ClipSize(size, source.origin, BlockRoundedMipSize(source));
        destinationSize = ToTexels(ToBlocks(size, InfoOf(from)), InfoOf(to));
    } else if (!AreCopyCompatible(to, destination.planes, from, source.planes)) {
        return;
    }
    // Planes that a format lacks are masked out before the fit test, and a side left with none
    // drops the copy.
    destination.planes &= InfoOf(to).planes;
    source.planes &= InfoOf(from).planes;
    if (!destination.planes || !source.planes || !FitsInMip(source, size) || !FitsInMip(destination, destinationSize))
        return;

    AcquireBlitEncoder({{SubresourceRange::Of(source, source.planes), JRLAccess::Read},
                        {SubresourceRange::Of(destination, destination.planes), JRLAccess::Write}});
    EmitCopyTextureRegion(InRoot(destination), InRoot(source), size);
}

void JRLCommandList::EmitCopyTextureRegion(const TextureBox& destination, const TextureBox& source,
                                           const ZRLSize& size) {
    const TextureCopyType type = ChooseCopyType(destination, source);
    if (type == TextureCopyType::Direct) {
        m_stores[Blit].Append<CopyTextureRegionCommand>(type, destination, source, size, size);
        return;
    }

    // Small levels of a compressed texture can have more blocks than those of its partner have texels.
    const FormatInfo &to = FormatOf(destination), &from = FormatOf(source);
    // The size goes from source to destination and back, so both sides end with the same blocks.
    // Take a 20x20 source in 4-texel blocks and a 5x5 destination of single texels. At level 1 the
    // source is 10x10, or 3x3 blocks, but the destination is only 2x2 texels, so the copy shrinks
    // to 2x2 blocks and the source size to 8x8.
    const ZRLSize destinationSize = ClipToMip(destination, ToTexels(ToBlocks(size, from), to));
    const ZRLSize blocks = ToBlocks(destinationSize, to);
    const ZRLSize sourceSize = ClipToMip(source, ToTexels(blocks, from));

    // Staging rows are packed without padding and sized by the source plane, with room for each
    // sample of a texel.
    const uint64_t bytesPerRow = blocks.width * from.BytesOfPlane(source.planes) * source.texture->sampleCount();
    const uint64_t bytesPerImage = bytesPerRow * blocks.height;
    if (const Allocation memory = m_allocator->Allocate(bytesPerImage * blocks.depth)) {
        // The allocation is a part of a larger buffer, so its offset is the distance between the
        // two GPU addresses. If the allocation fails, the region is skipped although its accesses
        // are already declared.
        const BufferImage staging{memory.buffer, memory.gpuAddress - memory.buffer->gpuAddress(), bytesPerRow,
                                  bytesPerImage};
        m_stores[Blit].Append<CopyTextureRegionCommand>(type, destination, source, destinationSize, sourceSize,
                                                        staging);
    }
}

template <class Record>
void JRLCommandList::RecordBufferTextureCopy(const BufferImage& image, const TextureBox& box, const ZRLSize& size,
                                             JRLAccess ofTexture) {
    // The buffer side holds a single plane, so the box must name exactly one, and the format must
    // have it.
    if (!HasSubresource(box) || !std::has_single_bit(box.planes.ToBits()) || !FormatOf(box).planes.Has(box.planes) ||
        !FitsInMip(box, size))
        return;
    // The box may reach into block padding, but the recorded size stops at the true level edge.
    // The buffer check rounds it up to whole blocks again, because partial blocks are stored in
    // full.
    const ZRLSize clipped = ClipToMip(box, size);
    if (!FitsInBuffer(image, ToBlocks(clipped, FormatOf(box)), FormatOf(box).BytesOfPlane(box.planes)))
        return;

    const TextureBox inRoot = InRoot(box);
    const JRLSubresource subresource{inRoot.texture, JRLSubresource::Kind::Texture,
                                     box.planes == JRLTexturePlane::Stencil, uint16_t(inRoot.slice),
                                     uint16_t(inRoot.level)};
    // The buffer is always used the opposite way from the texture: reading the texture writes the
    // buffer, and the reverse.
    const JRLAccess ofBuffer = ofTexture == JRLAccess::Read ? JRLAccess::Write : JRLAccess::Read;
    const SubresourceAccess accesses[]{{subresource, ofTexture}, {{image.buffer}, ofBuffer}};
    AcquireBlitEncoder(accesses).Append<Record>(image, inRoot, clipped);
}

void JRLCommandList::CopyTextureToBuffer(const BufferImage& destination, const TextureBox& source,
                                         const ZRLSize& size) {
    RecordBufferTextureCopy<CopyTextureToBufferCommand>(destination, source, size, JRLAccess::Read);
}

void JRLCommandList::CopyBufferToTexture(const TextureBox& destination, const BufferImage& source,
                                         const ZRLSize& size) {
    RecordBufferTextureCopy<CopyBufferToTextureCommand>(source, destination, size, JRLAccess::Write);
}

void JRLCommandList::GenerateMipMaps(ZRLTexture* texture) {
    // Generating levels also reads the texture. Declaring a write is enough, since a write is
    // ordered after both earlier reads and earlier writes.
    if (texture)
        AcquireBlitEncoder({{SubresourceRange::Of(texture), JRLAccess::Write}}).Append<GenerateMipMapsCommand>(texture);
}

} // namespace jrl
