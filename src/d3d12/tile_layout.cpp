/*
 * Works out how a D3D12 resource divides into 64 KiB tiles and answers GetResourceTiling from the
 * result. The constructor adds the standard mips from the largest down, then closes the slice with
 * the packed mips, and each step moves the running total tilesPerSlice on. That order matters,
 * because a mip's first tile is the total at the moment it is added. Only the first slice is
 * stored, and TilingOf reaches later slices by adding whole multiples of tilesPerSlice.
 */
#include "d3d12/tile_layout.h"

#include "boundary/arithmetic.h"
#include "d3d12/device.h"
#include "d3d12/resource.h"
#include "d3d12/resource_description.h"

#include <algorithm>

namespace {

ZRLSize SizeOfLevel(ZRLSize size, uint32_t level) {
    return {ExtentAtLevel(size.width, level), ExtentAtLevel(size.height, level), ExtentAtLevel(size.depth, level)};
}

ZRLSize TilesCovering(ZRLSize size, ZRLSize tile) {
    return {DivideRoundingUp(size.width, tile.width), DivideRoundingUp(size.height, tile.height),
            DivideRoundingUp(size.depth, tile.depth)};
}

} // namespace

TileLayout::TileLayout(D3D12Resource& resource) {
    if (IsBuffer(resource.Desc())) {
        shape = {kTileSize, 1, 1};
        // A buffer keeps the default mipCount and arraySize of 1, so this one row is its whole
        // layout.
        AddStandardMip({DivideRoundingUp(resource.Desc().Width, kTileSize), 1, 1});
        return;
    }

    VLMResource& core = resource.Core();
    const ZRLTexture& texture = *core.GetCurrentEntry().Texture();
    const ZRLSize size{texture.width(), texture.height(), texture.depth()};
    const ZRLSize tile = core.GetCoreDevice().GetZirelDevice()->sparseTileSizeWithTextureType(
        texture.textureType(), texture.pixelFormat(), texture.sampleCount(), ZRLSparsePageSize::Size64KiB);
    shape = {static_cast<UINT>(tile.width), static_cast<UINT>(tile.height), static_cast<UINT>(tile.depth)};
    // The cap keeps standardMipCount within the mips array, since both loops below stop at
    // mipCount.
    mipCount = static_cast<uint32_t>(std::min<uint64_t>(texture.mipmapLevelCount(), kMaxMips));
    arraySize = static_cast<uint32_t>(texture.arrayLength());

    if (core.IsSparse()) {
        for (uint32_t mip = 0; mip < std::min<uint64_t>(texture.firstMipmapInTail(), mipCount); ++mip)
            AddStandardMip(TilesCovering(SizeOfLevel(size, mip), tile));
        AddPackedMips(DivideRoundingUp(texture.tailSizeInBytes(), kTileSize));
        return;
    }

    // An ordinary texture that stands in for a reserved one still has to give an account of its tiles.
    const ZRLSize tiles = TilesCovering(size, tile);
    // Stops at the first mip where a tile count shifts down to zero. With 4x2 tiles, mips 0 and 1
    // are standard (4x2 and 2x1), and mip 2 ends the loop because 2 >> 2 is 0.
    for (uint32_t mip = 0; mip < mipCount && tiles.width >> mip && tiles.height >> mip; ++mip)
        AddStandardMip(SizeOfLevel(tiles, mip));
    AddPackedMips(1);
}

void TileLayout::AddStandardMip(ZRLSize tiles) {
    mips[standardMipCount++] = {static_cast<UINT>(tiles.width), static_cast<UINT16>(tiles.height),
                                static_cast<UINT16>(tiles.depth), tilesPerSlice};
    tilesPerSlice += static_cast<uint32_t>(tiles.width * tiles.height * tiles.depth);
}

void TileLayout::AddPackedMips(uint64_t tileCount) {
    // Needs the final standardMipCount, so it runs after the last AddStandardMip. When every mip
    // is standard there is no tail, and the tile count passed in is dropped.
    packedTileCount = standardMipCount < mipCount ? static_cast<uint32_t>(tileCount) : 0;
    tilesPerSlice += packedTileCount;
}

D3D12_PACKED_MIP_INFO TileLayout::PackedMipInfo() const {
    // The packed tiles are the last of the slice, so their start is the total less their count.
    return {static_cast<UINT8>(standardMipCount), static_cast<UINT8>(mipCount - standardMipCount), packedTileCount,
            packedTileCount ? tilesPerSlice - packedTileCount : 0};
}

D3D12_SUBRESOURCE_TILING TileLayout::TilingOf(uint32_t subresource) const {
    if (subresource % mipCount >= standardMipCount)
        return {.StartTileIndexInOverallResource = D3D12_PACKED_TILE};
    D3D12_SUBRESOURCE_TILING tiling = mips[subresource % mipCount];
    // With 5 mips and 22 tiles per slice, subresource 7 is mip 2 of slice 1 and starts 22 tiles
    // after mip 2 of slice 0.
    tiling.StartTileIndexInOverallResource += subresource / mipCount * tilesPerSlice;
    return tiling;
}

void D3D12Device::GetResourceTiling(ID3D12Resource* resourceInterface, UINT* tileCount,
                                    D3D12_PACKED_MIP_INFO* packedMips, D3D12_TILE_SHAPE* tileShape, UINT* tilingCount,
                                    UINT firstSubresource, D3D12_SUBRESOURCE_TILING* tilings) {
    D3D12Resource* resource = ::As<D3D12Resource>(resourceInterface);
    if (!resource)
        return;

    const TileLayout layout(*resource);
    if (tileCount)
        *tileCount = layout.TotalTileCount();
    // Buffers report all zeros here, although the layout itself counts their row as one standard
    // mip.
    if (packedMips)
        *packedMips = IsBuffer(resource->Desc()) ? D3D12_PACKED_MIP_INFO{} : layout.PackedMipInfo();
    if (tileShape)
        *tileShape = layout.shape;
    if (!tilingCount)
        return;

    // The inner minimum stops the subtraction from wrapping. With 10 subresources, a first one of
    // 8 and room for 5, the count becomes 2; with a first one of 12 it becomes 0.
    const UINT subresourceCount = layout.mipCount * layout.arraySize;
    *tilingCount = std::min(*tilingCount, subresourceCount - std::min(firstSubresource, subresourceCount));
    for (UINT i = 0; tilings && i < *tilingCount; ++i)
        tilings[i] = layout.TilingOf(firstSubresource + i);
}
