/*
 * Plans tile mapping updates and copies as lists of boxes, without submitting anything to the GPU.
 * For updates, BoxesOf turns the regions into boxes, and TileUpdatePlanner then deals their tiles
 * out to the ranges in order, cutting a box wherever a range ends. For copies, two TileCursors
 * walk the source and destination together. Both paths rest on one linear order of tiles, in which
 * x runs fastest, then y, z, level and slice.
 */
#include "d3d12/tile_mappings.h"

#include <algorithm>
#include <tuple>

namespace {

// Larger than any tile count that can occur, so loops given this count end when the tiles run out.
constexpr uint64_t kAllTiles = UINT64_MAX;

// A box of tiles in one level of one array slice.
struct Region {
    uint64_t x, y, z;
    uint64_t width, height, depth;
    uint32_t level, slice;

    uint64_t TileCount() const { return width * height * depth; }
    ZRLRegion Box() const { return {{x, y, z}, {width, height, depth}}; }
};

// Takes up to `count` tiles from the start of the region, x fastest. They go to `boxes` in order, and the others are
// pushed on the stack `rest` so that the first of them is on top. Returns how many more tiles were asked for.
uint64_t regionBoxifier(const Region& region, uint64_t count, std::vector<Region>& boxes, std::vector<Region>& rest) {
    // Divides by the region's width and height, so the region must not be empty. Example: 18 tiles
    // from a 4x3x2 region give one whole slice (12), one row (4) and 2 single tiles. The rest is 2
    // tiles of the cut row and then one row of 4, which makes up the other 6.
    const uint64_t taken = std::min(count, region.TileCount());
    const uint64_t tiles = taken % region.width;
    const uint64_t rows = taken / region.width % region.height;
    const uint64_t slices = taken / region.width / region.height;

    const auto add = [&region](std::vector<Region>& list, ZRLOrigin offset, ZRLSize size) {
        // Dropping empty boxes here lets the calls below pass zero sizes freely, and keeps empty
        // regions off the stack, where they would later be divided by.
        if (size.width && size.height && size.depth)
            list.push_back({region.x + offset.x, region.y + offset.y, region.z + offset.z, size.width, size.height,
                            size.depth, region.level, region.slice});
    };
    add(boxes, {0, 0, 0}, {region.width, region.height, slices});
    add(boxes, {0, 0, slices}, {region.width, rows, 1});
    add(boxes, {0, rows, slices}, {tiles, 1, 1});

    const uint64_t touchedRows = rows + (tiles != 0);
    const uint64_t touchedSlices = slices + (touchedRows != 0);
    // Pushed from last to first: untouched slices, then the untouched rows of the cut slice, then
    // the end of the cut row, which ends up on top.
    add(rest, {0, 0, touchedSlices}, {region.width, region.height, region.depth - touchedSlices});
    // Without a cut slice, the slice at this offset already belongs to the box pushed above and
    // must not be added twice.
    if (touchedRows)
        add(rest, {0, touchedRows, slices}, {region.width, region.height - touchedRows, 1});
    if (tiles)
        add(rest, {tiles, rows, slices}, {region.width - tiles, 1, 1});
    return count - taken;
}

// A place in the linear order of a resource's tiles: by x, y, z, level and array slice.
class TileCursor {
public:
    // Holds the layout by reference, so the layout must outlive the cursor. The minimum folds
    // every packed mip into the single level standardMipCount: with 3 standard mips out of 5, mips
    // 3 and 4 both start on level 3.
    TileCursor(const TileLayout& layout, const D3D12_TILED_RESOURCE_COORDINATE& start)
        : m_layout(layout),
          m_x(start.X),
          m_y(start.Y),
          m_z(start.Z),
          m_level(std::min(start.Subresource % layout.mipCount, layout.standardMipCount)),
          m_slice(start.Subresource / layout.mipCount) {}

    Region BoxOf(ZRLSize size) const { return {m_x, m_y, m_z, size.width, size.height, size.depth, m_level, m_slice}; }

    // A box has to fit as a whole and have no zero side. The coordinates come from 32-bit values,
    // so these 64-bit sums cannot wrap.
    bool Holds(ZRLSize size) const {
        const ZRLSize extent = Extent();
        return size.width && size.height && size.depth && m_slice < m_layout.arraySize &&
               m_x + size.width <= extent.width && m_y + size.height <= extent.height &&
               m_z + size.depth <= extent.depth;
    }
    bool IsOnTile() const { return Holds({1, 1, 1}); }

    // Ask only while IsOnTile() holds, otherwise the subtraction can wrap.
    uint64_t TilesLeftInRow() const { return Extent().width - m_x; }

