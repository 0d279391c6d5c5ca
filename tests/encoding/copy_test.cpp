/*
 * Records copies, fills, updates and immediate writes into a command list, runs it, and compares
 * what the textures and buffers then hold with values worked out by hand. Recorded work takes
 * effect in Run, in the order of recording, so a case can chain an upload, copies between textures
 * and a readback and look at the results afterwards. Requests that do not fit are mixed in with
 * good ones: buffer copies are cut to size, texture regions are dropped, and the commands after
 * them must still run.
 */
#include "encoding_fixture.h"

namespace {

using testing::Each;

class CopyTest : public EncodingFixture {
protected:
    using Footprint = D3D12_PLACED_SUBRESOURCE_FOOTPRINT;

    // The box cuts the source and the origin places the result in the destination, so both change
    // sides with toTexture: going up, the box is in footprint texels and the origin in the
    // texture, and coming back it is the reverse. The flag tells a missing box from an empty one.
    void Transfer(bool toTexture, TestTexture& texture, uint32_t subresource, TestBuffer& buffer, Footprint footprint,
                  std::optional<VLMBox> box = {}, ZRLOrigin to = {}) {
        list.Append<CopyBufferTextureRegionCommand>(texture.Gpu(), buffer.Gpu(), toTexture, uint32_t(to.x),
                                                    uint32_t(to.y), uint32_t(to.z), footprint, box.value_or(VLMBox{}),
                                                    box.has_value(), subresource);
    }

    void Copy(TestTexture& destination, uint32_t destinationSubresource, TestTexture& source,
              uint32_t sourceSubresource, std::optional<VLMBox> box = {}, ZRLOrigin to = {}) {
        list.Append<CopyTextureRegionCommand>(destination.Gpu(), destinationSubresource, &destination.GetResourceDesc(),
                                              uint32_t(to.x), uint32_t(to.y), uint32_t(to.z), source.Gpu(),
                                              sourceSubresource, &source.GetResourceDesc(), box.value_or(VLMBox{}),
                                              box.has_value(), true);
    }

