/*
 * Pins the results of translating Direct3D-style values for the GPU interface: enumerations,
 * swizzles, clear colours, samplers, copy rules and the format table. ConversionTest makes a
 * device in its constructor, so that dxgi_info is filled before a test reads it; FormatTableTest
 * fills it by hand for another GPU profile. Expected values are written out, so a changed mapping
 * has to be changed here as well. Where reports matter, CapturedLog is made before the first
 * conversion.
 */
#include "core/clear_value.h"
#include "core/core_fixture.h"
#include "core/format_table.h"
#include "core/sampler.h"
#include "reference/gpu/texel.h"
#include "support/captured_log.h"

#include <cmath>

using testing::ElementsAre;
using Words = std::array<uint32_t, 4>;
using Floats = std::array<float, 4>;

class ConversionTest : public CoreFixture {
protected:
    ConversionTest() { Device(); }

    // What a conversion makes of the values 0 to count - 1.
    template <class To, class From>
    static std::vector<uint32_t> Table(To (*convert)(From), uint32_t count) {
        std::vector<uint32_t> results;
        for (uint32_t value = 0; value < count; ++value)
            results.push_back(uint32_t(convert(From(value))));
        return results;
    }
};

TEST_F(ConversionTest, Enumerations) {
    const CapturedLog log;
    // The plus turns the lambda into a function pointer, without which Table could not deduce its
    // types. A result's place in the list is its input, counted from 0: input 7 gives 8.
    EXPECT_THAT(Table(
                    +[](VLMBlend blend) { return ZRLBlendFactorFromVLMBlend(blend, false); }, 21),
                ElementsAre(0, 0, 1, 2, 3, 4, 5, 8, 9, 6, 7, 10, 0, 0, 11, 12, 15, 16, 17, 18, 0));
    EXPECT_EQ(ZRLBlendFactorFromVLMBlend(VLMBlend::InvBlendFactor, true), ZRLBlendFactor::OneMinusBlendAlpha);
    EXPECT_EQ(log.Count("Unsupported: Function not implemented: ZRLBlendFactorFromVLMBlend"), 1u);

    EXPECT_THAT(Table(ZRLBlendOperationFromVLMBlendOperation, 7), ElementsAre(0, 0, 1, 2, 3, 4, 0));
    // Fallbacks differ by table: outside 1 to 8 this gives 1, the same as input 2, where the two
    // operation tables give 0 and the primitive types 3.
    EXPECT_THAT(Table(ZRLCompareFunctionFromVLMComparisonFunc, 10), ElementsAre(1, 0, 1, 2, 3, 4, 5, 6, 7, 1));
    EXPECT_THAT(Table(ZRLStencilOperationFromVLMStencilOp, 10), ElementsAre(0, 0, 1, 2, 3, 4, 5, 6, 7, 0));
    EXPECT_THAT(Table(ZRLCullModeFromVLMCullMode, 5), ElementsAre(1, 0, 1, 2, 1));
    EXPECT_THAT(Table(ZRLPrimitiveTopologyClassFromVLMPrimitiveTopologyType, 5), ElementsAre(0, 1, 2, 3, 3));
    EXPECT_THAT(Table(ZRLPrimitiveTypeFromD3DPrimitiveTopology, 14),
                ElementsAre(3, 0, 1, 2, 3, 4, 3, 3, 3, 3, 5, 7, 6, 3));
    EXPECT_THAT(Table(ZRLPrimitiveTypeExtendedVertexCount, 9), ElementsAre(1, 2, 2, 3, 3, 4, 6, 4, 0));
    EXPECT_THAT(Table(ZRLPrimitiveTypeExtendedPrimitiveVertexOverlap, 9), ElementsAre(0, 0, 1, 0, 2, 0, 0, 3, 0));
    // Only the low four bits count, and their order is reversed: 0101 becomes 1010.
    EXPECT_EQ(ZRLColorWriteMaskFromVLMMask(0xF5).ToBits(), 0xA);
}

