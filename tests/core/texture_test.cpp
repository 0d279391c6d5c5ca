/*
 * Checks how texels travel between the CPU and the GPU's textures: through Map and Unmap, through
 * the subresource reads and writes, and through the zeroing of new memory. A typical test writes
 * by one of these paths and compares either what the GPU's texture then holds, read by OnGpu, or
 * what a later map gives back. Mapping ties each map to a scope, so the closing brace is often the
 * step under test, since written data reaches the texture at the unmap. The initialisation tests
 * begin with memory full of ones, so that texels which were not cleared show.
 */
#include "core/core_fixture.h"
#include "core/fence.h"
#include "support/process.h"

#include <cstring>
#include <future>

using testing::Each;
using testing::ElementsAre;
using MapType = VLMResource::MapType;
using Bytes = std::vector<uint8_t>;

namespace {

// Maps for as long as it lives. A temporary stays mapped to the end of its full expression, which
// is long enough for a memset through its data. Unmap is called whatever the result of Map was.
struct Mapping {
    Mapping(VLMResource& mapped, uint32_t index, MapType type) : resource(mapped), subresource(index) {
        // The call is in the body, not in the initialiser list, because the defaults of data and
        // the pitches are set before the body runs and would otherwise overwrite what Map stores.
        result =
            resource.Map(nullptr, subresource, type, nullptr, reinterpret_cast<void**>(&data), rowPitch, depthPitch);
    }
    ~Mapping() { resource.Unmap(subresource, nullptr); }

    VLMResource& resource;
    uint32_t subresource;
    HRESULT result;
    uint8_t* data = nullptr;
    uint32_t rowPitch = 0, depthPitch = 0;
};

// The i / 256 term keeps rows of 256 bytes apart. With i * 7 alone the bytes would repeat every
// 256, and a swapped row would go unseen; as it is, byte 0 is 1 and byte 256 is 1794 mod 256,
// which is 2.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 256 + 1);
    return bytes;
}

// Reads the GPU's own texture and not the copy that a map hands out, so it tells whether a write
// has arrived. A depth-stencil texture needs the plane option to choose which half is read.
template <class T = uint8_t>
std::vector<T> OnGpu(const ZRLTexture* texture, uint32_t level = 0, uint32_t slice = 0, ZRLBlitOption plane = {}) {
    return ValuesOf<T>(reference::ReadTexture(*texture, level, slice, plane));
}

// The depth travels in the array size argument, as both share one field of the description. There
// are two levels, so that the second one has half the depth.
constexpr VLMResourceDesc Volume(DXGI_FORMAT format, uint32_t width, uint32_t height, uint16_t depth) {
    VLMResourceDesc desc = Texture2DDesc(format, width, height, {}, 2, depth);
    desc.dimension = VLMResourceDimension::Texture3D;
    return desc;
}

constexpr auto kDepthStencil = VLMResourceFlag::DepthStencil;

// The pitches are what Map must report for that subresource. The depth counts the slices of the
// mapped level, not those of the whole texture.
struct MapCase {
    const char* name;
    VLMResourceDesc desc;
    uint32_t subresource, rowPitch, depthPitch, depth = 1;
};

// Pitches are tight and count blocks where the format has them. RGBA8 has nine levels, so 9 + 2 is
// level 2 of slice 1: 64 texels of 4 bytes make 256. BC1 at 6x6 takes two blocks of 8 bytes a row,
// and two rows. Level 2 of BC7Tail is 2x2 but still fills one block of 16 bytes. D24S8 is 5x3 at
// level 1, and Volume is 5x3x4. Subresource 1 of the NV12 texture is its chroma plane, 9x5 halved
// and rounded up to 5x3, with two bytes a texel.
constexpr MapCase kMapCases[] = {
    {"RGBA8", Texture2DDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 256, 256, {}, 0, 2), 9 + 2, 256, 16384},
    {"BC1", Texture2DDesc(DXGI_FORMAT_BC1_UNORM, 6, 6), 0, 16, 32},
    {"BC7Tail", Texture2DDesc(DXGI_FORMAT_BC7_UNORM, 8, 8, {}, 0), 2, 16, 16},
    {"RGB32F", Texture2DDesc(DXGI_FORMAT_R32G32B32_FLOAT, 3, 2), 0, 36, 72},
    {"D24S8", Texture2DDesc(DXGI_FORMAT_D24_UNORM_S8_UINT, 10, 6, kDepthStencil, 2, 2), 3, 20, 60},
    {"Volume", Volume(DXGI_FORMAT_R16_UINT, 10, 6, 8), 1, 10, 30, 4},
    {"Chroma", Texture2DDesc(DXGI_FORMAT_NV12, 9, 5), 1, 10, 30},
};

} // namespace

