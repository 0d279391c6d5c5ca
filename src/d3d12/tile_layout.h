#pragma once

#include "zirel/types.h"

#include <d3d12.h>

#include <array>

class D3D12Resource;

inline constexpr uint64_t kTileSize = D3D12_TILED_RESOURCE_TILE_SIZE_IN_BYTES;

// How a resource divides into tiles. Every array slice has the same mips; a buffer is one row of tiles.
struct TileLayout {
    static constexpr uint32_t kMaxMips = 32;

    explicit TileLayout(D3D12Resource&);

    uint32_t TotalTileCount() const { return tilesPerSlice * arraySize; }
    D3D12_PACKED_MIP_INFO PackedMipInfo() const;
    D3D12_SUBRESOURCE_TILING TilingOf(uint32_t subresource) const;

    // In tiles. The packed mips count as one level, `standardMipCount`, that is a single row.
    ZRLSize ExtentOf(uint32_t level) const {
        if (level >= standardMipCount)
            return {packedTileCount, 1, 1};
        return {mips[level].WidthInTiles, mips[level].HeightInTiles, mips[level].DepthInTiles};
    }
    uint32_t LevelCount() const { return standardMipCount + (packedTileCount != 0); }

    D3D12_TILE_SHAPE shape{};
    uint32_t mipCount = 1, arraySize = 1;
    uint32_t standardMipCount = 0;
    uint32_t packedTileCount = 0;
    uint32_t tilesPerSlice = 0;
    std::array<D3D12_SUBRESOURCE_TILING, kMaxMips> mips{}; // the standard mips of the first slice

private:
    void AddStandardMip(ZRLSize tiles);
    void AddPackedMips(uint64_t tileCount);
};
