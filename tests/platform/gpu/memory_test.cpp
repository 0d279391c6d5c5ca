/*
 * Checks how the reference GPU stores and moves bytes: texel encodings, heaps, copies, views,
 * fills, mipmaps, sparse mappings and the switches that make allocations fail or start out
 * poisoned. The tests mostly write known values by one path and read them by another, for example
 * through a buffer that aliases a texture. Memory expected to stay untouched is checked for zero
 * as well. Work on the newer queue needs its resources made resident first and a wait before the
 * results are read.
 */
#include "gpu_test.h"

#include <cmath>

namespace {

using Memory = GpuTest;
using enum ZRLPixelFormat;

// Without the i / 251 term the bytes would repeat every 256, which is the row pitch used below,
// and a copy that mixed up rows would go unnoticed. With it, row 0 starts with 1, row 1 with 2 and
// row 7 with 8.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 251 + 1);
    return bytes;
}

TEST(Texels, EncodeToKnownBitsAndBack) {
    const struct {
        ZRLPixelFormat format;
        // Channels a format lacks are written as decoding returns them: 0 for a colour, 1 for
        // alpha. The values are near enough to exact steps of their format to survive the trip
        // back within 1e-5.
        Float4 color;
        // The texel as an integer with its first stored channel in the lowest bits. RGB10A2, for
        // example, is 1023 for red, 1 << 20 for blue and 2 << 30 for alpha, together 0x801003FF.
        // In RGB9E5 the exponent field is 16, so a mantissa of 256 stands for 1 and 128 for 0.5.
        uint64_t bits;
    } cases[] = {
        {A8Unorm, {0, 0, 0, 0.2f}, 0x33},
        {BGRA8Unorm, {1, 0.2f, 0, 0.4f}, 0x66FF3300},
        {RGBA8Unorm_sRGB, {0.21586f, 0, 1, 0.2f}, 0x33FF0080},
        {RG8Snorm, {-1, 1, 0, 1}, 0x7F81},
        {B5G6R5Unorm, {1, 0, 1 / 31.0f, 1}, 0xF801},
        {BGR5A1Unorm, {1, 0, 0, 1}, 0xFC00},
        {RGB10A2Unorm, {1, 0, 1 / 1023.0f, 2 / 3.0f}, 0x801003FF},
        {RGBA16Float, {1, -2, 65504, 0x1p-24f}, 0x00017BFFC0003C00},
        {RG11B10Float, {1, 2, 0.5f, 1}, 0x702003C0},
        {RGB9E5Float, {1, 0.5f, 0, 1}, 0x80010100},
        {Depth16Unorm, {0.2f, 0, 0, 1}, 0x3333},
    };
    for (const auto& [format, color, bits] : cases) {
        SCOPED_TRACE(int(format));
        // Starts at zero so that the bytes a narrow format leaves alone match the zero upper bits
        // of the expected value.
        uint64_t encoded = 0;
        EncodeTexel(format, Texel::FromFloat(color), &encoded);
        EXPECT_EQ(encoded, bits);
        EXPECT_THAT(DecodeTexel(format, &bits).AsFloat(), testing::Pointwise(testing::FloatNear(1e-5f), color));
    }

    uint16_t saturated = 0;
    // Integers clamp to the channel's range: 300 becomes 127 (0x7F) and -300 becomes -128 (0x80).
    EncodeTexel(RG8Sint, {{300, uint32_t(-300)}}, &saturated);
    EXPECT_EQ(saturated, 0x807F);
    uint32_t normalised = 0;
    // Out of range values clamp to 0 and 255, NaN becomes 0, and 0.5 * 255 = 127.5 rounds up to
    // 0x80.
    EncodeTexel(RGBA8Unorm, Texel::FromFloat({-1, 2, NAN, 0.5f}), &normalised);
    EXPECT_EQ(normalised, 0x8000FF00);
    // 65520 lies halfway between 65504, the largest finite half, and 65536, so rounding to even
    // gives infinity.
    EXPECT_EQ(FloatToHalf(65520), 0x7C00);
    // Every half but the NaNs must come back bit for bit, subnormals, infinities and negative zero
    // included. The counter is 32 bits wide because a 16-bit one would wrap to 0 and never end the
    // loop.
    for (uint32_t half = 0; half <= UINT16_MAX; ++half) {
        if (const float value = HalfToFloat(half); !std::isnan(value)) {
            ASSERT_EQ(FloatToHalf(value), half);
        }
    }
}

