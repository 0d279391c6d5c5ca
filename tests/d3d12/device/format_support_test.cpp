// What a program is told that it can do with each format: a program chooses its formats by these answers.

#include "d3d12/d3d12_fixture.h"
#include "support/format_support_cases.h"

#include "reference/os/control.h"

#include <algorithm>

using namespace format_support_cases;

namespace {

using FormatSupportTest = D3D12Fixture;

TEST_F(FormatSupportTest, EachFormatAnswersWhatDirect3DRequiresOfItAndNothingThatItRulesOut) {
    for (const Expected& expected : kFormats) {
        SCOPED_TRACE(expected.format);
        D3D12_FEATURE_DATA_FORMAT_SUPPORT data{expected.format};
        ASSERT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &data, sizeof data));
        EXPECT_EQ(Missing(data.Support1, expected.required1), 0u) << std::hex << data.Support1;
        EXPECT_EQ(Missing(data.Support2, expected.required2), 0u) << std::hex << data.Support2;
        EXPECT_EQ(data.Support1 & expected.refused1, 0u) << std::hex << data.Support1;
        EXPECT_EQ(data.Support2 & expected.refused2, 0u) << std::hex << data.Support2;
    }
}

// A program that picks a format by its answer gets a texture of it for that use.
TEST_F(FormatSupportTest, TexturesAreMadeForWhatTheFormatIsSaidToSupport) {
    constexpr std::pair<UINT, D3D12_RESOURCE_FLAGS> kUses[] = {
        {D3D12_FORMAT_SUPPORT1_RENDER_TARGET, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET},
        {D3D12_FORMAT_SUPPORT1_DEPTH_STENCIL, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL},
        {D3D12_FORMAT_SUPPORT1_TYPED_UNORDERED_ACCESS_VIEW, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS},
    };
    const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT};
    for (const Expected& expected : kFormats) {
        D3D12_FEATURE_DATA_FORMAT_SUPPORT data{expected.format};
        ASSERT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &data, sizeof data));
        for (const auto& [bit, use] : kUses) {
            if (!(data.Support1 & bit))
                continue;
            SCOPED_TRACE(testing::Message() << expected.format << " for " << use);
            const D3D12_RESOURCE_DESC desc = Texture2DDesc(expected.format, 4, 4, use);
            AppRef<ID3D12Resource> texture;
            EXPECT_OK(Device()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON,
                                                        nullptr, IID_PPV_ARGS(texture.Put())));
        }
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
