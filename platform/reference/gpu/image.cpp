/*
 * Works out where the texels of an image lie in memory and moves them in and out. ImageLayout
 * places one surface per plane and mipmap level, in plain rows or in sparse pages, and repeats
 * them for each slice. A TextureView selects levels, slices and a plane of an image, and its
 * Locate turns a region into a Box, counted in blocks of one surface. Box::ForEachRun breaks that
 * into contiguous byte runs, on which gathering, scattering and filling are built, while Pitches
 * describes the same box in rows of a buffer. The layout arithmetic relies on the limits that
 * IsValid checks.
 */
#include "reference/gpu/image.h"

#include <cmath>

namespace reference::gpu {
namespace {

using enum ZRLTextureType;

constexpr uint64_t kCubeFaces = 6;
constexpr uint64_t kSurfaceAlignment = 16;
constexpr uint32_t kStencilPlane = 1;

bool IsArray(ZRLTextureType type) {
    return type == Type1DArray || type == Type2DArray || type == Type2DMultisampleArray || type == CubeArray;
}

bool IsMultisample(ZRLTextureType type) {
    return type == Type2DMultisample || type == Type2DMultisampleArray;
}

bool IsSparse(const ZRLTextureDescriptor& descriptor) {
    return descriptor.placementSparsePageSize != ZRLSparsePageSize::None && descriptor.textureType != TextureBuffer;
}

uint64_t AtLevel(uint64_t extent, uint64_t level) {
    // An extent of 5 is 2 at level 1 and would be 0 at level 3, where it is held at 1.
    return std::max<uint64_t>(extent >> level, 1);
}

Surface LinearSurface(const ZRLTextureDescriptor& descriptor, const TexelLayout& layout, uint64_t level) {
    Surface surface;
    // The level is halved in texels and only then rounded up to blocks. With blocks of 4, a width
    // of 10 has 3 blocks at level 0, and 5 texels or 2 blocks at level 1.
    surface.extent = {uint32_t(DivideUp(AtLevel(descriptor.width, level), layout.BlockExtent())),
                      uint32_t(DivideUp(AtLevel(descriptor.height, level), layout.BlockExtent())),
                      uint32_t(AtLevel(descriptor.depth, level))};
    // The samples of a texel lie side by side, so 4 samples of 4 bytes make a block of 16.
    surface.blockBytes = uint32_t(layout.bytes * descriptor.sampleCount);
    surface.rowPitch = uint64_t(surface.extent[0]) * surface.blockBytes;
    surface.size = surface.rowPitch * surface.extent[1] * surface.extent[2];
    return surface;
}

} // namespace

// The standard shapes: a page's blocks are shared out among the axes, the first axes getting the odd factors of two.
UInt3 TileShape(ZRLTextureType type, uint32_t texelBytes, uint64_t samples) {
    // The base-two logarithm of the texels in a page, exact only if texelBytes is a power of two.
    // With 14 bits, a 2D tile is 128 by 128 and a 3D tile 32 by 16 by 32.
    const int bits = std::countr_zero(kSparsePageSize / texelBytes);
    if (type == Type3D)
        return {1u << (bits + 2) / 3, 1u << bits / 3, 1u << (bits + 1) / 3};
    // Samples take their share of the page from the width first: at 14 bits, 2 samples leave 64 by
    // 128 and 4 samples 64 by 64.
    const int sampleBits = std::countr_zero(samples);
    return {1u << ((bits + 1) / 2 - (sampleBits + 1) / 2), 1u << (bits / 2 - sampleBits / 2), 1};
}

UInt3 Surface::ExtentInTiles() const {
    // Only for tiled surfaces, as a linear one would divide by zero. A tile that is partly filled
    // counts in full: 300 blocks in tiles of 128 take 3.
    return {uint32_t(DivideUp(extent[0], tile[0])), uint32_t(DivideUp(extent[1], tile[1])),
            uint32_t(DivideUp(extent[2], tile[2]))};
}

uint64_t Surface::TiledOffset(uint32_t x, uint32_t y, uint32_t z) const {
    const UInt3 tiles = ExtentInTiles();
    // Pages follow each other row by row, and so do the blocks inside a page. With tiles of 128 by
    // 128, 3 tiles in a row and blocks of 4 bytes, x = 130 and y = 1 lie in page 1, at (128 + 2) *
    // 4 = 520.
    const uint64_t page = (uint64_t(z / tile[2]) * tiles[1] + y / tile[1]) * tiles[0] + x / tile[0];
    return page * kSparsePageSize + ((z % tile[2] * tile[1] + y % tile[1]) * tile[0] + x % tile[0]) * blockBytes;
}

void Box::ForEachRun(const std::function<void(uint64_t, uint64_t, uint64_t)>& visit) const {
    const uint32_t endX = origin[0] + extent[0], tileWidth = surface->tile[0];
    uint64_t packed = 0;
    for (uint32_t z = origin[2]; z < origin[2] + extent[2]; ++z) {
        for (uint32_t y = origin[1]; y < origin[1] + extent[1]; ++y) {
            for (uint32_t x = origin[0]; x < endX;) {
                // A tile width of 0 marks a linear surface, where a row is one run. Otherwise a
                // run stops at the edge of its tile, because the next block is in another page:
                // with tiles of 128, x from 100 to 300 gives runs of 28, 128 and 44.
                const uint32_t run = tileWidth ? std::min(endX - x, tileWidth - x % tileWidth) : endX - x;
                const uint64_t size = uint64_t(run) * surface->blockBytes;
                // Passes the offset in the allocation, the offset in tightly packed bytes, and the
                // size.
                visit(surface->BlockOffset(slice, x, y, z), packed, size);
                packed += size;
                x += run;
            }
        }
    }
}

std::vector<std::byte> Box::Gather(const Allocation& allocation) const {
    std::vector<std::byte> packed(Bytes());
    ForEachRun([&](uint64_t offset, uint64_t at, uint64_t size) { allocation.Read(offset, &packed[at], size); });
    return packed;
}

void Box::Scatter(const Allocation& allocation, std::span<const std::byte> packed) const {
    // Expects the bytes in the order that Gather produces, and at least Bytes() of them.
    ForEachRun([&](uint64_t offset, uint64_t at, uint64_t size) { allocation.Write(offset, &packed[at], size); });
}

void Pitches::ForEachRow(const Box& box, const std::function<void(uint64_t, uint64_t)>& visit) const {
    if (box.Bytes() == 0)
        return;
    for (uint64_t z = 0; z < box.extent[2]; ++z) {
        for (uint64_t y = 0; y < box.extent[1]; ++y)
            visit(z * ImagePitch(box) + y * row, (z * box.extent[1] + y) * box.RowBytes());
    }
}

uint64_t Pitches::Span(const Box& box) const {
    // Without this, an extent of 0 would wrap around in the subtractions below.
    if (box.Bytes() == 0)
        return 0;
    if (row > kMaxBufferLength || image > kMaxBufferLength)
        return UINT64_MAX;
    // The last row ends with its texels, not with its pitch: 2 images of 4 rows, with pitches of
    // 256 and 64 and rows of 40 bytes, span 256 + 192 + 40 = 488.
    return (box.extent[2] - 1) * ImagePitch(box) + (box.extent[1] - 1) * row + box.RowBytes();
}

bool IsValid(const ZRLTextureDescriptor& texture) {
    const ZRLTextureType type = texture.textureType;
    // Starting at 1 also refuses zero extents and counts.
    const auto within = [](uint64_t value, uint64_t limit) { return value >= 1 && value <= limit; };
    const bool isLine = type == Type1D || type == Type1DArray || type == TextureBuffer;
    const uint64_t largest = std::max({texture.width, texture.height, texture.depth});
    const bool hasLevels = !IsMultisample(type) && type != TextureBuffer;

    // The bit width of the largest extent is the length of a full mipmap chain: 9 levels for 256,
    // down to 1. Types without levels, slices or samples must state a count of exactly 1.
    return type <= TextureBuffer && LayoutOf(texture.pixelFormat).bytes != 0 &&
           within(texture.width, type == TextureBuffer ? kMaxTextureBufferWidth : kMaxTextureExtent) &&
           within(texture.height, isLine ? 1 : kMaxTextureExtent) &&
           within(texture.depth, type == Type3D ? kMaxTextureDepth : 1) &&
           within(texture.arrayLength, IsArray(type) ? kMaxTextureSlices : 1) &&
           within(texture.mipmapLevelCount, hasLevels ? std::bit_width(largest) : 1) &&
           within(texture.sampleCount, IsMultisample(type) ? kMaxSamples : 1) &&
           std::has_single_bit(texture.sampleCount) &&
           !(IsSparse(texture) && HasDepth(texture.pixelFormat) && HasStencil(texture.pixelFormat));
}

uint64_t SliceCount(const ZRLTextureDescriptor& descriptor) {
    // Each face of a cube is a slice of its own, so an array of 3 cubes has 18.
    return descriptor.arrayLength * (IsCube(descriptor.textureType) ? kCubeFaces : 1);
}

ImageLayout::ImageLayout(const ZRLTextureDescriptor& descriptor) : m_levelCount(descriptor.mipmapLevelCount) {
    AddPlane(descriptor, LayoutOf(descriptor.pixelFormat));
    // The stencil levels follow all levels of the first plane, which makes them plane 1, as
    // kStencilPlane expects.
    if (HasDepth(descriptor.pixelFormat) && HasStencil(descriptor.pixelFormat))
        AddPlane(descriptor, LayoutOf(ZRLPixelFormat::Stencil8));
}

ImageLayout::ImageLayout(const ZRLTextureDescriptor& descriptor, uint64_t offset, uint64_t bytesPerRow)
    : m_levelCount(1) {
    Surface& surface = m_surfaces.emplace_back(LinearSurface(descriptor, LayoutOf(descriptor.pixelFormat), 0));
    // Keeps the tight length of a row while raising the pitch to what was asked for; a smaller
    // request has no effect. For 10 rows of 400 bytes at a pitch of 512, the size is 9 * 512 + 400
    // = 5008.
    const uint64_t rowBytes = std::exchange(surface.rowPitch, std::max(surface.rowPitch, bytesPerRow));
    surface.offset = offset;
    m_size = surface.size = (surface.extent[1] - 1) * surface.rowPitch + rowBytes;
}

void ImageLayout::AddPlane(const ZRLTextureDescriptor& descriptor, const TexelLayout& layout) {
    const bool sparse = IsSparse(descriptor);
    const UInt3 tile = TileShape(descriptor.textureType, layout.bytes, descriptor.sampleCount);
    uint64_t sliceSize = 0;
    for (uint64_t level = 0; level < m_levelCount; ++level) {
        Surface& surface = m_surfaces.emplace_back(LinearSurface(descriptor, layout, level));
        // A level is tiled only if it fills at least one tile along each axis. Levels only shrink,
        // so the tiled ones come first: with tiles of 128 by 128, a texture of 512 by 512 has
        // three, and the tail begins at level 3.
        if (sparse && std::ranges::equal(surface.extent, tile, std::greater_equal())) {
            surface.tile = tile;
            const UInt3 tiles = surface.ExtentInTiles();
            surface.size = kSparsePageSize * tiles[0] * tiles[1] * tiles[2];
            m_firstLevelInTail = level + 1;
        }
        // Counted from the start of the image, within its first slice; other slices are reached
        // through the stride.
        surface.offset = m_size + sliceSize;
        sliceSize += RoundUp(surface.size, kSurfaceAlignment);
    }
    if (sparse)
        sliceSize = RoundUp(sliceSize, kSparsePageSize);
    // The stride is known only after the last level. Taking the last m_levelCount surfaces leaves
    // those of an earlier plane alone.
    for (Surface& surface : std::span(m_surfaces).last(m_levelCount))
        surface.sliceStride = sliceSize;
    m_size += sliceSize * SliceCount(descriptor);
}

uint64_t ImageLayout::TailSize() const {
    if (m_firstLevelInTail == m_levelCount)
        return 0;
    const Surface& first = m_surfaces[m_firstLevelInTail];
    // Runs to the end of the slice, padding included. If the tiled levels take 21 pages and the
    // tail less than one, the stride is 22 pages and the tail 1.
    return first.sliceStride - first.offset;
}

TextureView::TextureView(std::shared_ptr<const Image> image, const ZRLTextureDescriptor& descriptor)
    : image(std::move(image)),
      descriptor(descriptor),
      layout(LayoutOf(descriptor.pixelFormat)),
      sliceCount(SliceCount(descriptor)) {}

// The ranges wanted are relative to this view and are added to its own first level and slice, so a
// view of a view still refers to the image directly. Anything that does not match gives null.
std::shared_ptr<TextureView> TextureView::Derive(const ZRLTextureViewDescriptor& wanted) const {
    const ZRLTextureType type = wanted.textureType, ownType = descriptor.textureType;
    const TexelLayout& newLayout = LayoutOf(wanted.pixelFormat);
    const bool stencilOnly = HasStencil(wanted.pixelFormat) && !HasDepth(wanted.pixelFormat);
    // The stencil plane is the last one: plane 1 beside depth, but plane 0 in an image that has
    // only stencil.
    const uint32_t newPlane = stencilOnly ? image->PlaneCount() - 1 : 0;
    const uint64_t faces = IsCube(type) ? kCubeFaces : 1;
    const ZRLRange levels = wanted.levelRange;
    const ZRLRange slices = type == Type3D ? ZRLRange{0, 1} : wanted.sliceRange;
    // For cube arrays, 12 slices make an array length of 2. Types that are not arrays have 1,
    // however long the range is.
    const uint64_t arrayLength = IsArray(type) ? slices.length / faces : 1;

    const bool fits = levels.length != 0 && Fits(levels.location, levels.length, descriptor.mipmapLevelCount) &&
                      slices.length >= faces && Fits(slices.location, slices.length, sliceCount);
    const bool sameShape = (type == Type3D) == (ownType == Type3D) &&
                           (type == TextureBuffer) == (ownType == TextureBuffer) &&
                           (descriptor.sampleCount == 1 || IsMultisample(type));
    // A new format reads the same bytes, so its blocks must be as large as those stored in the
    // chosen plane, samples included.
    const bool sameBlocks = newLayout.bytes * descriptor.sampleCount == image->SurfaceAt(newPlane, 0).blockBytes;
    const bool hasPlanes = !HasDepth(wanted.pixelFormat) || !HasStencil(wanted.pixelFormat) || image->PlaneCount() == 2;
    if (!fits || !sameShape || !sameBlocks || !hasPlanes)
        return nullptr;

    ZRLTextureDescriptor derived = descriptor;
    const auto convert = [&](uint64_t extent) {
        const uint64_t pixels = AtLevel(extent, levels.location);
        // Between compressed and uncompressed formats the number of blocks is kept, not that of
        // pixels. A width of 10 in blocks of 4 becomes 3 texels, and 3 texels become 12 pixels.
        return newLayout.IsCompressed() == layout.IsCompressed()
                   ? pixels
                   : DivideUp(pixels, layout.BlockExtent()) * newLayout.BlockExtent();
    };
    derived.textureType = type;
    derived.pixelFormat = wanted.pixelFormat;
    derived.swizzle = wanted.swizzle;
    derived.width = convert(descriptor.width);
    derived.height = convert(descriptor.height);
    derived.depth = AtLevel(descriptor.depth, levels.location);
    derived.mipmapLevelCount = levels.length;
    derived.arrayLength = arrayLength;

    auto view = std::make_shared<TextureView>(image, derived);
    view->plane = newPlane;
    view->firstLevel = firstLevel + levels.location;
    view->firstSlice = firstSlice + slices.location;
    return view;
}

uint32_t TextureView::PlaneFor(ZRLBlitOption option) const {
    // The option has an effect only where both planes exist; otherwise the view's own plane is
    // used.
    return option == ZRLBlitOption::StencilFromDepthStencil && HasTwoPlanes() ? kStencilPlane : plane;
}

const TexelLayout& TextureView::LayoutOfPlane(uint32_t index) const {
    return index == kStencilPlane ? LayoutOf(ZRLPixelFormat::Stencil8) : layout;
}

std::optional<Box> TextureView::WholeLevel(uint32_t index, uint64_t level, uint64_t slice) const {
    // Level and slice are checked against the view, not the image, so a view cannot reach beyond
    // its own ranges.
    if (level >= descriptor.mipmapLevelCount || slice >= sliceCount)
        return std::nullopt;
    const Surface& surface = image->SurfaceAt(index, firstLevel + level);
    // Points at a surface inside the image, so the box must not outlive it.
    return Box{&surface, firstSlice + slice, {}, surface.extent};
}

std::optional<Box> TextureView::Locate(uint32_t index, uint64_t level, uint64_t slice, const ZRLRegion& region) const {
    std::optional<Box> box = WholeLevel(index, level, slice);
    const uint64_t block = layout.BlockExtent();
    // A region must start at the corner of a block, because parts of a block cannot be addressed.
    if (!box || region.origin.x % block || region.origin.y % block)
        return std::nullopt;
    const uint64_t origin[] = {region.origin.x / block, region.origin.y / block, region.origin.z};
    // Sizes are rounded up to whole blocks, so a region can end at an edge that cuts a block: with
    // blocks of 4 and a width of 10, origin 8 and size 2 become block 2 and extent 1.
    const uint64_t extent[] = {DivideUp(region.size.width, block), DivideUp(region.size.height, block),
                               region.size.depth};
    for (size_t axis = 0; axis < 3; ++axis) {
        // Tested in 64 bits before the values are narrowed, and while the box still holds the
        // extent of the whole level.
        if (!Fits(origin[axis], extent[axis], box->extent[axis]))
            return std::nullopt;
        box->origin[axis] = uint32_t(origin[axis]);
        box->extent[axis] = uint32_t(extent[axis]);
    }
    return box;
}

Texel ToTexel(const TexelLayout& layout, const ZRLClearColor& color) {
    const double channels[] = {color.red, color.green, color.blue, color.alpha};
    Texel texel;
    std::ranges::transform(channels, texel.bits.begin(), [&](double value) {
        if (!layout.IsInteger())
            return std::bit_cast<uint32_t>(float(value));
        // Converting a NaN or an out-of-range double to an integer is undefined, hence this test
        // and the clamps. For Uint, 300.7 becomes 300 and -1 becomes 0; a signed -1 keeps its bits
        // as 0xFFFFFFFF.
        if (std::isnan(value))
            return 0u;
        return layout.kind == NumberKind::Uint ? uint32_t(std::clamp<double>(value, 0, UINT32_MAX))
                                               : uint32_t(int32_t(std::clamp<double>(value, INT32_MIN, INT32_MAX)));
    });
    return texel;
}

void FillBox(const Allocation& allocation, const Box& box, const TexelLayout& layout, const Texel& texel) {
    std::vector<std::byte> row(box.RowBytes());
    // EncodeTexel needs room for a texel, which an empty row does not have.
    if (row.empty())
        return;
    EncodeTexel(layout, texel, row.data());
    // Doubles the filled part each time: a row of 40 bytes with texels of 4 grows through 8, 16
    // and 32 to 40. This fills all samples of a block as well.
    for (size_t filled = layout.bytes; filled < row.size(); filled *= 2)
        std::memcpy(&row[filled], row.data(), std::min(filled, row.size() - filled));
    // A run is at most one row long and starts at a block, so the same row serves for each of
    // them.
    box.ForEachRun([&](uint64_t offset, uint64_t, uint64_t size) { allocation.Write(offset, row.data(), size); });
}

} // namespace reference::gpu