TEST_F(ConversionTest, ComponentMappings) {
    using enum ZRLTextureSwizzle;
    constexpr ZRLTextureSwizzleChannels kBase{Green, Blue, Alpha, One};
    EXPECT_EQ(Shader4ComponentMappingToSwizzle(kBase, 0x1688), kBase);
    // Three bits for each channel, red lowest: 2, 5, 4, 0. Values 0 to 3 pick from kBase, so 2 is
    // Alpha and 0 is Green; 4 forces Zero and 5 One. 0x1688 above picks 0, 1, 2, 3 and so changes
    // nothing.
    EXPECT_EQ(Shader4ComponentMappingToSwizzle(kBase, 00452), (ZRLTextureSwizzleChannels{Alpha, One, Zero, Green}));
}

TEST_F(ConversionTest, HalfFloatClearsAreCutTowardZero) {
    // Rounding to nearest would fail here: 1.0019 is 1.95 steps of 2^-10 above 1 and is cut to one
    // step. Finite values too large become 65504 with their sign rather than infinity, and values
    // under 2^-24 become a zero that keeps its sign.
    const std::pair<float, float> cases[] = {
        {1, 1},          {65519, 65504},         {-1e9f, -65504},          {1e-9f, 0},
        {-1e-9f, -0.f},  {1.0019f, 1 + 0x1p-10}, {0x1.fp-23f, 0x1.8p-23f}, {0x1p-24f, 0x1p-24f},
        {0x1.fp-25f, 0}, {INFINITY, INFINITY},
    };
    for (const auto& [given, expected] : cases) {
        // The value sits in the fourth channel although the format has only red: the rounding
        // covers it too.
        float color[4] = {0, 0, 0, given};
        VLMRoundClearColorForPixelFormat(ZRLPixelFormat::R16Float, color);
        // Bits are compared because 0 and -0 are equal as floats.
        EXPECT_EQ(std::bit_cast<uint32_t>(color[3]), std::bit_cast<uint32_t>(expected)) << given;
    }
}

TEST_F(ConversionTest, UnorderedAccessClears) {
    const auto floats = [](float r, float g, float b, float a) { return std::bit_cast<Words>(Floats{r, g, b, a}); };
    // 0.5 is 127.5 steps of 255, a tie; this is about 127.498, so it rounds to 127.
    constexpr float kBiased = 0.49999216f;
    const struct {
        DXGI_FORMAT format;
        // False means the words hold floats: for integer formats they are cut toward zero and
        // clamped to the channel, -300 to -128, and NaN gives 0. True means raw integers, cut to
        // the channel's bits, so that 0x101 becomes 1 in 8 bits. Channels the format lacks become
        // 0.
        bool isUint;
        // Packed formats carry the joined texel in the first word. For B5G6R5, red 0x1F << 11,
        // green 1 << 5 and blue 2 make 0xF822; the second and third words still hold green and
        // red.
        Words given, expected;
    } cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, false, floats(.5, .5, .5, .5), floats(kBiased, kBiased, kBiased, kBiased)},
        {DXGI_FORMAT_R8G8B8A8_UINT, false, floats(300, -1, 7.9, NAN), {255, 0, 7, 0}},
        {DXGI_FORMAT_R8G8B8A8_SINT, false, floats(300, -300, -1.5, 0), {127, uint32_t(-128), ~0u, 0}},
        {DXGI_FORMAT_R32G32_SINT, false, floats(-1, 1e20, 0, 0), {~0u, INT32_MAX, 0, 0}},
        {DXGI_FORMAT_R32G32_UINT, false, floats(-1, 1e20, 0, 0), {0, ~0u, 0, 0}},
        {DXGI_FORMAT_B8G8R8A8_UNORM, true, {0x101, 2, 3, 4}, {3, 2, 1, 4}},
        {DXGI_FORMAT_A8_UNORM, true, {1, 2, 3, 4}, {4, 0, 0, 0}},
        {DXGI_FORMAT_R32G32_FLOAT, true, {~0u, 2, 3, 4}, {~0u, 2, 0, 0}},
        {DXGI_FORMAT_B5G6R5_UNORM, true, {0xFF, 1, 2, 3}, {0xF822, 1, 0x1F, 0}},
        {DXGI_FORMAT_B5G5R5A1_UNORM, true, {0xFF, 1, 2, 3}, {0xFC22, 1, 0x1F, 1}},
        {DXGI_FORMAT_R10G10B10A2_UNORM, true, {1, 2, 3, 7}, {0xC0300801, 2, 3, 3}},
    };
    for (const auto& test : cases) {
        Words values = test.given;
        VLMGetUAVClearColorForTex(test.format, test.isUint, values.data());
        EXPECT_EQ(values, test.expected) << test.format;
    }

    const Words mixed = floats(-2.5, 2.5, 0, 0);
    EXPECT_EQ(ZRLGetClearColor({ClearComponentType::SignedInteger, true, mixed}), (ZRLClearColor{-2, 2}));
    EXPECT_EQ(ZRLGetClearColor({ClearComponentType::UnsignedInteger, true, mixed}), (ZRLClearColor{0, 2.5}));
    EXPECT_EQ(ZRLGetClearColor({ClearComponentType::UnsignedInteger, false, {~0u}}), (ZRLClearColor{4294967295.0}));
}