class TextureMapTest : public CoreFixture, public testing::WithParamInterface<MapCase> {};

TEST_P(TextureMapTest, ReadsBackWhatWasWritten) {
    const MapCase& test = GetParam();
    const auto texture = Device().NewTexture(test.desc);
    const Bytes pattern = Pattern(test.depthPitch * test.depth);
    {
        // The block ends the map before the texture is mapped again, so the read below must fetch
        // the data anew.
        const Mapping map(*texture, test.subresource, MapType::WriteDiscard);
        ASSERT_EQ(map.result, S_OK);
        ASSERT_EQ(map.rowPitch, test.rowPitch);
        ASSERT_EQ(map.depthPitch, test.depthPitch);
        std::ranges::copy(pattern, map.data);
    }

    // A read map is not written back, so this spoils only the CPU's copy.
    std::memset(Mapping(*texture, test.subresource, MapType::Read).data, 0, pattern.size());
    // The copy was cleared under the previous read map, so the pattern can only come from the
    // texture itself.
    const Mapping map(*texture, test.subresource, MapType::Read);
    EXPECT_EQ(Bytes(map.data, map.data + pattern.size()), pattern);
}

INSTANTIATE_TEST_SUITE_P(Formats, TextureMapTest, testing::ValuesIn(kMapCases),
                         [](const auto& info) { return info.param.name; });

using TextureTest = CoreFixture;

TEST_F(TextureTest, DepthAndStencilReachTheirPlanes) {
    // Takes one row of two texels, as the CPU lays them out. An ASSERT that fails leaves only this
    // lambda, so the other format is still checked.
    const auto check = [&](DXGI_FORMAT format, const std::vector<uint32_t>& words) {
        const auto texture = Device().NewTexture(Texture2DDesc(format, 2, 1, kDepthStencil));
        {
            const Mapping map(*texture, 0, MapType::WriteDiscard);
            ASSERT_EQ(map.rowPitch, words.size() * sizeof(uint32_t));
            std::memcpy(map.data, words.data(), map.rowPitch);
        }
        // The second depth is near 0.25 and not equal to it for D24: 0x400000 / 0xFFFFFF is about
        // 0.250000015.
        EXPECT_THAT(OnGpu<float>(texture->Gpu(), 0, 0, ZRLBlitOption::DepthFromDepthStencil),
                    ElementsAre(1.0f, testing::FloatNear(0.25f, 1e-7f)));
        EXPECT_THAT(OnGpu(texture->Gpu(), 0, 0, ZRLBlitOption::StencilFromDepthStencil), ElementsAre(0x12, 0xFE));

        // Spoils the CPU's copy, so that the comparison below needs depth and stencil to be joined
        // again from the two planes.
        std::memset(Mapping(*texture, 0, MapType::Read).data, 0, words.size() * sizeof(uint32_t));
        const Mapping map(*texture, 0, MapType::Read);
        EXPECT_EQ(std::memcmp(map.data, words.data(), map.rowPitch), 0);
        // The stencil plane's own subresource reaches no plane that the CPU may see.
        EXPECT_EQ(Mapping(*texture, 1, MapType::Read).result, E_INVALIDARG);
        std::vector<uint32_t> read(words.size());
        EXPECT_EQ(texture->ReadFromSubresourceImpl(read.data(), map.rowPitch, map.rowPitch, 1, nullptr), E_INVALIDARG);
        EXPECT_EQ(texture->WriteToSubresourceImpl(1, nullptr, read.data(), map.rowPitch, map.rowPitch), E_INVALIDARG);
    };
    // The stencil is the top byte and the depth the low 24 bits, so 0x12FFFFFF is stencil 0x12 at
    // depth 1.
    check(DXGI_FORMAT_D24_UNORM_S8_UINT, {0x12FFFFFF, 0xFE400000});
    // Here each texel takes two words, the depth and then the stencil. The 24 unused bits are
    // zero, and as the comparison covers whole words they must read back as zero.
    check(DXGI_FORMAT_D32_FLOAT_S8X24_UINT,
          {std::bit_cast<uint32_t>(1.0f), 0x12, std::bit_cast<uint32_t>(0.25f), 0xFE});
}

