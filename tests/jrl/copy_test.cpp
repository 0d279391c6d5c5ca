/*
 * Checks what copies, fills and mipmap generation leave in textures and buffers when they are
 * recorded on a command list. A test gives its sources known words, from the CPU or through
 * recorded clears, then records its commands on list and calls Submit, which replays them and
 * waits. Only after that are the results read back and compared with values worked out by hand.
 * Where a copy reads what an earlier one wrote, a barrier is recorded between the two.
 */
#include "jrl/jrl_fixture.h"

namespace {

using enum ZRLPixelFormat;
constexpr JRLTexturePlane kColor = JRLTexturePlane::Color, kDepth = JRLTexturePlane::Depth,
                          kStencil = JRLTexturePlane::Stencil;
constexpr uint32_t kGuard = 0xABABABAB;

class Copies : public JRLTest {
public:
    ZRLTexture* Mipmapped(ZRLPixelFormat format, uint64_t size, uint64_t levels) {
        return Texture({.pixelFormat = format, .width = size, .height = size, .mipmapLevelCount = levels});
    }

    static Values Counting(size_t count, uint32_t first) {
        Values values(count);
        std::iota(values.begin(), values.end(), first);
        return values;
    }

    // Fills a level with words that count up.
    static void Fill(ZRLTexture* texture, uint32_t first, uint64_t level = 0, uint32_t blockSize = 1) {
        // Rows are rows of blocks, rounded up: a 16-pixel BC1 level with a blockSize of 4 has 4
        // rows, and its 128 bytes give 32 bytes a row. The side stops at 1, because small levels
        // would otherwise shift down to 0.
        const uint64_t size = std::max<uint64_t>(texture->width() >> level, 1),
                       rows = (size + blockSize - 1) / blockSize;
        // The level is read back just to learn its byte count. The extra word in the source covers
        // a count that 4 does not divide.
        const uint64_t bytes = ReadTexture(*texture, level).size();
        texture->replaceRegion({{}, {size, size, 1}}, level, 0, Counting(bytes / 4 + 1, first).data(), bytes / rows, 0);
    }

    void CopyRegion(ZRLTexture* to, ZRLTexture* from, ZRLSize size = {kSize, kSize, 1}, ZRLOrigin toOrigin = {},
                    ZRLOrigin fromOrigin = {}) {
        list->copyFromTexture(from, 0, 0, kColor, fromOrigin, size, to, 0, 0, kColor, toOrigin);
    }

