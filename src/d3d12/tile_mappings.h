#pragma once

// Turns the regions and ranges of Direct3D's tile-mapping calls into the boxes that the GPU maps. Whatever lies outside
// the resource or the heap is left out.

#include "d3d12/tile_layout.h"
#include "zirel/commands4.h"

#include <span>
#include <vector>

// The arguments of UpdateTileMappings. Any of the arrays may be null.
struct TileRegionList {
    UINT count;
    const D3D12_TILED_RESOURCE_COORDINATE* starts;
    const D3D12_TILE_REGION_SIZE* sizes;
};

struct TileRangeList {
    UINT count;
    const D3D12_TILE_RANGE_FLAGS* flags;
    const UINT* heapOffsets;
    const UINT* tileCounts;
};

// `heapTiles` are the tiles of the GPU heap that belong to the program's heap; empty when it named none.
std::vector<ZRL4UpdateSparseTextureMappingOperation> PlanTileUpdates(const TileLayout&, const TileRegionList&,
                                                                     const TileRangeList&, ZRLRange heapTiles);

std::vector<ZRL4CopySparseTextureMappingOperation>
PlanTileCopies(const TileLayout& destination, const D3D12_TILED_RESOURCE_COORDINATE& destinationStart,
               const TileLayout& source, const D3D12_TILED_RESOURCE_COORDINATE& sourceStart,
               const D3D12_TILE_REGION_SIZE&);