TEST_F(TextureTest, ThreeChannelsAreWidenedWithAnAlphaOfOne) {
    const auto floats = Device().NewTexture(Texture2DDesc(DXGI_FORMAT_R32G32B32_FLOAT, 1, 2));
    {
        const Mapping map(*floats, 0, MapType::WriteDiscard);
        // The CPU sees three floats a texel, although the GPU's texture has four channels.
        ASSERT_EQ(map.rowPitch, 12u);
        const float rows[] = {1, 2, 3, 4, 5, 6};
        std::memcpy(map.data, rows, sizeof rows);
    }
    EXPECT_THAT(OnGpu<float>(floats->Gpu()), ElementsAre(1, 2, 3, 1, 4, 5, 6, 1));

    // A row pitch wider than the row, as a program may give.
    const float padded[] = {1, 2, 3, -1, 4, 5, 6};
    // With a pitch of 16 the second row starts at the fifth float, and the -1 between the rows
    // must not end up as alpha. The source has 28 bytes and not 32, so the last row may be read
    // only to its end and not to its full pitch.
    floats->ReplaceRegion({{}, {1, 2, 1}}, 0, 0, padded, 16, 0);
    EXPECT_THAT(OnGpu<float>(floats->Gpu()), ElementsAre(1, 2, 3, 1, 4, 5, 6, 1));

    const auto integers = Device().NewTexture(Texture2DDesc(DXGI_FORMAT_R32G32B32_UINT, 2, 1));
    const std::vector<uint32_t> texel{7, 8, 9};
    // Covers only the texel at x = 1. The first one is never written and keeps an alpha of zero,
    // which shows that the widening touches nothing outside the box.
    const VLMBox second{1, 0, 0, 2, 1, 1};
    EXPECT_EQ(integers->WriteToSubresourceImpl(0, &second, texel.data(), 12, 12), S_OK);
    // For an integer format the added alpha is the integer 1, not the bits of 1.0f.
    EXPECT_THAT(OnGpu<uint32_t>(integers->Gpu()), ElementsAre(0, 0, 0, 0, 7, 8, 9, 1));

    // Reading narrows the texels again: two of them come back as six values in a row of 24 bytes,
    // with no alpha between them. The ones that fill the vector show any value left unwritten.
    std::vector<uint32_t> read(6, ~0u);
    EXPECT_EQ(integers->ReadFromSubresourceImpl(read.data(), 24, 24, 0, nullptr), S_OK);
    EXPECT_THAT(read, ElementsAre(0, 0, 0, 7, 8, 9));
}

TEST_F(TextureTest, NarrowRowsAreRepackedOverlapping) {
    const auto texture = Device().NewTexture(Texture2DDesc(DXGI_FORMAT_R8_UINT, 4, 2));
    const Bytes source{1, 2, 3, 4, 5, 6};
    // A pitch of 2 is less than the row of 4 bytes, so the rows start at bytes 0 and 2 and share
    // bytes 2 and 3. The source ends at 2 + 4 = 6 bytes, just where the second row does.
    texture->ReplaceRegion({{}, {4, 2, 1}}, 0, 0, source.data(), 2, 0);
    EXPECT_THAT(OnGpu(texture->Gpu()), ElementsAre(1, 2, 3, 4, 3, 4, 5, 6));
}