TEST_F(ConversionTest, Samplers) {
    const CapturedLog log;
    const auto describe = [&](uint16_t filter, VLMAddressMode addressW = VLMAddressMode::Wrap) {
        const VLMSamplerDesc desc{.filter = filter,
                                  .addressW = addressW,
                                  .comparisonFunc = VLMComparisonFunc::Greater,
                                  .borderColor = VLMBorderColor::OpaqueWhite,
                                  .minLOD = -3};
        return ZRLSamplerDescriptor(reference::DescriptorOf(*CreateSampler(Gpu(), desc)));
    };
    // In a filter, bit 0 is linear mip, bit 2 linear mag, bit 4 linear min, and bits 7 and 8 the
    // reduction: 0x94 is a comparison with linear min and mag, 0x184 a maximum with linear mag
    // only.
    EXPECT_EQ(describe(0x55).maxAnisotropy, 1u);
    // Greater is in the description but takes effect only when the filter asks for a comparison.
    EXPECT_EQ(describe(0x55).compareFunction, ZRLCompareFunction::Never);
    EXPECT_EQ(describe(0x94).compareFunction, ZRLCompareFunction::Greater);
    EXPECT_EQ(describe(0x94).mipFilter, ZRLSamplerMipFilter::Nearest);
    EXPECT_EQ(describe(0x184).reductionMode, ZRLSamplerReductionMode::Maximum);
    EXPECT_EQ(describe(0x184).magFilter, ZRLSamplerMinMagFilter::Linear);
    EXPECT_EQ(describe(0x184).minFilter, ZRLSamplerMinMagFilter::Nearest);
    EXPECT_EQ(describe(0).lodMinClamp, 0);
    EXPECT_EQ(describe(0).borderColor, ZRLSamplerBorderColor::TransparentBlack);
    EXPECT_EQ(describe(0, VLMAddressMode::Border).borderColor, ZRLSamplerBorderColor::OpaqueWhite);
    EXPECT_FALSE(log.Contains("CreateSampler"));
    EXPECT_EQ(describe(0x54).mipFilter, ZRLSamplerMipFilter::NotMipmapped);
    EXPECT_TRUE(log.Contains("Unsupported: Function not implemented: CreateSampler"));
}