    // The largest box whose tiles follow one another from here.
    Region Run() const {
        // In a 4x4x1 level, a cursor at x 2, y 1 first gives the 2 tiles that end its row, and
        // after Advance(2) it gives the 4x2 box below. Reaching the end of a level thus takes at
        // most three runs.
        const ZRLSize extent = Extent();
        if (m_x)
            return BoxOf({extent.width - m_x, 1, 1});
        if (m_y)
            return BoxOf({extent.width, extent.height - m_y, 1});
        return BoxOf({extent.width, extent.height, extent.depth - m_z});
    }

    // The count must not reach beyond the current level.
    void Advance(uint64_t count) {
        const ZRLSize extent = Extent();
        // Puts the whole count into x and carries the excess into y and z. From x 2, y 1 in a
        // 4-wide level, a count of 2 makes x 4, which becomes x 0, y 2.
        m_x += count;
        m_y += m_x / extent.width;
        m_x %= extent.width;
        m_z += m_y / extent.height;
        m_y %= extent.height;
        if (m_z < extent.depth)
            return;
        // Any excess in z is discarded here, which is why a count may reach the end of the level
        // but not pass it.
        m_z = 0;
        // The packed mips count as a level only if they have tiles. After the last slice, m_slice
        // equals arraySize, so IsOnTile() turns false and the walking loops end.
        if (++m_level == m_layout.LevelCount()) {
            m_level = 0;
            ++m_slice;
        }
    }

    bool IsBefore(const TileCursor& other) const {
        // Compares the slowest-moving part first, so the result matches the order in which Advance
        // visits tiles.
        return std::tie(m_slice, m_level, m_z, m_y, m_x) <
               std::tie(other.m_slice, other.m_level, other.m_z, other.m_y, other.m_x);
    }

private:
    ZRLSize Extent() const { return m_layout.ExtentOf(m_level); }

    const TileLayout& m_layout;
    uint64_t m_x, m_y, m_z;
    uint32_t m_level, m_slice;
};

void AppendLinearRun(TileCursor cursor, uint64_t count, std::vector<Region>& boxes) {
    std::vector<Region> unused;
    while (count && cursor.IsOnTile()) {
        const Region run = cursor.Run();
        count = regionBoxifier(run, count, boxes, unused);
        // Moves past the whole run even if only part of it was taken. That does no harm, since
        // count is then zero and the loop ends.
        cursor.Advance(run.TileCount());
    }
}

std::vector<Region> BoxesOf(const TileLayout& layout, const TileRegionList& regions) {
    std::vector<Region> boxes;
    for (UINT i = 0; i < regions.count; ++i) {
        // Without start coordinates, a region begins at the first tile of subresource 0.
        const TileCursor start(layout, regions.starts ? regions.starts[i] : D3D12_TILED_RESOURCE_COORDINATE{});
        // Without sizes, a lone region runs to the end of the resource, while several regions take
        // one tile each.
        if (!regions.sizes) {
            AppendLinearRun(start, regions.count == 1 ? kAllTiles : 1, boxes);
            continue;
        }
        const D3D12_TILE_REGION_SIZE& size = regions.sizes[i];
        // A tile count of zero also means everything up to the end. A box that does not fit is
        // left out whole, not clipped, and so uses up no tiles of the ranges.
        if (!size.UseBox)
            AppendLinearRun(start, size.NumTiles ? size.NumTiles : kAllTiles, boxes);
        else if (const ZRLSize box{size.Width, size.Height, size.Depth}; start.Holds(box))
            boxes.push_back(start.BoxOf(box));
    }
    return boxes;
}

// Deals the tiles of the regions out to the ranges, in order.
class TileUpdatePlanner {
public:
    TileUpdatePlanner(std::vector<Region> boxes, ZRLRange heapTiles)
        : m_pending(std::move(boxes)), m_heapTiles(heapTiles) {
        // The first box must be at the back, where Take pops. Leftovers of a cut box go on the
        // same stack and so come before the next box.
        std::ranges::reverse(m_pending);
    }

    void AddRange(D3D12_TILE_RANGE_FLAGS flags, uint64_t heapTile, uint64_t count) {
        // Skipped tiles are taken off the stack but yield no operation, so they keep their mapping
        // and the next range starts after them.
        if (flags & D3D12_TILE_RANGE_FLAG_SKIP)
            Take(count);
        else if ((flags & D3D12_TILE_RANGE_FLAG_NULL) || (flags && m_heapTiles.length == 0))
            Unmap(count);
        else if (flags & D3D12_TILE_RANGE_FLAG_REUSE_SINGLE_TILE)
            MapToOneTile(heapTile, count);
        else
            Map(heapTile, count);
    }

    std::vector<ZRL4UpdateSparseTextureMappingOperation> Finish() { return std::move(m_operations); }

private:
    // The boxes of the next `count` tiles, valid until the next call.
    std::span<const Region> Take(uint64_t count) {
        m_taken.clear();
        while (count && !m_pending.empty()) {
            // Copied, not referenced, because the element is popped and regionBoxifier then pushes
            // onto the same vector.
            const Region region = m_pending.back();
            m_pending.pop_back();
            count = regionBoxifier(region, count, m_taken, m_pending);
        }
        return m_taken;
    }