TEST_F(TextureTest, ChecksBoxes) {
    const auto texture = Device().NewTexture(Texture2DDesc(DXGI_FORMAT_BC1_UNORM, 6, 6, {}, 2));
    const Bytes blocks = Pattern(32);
    // Level 0 is 6x6, which is two by two blocks. An edge must lie on a multiple of 4 or on the
    // texture's own edge, so right may be 6 but not 5, and bottom may be 8, where the last block
    // ends, but not 12. A box with left equal to right is accepted and writes nothing. Subresource
    // 2 is past the two levels.
    const struct {
        uint32_t subresource;
        std::optional<VLMBox> box;
        HRESULT result;
    } cases[] = {
        {0, std::nullopt, S_OK},
        {1, std::nullopt, S_OK},
        {0, VLMBox{4, 4, 0, 6, 8, 1}, S_OK},
        {0, VLMBox{4, 0, 0, 4, 4, 1}, S_OK},
        {0, VLMBox{2, 0, 0, 6, 4, 1}, E_INVALIDARG},
        {0, VLMBox{0, 0, 0, 5, 4, 1}, E_INVALIDARG},
        {0, VLMBox{0, 0, 0, 4, 12, 1}, E_INVALIDARG},
        {0, VLMBox{0, 0, 0, 4, 4, 2}, E_INVALIDARG},
        {2, std::nullopt, E_INVALIDARG},
    };
    for (const auto& test : cases) {
        // The message gives the index of the case that failed.
        EXPECT_EQ(
            texture->WriteToSubresourceImpl(test.subresource, test.box ? &*test.box : nullptr, blocks.data(), 16, 32),
            test.result)
            << &test - cases;
    }

    // The first case fills level 0, and the box at (4, 4) then puts the first 8 source bytes into
    // the last block, at 3 * 8 = 24. The empty box and the refused calls must leave no trace.
    Bytes expected = blocks;
    std::copy_n(blocks.begin(), 8, expected.begin() + 24);
    EXPECT_EQ(OnGpu(texture->Gpu()), expected);
}

TEST_F(TextureTest, PrivateAndPlanarTexturesRefuseTheCPU) {
    uint8_t bytes[64] = {};
    const auto hidden = Device().NewTexture(Texture2DDesc(DXGI_FORMAT_R8_UNORM, 4, 4), VLMHeapType::Default);
    // Map and the direct read refuse a private texture with different codes.
    EXPECT_EQ(Mapping(*hidden, 0, MapType::Read).result, E_FAIL);
    EXPECT_EQ(hidden->ReadFromSubresourceImpl(bytes, 4, 16, 0, nullptr), E_NOTIMPL);

    const auto video = Device().NewTexture(Texture2DDesc(DXGI_FORMAT_NV12, 4, 4));
    // Only the direct write is refused for a planar texture; the Chroma case above maps one.
    EXPECT_EQ(video->WriteToSubresourceImpl(0, nullptr, bytes, 4, 16), E_NOTIMPL);
}

TEST_F(TextureTest, AWriteNestedInAReadIsWrittenBackAtTheLastUnmap) {
    const auto texture = Device().NewTexture(Texture2DDesc(DXGI_FORMAT_R8_UINT, 2, 1));
    {
        const Mapping outer(*texture, 0, MapType::Read);
        {
            // The nested map shares the outer one's memory. Its type still counts: one write among
            // the maps is enough for the data to be written back.
            const Mapping inner(*texture, 0, MapType::Write);
            EXPECT_EQ(inner.data, outer.data);
            EXPECT_EQ(inner.rowPitch, 2u);
            inner.data[1] = 9;
        }
        // The inner unmap has happened, but the texture is unchanged because the outer map still
        // holds the memory.
        EXPECT_THAT(OnGpu(texture->Gpu()), ElementsAre(0, 0));
    }
    EXPECT_THAT(OnGpu(texture->Gpu()), ElementsAre(0, 9));
}