TEST_F(Memory, PlacedResourcesShareBytes) {
    const Ref<ZRLHeap> heap = device->newHeapWithDescriptor({1 << 20});
    const ZRLTextureDescriptor descriptor{.width = 2, .height = 2};
    // The alignment itself serves as the smallest offset above zero at which the texture may be
    // placed.
    const uint64_t offset = device->heapTextureSizeAndAlignWithDescriptor(descriptor).align;
    const Ref<ZRLTexture> texture = heap->newTextureWithDescriptor(descriptor, offset);
    const Ref<ZRLBuffer> alias = heap->newBufferWithLength(16, {}, offset);
    // Spans the heap from its start, so a byte of the texture is found here at offset plus its own
    // position.
    const Ref<ZRLBuffer> whole = heap->newBufferWithLength(heap->size(), {}, 0);
    EXPECT_EQ(alias->gpuAddress(), whole->gpuAddress() + offset);

    Upload<uint32_t>(*texture, {1, 2, 3, 4});
    EXPECT_THAT(Words(alias), ElementsAre(1, 2, 3, 4));
    // Clears bytes 4 to 11 of the texture, which are its second and third texels.
    Blit([&](auto& pass) { pass.fillBuffer(whole.Get(), {offset + 4, 8}, 0); });
    EXPECT_THAT(ValuesOf<uint32_t>(ReadTexture(*texture)), ElementsAre(1, 0, 0, 4));

    // Starts 256 bytes before the end and would run 256 bytes past it. The texture below is
    // refused for its misaligned offset.
    EXPECT_FALSE(heap->newBufferWithLength(512, {}, heap->size() - 256));
    EXPECT_FALSE(heap->newTextureWithDescriptor(descriptor, offset + 1));
}

