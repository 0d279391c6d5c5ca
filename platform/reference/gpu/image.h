#pragma once

// Where the texels of a texture lie, and views of them.

#include "reference/gpu/memory.h"
#include "reference/gpu/names.h"
#include "reference/gpu/shader.h"

namespace reference::gpu {

// One plane of one level, in every slice. It counts in blocks: a compressed block, or a pixel with all its samples.
struct Surface {
    uint64_t offset = 0, sliceStride = 0; // in the allocation
    uint64_t size = 0;                    // of one slice
    UInt3 extent{};
    uint32_t blockBytes = 0;
    uint64_t rowPitch = 0;
    UInt3 tile{}; // the blocks of a page of a sparse texture; zero where rows are linear

    bool IsTiled() const { return tile[0] != 0; }
    UInt3 ExtentInTiles() const;
    uint64_t SliceOffset(uint64_t slice) const { return offset + slice * sliceStride; }

    uint64_t BlockOffset(uint64_t slice, uint32_t x, uint32_t y, uint32_t z) const {
        if (IsTiled()) [[unlikely]]
            return SliceOffset(slice) + TiledOffset(x, y, z);
        return SliceOffset(slice) + (uint64_t(z) * extent[1] + y) * rowPitch + uint64_t(x) * blockBytes;
    }

private:
    uint64_t TiledOffset(uint32_t x, uint32_t y, uint32_t z) const;
};

// Blocks of one slice of a surface.
struct Box {
    const Surface* surface;
    uint64_t slice;
    UInt3 origin, extent;

    uint64_t RowBytes() const { return uint64_t(extent[0]) * surface->blockBytes; }
    uint64_t Bytes() const { return RowBytes() * extent[1] * extent[2]; }

    // Calls visit(offset in the allocation, offset in the packed box, size) for each run of adjacent bytes.
    void ForEachRun(const std::function<void(uint64_t, uint64_t, uint64_t)>& visit) const;

    std::vector<std::byte> Gather(const Allocation&) const;
    void Scatter(const Allocation&, std::span<const std::byte> packed) const;
};

// How the rows of a box lie in a buffer.
struct Pitches {
    uint64_t row, image;

    // Calls visit(offset in the buffer, offset in the packed box) for each row.
    void ForEachRow(const Box&, const std::function<void(uint64_t, uint64_t)>& visit) const;
    uint64_t Span(const Box&) const;

private:
    uint64_t ImagePitch(const Box& box) const { return image ? image : row * box.extent[1]; }
};

bool IsValid(const ZRLTextureDescriptor&);
uint64_t SliceCount(const ZRLTextureDescriptor&);

constexpr bool IsCube(ZRLTextureType type) {
    return type == ZRLTextureType::Cube || type == ZRLTextureType::CubeArray;
}

// The blocks in one page of a sparse texture.
UInt3 TileShape(ZRLTextureType, uint32_t texelBytes, uint64_t samples);

class ImageLayout {
public:
    explicit ImageLayout(const ZRLTextureDescriptor&);

    // A single linear level somewhere in a buffer.
    ImageLayout(const ZRLTextureDescriptor&, uint64_t offset, uint64_t bytesPerRow);

    uint64_t Offset() const { return m_surfaces.front().offset; }
    uint64_t Size() const { return m_size; }
    uint32_t PlaneCount() const { return uint32_t(m_surfaces.size() / m_levelCount); }
    const Surface& SurfaceAt(uint32_t plane, uint64_t level) const { return m_surfaces[plane * m_levelCount + level]; }

    // The levels of a sparse texture that are smaller than a tile share the pages of its tail.
    uint64_t FirstLevelInTail() const { return m_firstLevelInTail; }
    uint64_t TailSize() const;

private:
    void AddPlane(const ZRLTextureDescriptor&, const TexelLayout&);

    std::vector<Surface> m_surfaces;
    uint64_t m_levelCount, m_firstLevelInTail = 0, m_size = 0;
};

struct Image : ImageLayout {
    std::shared_ptr<Allocation> allocation;
};

// A texture as commands and shaders see it. Levels and slices are the view's own unless said otherwise.
struct TextureView final : Named {
    TextureView(std::shared_ptr<const Image>, const ZRLTextureDescriptor&);

    // Null when the description does not fit this view.
    std::shared_ptr<TextureView> Derive(const ZRLTextureViewDescriptor&) const;

    const std::shared_ptr<Allocation>& Storage() const { return image->allocation; }
    const Surface& SurfaceAt(uint64_t level) const { return image->SurfaceAt(plane, firstLevel + level); }
    bool HasTwoPlanes() const { return HasDepth(descriptor.pixelFormat) && HasStencil(descriptor.pixelFormat); }
    uint32_t PlaneFor(ZRLBlitOption) const;
    const TexelLayout& LayoutOfPlane(uint32_t plane) const;

    // Nothing for what lies outside the view. A region is in pixels, and may end inside a block or be rounded up to
    // one.
    std::optional<Box> WholeLevel(uint32_t plane, uint64_t level, uint64_t slice) const;
    std::optional<Box> Locate(uint32_t plane, uint64_t level, uint64_t slice, const ZRLRegion&) const;

    std::shared_ptr<const Image> image;
    ZRLTextureDescriptor descriptor;
    const TexelLayout& layout;
    uint64_t sliceCount;
    uint32_t plane = 0;
    uint64_t firstLevel = 0, firstSlice = 0; // in the image
    std::atomic<bool> freed = false;
};

// A clear colour as a texel of the layout.
Texel ToTexel(const TexelLayout&, const ZRLClearColor&);

// Sets every sample of a box.
void FillBox(const Allocation&, const Box&, const TexelLayout&, const Texel&);

} // namespace reference::gpu
