// What a program is told that it can do with each format. Each row holds what Direct3D requires of the format on
// hardware of feature level 11, and what it rules out: a program chooses its formats by these answers.

#include "d3d12/d3d12_fixture.h"

#include "reference/os/control.h"

#include <algorithm>

namespace {

using FormatSupportTest = D3D12Fixture;

constexpr UINT kTexture =
    UINT{D3D12_FORMAT_SUPPORT1_TEXTURE2D} | D3D12_FORMAT_SUPPORT1_SHADER_LOAD | D3D12_FORMAT_SUPPORT1_MIP;
constexpr UINT kVertices = D3D12_FORMAT_SUPPORT1_IA_VERTEX_BUFFER, kIndices = D3D12_FORMAT_SUPPORT1_IA_INDEX_BUFFER;
constexpr UINT kSample = D3D12_FORMAT_SUPPORT1_SHADER_SAMPLE;
constexpr UINT kCompare =
    UINT{D3D12_FORMAT_SUPPORT1_SHADER_SAMPLE_COMPARISON} | D3D12_FORMAT_SUPPORT1_SHADER_GATHER_COMPARISON;
constexpr UINT kTarget = D3D12_FORMAT_SUPPORT1_RENDER_TARGET, kBlend = D3D12_FORMAT_SUPPORT1_BLENDABLE;
constexpr UINT kMultisample =
    UINT{D3D12_FORMAT_SUPPORT1_MULTISAMPLE_RENDERTARGET} | D3D12_FORMAT_SUPPORT1_MULTISAMPLE_LOAD;
constexpr UINT kResolve = D3D12_FORMAT_SUPPORT1_MULTISAMPLE_RESOLVE;
constexpr UINT kUnordered = D3D12_FORMAT_SUPPORT1_TYPED_UNORDERED_ACCESS_VIEW;
constexpr UINT kDisplay = D3D12_FORMAT_SUPPORT1_DISPLAY, kDepth = D3D12_FORMAT_SUPPORT1_DEPTH_STENCIL;

constexpr UINT kStore = D3D12_FORMAT_SUPPORT2_UAV_TYPED_STORE;
constexpr UINT kAtomics =
    UINT{D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_ADD} | D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_BITWISE_OPS |
    D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_COMPARE_STORE_OR_COMPARE_EXCHANGE | D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_EXCHANGE |
    D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_SIGNED_MIN_OR_MAX | D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_UNSIGNED_MIN_OR_MAX;

// What colour formats never have, and integer ones besides.
constexpr UINT kNotColour = kDepth | kCompare | kDisplay, kNotInteger = kNotColour | kSample | kBlend;

// Filtered, rendered to, blended, multisampled and written by shaders.
constexpr UINT kFull = kTexture | kVertices | kSample | kTarget | kBlend | kMultisample | kUnordered;
constexpr UINT kInteger = kTexture | kVertices | kTarget | kMultisample | kUnordered;
constexpr UINT kPacked16 = kTexture | kSample | kTarget | kBlend | kMultisample;
constexpr UINT kBlocks = kTexture | kSample;
constexpr UINT kDepthTarget = D3D12_FORMAT_SUPPORT1_TEXTURE2D | kDepth | kMultisample;

struct Expected {
    DXGI_FORMAT format;
    UINT required1, required2, refused1;
};

// clang-format off
constexpr Expected kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, kFull, kStore, kNotColour},
    {DXGI_FORMAT_R32G32B32A32_UINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R32G32B32A32_SINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R32G32B32_FLOAT, kVertices | D3D12_FORMAT_SUPPORT1_SHADER_LOAD, 0, kNotColour},
    {DXGI_FORMAT_R32G32B32_UINT, kVertices | D3D12_FORMAT_SUPPORT1_SHADER_LOAD, 0, kNotInteger},
    {DXGI_FORMAT_R32G32B32_SINT, kVertices | D3D12_FORMAT_SUPPORT1_SHADER_LOAD, 0, kNotInteger},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, kFull | kResolve | kDisplay, kStore, kDepth | kCompare},
    {DXGI_FORMAT_R16G16B16A16_UNORM, kFull, kStore, kNotColour},
    {DXGI_FORMAT_R16G16B16A16_UINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R16G16B16A16_SNORM, kFull, kStore, kNotColour},
    {DXGI_FORMAT_R16G16B16A16_SINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R32G32_FLOAT, kFull, kStore, kNotColour},
    {DXGI_FORMAT_R32G32_UINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R32G32_SINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R10G10B10A2_UNORM, kFull | kResolve | kDisplay, kStore, kDepth | kCompare},
    {DXGI_FORMAT_R10G10B10A2_UINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R11G11B10_FLOAT, kFull | kResolve, kStore, kNotColour},
    {DXGI_FORMAT_R8G8B8A8_UNORM, kFull | kResolve | kDisplay, kStore, kDepth | kCompare},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, kTexture | kSample | kTarget | kBlend | kMultisample | kResolve | kDisplay, 0,
     kDepth | kCompare},
    {DXGI_FORMAT_R8G8B8A8_UINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R8G8B8A8_SNORM, kFull | kResolve, kStore, kNotColour},
    {DXGI_FORMAT_R8G8B8A8_SINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R16G16_FLOAT, kFull | kResolve, kStore, kNotColour},
    {DXGI_FORMAT_R16G16_UNORM, kFull, kStore, kNotColour},
    {DXGI_FORMAT_R16G16_UINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R16G16_SNORM, kFull, kStore, kNotColour},
    {DXGI_FORMAT_R16G16_SINT, kInteger, kStore, kNotInteger},
    // The colour formats in which a depth plane is read compare, but are no depth targets.
    {DXGI_FORMAT_R32_FLOAT, kFull | kCompare, kStore, kDepth | kDisplay},
    {DXGI_FORMAT_R32_UINT, kInteger | kIndices, kStore | kAtomics, kNotInteger},
    {DXGI_FORMAT_R32_SINT, kInteger, kStore | kAtomics, kNotInteger},
    {DXGI_FORMAT_R8G8_UNORM, kFull | kResolve, kStore, kNotColour},
    {DXGI_FORMAT_R8G8_UINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R8G8_SNORM, kFull | kResolve, kStore, kNotColour},
    {DXGI_FORMAT_R8G8_SINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R16_FLOAT, kFull | kResolve, kStore, kDepth | kDisplay},
    {DXGI_FORMAT_R16_UNORM, kFull | kCompare, kStore, kDepth | kDisplay},
    {DXGI_FORMAT_R16_UINT, kInteger | kIndices, kStore, kNotInteger},
    {DXGI_FORMAT_R16_SNORM, kFull, kStore, kNotColour},
    {DXGI_FORMAT_R16_SINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R8_UNORM, kFull | kResolve, kStore, kNotColour},
    {DXGI_FORMAT_R8_UINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_R8_SNORM, kFull | kResolve, kStore, kNotColour},
    {DXGI_FORMAT_R8_SINT, kInteger, kStore, kNotInteger},
    {DXGI_FORMAT_A8_UNORM, kTexture | kSample | kTarget | kBlend | kMultisample, 0, kNotColour},
    {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, kTexture | kSample, 0, kNotColour},
    {DXGI_FORMAT_BC1_UNORM, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC1_UNORM_SRGB, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC2_UNORM, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC2_UNORM_SRGB, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC3_UNORM, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC3_UNORM_SRGB, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC4_UNORM, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC4_SNORM, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC5_UNORM, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC5_SNORM, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC6H_UF16, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC6H_SF16, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC7_UNORM, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_BC7_UNORM_SRGB, kBlocks, 0, kNotColour | kTarget | kUnordered},
    {DXGI_FORMAT_B5G6R5_UNORM, kPacked16, 0, kNotColour | kUnordered},
    {DXGI_FORMAT_B5G5R5A1_UNORM, kPacked16, 0, kNotColour | kUnordered},
    {DXGI_FORMAT_B4G4R4A4_UNORM, kPacked16, 0, kNotColour | kUnordered},
    {DXGI_FORMAT_B8G8R8A8_UNORM, kPacked16 | kResolve | kDisplay, 0, kDepth | kCompare},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, kPacked16 | kResolve | kDisplay, 0, kDepth | kCompare},
    {DXGI_FORMAT_B8G8R8X8_UNORM, kPacked16 | kResolve, 0, kNotColour},
    {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, kPacked16 | kResolve, 0, kNotColour},
    // Depth-stencil targets, which shaders never see in these formats.
    {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, kDepthTarget, 0, kTarget | kDisplay},
    {DXGI_FORMAT_D32_FLOAT, kDepthTarget, 0, kTarget | kDisplay},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, kDepthTarget, 0, kTarget | kDisplay},
    {DXGI_FORMAT_D16_UNORM, kDepthTarget, 0, kTarget | kDisplay},
    // Views of one plane of a depth-stencil texture.
    {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, kTexture | kSample | kCompare, 0, kDepth | kTarget | kDisplay},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, kTexture | kSample | kCompare, 0, kDepth | kTarget | kDisplay},
    {DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, kTexture, 0, kNotInteger | kTarget},
    {DXGI_FORMAT_X24_TYPELESS_G8_UINT, kTexture, 0, kNotInteger | kTarget},
};
// clang-format on