// Buffer to a region of a level, on to another texture, and back, for every format and plane.
TEST_F(Memory, CopiesAreExact) {
    constexpr uint64_t kPitch = 256;
    const std::vector<uint8_t> pattern = Pattern(kPitch * 8);
    const Ref<ZRLBuffer> input = NewBuffer(pattern);
    // blockBytes is the size of one block, or of one texel if uncompressed, of the plane being
    // copied.
    const auto check = [&](ZRLPixelFormat format, ZRLBlitOption plane, uint64_t blockBytes) {
        SCOPED_TRACE(int(format));
        // Three levels and two slices, so that the copies can use a level and a slice other than
        // the first.
        const ZRLTextureDescriptor descriptor{ZRLTextureType::Type2DArray, format, 32, 32, 1, 3, 1, 2, kPrivate};
        const Ref<ZRLTexture> first = device->newTextureWithDescriptor(descriptor),
                              second = device->newTextureWithDescriptor(descriptor),
                              third = device->newTextureWithDescriptor(descriptor);
        const Ref<ZRLBuffer> output = NewBuffer(pattern.size());
        // All offsets and extents are multiples of four, which keeps 4x4 compressed blocks whole.
        // At {4, 8} the region ends exactly at the corner of the 16x16 level 1.
        const ZRLSize size{12, 8, 1};
        Blit([&](auto& pass) {
            pass.copyFromBuffer(input.Get(), 0, kPitch, 0, size, first.Get(), 1, 1, {4, 8, 0}, plane);
            pass.copyFromTexture(first.Get(), 1, 1, {4, 8, 0}, size, second.Get(), 0, 0, {20, 4, 0});
            // Copies the whole texture, so the untouched slice 1 of second reaches third as well
            // and is checked for zero below.
            pass.copyFromTexture(second.Get(), third.Get());
            pass.copyFromTexture(third.Get(), 0, 0, {20, 4, 0}, size, output.Get(), 0, kPitch, 0, plane);
        });
        const uint64_t block = LayoutOf(format).BlockExtent();
        // Zero outside the copied bytes, so the comparison also proves that the last copy leaves
        // the gap between rows of the output alone.
        std::vector<uint8_t> expected(pattern.size());
        // Counts rows of blocks. A BC1 region of 12x8 texels has 2 rows of 3 blocks, 24 bytes
        // each; an uncompressed one has 8 rows of 12 texels.
        for (uint64_t row = 0; row < size.height / block; ++row)
            std::copy_n(&pattern[row * kPitch], size.width / block * blockBytes, &expected[row * kPitch]);
        EXPECT_EQ(ValuesOf<uint8_t>(ReadBuffer(*output)), expected);
        EXPECT_THAT(ValuesOf<uint8_t>(ReadTexture(*third, 0, 1, plane)), Each(0));
    };
    // Walks the format numbers up to Stencil8 and skips those whose layout has no bytes.
    for (uint32_t number = 0; number <= uint32_t(Stencil8); ++number) {
        if (const uint64_t bytes = LayoutOf(ZRLPixelFormat(number)).bytes)
            check(ZRLPixelFormat(number), ZRLBlitOption::None, bytes);
    }
    // The planes of a combined format are copied one at a time, with 4 bytes per texel for depth
    // and 1 for stencil.
    check(Depth32Float_Stencil8, ZRLBlitOption::DepthFromDepthStencil, 4);
    check(Depth32Float_Stencil8, ZRLBlitOption::StencilFromDepthStencil, 1);
}

TEST_F(Memory, ASmallCompressedLevelCopiesAsAWholeBlock) {
    const Ref<ZRLTexture> compressed =
        device->newTextureWithDescriptor({.pixelFormat = BC1_RGBA, .width = 8, .height = 8, .mipmapLevelCount = 4});
    const Ref<ZRLTexture> raw = NewTexture(RG32Uint, 1, 1);
    const Ref<ZRLBuffer> block = NewBuffer<uint32_t>({5, 6});
    Blit([&](auto& pass) {
        // Level 3 of an 8x8 texture is 1x1 but still occupies one 8-byte block, so a size of 4x4
        // is accepted here.
        pass.copyFromBuffer(block.Get(), 0, 8, 8, {4, 4, 1}, compressed.Get(), 0, 3, {});
        // One compressed block lands in one RG32Uint texel, as both are 8 bytes.
        pass.copyFromTexture(compressed.Get(), 0, 3, {}, kOne, raw.Get(), 0, 0, {});
    });
    EXPECT_THAT(ValuesOf<uint32_t>(ReadTexture(*raw)), ElementsAre(5, 6));
}