    void Add(ZRLSparseMappingMode mode, const Region& box, uint64_t heapTile) {
        // Heap tiles are counted from the start of the program's heap, and adding the location
        // turns them into tiles of the GPU heap.
        m_operations.push_back({mode, box.Box(), box.level, box.slice, m_heapTiles.location + heapTile});
    }

    void Unmap(uint64_t count) {
        for (const Region& box : Take(count))
            Add(ZRLSparseMappingMode::Unmap, box, 0);
    }

    void Map(uint64_t heapTile, uint64_t count) {
        // With 10 heap tiles, a range of 5 from tile 8 maps 2. The inner minimum makes this 0 when
        // the range starts beyond the heap.
        const uint64_t inHeap = std::min(count, m_heapTiles.length - std::min(heapTile, m_heapTiles.length));
        for (const Region& box : Take(inHeap)) {
            Add(ZRLSparseMappingMode::Map, box, heapTile);
            heapTile += box.TileCount();
        }
        // The tiles that found no place in the heap are still used up, so that later ranges line
        // up with their own tiles.
        Take(count - inHeap);
    }

    // One operation per tile, because a larger box would map to consecutive heap tiles. The check
    // for pending boxes is what ends the loop when count is kAllTiles.
    void MapToOneTile(uint64_t heapTile, uint64_t count) {
        for (; count && !m_pending.empty(); --count)
            Map(heapTile, 1);
    }

    std::vector<Region> m_pending; // a stack
    std::vector<Region> m_taken;
    ZRLRange m_heapTiles;
    std::vector<ZRL4UpdateSparseTextureMappingOperation> m_operations;
};

// Takes the destination first, whereas the operation lists the source first. The size comes from
// the source box alone, so both boxes must have the same size.
ZRL4CopySparseTextureMappingOperation CopyOf(const Region& to, const Region& from) {
    return {from.Box(), from.level, from.slice, to.Box().origin, to.level, to.slice};
}

} // namespace

std::vector<ZRL4UpdateSparseTextureMappingOperation> PlanTileUpdates(const TileLayout& layout,
                                                                     const TileRegionList& regions,
                                                                     const TileRangeList& ranges, ZRLRange heapTiles) {
    TileUpdatePlanner planner(BoxesOf(layout, regions), heapTiles);
    // Without tile counts, a lone range covers all the regions, and several ranges cover one tile
    // each. Tiles that no range reaches get no operation.
    const uint64_t defaultCount = ranges.count == 1 ? kAllTiles : 1;
    for (UINT i = 0; i < ranges.count; ++i) {
        planner.AddRange(ranges.flags ? ranges.flags[i] : D3D12_TILE_RANGE_FLAG_NONE,
                         ranges.heapOffsets ? ranges.heapOffsets[i] : 0,
                         ranges.tileCounts ? ranges.tileCounts[i] : defaultCount);
    }
    return planner.Finish();
}

std::vector<ZRL4CopySparseTextureMappingOperation>
PlanTileCopies(const TileLayout& destination, const D3D12_TILED_RESOURCE_COORDINATE& destinationStart,
               const TileLayout& source, const D3D12_TILED_RESOURCE_COORDINATE& sourceStart,
               const D3D12_TILE_REGION_SIZE& size) {
    TileCursor to(destination, destinationStart), from(source, sourceStart);
    std::vector<ZRL4CopySparseTextureMappingOperation> copies;
    if (size.UseBox) {
        // The box must fit in both resources, otherwise nothing is copied.
        if (const ZRLSize box{size.Width, size.Height, size.Depth}; to.Holds(box) && from.Holds(box))
            copies.push_back(CopyOf(to.BoxOf(box), from.BoxOf(box)));
        return copies;
    }

    // The two runs wrap at different places, so they are copied in pieces that stay within a row of each.
    const bool movesForward = from.IsBefore(to);
    // Each piece ends at the nearer row end. For 6 tiles from x 0 of an 8-wide source to x 3 of a
    // 4-wide destination, the pieces are 1, 4 and 1. The loop moves both cursors, so their order
    // had to be compared before it.
    for (uint64_t left = size.NumTiles; left && to.IsOnTile() && from.IsOnTile();) {
        const uint64_t count = std::min({left, to.TilesLeftInRow(), from.TilesLeftInRow()});
        copies.push_back(CopyOf(to.BoxOf({count, 1, 1}), from.BoxOf({count, 1, 1})));
        to.Advance(count);
        from.Advance(count);
        left -= count;
    }
    // Within one resource the runs may overlap, and no tile may be replaced before it has been read.
    if (movesForward)
        std::ranges::reverse(copies);
    return copies;
}