UINT Missing(UINT answer, UINT required) {
    return required & ~answer;
}

TEST_F(FormatSupportTest, EachFormatAnswersWhatDirect3DRequiresOfItAndNothingThatItRulesOut) {
    for (const Expected& expected : kFormats) {
        SCOPED_TRACE(expected.format);
        D3D12_FEATURE_DATA_FORMAT_SUPPORT data{expected.format};
        ASSERT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &data, sizeof data));
        EXPECT_EQ(Missing(data.Support1, expected.required1), 0u) << std::hex << data.Support1;
        EXPECT_EQ(Missing(data.Support2, expected.required2), 0u) << std::hex << data.Support2;
        EXPECT_EQ(data.Support1 & expected.refused1, 0u) << std::hex << data.Support1;
    }
}

// A GPU before the ninth family filters, blends and resolves no 32-bit float colour of four or three channels, and
// filters and resolves no other 32-bit float. What it does with the other formats stays.
TEST_F(FormatSupportTest, AnOlderGPUFiltersNo32BitFloats) {
    reference::SetProfile({.gpuFamily = 1008});
    const std::tuple<DXGI_FORMAT, UINT, UINT> cases[] = {
        {DXGI_FORMAT_R32G32B32A32_FLOAT, kTarget | kUnordered, kSample | kBlend | kResolve},
        {DXGI_FORMAT_R32G32B32_FLOAT, 0, kSample | kBlend | kResolve},
        {DXGI_FORMAT_R32G32_FLOAT, kTarget | kBlend | kUnordered, kSample | kResolve},
        {DXGI_FORMAT_R32_FLOAT, kTarget | kBlend | kCompare | kUnordered, kSample | kResolve},
        {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, kCompare, kSample},
        {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, kCompare, kSample},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, kSample | kBlend | kResolve, 0},
        {DXGI_FORMAT_D16_UNORM, kDepth, 0},
    };
    for (const auto& [format, kept, lost] : cases) {
        SCOPED_TRACE(format);
        D3D12_FEATURE_DATA_FORMAT_SUPPORT data{format};
        ASSERT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &data, sizeof data));
        EXPECT_EQ(Missing(data.Support1, kept), 0u) << std::hex << data.Support1;
        EXPECT_EQ(data.Support1 & lost, 0u) << std::hex << data.Support1;
    }
}