TEST_F(Memory, ViewsAndPoolSlotsSelectReinterpretAndSwizzle) {
    using enum ZRLTextureSwizzle;
    const Ref<ZRLTexture> texture =
        device->newTextureWithDescriptor({ZRLTextureType::Type2DArray, R32Uint, 2, 2, 1, 2, 1, 3});
    // Level 1 is a single texel, whose bytes read as RGBA8 are 1, 2, 3, 4.
    Upload<uint32_t>(*texture, {0x04030201}, 1, 2);
    const Ref<ZRLTexture> outer =
        texture->newTextureViewWithPixelFormat(R32Uint, ZRLTextureType::Type2DArray, {0, 2}, {1, 2});
    // Ranges count from the view they are applied to: slice 1 of outer is slice 1 + 1 = 2 of the
    // texture. The swizzle turns (1, 2, 3, 4) into (4, 1, 0, 1).
    const ZRLTextureViewDescriptor inner{RGBA8Uint, ZRLTextureType::Type2D, {1, 1}, {1, 1}, {Alpha, Red, Zero, One}};
    const Ref<ZRLTexture> view = outer->newTextureViewWithPixelFormat(
        inner.pixelFormat, inner.textureType, inner.levelRange, inner.sliceRange, inner.swizzle);
    // A view of a view reports the texture at the root as its parent, not the view between them.
    EXPECT_EQ(view->parentTexture(), texture.Get());
    EXPECT_EQ(view->parentRelativeSlice(), 2u);
    EXPECT_EQ(view->width(), 1u);
    // Refused because the texel sizes differ, 16 bits against 32. The next one asks for slice 2 of
    // a view that has only slices 0 and 1.
    EXPECT_FALSE(texture->newTextureViewWithPixelFormat(R16Uint));
    EXPECT_FALSE(outer->newTextureViewWithPixelFormat(R32Uint, ZRLTextureType::Type2D, {0, 1}, {2, 1}));

    const Ref<ZRLBuffer> buffer = NewBuffer<uint32_t>({0, 0, 0, 0, 7, 8});
    const Ref<ZRLTextureViewPool> pool = device->newTextureViewPool(4);
    pool->setTextureView(outer.Get(), inner, 0);
    // Byte offset 16 skips four words, so the two texels of this view are 7 and 8.
    pool->setTextureViewFromBuffer(buffer.Get(), {ZRLTextureType::TextureBuffer, R32Uint, 2}, 16, 8, 1);
    // Source slots 0 and 1 overlap destination slots 1 and 2, so slot 1 has to be read before it
    // is overwritten. The returned ID names slot 1, and copies + 1 names slot 2.
    const ZRLResourceID copies = pool->copyResourceViewsFromPool(pool.Get(), {0, 2}, 1);
    Compute([&](auto& pass) {
        // The kernel reaches the views by resource ID alone, so the pass is told which resources
        // lie beneath them.
        pass.useResource(texture.Get(), ZRLResourceUsage::Read);
        pass.useResource(buffer.Get(), ZRLResourceUsage::Read);
        Dispatch(pass, [&](ShaderContext& gpu) {
            EXPECT_THAT(gpu.LoadTexel(view->gpuResourceID(), {}).bits, ElementsAre(4, 1, 0, 1));
            EXPECT_THAT(gpu.LoadTexel(copies, {}).bits, ElementsAre(4, 1, 0, 1));
            EXPECT_EQ(gpu.LoadTexel(copies + 1, {1}).bits[0], 8u);
            // Texel 2 is past the end of a view two texels wide and reads as zero.
            EXPECT_EQ(gpu.LoadTexel(copies + 1, {2}), Texel());
        });
    });
}

TEST_F(Memory, FillsAndMipmaps) {
    const Ref<ZRLTexture> texture = device->newTextureWithDescriptor({ZRLTextureType::Type2D, R32Float, 4, 2, 1, 3});
    Blit([&](auto& pass) {
        // Fills three texels of the first row. Each mipmap texel averages the four above it: (0 +
        // 8 + 0 + 0) / 4 = 2 and (8 + 8 + 0 + 0) / 4 = 4, and the last level averages those two to
        // 3.
        pass.fillTexture(texture.Get(), 0, 0, {{1, 0, 0}, {3, 1, 1}}, {8});
        pass.generateMipmapsForTexture(texture.Get());
    });
    EXPECT_THAT(ValuesOf<float>(ReadTexture(*texture)), ElementsAre(0, 8, 8, 8, 0, 0, 0, 0));
    EXPECT_THAT(ValuesOf<float>(ReadTexture(*texture, 1)), ElementsAre(2, 4));
    EXPECT_THAT(ValuesOf<float>(ReadTexture(*texture, 2)), ElementsAre(3));

    // A compute pass of the newer generation fills as a blit pass does.
    MakeResident({texture.Get()});
    CommitNewer([&](auto& commands) {
        Scoped(commands.computeCommandEncoder())->fillTexture(texture.Get(), 0, 0, {{0, 1, 0}, {2, 1, 1}}, {5});
    });
    WaitUntilGpuSettles();
    EXPECT_THAT(ValuesOf<float>(ReadTexture(*texture)), ElementsAre(0, 8, 8, 8, 5, 5, 0, 0));
}

