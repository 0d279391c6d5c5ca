/*
 * Checks how reserved resources take, copy and report their tile mappings, using what the heap
 * holds as the probe. A test changes mappings through the queue, reads back the first word of each
 * tile of the resource, and compares that list with the heap tiles it expects. Mappings last from
 * one call to the next within a test, so later expectations build on earlier ones and the order of
 * the calls matters.
 */
#include "d3d12/d3d12_fixture.h"

namespace {

using testing::ElementsAre;
using testing::FieldsAre;

constexpr UINT kTile = D3D12_TILED_RESOURCE_TILE_SIZE_IN_BYTES;
// A tile of four-byte texels is 128 on a side, as 128 * 128 * 4 = 65536 bytes.
constexpr UINT kTileSide = 128, kHeapTiles = 24;
constexpr auto kSkip = D3D12_TILE_RANGE_FLAG_SKIP, kNull = D3D12_TILE_RANGE_FLAG_NULL,
               kReuse = D3D12_TILE_RANGE_FLAG_REUSE_SINGLE_TILE;

struct Range {
    UINT heapTile, count;
    D3D12_TILE_RANGE_FLAGS flags = D3D12_TILE_RANGE_FLAG_NONE;
};

struct Region {
    D3D12_TILED_RESOURCE_COORDINATE start;
    D3D12_TILE_REGION_SIZE size;
};

// Every word of heap tile n holds 100 + n, so what a resource reads tells where its tiles are mapped. Unmapped is 0.
class TileTest : public D3D12Test {
protected:
    TileTest() {
        std::vector<UINT> words(kHeapTiles * kTile / sizeof(UINT));
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = 100 + static_cast<UINT>(i * sizeof(UINT) / kTile);
        // The heap is declared last but has a default member initializer, so it exists before this
        // body runs. The placed buffer goes at the end of the statement; the tests rely on the
        // words staying in the heap.
        Upload(CreatePlacedResource(heap.Get(), 0, BufferDesc(kHeapTiles * kTile)).Get(), words);
    }

    AppRef<ID3D12Resource> Texture(UINT tilesAcross, UINT tilesDown, UINT16 mips = 1, UINT16 slices = 1) {
        return CreateReservedResource(
            ReservedTextureDesc(DXGI_FORMAT_R32_UINT, tilesAcross * kTileSide, tilesDown * kTileSide, mips, slices));
    }

    void Map(ID3D12Resource* resource, ID3D12Heap* to, const std::vector<Region>& regions,
             const std::vector<Range>& ranges) {
        std::vector<D3D12_TILED_RESOURCE_COORDINATE> starts;
        std::vector<D3D12_TILE_REGION_SIZE> sizes;
        for (const Region& region : regions) {
            starts.push_back(region.start);
            sizes.push_back(region.size);
        }
        std::vector<D3D12_TILE_RANGE_FLAGS> flags;
        std::vector<UINT> offsets, counts;
        for (const Range& range : ranges) {
            flags.push_back(range.flags);
            offsets.push_back(range.heapTile);
            counts.push_back(range.count);
        }
        // A lone range with count 0 is passed without a count array, which makes it cover as many
        // tiles as the regions hold together. Among several ranges a 0 would be passed on as it
        // is.
        const bool countless = ranges.size() == 1 && counts[0] == 0;
        Queue()->UpdateTileMappings(resource, static_cast<UINT>(regions.size()), starts.data(), sizes.data(), to,
                                    static_cast<UINT>(ranges.size()), flags.data(), offsets.data(),
                                    countless ? nullptr : counts.data(), {});
    }

    // Null starts and sizes mean the whole resource, and a null count lets the one range span it,
    // so tile n of the resource gets heap tile n.
    void MapAll(ID3D12Resource* resource) {
        const UINT first = 0;
        Queue()->UpdateTileMappings(resource, 1, nullptr, nullptr, heap.Get(), 1, nullptr, &first, nullptr, {});
    }