    void CopyPlane(ZRLTexture* to, JRLTexturePlane toPlane, ZRLTexture* from, JRLTexturePlane fromPlane) {
        // A plane copy may read what a clear or the copy before it wrote, so it waits for all
        // earlier stages.
        list->barrierAfterStages(JRLStage::All, JRLStage::Blit);
        list->copyFromTexture(from, 0, 0, fromPlane, {}, {kSize, kSize, 1}, to, 0, 0, toPlane, {});
    }
};

// One 8-byte BC1 block becomes one RG32Uint texel, so a side of 16 pixels pairs with one of 4
// texels. The levels hold 32, 8 and 2 words, which is 32 >> 2 * level, and count from 0, 100 and
// 200, so that data landing in the wrong level shows.
TEST_F(Copies, CompressedBlocksTravelAsTexelsThroughEveryLevel) {
    ZRLTexture *source = Mipmapped(BC1_RGBA, 16, 3), *texels = Mipmapped(RG32Uint, 4, 3);
    ZRLTexture* back = Mipmapped(BC1_RGBA, 16, 3);
    for (uint32_t level = 0; level < 3; ++level)
        Fill(source, 100 * level, level, 4);
    list->copyFromTexture(source, texels);
    list->resourceBarrier({scope::kCopyDestination, scope::kCopySource}, texels);
    list->copyFromTexture(texels, back);
    Submit();
    for (uint32_t level = 0; level < 3; ++level) {
        EXPECT_EQ(Pixels(texels, 0, level), Counting(32 >> 2 * level, 100 * level));
        EXPECT_EQ(Pixels(back, 0, level), Pixels(texels, 0, level));
    }
}

TEST_F(Copies, ATexelFillsALevelSmallerThanItsBlock) {
    ZRLTexture *texels = Target(RG32Uint), *compressed = Mipmapped(BC1_RGBA, 4, 3);
    Fill(texels, 0);
    // Texel (1, 1) has index 5 in rows of four, and at two words a texel it holds 10 and 11. Level
    // 1 is 2 by 2 pixels, yet it takes a whole 4 by 4 block.
    list->copyFromTexture(texels, 0, 0, kColor, {1, 1, 0}, kOne, compressed, 0, 1, kColor, {});
    Submit();
    EXPECT_THAT(Pixels(compressed, 0, 1), ElementsAre(10, 11));
}

TEST_F(Copies, DepthAndStencilPlanesGoOutAndBack) {
    for (const uint64_t samples : {1, 4}) {
        SCOPED_TRACE(samples);
        ZRLTexture *source = Target(Depth32Float_Stencil8, samples), *back = Target(Depth32Float_Stencil8, samples);
        ZRLTexture *depth = Target(R32Float, samples), *stencil = Target(R8Uint, samples);
        // One stencil byte for each sample, counted in words: 4 words for one sample, 16 for four.
        ZRLBuffer* bytes = Buffer(kPixels * samples / 4);
        list->clearTexture(source, {.depth = 0.25, .stencil = 9});
        // Only the first column differs, so a plane copied with its columns or samples out of
        // order is noticed.
        list->clearTexture(source, {.depth = 0.75, .stencil = 9}, {}, {{}, {1, kSize, 1}});
        CopyPlane(depth, kColor, source, kDepth);
        CopyPlane(stencil, kColor, source, kStencil);
        CopyPlane(back, kDepth, depth, kColor);
        CopyPlane(back, kStencil, stencil, kColor);
        // This needs no barrier of its own: the source was last written by the clears, which
        // CopyPlane has already waited for.
        list->copyFromTexture(source, 0, 0, kStencil, {}, {kSize, kSize, 1}, bytes, 0, kSize * samples, 0);
        Submit();
        std::vector<float> depths; // the samples of a pixel lie side by side
        for (const float value : Rows<float>({0.75, 0.25, 0.25, 0.25}))
            depths.insert(depths.end(), samples, value);
        EXPECT_EQ(Pixels<float>(depth), depths);
        EXPECT_EQ(Pixels<float>(back, 0, 0, ZRLBlitOption::DepthFromDepthStencil), depths);
        EXPECT_THAT(Pixels<uint8_t>(back, 0, 0, ZRLBlitOption::StencilFromDepthStencil), Each(9));
        EXPECT_THAT(Words(bytes), Each(0x09090909));
    }
}

TEST_F(Copies, OnlyFormatsOfOneClassAreCopied) {
    const struct {
        ZRLPixelFormat from, to;
        bool copied;
    } cases[] = {{R32Float, RGB9E5Float, true}, {RGB9E5Float, R32Uint, true},    {RGBA8Unorm, RGBA8Uint, true},
                 {RGBA8Unorm, R32Float, false}, {RGBA8Unorm, BGRA8Unorm, false}, {RG11B10Float, R32Uint, false}};
    for (const auto [from, to, copied] : cases) {
        ZRLTexture *source = Target(from), *whole = Target(to), *region = Target(to);
        // Counting from 1 keeps a copied pixel from passing for the zeros of an untouched target.
        Fill(source, 1);
        list->copyFromTexture(source, whole);
        CopyRegion(region, source);
        Submit();
        const Values expected = copied ? Counting(kPixels, 1) : Values(kPixels);
        EXPECT_EQ(Pixels(whole), expected) << int(from) << " to " << int(to);
        EXPECT_EQ(Pixels(region), expected) << int(from) << " to " << int(to);
    }
}

TEST_F(Copies, WhatLeavesItsResourceIsDropped) {
    ZRLTexture *texture = Target(), *other = Target(), *larger = Mipmapped(R32Uint, 8, 1);
    ZRLTexture *compressed = Mipmapped(BC1_RGBA, 8, 1), *texels = Target(RG32Uint);
    ZRLTexture* volume = Texture({ZRLTextureType::Type3D, R32Uint, kSize, kSize, 2});
    ZRLBuffer *buffer = Buffer(Values(kPixels, kGuard)), *source = Buffer(kPixels);
    constexpr ZRLSize kAll{kSize, kSize, 1};
    constexpr uint64_t kHuge = UINT64_MAX;

    // Ends at byte 65 of a buffer of 64.
    list->copyFromBuffer(source, 0, buffer, 1, 64);
    // Here and in the next call offset plus size wraps around to 4, so a check that simply adds
    // them would let the copy through.
    list->copyFromBuffer(source, kHuge - 3, buffer, 0, 8);
    list->copyFromBuffer(source, 0, buffer, 8, kHuge - 3);
    list->copyFromBuffer(nullptr, 0, buffer, 0, 4);
    // Four rows of 16 bytes from offset 4 end at byte 68.
    list->copyFromTexture(texture, 0, 0, kColor, {}, kAll, buffer, 4, 16, 0);
    // Three steps of this row pitch wrap around to 2, which makes the last row seem to lie inside
    // the buffer.
    list->copyFromTexture(texture, 0, 0, kColor, {}, kAll, buffer, 0, kHuge / 3 + 1, 0);
    list->copyFromTexture(texture, 0, 0, kDepth, {}, kAll, buffer, 0, 16, 0);
    list->copyFromTexture(texture, 1, 0, kColor, {}, kAll, buffer, 0, 16, 0);
    // With 20 bytes from row to row, the last row ends at 3 * 20 + 16 = 76.
    list->copyFromBuffer(source, 0, 20, 0, kAll, texture, 0, 0, kColor, {});
    list->copyFromBuffer(source, 0, 16, 0, kAll, texture, 0, 1, kColor, {});
    // The second image of each lies past the buffer's end.
    list->copyFromTexture(volume, 0, 0, kColor, {}, {kSize, kSize, 2}, buffer, 0, 16, 64);
    list->copyFromBuffer(source, 0, 16, 64, {kSize, kSize, 2}, volume, 0, 0, kColor, {});
    list->copyFromTexture(larger, texture);
    list->copyFromTexture(texture, texture);
    list->copyFromTexture(Target(R32Uint, 4), texture);
    CopyRegion(texture, other, kAll, {1, 0, 0});
    // The end of the region, 2 + kHuge, wraps around to 1.
    CopyRegion(texture, other, {kHuge, 1, 1}, {}, {2, 0, 0});
    // Two texels stand for 8 pixels, which from pixel 4 end at 12 in a texture 8 wide.
    CopyRegion(compressed, texels, {2, 2, 1}, {4, 0, 0});
    // Eight pixels are two blocks, so two texels from column 3 end at 5 of 4.
    CopyRegion(texels, compressed, {8, 8, 1}, {3, 0, 0});
    CopyRegion(texels, compressed, {4, 4, 1}, {}, {8, 0, 0});
    // Statistics equal to default ones mean that the replay counted no work for these calls.
    EXPECT_EQ(Submit(), JROReplayStatistics());
    EXPECT_THAT(Words(buffer), Each(kGuard));
}

TEST_F(Copies, MipmapsAreMadeOfAPendingClear) {
    ZRLTexture* texture = Mipmapped(RGBA8Unorm, 4, 3);
    // Only level 0 is cleared, and no barrier or draw follows that would carry the clear out
    // before the mipmaps read it.
    list->clearTexture(texture, JROTextureClearValue::FromFloats({1, 0, 0, 1}), {.levelCount = 1});
    list->generateMipmapsForTexture(texture);
    Submit();
    EXPECT_THAT(Pixels(texture, 0, 2), ElementsAre(0xFF0000FF));
}

TEST_F(Copies, FillsKeepToWholeWordsOfTheirResource) {
    ZRLBuffer *buffer = Buffer(8), *backing = Buffer(64);
    ZRLTexture* texels = Keep(backing->newTextureWithDescriptor(
        {.textureType = ZRLTextureType::TextureBuffer, .pixelFormat = R32Uint, .width = 4}, 0, 16));
    // 23 bytes hold 5 whole words, so word 5 keeps its zero.
    list->fillBuffer(buffer, {0, 23}, 1);
    // A length past the end is cut to the buffer, which leaves words 6 and 7.
    list->fillBuffer(buffer, {24, UINT64_MAX}, 2);
    list->fillBuffer(buffer, {64, 4}, 3);
    // The view has 4 texels over 64 words, so the fill stops at the view's end and not at the
    // buffer's.
    list->fillTextureBuffer(texels, {2, 100}, Color(4));
    Submit();
    EXPECT_THAT(Words(buffer), ElementsAre(1, 1, 1, 1, 1, 0, 2, 2));
    Values expected(64);
    expected[2] = expected[3] = 4;
    EXPECT_EQ(Words(backing), expected);
}

} // namespace