TEST_F(ConversionTest, CopyCompatibility) {
    const struct {
        DXGI_FORMAT a, b;
        // The side of a; b is always 4 by 4. BC1 packs 4 by 4 texels in 8 bytes, so 16 by 16 of it
        // matches 4 by 4 texels of 8 bytes. Equal size alone is not enough: BC3 blocks and
        // R32G32B32A32_FLOAT texels both take 16 bytes and are refused.
        uint32_t sizeA;
        bool compatible;
    } cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_SINT, 4, true},
        {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, 16, false},
        {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R32_UINT, 4, false},
        {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, DXGI_FORMAT_R32_SINT, 4, true},
        {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_R16G16B16A16_UINT, 16, true},
        {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_R16G16B16A16_UINT, 4, false},
        {DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_R16G16B16A16_UINT, 16, false},
        {DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_R32G32B32A32_FLOAT, 16, false},
    };
    for (const auto& test : cases) {
        const VLMResourceDesc a = Texture2DDesc(test.a, test.sizeA, test.sizeA), b = Texture2DDesc(test.b, 4, 4);
        EXPECT_EQ(VLMAreCopyCompatible(a, b, false), test.compatible) << &test - cases;
        EXPECT_EQ(VLMAreCopyCompatible(b, a, false), test.compatible) << &test - cases;
    }
    EXPECT_TRUE(VLMAreCopyCompatible(Texture2DDesc(DXGI_FORMAT_D24_UNORM_S8_UINT, 8, 8),
                                     Texture2DDesc(DXGI_FORMAT_R8_UINT, 4, 4), true, VLMPlane::Stencil));

    // A copy of a whole resource needs both of one shape; a copy of a region needs only the same samples.
    const struct {
        const char* field;
        void (*change)(VLMResourceDesc&);
        bool whole, region;
    } shapes[] = {
        {"dimension", [](VLMResourceDesc& desc) { desc.dimension = VLMResourceDimension::Texture3D; }, false, true},
        {"width", [](VLMResourceDesc& desc) { desc.width = 8; }, false, true},
        {"height", [](VLMResourceDesc& desc) { desc.height = 8; }, false, true},
        {"depthOrArraySize", [](VLMResourceDesc& desc) { desc.depthOrArraySize = 2; }, false, true},
        {"mipLevels", [](VLMResourceDesc& desc) { desc.mipLevels = 2; }, false, true},
        {"sampleCount", [](VLMResourceDesc& desc) { desc.sampleCount = 4; }, false, false},
        {"sampleQuality", [](VLMResourceDesc& desc) { desc.sampleQuality = 1; }, false, false},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.field);
        const VLMResourceDesc a = Texture2DDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4);
        VLMResourceDesc b = a;
        shape.change(b);
        EXPECT_EQ(VLMAreCopyCompatible(a, b, false), shape.whole);
        EXPECT_EQ(VLMAreCopyCompatible(b, a, true), shape.region);
    }
}

TEST_F(ConversionTest, TheFormatTableAgreesWithTheGPU) {
    uint32_t supported = 0;
    for (uint32_t format = 0; format < 300; ++format) {
        const DXGIInfo& info = dxgi_info[format];
        if (!info.IsSupported())
            continue;
        SCOPED_TRACE(format);
        ++supported;
        const reference::TexelLayout& layout = reference::LayoutOf(info.pixelFormat);
        EXPECT_EQ(info.blockWidth, layout.BlockExtent());
        EXPECT_TRUE(dxgi_info[info.typelessFormat].IsSupported());
        if (info.Has(FormatFlagStencil))
            continue;
        EXPECT_EQ(info.BytesPerElement(), IsRGB32Format(DXGI_FORMAT(format)) ? 12 : layout.bytes);
        EXPECT_EQ(info.Has(FormatFlagUint | FormatFlagSint), layout.IsInteger());
        // An alias of 0 means there is none.
        EXPECT_TRUE(!info.uintAliasFormat || dxgi_info[info.uintAliasFormat].bytesPerPixel == info.bytesPerPixel);
    }
    EXPECT_EQ(supported, 97u);
    EXPECT_EQ(dxgi_info[DXGI_FORMAT_R24G8_TYPELESS].formatFlags.ToBits(), 0x2C587u);
    EXPECT_EQ(dxgi_info[DXGI_FORMAT_NV12].formatFlags.ToBits(), 0xC20u);
    EXPECT_EQ(dxgi_info[DXGI_FORMAT_R8G8B8A8_UNORM].swizzleKey, 0x05040302u);
}

TEST(FormatTableTest, OlderGPUsDoLessWith32BitFloats) {
    // Comes before the device is made, since the table is filled from that device.
    reference::SetProfile({.gpuFamily = 1008});
    DXGIInitFormatTable(*ZRLCreateSystemDefaultDevice());
    // Fewer channels do more: going from three to two adds 0x2000, and from two to one adds 0x2.
    EXPECT_EQ(dxgi_info[DXGI_FORMAT_R32G32B32_FLOAT].formatFlags.ToBits(), 0x19200u);
    EXPECT_EQ(dxgi_info[DXGI_FORMAT_R32G32_FLOAT].formatFlags.ToBits(), 0x1B200u);
    EXPECT_EQ(dxgi_info[DXGI_FORMAT_R32_FLOAT].formatFlags.ToBits(), 0x1B202u);
    EXPECT_EQ(dxgi_info[DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS].formatFlags.ToBits(), 0xC487u);
}