    // The first word of each tile of a subresource, row by row.
    std::vector<UINT> Tiles(ID3D12Resource* resource, UINT subresource = 0) {
        const D3D12_RESOURCE_DESC desc = DescOf(resource);
        const std::vector<UINT> words = ReadBack(resource, subresource);
        const bool buffer = desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER;
        // The remainder binds before the shift, so this is the width of the subresource's mip. A
        // mip smaller than a tile still yields one word, since both loops run once. A buffer
        // counts as a single row.
        const size_t width = buffer ? words.size() : desc.Width >> subresource % desc.MipLevels;
        std::vector<UINT> tiles;
        for (size_t row = 0; row < words.size(); row += kTileSide * width) {
            for (size_t x = 0; x < width; x += buffer ? kTile / sizeof(UINT) : kTileSide)
                tiles.push_back(words[row + x]);
        }
        return tiles;
    }

    const AppRef<ID3D12Heap> heap = CreateHeap(kHeapTiles * kTile);
};
INSTANTIATE_D3D12_TEST_SUITE(TileTest);

TEST_P(TileTest, RangesMapReuseSkipAndUnmap) {
    const auto buffer = CreateReservedResource(BufferDesc(8 * kTile - 4));
    MapAll(buffer.Get());
    EXPECT_THAT(Tiles(buffer.Get()), ElementsAre(100, 101, 102, 103, 104, 105, 106, 107));

    // The ranges cover six of the region's seven tiles, so the last one keeps 107. Skip leaves 103
    // in place, while null unmaps its tile.
    Map(buffer.Get(), heap.Get(), {{{1}, {7}}}, {{20, 2, kReuse}, {0, 1, kSkip}, {0, 1, kNull}, {10, 2}});
    EXPECT_THAT(Tiles(buffer.Get()), ElementsAre(100, 120, 120, 103, 0, 110, 111, 107));

    Map(buffer.Get(), nullptr, {{{0}, {3}}}, {{0, 2, kSkip}, {0, 1, kNull}});
    EXPECT_THAT(Tiles(buffer.Get()), ElementsAre(100, 120, 0, 103, 0, 110, 111, 107));
}

TEST_P(TileTest, RunsWrapAcrossRowsMipsAndSlices) {
    const auto texture = Texture(4, 2, 2, 2);
    Map(texture.Get(), heap.Get(), {{{3, 0, 0, 0}, {9}}}, {{0, 3}, {10, 6}});
    // The nine tiles start at x = 3 and run on in subresource order: five in subresource 0, two in
    // its smaller mip, two in the next slice. The second range takes over at the fourth tile.
    EXPECT_THAT(Tiles(texture.Get(), 0), ElementsAre(0, 0, 0, 100, 101, 102, 110, 111));
    EXPECT_THAT(Tiles(texture.Get(), 1), ElementsAre(112, 113));
    EXPECT_THAT(Tiles(texture.Get(), 2), ElementsAre(114, 115, 0, 0, 0, 0, 0, 0));

    // One range without a count serves all the regions.
    Map(texture.Get(), heap.Get(), {{{2, 0, 0, 2}, {4, TRUE, 2, 2, 1}}, {{1, 0, 0, 3}, {1}}}, {{5, 0}});
    // The box takes heap tiles 5 to 8 row by row within its 2 by 2 tiles, and the second region
    // goes on with 9.
    EXPECT_THAT(Tiles(texture.Get(), 2), ElementsAre(114, 115, 105, 106, 0, 0, 107, 108));
    EXPECT_THAT(Tiles(texture.Get(), 3), ElementsAre(0, 109));
}

TEST_P(TileTest, WhatLiesOutsideIsIgnored) {
    const auto texture = Texture(2, 2);
    Map(texture.Get(), heap.Get(),
        {{{0, 0, 0, 0}, {0, TRUE, 0, 1, 1}},
         {{1, 0, 0, 0}, {2, TRUE, 2, 1, 1}},
         {{2, 0, 0, 0}, {1}},
         {{0, 0, 0, 9}, {1}},
         {{0, 0, 0, 0}, {99}}},
        {{kHeapTiles - 1, 2}, {UINT32_MAX, 1, kReuse}, {3, 50}});
    // The first four regions are empty or reach outside, and use up no heap tiles. The last is cut
    // to the four tiles there are, which get 23, 24, UINT32_MAX and 3; the middle two lie beyond
    // the heap and read 0.
    EXPECT_THAT(Tiles(texture.Get()), ElementsAre(123, 0, 0, 103));
    MapAll(CreateResource(BufferDesc(kTile)).Get());
    MapAll(nullptr);
}

TEST_P(TileTest, MappingsAreCopied) {
    const auto source = Texture(3, 2), destination = Texture(2, 3);
    const auto buffer = CreateReservedResource(BufferDesc(4 * kTile));
    MapAll(source.Get());
    MapAll(buffer.Get());
    const auto copy = [this](ID3D12Resource* to, D3D12_TILED_RESOURCE_COORDINATE toStart, ID3D12Resource* from,
                             const Region& region) {
        Queue()->CopyTileMappings(to, &toStart, from, &region.start, &region.size, {});
        return Tiles(to);
    };
    EXPECT_THAT(copy(destination.Get(), {1}, source.Get(), {{1}, {4}}), ElementsAre(0, 101, 102, 103, 104, 0));
    // The source box is one tile wide and two high, so it takes tiles 2 and 5 of the 3 by 2
    // texture and puts them one below the other, at tiles 2 and 4 here.
    EXPECT_THAT(copy(destination.Get(), {0, 1}, source.Get(), {{2}, {2, TRUE, 1, 2, 1}}),
                ElementsAre(0, 101, 102, 103, 105, 0));
    // A buffer's mappings do not go to a texture: tile 0 stays 0 instead of becoming 100.
    EXPECT_THAT(copy(destination.Get(), {}, buffer.Get(), {{}, {1}}), ElementsAre(0, 101, 102, 103, 105, 0));
    // The ranges overlap. Copying tile by tile from the front would spread 100 over everything, so
    // the old mappings must be read before they are replaced.
    EXPECT_THAT(copy(source.Get(), {1}, source.Get(), {{}, {5}}), ElementsAre(100, 100, 101, 102, 103, 104));
    EXPECT_THAT(copy(buffer.Get(), {0}, buffer.Get(), {{2}, {2}}), ElementsAre(102, 103, 102, 103));
}

TEST_P(TileTest, TilingDescribesWhatIsMapped) {
    const auto texture = Texture(2, 2, 0);
    UINT tiles, count = 3;
    D3D12_PACKED_MIP_INFO packed;
    D3D12_TILE_SHAPE shape;
    D3D12_SUBRESOURCE_TILING tilings[3];
    Device()->GetResourceTiling(texture.Get(), &tiles, &packed, &shape, &count, 0, tilings);
    EXPECT_EQ(tiles, 6u);
    // The full chain of 256 by 256 has nine mips: two with tiles of their own (4 + 1) and seven
    // packed into one tile, the sixth, at offset 5.
    EXPECT_THAT(packed, FieldsAre(2, 7, 1, 5));
    EXPECT_THAT(shape, FieldsAre(kTileSide, kTileSide, 1));
    EXPECT_THAT(tilings,
                ElementsAre(FieldsAre(2, 2, 1, 0), FieldsAre(1, 1, 1, 4), FieldsAre(0, 0, 0, D3D12_PACKED_TILE)));
    Device()->GetResourceTiling(texture.Get(), nullptr, nullptr, nullptr, &count, 10, tilings);
    EXPECT_EQ(count, 0u);

    MapAll(texture.Get());
    EXPECT_THAT(Tiles(texture.Get(), 4), ElementsAre(105));
    // The packed mips share a tile, so mapping it through subresource 7 changes what mip 2 reads.
    Map(texture.Get(), heap.Get(), {{{0, 0, 0, 7}, {1}}}, {{9, 1}});
    EXPECT_THAT(Tiles(texture.Get(), 2), ElementsAre(109));

    const auto buffer = CreateReservedResource(BufferDesc(16 * kTile + 1));
    Device()->GetResourceTiling(buffer.Get(), &tiles, &packed, &shape, &count, 0, tilings);
    EXPECT_EQ(tiles, 17u);
    // The count is still 0 from the query past the last subresource, so nothing is written and the
    // texture's entry remains.
    EXPECT_THAT(tilings[0], FieldsAre(2, 2, 1, 0));
    count = 3;
    Device()->GetResourceTiling(buffer.Get(), nullptr, nullptr, nullptr, &count, 0, tilings);
    EXPECT_EQ(count, 1u);
    EXPECT_THAT(tilings[0], FieldsAre(17, 1, 1, 0));
}

} // namespace