// Four samples are required of every format that Direct3D lets be multisampled, and blocks have one only.
TEST_F(FormatSupportTest, EachFormatAnswersWhetherItHoldsSamples) {
    const auto levels = [&](DXGI_FORMAT format, UINT samples) {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS data{format, samples};
        EXPECT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &data, sizeof data));
        return data.NumQualityLevels;
    };
    for (const Expected& expected : kFormats) {
        SCOPED_TRACE(expected.format);
        EXPECT_EQ(levels(expected.format, 1), 1u);
        if ((expected.required1 & kMultisample) == kMultisample) {
            EXPECT_EQ(levels(expected.format, 4), 1u);
        }
    }
    for (const DXGI_FORMAT blocks : {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC3_UNORM_SRGB, DXGI_FORMAT_BC5_SNORM,
                                     DXGI_FORMAT_BC6H_UF16, DXGI_FORMAT_BC7_UNORM}) {
        SCOPED_TRACE(blocks);
        EXPECT_EQ(levels(blocks, 4), 0u);
    }
}

// The depth-stencil formats, and every format of their families, have a plane of depth and one of stencil; NV12 one
// of luma and one of chroma.
TEST_F(FormatSupportTest, EachFormatAnswersItsPlanes) {
    constexpr DXGI_FORMAT kTwoPlanes[] = {
        DXGI_FORMAT_R32G8X24_TYPELESS,       DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS,
        DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, DXGI_FORMAT_R24G8_TYPELESS,       DXGI_FORMAT_D24_UNORM_S8_UINT,
        DXGI_FORMAT_R24_UNORM_X8_TYPELESS,   DXGI_FORMAT_X24_TYPELESS_G8_UINT, DXGI_FORMAT_NV12,
    };
    for (const Expected& expected : kFormats) {
        SCOPED_TRACE(expected.format);
        D3D12_FEATURE_DATA_FORMAT_INFO info{expected.format};
        ASSERT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_FORMAT_INFO, &info, sizeof info));
        EXPECT_EQ(info.PlaneCount, std::ranges::count(kTwoPlanes, expected.format) ? 2 : 1);
    }
    D3D12_FEATURE_DATA_FORMAT_INFO nv12{DXGI_FORMAT_NV12};
    ASSERT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_FORMAT_INFO, &nv12, sizeof nv12));
    EXPECT_EQ(nv12.PlaneCount, 2);
}