TEST_F(Memory, SparseResourcesReachTheirHeapThroughTheirMappings) {
    constexpr uint64_t kPage = 65536, kPageWords = kPage / 4;
    constexpr auto kMap = ZRLSparseMappingMode::Map;
    const Ref<ZRLHeap> heap = device->newHeapWithDescriptor({3 * kPage, kPrivate});
    const Ref<ZRLBuffer> buffer = device->newBufferWithLength(3 * kPage, kPrivate, ZRLSparsePageSize::Size64KiB);
    const Ref<ZRLTexture> texture =
        device->newTextureWithDescriptor({.width = 256,
                                          .height = 256,
                                          .mipmapLevelCount = 4,
                                          .resourceOptions = kPrivate,
                                          .placementSparsePageSize = ZRLSparsePageSize::Size64KiB});
    // A 64 KiB tile holds 128x128 texels of 4 bytes. Levels 2 and 3, 64 and 32 wide, are smaller
    // than a tile and share the one page of the tail.
    EXPECT_EQ(texture->firstMipmapInTail(), 2u);
    EXPECT_EQ(texture->tailSizeInBytes(), kPage);
    // BC1 packs 4x4 texels into 8 bytes, so 128x64 blocks fill a page.
    EXPECT_EQ(device->sparseTileSizeWithTextureType(ZRLTextureType::Type2D, BC1_RGBA, 1, ZRLSparsePageSize::Size64KiB),
              (ZRLSize{512, 256, 1}));
    MakeResident({heap.Get(), buffer.Get(), texture.Get()});

    // Buffer pages 1 and 2 go to heap pages 1 and 2; page 0 stays unmapped.
    newerQueue->updateBufferMappings(buffer.Get(), heap.Get(), {{{kMap, {1, 2}, 1}}});
    // The upper right tile of level 0 shares heap page 1 with the buffer, and the tail shares heap
    // page 2.
    newerQueue->updateTextureMappings(texture.Get(), heap.Get(),
                                      {{{kMap, {{1, 0, 0}, kOne}, 0, 0, 1}, {kMap, {{}, kOne}, 2, 0, 2}}});
    CommitNewer(
        [&](auto& commands) { Scoped(commands.computeCommandEncoder())->fillBuffer(buffer.Get(), {0, 3 * kPage}, 1); });
    // Moves the mappings of pages 0 and 1 onto pages 1 and 2. Page 1 becomes unmapped and page 2
    // now names heap page 1, which holds only if the overlapping source is read before it is
    // overwritten.
    newerQueue->copyBufferMappingsFromBuffer(buffer.Get(), buffer.Get(), {{{{0, 2}, 1}}});
    WaitUntilGpuSettles();

    const std::vector<uint32_t> words = Words(buffer), pixels = ValuesOf<uint32_t>(ReadTexture(*texture));
    EXPECT_THAT((std::array{words[0], words[kPageWords], words[2 * kPageWords]}), ElementsAre(0, 0, 0x01010101));
    // The last texel of the left tile, the first and last texels of the mapped tile, and the first
    // texel of the tile below it.
    EXPECT_THAT((std::array{pixels[127], pixels[128], pixels[127 * 256 + 255], pixels[128 * 256 + 128]}),
                ElementsAre(0, 0x01010101, 0x01010101, 0));
    EXPECT_THAT(ValuesOf<uint8_t>(ReadTexture(*texture, 1)), Each(0));
    EXPECT_THAT(ValuesOf<uint8_t>(ReadTexture(*texture, 3)), Each(1));
}