    TestList& list = NewList();
};

TEST_F(CopyTest, BufferCopyIsCutToBothBuffers) {
    TestBuffer &source = NewBuffer(Sequence(4)), &destination = NewBuffer(Words(6));
    // Behind offset 8 the source has 8 bytes left, and behind offset 20 the destination has 4, so
    // the first two sizes shrink to those. The last two copies have nothing left to move;
    // UINT64_MAX plus 4 would wrap to 3 if the end were formed by plain addition.
    list.Copy(destination.Gpu(), 0, source.Gpu(), 8, 1000);
    list.Copy(destination.Gpu(), 20, source.Gpu(), 0, UINT64_MAX);
    list.Copy(destination.Gpu(), 24, source.Gpu(), 0, 4);
    list.Copy(destination.Gpu(), 8, source.Gpu(), UINT64_MAX, 4);
    Run(list);
    EXPECT_THAT(Read(destination), ElementsAre(3, 4, 0, 0, 0, 1));
}

TEST_F(CopyTest, BoxOfACompressedFootprintIsAddressedInBlocks) {
    // Four by two blocks of two words, after two words of padding.
    TestBuffer& source = NewBuffer(Sequence(18, 0));
    TestTexture& texture = NewTexture(Texture2DDesc(DXGI_FORMAT_BC1_UNORM, 8, 4));
    const Footprint footprint{8, {DXGI_FORMAT_BC1_UNORM, 16, 8, 1, 32}};
    // The box starts at block (2, 1), which is byte 8 + 32 + 2 * 8 = 56, or word 14. Its two
    // blocks fill the texture.
    Transfer(true, texture, 0, source, footprint, VLMBox{8, 4, 0, 16, 8, 1});

    TestBuffer& result = NewBuffer(Words(18));
    // The texture's second block goes to block (1, 1) of the footprint, byte 8 + 32 + 8 = 48, or
    // word 12.
    Transfer(false, texture, 0, result, footprint, VLMBox{4, 0, 0, 8, 4, 1}, {4, 4});
    Run(list);
    EXPECT_THAT(Read(texture), ElementsAre(14, 15, 16, 17));
    Words expected(18);
    expected[12] = 16;
    expected[13] = 17;
    EXPECT_EQ(Read(result), expected);
}

// The depth slices of a footprint lie its height in rows of blocks apart, not its height in texels.
TEST_F(CopyTest, DepthSlicesOfACompressedFootprintLieRowsOfBlocksApart) {
    VLMResourceDesc desc = Texture2DDesc(DXGI_FORMAT_BC1_UNORM, 4, 8);
    desc.dimension = VLMResourceDimension::Texture3D;
    // A slice takes two rows of 8 bytes, so the second starts at byte 16. Counted in texels it
    // would start at byte 64, past the end of the buffer.
    desc.depthOrArraySize = 2;
    TestTexture& texture = NewTexture(desc);
    // Two rows of one block in each slice.
    Transfer(true, texture, 0, NewBuffer(Sequence(8, 0)), {0, {desc.format, 4, 8, 2, 8}});
    Run(list);
    EXPECT_EQ(Read(texture), Sequence(8, 0));
}

TEST_F(CopyTest, CompressedChainSurvivesATripThroughUncompressedTextures) {
    // 12, 6, 3 and 1 texels are 3, 2, 1 and 1 blocks.
    constexpr uint32_t kBlocks[] = {3, 2, 1, 1};
    const VLMResourceDesc desc = Texture2DDesc(DXGI_FORMAT_BC1_UNORM, 12, 12, {}, 4);
    TestTexture &source = NewTexture(desc), &result = NewTexture(desc);
    const auto contentsOf = [&](uint32_t level) { return Sequence(kBlocks[level] * kBlocks[level] * 2, level * 100); };

    for (uint32_t level = 0; level < 4; ++level) {
        const uint32_t blocks = kBlocks[level];
        // A BC1 block and an R32G32 texel both take 8 bytes, so one texel can carry a block
        // unchanged.
        TestTexture& plain = NewTexture(Texture2DDesc(DXGI_FORMAT_R32G32_UINT, blocks, blocks));
        // Levels 2 and 3 are 3 and 1 texels wide, but a footprint covers whole blocks, so it is 4
        // by 4 for both.
        Transfer(true, source, level, NewBuffer(contentsOf(level)),
                 {0, {desc.format, blocks * 4, blocks * 4, 1, blocks * 8}});
        Copy(plain, 0, source, level);
        Copy(result, level, plain, 0);
    }
    TestTexture& whole = NewTexture(Texture2DDesc(DXGI_FORMAT_R32G32_UINT, 3, 3));
    TestTexture& firstLevel = NewTexture(Texture2DDesc(desc.format, 12, 12));
    // kAll stands for the whole resource and source has four levels, so level 0 first moves to a
    // texture of its own.
    Copy(firstLevel, 0, source, 0);
    Copy(whole, 0, firstLevel, Subresource::kAll);
    Run(list);

    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(Read(result, level), contentsOf(level)) << level;
    EXPECT_EQ(Read(whole), contentsOf(0));
}

// A box of blocks lands at the texel that the copy names, and a box of texels at the block that holds the texel named.
TEST_F(CopyTest, BlocksCopiedAsTexelsLandWhereTheCopyPutsThem) {
    const VLMResourceDesc desc = Texture2DDesc(DXGI_FORMAT_BC1_UNORM, 12, 12);
    TestTexture &blocks = NewTexture(desc), &texels = NewTexture(Texture2DDesc(DXGI_FORMAT_R32G32_UINT, 3, 3));
    TestTexture& result = NewTexture(desc);
    Transfer(true, blocks, 0, NewBuffer(Sequence(18, 0)), {0, {desc.format, 12, 12, 1, 24}});
    Copy(texels, 0, blocks, 0, VLMBox{4, 4, 0, 8, 8, 1}, {2, 1});
    Copy(result, 0, texels, 0, VLMBox{2, 1, 0, 3, 2, 1}, {4, 8});
    Run(list);

    // Block (1, 1) is the fifth of the nine, texel (2, 1) the sixth, and block (1, 2) the eighth.
    Words expectedTexels(18), expectedBlocks(18);
    expectedTexels[10] = expectedBlocks[14] = 8;
    expectedTexels[11] = expectedBlocks[15] = 9;
    EXPECT_EQ(Read(texels), expectedTexels);
    EXPECT_EQ(Read(result), expectedBlocks);
}

TEST_F(CopyTest, DepthAndStencilAreSeparatePlanes) {
    const VLMResourceDesc desc =
        Texture2DDesc(DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 4, 1, VLMResourceFlag::DepthStencil, 1, 2);
    TestTexture &source = NewTexture(desc), &result = NewTexture(desc);
    const std::vector<float> depths{0.125f, 0.25f, 0.5f, 1};
    const std::vector<uint8_t> stencils{1, 2, 3, 4};
    Transfer(true, source, 1, NewBuffer(depths), {0, {DXGI_FORMAT_R32_TYPELESS, 4, 1, 1, 16}});
    Transfer(true, source, 3, NewBuffer(stencils), {0, {DXGI_FORMAT_R8_TYPELESS, 4, 1, 1, 4}});
    // Subresources 0 and 1 are the depth of the two slices, 2 and 3 their stencil. Depth moves to
    // slice 0 while stencil stays in slice 1, so a copy that took the other plane along would put
    // values where zeros are expected.
    Copy(result, 0, source, 1);
    Copy(result, 3, source, 3);
    Run(list);

    EXPECT_EQ(Read<float>(result, 0, 0, ZRLBlitOption::DepthFromDepthStencil), depths);
    EXPECT_THAT(Read<uint8_t>(result, 0, 0, ZRLBlitOption::StencilFromDepthStencil), Each(0));
    EXPECT_THAT(Read<float>(result, 0, 1, ZRLBlitOption::DepthFromDepthStencil), Each(0));
    EXPECT_EQ(Read<uint8_t>(result, 0, 1, ZRLBlitOption::StencilFromDepthStencil), stencils);
}

TEST_F(CopyTest, RegionsThatDoNotFitAreDroppedAndTheRestRuns) {
    const VLMResourceDesc desc = Texture2DDesc(DXGI_FORMAT_R32_UINT, 4, 4);
    TestTexture &source = NewTexture(desc), &untouched = NewTexture(desc);
    TestBuffer &data = NewBuffer(Sequence(16)), &guard = NewBuffer(Words(16, 0xAA));
    const Footprint footprint{0, {desc.format, 4, 4, 1, 16}};
    Transfer(true, source, 0, data, footprint);

    Copy(untouched, 1, source, 0);
    Copy(untouched, 0, source, 1);
    Copy(untouched, 0, source, 0, {}, {1, 0});
    Copy(untouched, 0, source, 0, VLMBox{2, 0, 0, 5, 1, 1});
    Copy(untouched, 0, source, 0, VLMBox{3, 0, 0, 1, 1, 1});
    // In 32 bits this origin plus the width of 2 wraps to 1, which a narrow bounds check would
    // accept.
    Copy(untouched, 0, source, 0, VLMBox{0, 0, 0, 2, 1, 1}, {UINT32_MAX, 0});
    // Uploads aim at untouched and readbacks at guard, so a misfit that runs leaves a mark in one
    // of them.
    for (bool toTexture : {true, false}) {
        TestTexture& texture = toTexture ? untouched : source;
        TestBuffer& buffer = toTexture ? data : guard;
        Transfer(toTexture, texture, 0, buffer, {4, footprint.Footprint});
        // The footprint spans 64 bytes, and this offset plus 64 wraps to 60, which would seem to
        // fit the 64 bytes of the buffer.
        Transfer(toTexture, texture, 0, buffer, {UINT64_MAX - 3, footprint.Footprint});
        Transfer(toTexture, texture, 0, buffer, {0, {desc.format, 4, 4, 1, UINT32_MAX}});
        Transfer(toTexture, texture, 0, buffer, footprint, {}, {0, 1});
        Transfer(toTexture, texture, 0, buffer, footprint, VLMBox{0, 0, 1, 4, 4, 2});
    }
    TestBuffer& result = NewBuffer(Words(16));
    Transfer(false, source, 0, result, footprint);

    // The two are the upload into source and the last readback.
    EXPECT_EQ(Count(Run(list), GpuEvent::Copy), 2u);
    EXPECT_THAT(Read(untouched), Each(0));
    EXPECT_THAT(Read(guard), Each(0xAA));
    EXPECT_EQ(Read(result), Sequence(16));
}

TEST_F(CopyTest, Depth24GoesToALaterSliceAndBack) {
    TestTexture& texture =
        NewTexture(Texture2DDesc(DXGI_FORMAT_D24_UNORM_S8_UINT, 2, 2, VLMResourceFlag::DepthStencil, 1, 2));
    // Two rows, three words apart, after two words that the footprint's offset passes over.
    const Words placed{0xAA, 0xAA, 0, 0x123456, 0, 0x800000, 0xFFFFFF};
    TestBuffer &source = NewBuffer(placed), &result = NewBuffer(Words(7));
    const Footprint footprint{8, {DXGI_FORMAT_R32_TYPELESS, 2, 2, 1, 12}};
    list.Append<CopyD24BufferTextureCommand>(texture.Gpu(), source.Gpu(), true, footprint, 1u);
    list.Append<CopyD24BufferTextureCommand>(texture.Gpu(), result.Gpu(), false, footprint, 1u);
    // The footprint ends 20 bytes past its offset, so from 12 it would reach byte 32 of a 28-byte
    // buffer, and the command is dropped. Word 3 keeping 0x123456 shows that the first row, which
    // would fit, is not written either.
    list.Append<CopyD24BufferTextureCommand>(texture.Gpu(), result.Gpu(), false, Footprint{12, footprint.Footprint},
                                             0u);
    Run(list);
    EXPECT_EQ(Read(result), (Words{0, 0, 0, 0x123456, 0, 0x800000, 0xFFFFFF}));
    EXPECT_EQ(Read<float>(texture, 0, 1, ZRLBlitOption::DepthFromDepthStencil).back(), 1);
}

TEST_F(CopyTest, FillsCoverEverything) {
    TestTexture& texture = NewTexture(Texture2DDesc(DXGI_FORMAT_R32G32B32A32_FLOAT, 4, 4, {}, 3, 2));
    TestBuffer& buffer = NewBuffer(Words(3));
    list.Append<FillTextureCommand>(texture.Gpu(), DXGI_FORMAT_R32G32B32A32_FLOAT, std::array{2.f, 3.f, 4.f, 5.f});
    list.Append<FillBufferCommand>(buffer.Gpu(), uint8_t{1});
    Run(list);
    // The last level of the last slice is a single texel, so these are its four channels, which
    // are expected to hold the first fill value.
    EXPECT_THAT(Read<float>(texture, 2, 1), ElementsAre(2, 2, 2, 2));
    EXPECT_THAT(Read(buffer), Each(0x01010101));
}

TEST_F(CopyTest, ImmediateWritesNeedAllFourBytesInABuffer) {
    TestBuffer& buffer = NewBuffer(Words(2));
    const ZRLGPUAddress address = buffer.Gpu()->gpuAddress();
    // The write at address + 6 would end at byte 10 of 8, and address 8 lies in no buffer. Both
    // are dropped, and the writes around them go through.
    const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER writes[] = {{address + 4, 1}, {address + 6, 2}, {8, 3}, {address, 4}};
    std::ranges::copy(writes, Elements(list.AppendWithElements<D3D12::WriteBufferImmediateCommand>(4, 4u)).begin());
    Run(list);
    EXPECT_THAT(Read(buffer), ElementsAre(4, 1));
}

using D3D11CopyTest = EncodingFixture;

TEST_F(D3D11CopyTest, UpdatesFitTheirResourceAndFeedMipmapGeneration) {
    api = VLMDevice::API::D3D11;
    TestTexture& texture = NewTexture(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 2, 2, VLMResourceFlag::RenderTarget, 2));
    TestBuffer &staging = NewBuffer(std::vector<float>{1, 2, 3, 6}), &buffer = NewBuffer(std::vector<float>(3));
    TestList& list = NewList();
    const auto update = [&](VLMResource& resource, uint32_t subresource, std::optional<VLMBox> box) {
        list.Append<D3D11::UpdateSubresourceCommand>(resource.GetCurrentEntry().resource.Get(), subresource,
                                                     resource.GetResourceType(), box.value_or(VLMBox{}),
                                                     box.has_value(), staging.Gpu(), uint64_t{0}, 8u, 16u);
    };
    update(texture, 0, {});
    update(texture, 0, VLMBox{1, 1, 0, 3, 2, 1});
    update(texture, 2, {});
    // Boxes of a buffer count bytes: 4 to 12 takes the first 8 staging bytes, the values 1 and 2.
    // The next box ends at byte 16 of 12 and is dropped, or the buffer would read 1, 2, 3.
    update(buffer, 0, VLMBox{4, 0, 0, 12, 1, 1});
    update(buffer, 0, VLMBox{0, 0, 0, 16, 1, 1});
    // Recorded after the updates, so level 1 is the mean of their texels: (1 + 2 + 3 + 6) / 4 = 3.
    list.Append<D3D11::GenerateMipsCommand>(texture.Gpu());
    Run(list);
    EXPECT_THAT(Read<float>(texture), ElementsAre(1, 2, 3, 6));
    EXPECT_THAT(Read<float>(texture, 1), ElementsAre(3));
    EXPECT_THAT(Read<float>(buffer), ElementsAre(0, 1, 2));
}

} // namespace