// The layouts of video and packed formats that the GPU has no format for, the one beyond B4G4R4A4 and values past the
// table are not offered at all; of DXGI_FORMAT_UNKNOWN only buffers are.
TEST_F(FormatSupportTest, FormatsWithoutAGPUFormatAnswerNothing) {
    const std::pair<UINT, UINT> cases[] = {
        {DXGI_FORMAT_UNKNOWN, D3D12_FORMAT_SUPPORT1_BUFFER},
        {DXGI_FORMAT_R1_UNORM, 0},
        {DXGI_FORMAT_R8G8_B8G8_UNORM, 0},
        {DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM, 0},
        {DXGI_FORMAT_NV12, 0},
        {DXGI_FORMAT_YUY2, 0},
        {DXGI_FORMAT_A4B4G4R4_UNORM, 0},
        {116, 0},
        {500, 0},
    };
    for (const auto& [format, support1] : cases) {
        SCOPED_TRACE(format);
        D3D12_FEATURE_DATA_FORMAT_SUPPORT data{DXGI_FORMAT(format), D3D12_FORMAT_SUPPORT1(~0u),
                                               D3D12_FORMAT_SUPPORT2(~0u)};
        EXPECT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &data, sizeof data));
        EXPECT_EQ(data.Support1, support1);
        EXPECT_EQ(data.Support2, 0u);
    }
}

} // namespace