TEST_F(TextureTest, RemappingWidensRowsOnlyWhenSetBeforeTheFirstMap) {
    const auto texture = Device().NewTexture(Texture2DDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 20, 20));
    // The flag is static, so it is set in a child process; the parent must still have it unset
    // when it maps below. A row of 20 texels grows there from 80 to 128 bytes.
    ExpectInChild([&] {
        VLMDevice::RemapOffsets = true;
        EXPECT_EQ(Mapping(*texture, 0, MapType::Read).rowPitch, 128u);
    });

    const Bytes pattern = Pattern(80 * 20);
    {
        const Mapping map(*texture, 0, MapType::Write);
        // Set between Map and Unmap, the flag must change nothing. The pattern was laid out with
        // rows of 80 bytes, and an unmap that read them 128 bytes apart would scramble the
        // texture.
        VLMDevice::RemapOffsets = true;
        std::ranges::copy(pattern, map.data);
    }
    EXPECT_EQ(OnGpu(texture->Gpu()), pattern);
}

TEST_F(TextureTest, DescriptorsFollowTheResourceDescription) {
    using enum ZRLTextureUsage;
    // Called only for what making the device sets up, as the function under test takes no device.
    Device();
    const auto describe = [](const VLMResourceDesc& desc) {
        return CreateTextureDescriptorFromResourceDesc(desc, {}, false);
    };

    // The height of 4096 must be ignored in one dimension. It alone would allow 13 levels and let
    // the 12 pass, while a width of 1000 allows only 10.
    VLMResourceDesc line = Texture2DDesc(DXGI_FORMAT_B8G8R8X8_UNORM, 1000, 4096, {}, 12);
    line.dimension = VLMResourceDimension::Texture1D;
    EXPECT_EQ(describe(line).height, 1u);
    EXPECT_EQ(describe(line).mipmapLevelCount, 10u);
    EXPECT_EQ(describe(line).swizzle.alpha, ZRLTextureSwizzle::One);
    EXPECT_EQ(describe(line).compressionMode, ZRLTextureCompressionMode::Lossless);

    // The depth-stencil flag decides the meaning of the typeless format, and samples together with
    // slices decide the type.
    VLMResourceDesc depth = Texture2DDesc(DXGI_FORMAT_R32_TYPELESS, 8, 8, kDepthStencil, 1, 6);
    depth.sampleCount = 4;
    EXPECT_EQ(describe(depth).textureType, ZRLTextureType::Type2DMultisampleArray);
    EXPECT_EQ(describe(depth).pixelFormat, ZRLPixelFormat::Depth32Float);
    EXPECT_EQ(describe(depth).swizzle, ZRLTextureSwizzleChannels());

    // Unordered access to a 32-bit integer format adds atomics to the usage and turns compression
    // off.
    const auto atomic = describe(Texture2DDesc(DXGI_FORMAT_R32_UINT, 8, 8, VLMResourceFlag::UnorderedAccess));
    EXPECT_EQ(atomic.usage, ShaderRead | PixelFormatView | ShaderWrite | RenderTarget | ShaderAtomic);
    EXPECT_EQ(atomic.compressionMode, ZRLTextureCompressionMode::None);
}

TEST_F(TextureTest, PlacedPlanesDoNotOverlap) {
    const auto heap = Device().NewHeap({.size = 1 << 20, .type = VLMHeapType::Upload});
    // Odd sizes make the halves round up: 101x51 gives a chroma plane of 51x26.
    const auto video = Device().New<TestTexture>(heap.Get(), 65536, Texture2DDesc(DXGI_FORMAT_NV12, 101, 51));
    const ZRLTexture* chroma = video->ResolveSubresource(1).texture;
    EXPECT_EQ(chroma->width(), 51u);
    EXPECT_EQ(chroma->height(), 26u);
    // The chroma plane must start past all that the first plane occupies, counted from the heap's
    // start and not from the placement.
    EXPECT_GE(chroma->heapOffset(), 65536 + video->Gpu()->allocatedSize());
}

