/*
 * Copies whole 64 KB tiles between a tiled resource and a linear buffer, by breaking the request
 * into plain copy calls of the same list. CopyTiles picks the path by dimension: a buffer needs
 * one CopyBufferRegion, while a 2D texture goes to CopyTextureTiles, which issues one
 * CopyTextureRegion for each tile. LinearTile gives that loop the tile's size in texels and its
 * layout in the buffer. The flags decide the direction once, and both paths follow it.
 */
#include "d3d12/lists/command_list.h"

#include "boundary/arithmetic.h"
#include "core/format_table.h"
#include "core/texture.h"
#include "d3d12/resource.h"
#include "d3d12/tile_layout.h"

namespace {

// A standard tile of a 2D texture, and how it lies in a buffer.
struct LinearTile {
    explicit LinearTile(DXGI_FORMAT);

    // These stay in force when the table in the constructor has no entry for the element size.
    UINT width = 32, height = 32;
    UINT rowPitch, rowCount;
};

// A row of a subsampled or planar format holds the samples of its first plane.
UINT BytesPerTexelOfRow(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_NV12:
    case DXGI_FORMAT_420_OPAQUE:
    case DXGI_FORMAT_NV11: return 1;
    case DXGI_FORMAT_R8G8_B8G8_UNORM:
    case DXGI_FORMAT_G8R8_G8B8_UNORM:
    case DXGI_FORMAT_P010:
    case DXGI_FORMAT_P016:
    case DXGI_FORMAT_YUY2: return 2;
    case DXGI_FORMAT_Y210:
    case DXGI_FORMAT_Y216: return 4;
    default: return dxgi_info[format].bytesPerPixel;
    }
}

LinearTile::LinearTile(DXGI_FORMAT format) {
    struct Shape {
        UINT elementSize, width, height;
    };
    static constexpr Shape kShapes[] = {{1, 256, 256}, {2, 256, 128}, {4, 128, 128},
                                        {8, 128, 64},  {16, 64, 64},  {32, 64, 32}};

    const DXGIInfo& info = dxgi_info[format];
    // An element is a texel, or a whole block of a compressed format, so width and height count
    // blocks at this point.
    if (const Shape* shape = std::ranges::find(kShapes, info.BytesPerElement(), &Shape::elementSize);
        shape != std::end(kShapes)) {
        width = shape->width;
        height = shape->height;
    }
    // Pitch and row count are taken before the size is scaled to texels. With 8-byte blocks of 4x4
    // texels, the shape 128x64 gives 64 rows of 1024 bytes, and the tile then covers 512x256
    // texels.
    rowCount = height;
    rowPitch = width * (info.IsCompressed() ? info.bytesPerBlock : BytesPerTexelOfRow(format));
    if (info.IsCompressed()) {
        width *= info.blockWidth;
        height *= info.blockHeight;
    }
}

} // namespace

void D3D12CommandList::CopyTiles(ID3D12Resource* tiled, const D3D12_TILED_RESOURCE_COORDINATE* start,
                                 const D3D12_TILE_REGION_SIZE* size, ID3D12Resource* buffer, UINT64 bufferOffset,
                                 D3D12_TILE_COPY_FLAGS flags) {
    const D3D12Resource* resource = ::As<D3D12Resource>(tiled);
    if (!resource || !start || !size)
        return;

    const bool toTiled = flags & D3D12_TILE_COPY_FLAG_LINEAR_BUFFER_TO_SWIZZLED_TILED_RESOURCE;
    switch (const D3D12_RESOURCE_DIMENSION dimension = resource->Desc().Dimension) {
    case D3D12_RESOURCE_DIMENSION_BUFFER: {
        const uint64_t tileOffset = start->X * kTileSize;
        const uint64_t byteCount = (size->UseBox ? size->Width : size->NumTiles) * kTileSize;
        return toTiled ? CopyBufferRegion(tiled, tileOffset, buffer, bufferOffset, byteCount)
                       : CopyBufferRegion(buffer, bufferOffset, tiled, tileOffset, byteCount);
    }
    case D3D12_RESOURCE_DIMENSION_TEXTURE2D:
        return CopyTextureTiles(tiled, *start, *size, buffer, bufferOffset, toTiled);
    case D3D12_RESOURCE_DIMENSION_TEXTURE1D:
    case D3D12_RESOURCE_DIMENSION_TEXTURE3D: return ReportUntileableCopy(dimension);
    default: return;
    }
}

// Row by row, and from the end of one subresource into the next.
void D3D12CommandList::CopyTextureTiles(ID3D12Resource* tiled, const D3D12_TILED_RESOURCE_COORDINATE& start,
                                        const D3D12_TILE_REGION_SIZE& size, ID3D12Resource* buffer, UINT64 bufferOffset,
                                        bool toTexture) {
    const VLMResourceDesc& desc = TextureOf(tiled)->GetResourceDesc();
    const DXGIInfo& format = dxgi_info[desc.format];
    const uint64_t blockSize = format.IsCompressed() ? format.blockWidth : 1;
    const LinearTile tile(desc.format);

    // The texture location leaves its type at zero, which is the subresource index type.
    D3D12_TEXTURE_COPY_LOCATION texture{tiled}, linear{buffer, D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT};
    texture.SubresourceIndex = start.Subresource;
    uint64_t x = uint64_t{start.X} * tile.width, y = uint64_t{start.Y} * tile.height;
    const uint64_t rowBegin = size.UseBox ? x : 0;
    // Without a box only the edge of the level ends a row.
    const uint64_t rowEnd = size.UseBox ? x + uint64_t{size.Width} * tile.width : UINT64_MAX;

    uint64_t remaining = size.UseBox ? uint64_t{size.Width} * size.Height : size.NumTiles;
    // Ends when the tiles run out or the first plane's subresources do.
    while (remaining && texture.SubresourceIndex < desc.SubresourcesPerPlane()) {
        const ZRLSize level = ExtentOfLevel(desc, desc.LevelOf(texture.SubresourceIndex));
        // A level smaller than a block still occupies a whole one.
        const uint64_t levelWidth = AlignUp(level.width, blockSize), levelHeight = AlignUp(level.height, blockSize);
        // Moving on takes no tile from the count and no space in the buffer.
        if (y >= levelHeight) {
            ++texture.SubresourceIndex;
            x = y = 0;
            continue;
        }
        // Past the right edge, the subtraction below would wrap around.
        if (x >= levelWidth)
            return;

        // Tiles at the edge are clipped: a level 300 texels wide with tiles of 128 gives copies of
        // 128, 128 and 44.
        const auto width = UINT(std::min<uint64_t>(tile.width, levelWidth - x));
        const auto height = UINT(std::min<uint64_t>(tile.height, levelHeight - y));
        const D3D12_BOX box{UINT(x), UINT(y), 0, UINT(x + width), UINT(y + height), 1};
        linear.PlacedFootprint = {bufferOffset, {desc.format, width, height, 1, tile.rowPitch}};
        if (toTexture)
            CopyTextureRegion(&texture, box.left, box.top, 0, &linear, nullptr);
        else
            CopyTextureRegion(&linear, 0, 0, 0, &texture, &box);

        x += width;
        if (x >= std::min(levelWidth, rowEnd)) {
            x = rowBegin;
            y += height;
        }
        // Even a clipped tile takes its full size in the buffer, for instance 512 * 128 = 65536
        // bytes.
        bufferOffset += tile.rowPitch * tile.rowCount;
        --remaining;
    }
}