// Mappings move from one sparse texture to another with the bytes they name, and an unmapped tile reads zero.
TEST_F(Memory, SparseTexturesShareAndGiveUpTheirMappings) {
    constexpr auto kMap = ZRLSparseMappingMode::Map, kUnmap = ZRLSparseMappingMode::Unmap;
    constexpr uint64_t kTile = 128; // texels of RGBA8 along each side of a 64 KiB tile
    const Ref<ZRLHeap> heap = device->newHeapWithDescriptor({2 * 65536, kPrivate});
    const ZRLTextureDescriptor descriptor{.width = 2 * kTile,
                                          .height = kTile,
                                          .resourceOptions = kPrivate,
                                          .placementSparsePageSize = ZRLSparsePageSize::Size64KiB};
    const Ref<ZRLTexture> first = device->newTextureWithDescriptor(descriptor),
                          second = device->newTextureWithDescriptor(descriptor);
    MakeResident({heap.Get(), first.Get(), second.Get()});

    // Tiles 0 and 1 of first take heap pages 0 and 1; only page 0 is filled below.
    newerQueue->updateTextureMappings(first.Get(), heap.Get(), {{{kMap, {{}, {2, 1, 1}}, 0, 0, 0}}});
    const Ref<ZRLBuffer> heapBytes = heap->newBufferWithLength(heap->size(), kPrivate, 0);
    CommitNewer(
        [&](auto& commands) { Scoped(commands.computeCommandEncoder())->fillBuffer(heapBytes.Get(), {0, 65536}, 3); });
    // Has to come before the unmapping, or second would inherit an empty mapping. Tile 0 of first
    // is copied to tile 1 of second, which then reads the 3s.
    newerQueue->copyTextureMappingsFromTexture(first.Get(), second.Get(), {{{{{}, kOne}, 0, 0, {1, 0, 0}, 0, 0}}});
    newerQueue->updateTextureMappings(first.Get(), nullptr, {{{kUnmap, {{}, kOne}, 0, 0, 0}}});
    WaitUntilGpuSettles();

    const auto at = [](const Ref<ZRLTexture>& texture, uint64_t x) {
        return ValuesOf<uint32_t>(ReadTexture(*texture))[x];
    };
    EXPECT_THAT((std::array{at(first, 0), at(first, kTile), at(second, 0), at(second, kTile)}),
                ElementsAre(0, 0, 0, 0x03030303));
}

TEST_F(Memory, ControlsRefuseAndPoisonAllocations) {
    const GpuObjectCounts before = CountGpuObjects();
    // The first allocation goes through, the second fails and the third succeeds again.
    FailNextAllocations(1, 1);
    EXPECT_TRUE(NewBuffer(4));
    EXPECT_FALSE(device->newHeapWithDescriptor({4096}));
    EXPECT_TRUE(NewBuffer(4));

    SetPoisonsPrivateMemory(true);
    EXPECT_THAT(ValuesOf<uint8_t>(ReadTexture(*device->newTextureWithDescriptor({.resourceOptions = kPrivate}))),
                Each(kPoisonByte));
    EXPECT_THAT(Words(device->newHeapWithDescriptor({4096, kPrivate})->newBufferWithLength(4, kPrivate, 0)),
                ElementsAre(0xCDCDCDCD));
    // A private buffer made by the device itself still starts as zero with poisoning on.
    EXPECT_THAT(Words(device->newBufferWithLength(4, kPrivate)), ElementsAre(0));
    // Everything created above was a temporary, so nothing may be left alive here.
    EXPECT_EQ(CountGpuObjects(), before);
}

} // namespace