// The allocator's memory has been used before, and is full of ones.
class InitialisationTest : public CoreFixture {
protected:
    // The profile must be set before the device is made.
    InitialisationTest() { reference::SetProfile({kWithInternalHeaps}); }

    // The buffer is a temporary, so its memory goes back to the allocator before the texture asks
    // for some. The texture has two slices of two bytes, which lets a test write one slice and
    // watch the other.
    static InternalRef<TestTexture> NewOverUsedMemory(TestDevice& device, Flags<VLMResourceFlag> flags = {}) {
        std::ranges::fill(device.NewBuffer(65536)->Contents(), 0xFF);
        return device.NewTexture(Texture2DDesc(DXGI_FORMAT_R8_UINT, 2, 1, flags, 1, 2));
    }
};

TEST_F(InitialisationTest, ZeroesOnTheGPUOrAtOnce) {
    const auto queued = NewOverUsedMemory(Device());
    // Shows that the memory really was reused and that nothing is cleared before the flush.
    // Without this the zeroes below would prove little.
    EXPECT_THAT(OnGpu(queued->Gpu()), Each(0xFF));
    Device().FlushResourceInitialisation();
    EXPECT_THAT(OnGpu(queued->Gpu(), 0, 1), Each(0));

    // With unordered access the texture must be zero without a flush.
    EXPECT_THAT(OnGpu(NewOverUsedMemory(Device(), VLMResourceFlag::UnorderedAccess)->Gpu()), Each(0));
}

TEST_F(InitialisationTest, NeitherErasesACPUWriteNorLeavesTheRestStale) {
    const auto mapped = NewOverUsedMemory(Device());
    // The unmap comes at the end of this statement, before the flush. One byte is written, so the
    // other byte of the slice and the whole of slice 1 still have to become zero.
    Mapping(*mapped, 0, MapType::Write).data[1] = 5;

    const auto written = NewOverUsedMemory(Device());
    const VLMBox second{1, 0, 0, 2, 1, 1};
    const uint8_t five = 5;
    written->WriteToSubresourceImpl(0, &second, &five, 1, 1);

    // Zeroing that was still queued for either texture would wipe out the 5 here.
    Device().FlushResourceInitialisation();
    for (const auto& texture : {mapped, written}) {
        EXPECT_THAT(OnGpu(texture->Gpu()), ElementsAre(0, 5));
        EXPECT_THAT(OnGpu(texture->Gpu(), 0, 1), Each(0));
    }
}

TEST_F(InitialisationTest, ACPUWriteWaitsForZeroingThatIsInFlight) {
    // Stands for a device whose zeroing takes as long as the test wants. Its flush takes the
    // pending list but clears nothing, and returns a fence that reaches 1 only when the test
    // signals it.
    struct SlowDevice final : TestDevice {
        InitialisationFence FlushResourceInitialisation() override {
            // The test's own flush finds the texture pending and stays silent. The write's flush
            // then finds an empty list, and so the signal means that the writing thread has asked
            // for the fence.
            if (TakePendingInitialisations().empty())
                asked.signal();
            return {&fence, 1};
        }
        VLMFence fence{this, 0};
        DispatchSemaphore asked;
    };
    const auto device = MakeAppRef<SlowDevice>();
    const auto texture = NewOverUsedMemory(*device);
    device->FlushResourceInitialisation();

    const uint8_t zeroes[2] = {}, values[2] = {4, 5};
    auto write = std::async(std::launch::async, [&] { texture->WriteToSubresourceImpl(0, nullptr, values, 2, 2); });
    ASSERT_TRUE(device->asked.waitFor(std::chrono::seconds(30)));
    // Plays the part of the zeroing that ends late. A write that had not waited for the fence
    // could be erased by it.
    texture->Gpu()->replaceRegion({{}, {2, 1, 1}}, 0, 0, zeroes, 2, 2);
    device->fence.Signal(1);
    // The write must have ended before the texture is read.
    write.get();
    EXPECT_THAT(OnGpu(texture->Gpu()), ElementsAre(4, 5));
}
