#include "d3d11/d3d11_fixture.h"

#include <bit>
#include <limits>

namespace {

D3D11_TEST_SUITE(ClearFlags);

// A texel of a depth-stencil format as a staging copy lays it out.
struct DepthStencil {
    float depth;
    uint8_t stencil;

    bool operator==(const DepthStencil&) const = default;
};

void PrintTo(const DepthStencil& texel, std::ostream* out) {
    *out << "{" << texel.depth << ", " << int(texel.stencil) << "}";
}

// Both layouts of a depth-stencil texel: D24 in the low 24 bits of a word and stencil in its top byte, or a float and
// the stencil in the next word's low byte.
std::vector<DepthStencil> Texels(DXGI_FORMAT format, const std::vector<uint32_t>& words) {
    std::vector<DepthStencil> texels;
    if (format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
        for (const uint32_t word : words)
            texels.push_back({float(word & 0xFFFFFF) / float(0xFFFFFF), uint8_t(word >> 24)});
    } else {
        for (size_t i = 0; i + 1 < words.size(); i += 2)
            texels.push_back({std::bit_cast<float>(words[i]), uint8_t(words[i + 1])});
    }
    return texels;
}

// A depth as the format stores it.
DepthStencil Stored(DXGI_FORMAT format, DepthStencil texel) {
    if (format == DXGI_FORMAT_D24_UNORM_S8_UINT)
        texel.depth = float(std::lround(texel.depth * 0xFFFFFF)) / float(0xFFFFFF);
    return texel;
}

constexpr DXGI_FORMAT kDepthStencilFormats[] = {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT_S8X24_UINT};

// Each flag clears its own aspect and leaves the other as it was.
TEST_P(ClearFlags, EachDepthStencilFlagClearsItsOwnAspect) {
    constexpr DepthStencil kBefore{1.0f, 0x11}, kValue{0.25f, 0x5A};
    const struct {
        UINT flags;
        DepthStencil after;
    } kCases[] = {
        {D3D11_CLEAR_DEPTH, {kValue.depth, kBefore.stencil}},
        {D3D11_CLEAR_STENCIL, {kBefore.depth, kValue.stencil}},
        {D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, kValue},
    };
    for (const DXGI_FORMAT format : kDepthStencilFormats) {
        const auto texture = CreateTexture(Texture2DDesc11(format, 2, 1, D3D11_BIND_DEPTH_STENCIL));
        const auto view = CreateDSV(texture.Get());
        for (const auto& given : kCases) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", flags " << given.flags);
            Context()->ClearDepthStencilView(view.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, kBefore.depth,
                                             kBefore.stencil);
            Context()->ClearDepthStencilView(view.Get(), given.flags, kValue.depth, kValue.stencil);
            EXPECT_THAT(Texels(format, ReadBack(texture.Get())), testing::Each(Stored(format, given.after)));
        }
    }
}

// ClearView of a depth view clears the depth of its rectangles to the colour's first component; of a render-target
// view, the colour of its rectangles.
TEST_P(ClearFlags, ClearViewClearsTheRectanglesOfItsView) {
    const auto depth = CreateTexture(Texture2DDesc11(DXGI_FORMAT_D32_FLOAT, 4, 1, D3D11_BIND_DEPTH_STENCIL));
    const auto view = CreateDSV(depth.Get());
    Context()->ClearDepthStencilView(view.Get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    const FLOAT color[] = {0.25f, 0.5f, 0.75f, 1};
    const D3D11_RECT rects[] = {{1, 0, 2, 1}, {3, 0, 9, 9}};
    Context()->ClearView(view.Get(), color, rects, 2);
    EXPECT_EQ(ReadBack<float>(depth.Get()), (std::vector<float>{1, 0.25f, 1, 0.25f}));
    Context()->ClearView(view.Get(), color, nullptr, 0);
    EXPECT_EQ(ReadBack<float>(depth.Get()), std::vector<float>(4, 0.25f));

    const auto target = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32G32_FLOAT, 4, 1, D3D11_BIND_RENDER_TARGET));
    const D3D11_RECT middle{1, 0, 3, 1};
    Context()->ClearView(CreateRTV(target.Get()).Get(), color, &middle, 1);
    EXPECT_EQ(ReadBack<float>(target.Get()), (std::vector<float>{0, 0, 0.25f, 0.5f, 0.25f, 0.5f, 0, 0}));
}

// ClearView takes an integer view's colour as integral floats: cut towards zero, held to the channel's range, NaN as
// 0. A float view gets the colour as it is.
TEST_P(ClearFlags, ClearViewGivesAnIntegerViewIntegralValues) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        DXGI_FORMAT format;
        std::array<FLOAT, 4> color;
        std::vector<uint32_t> texel; // the second texel's words; the first is outside the rectangle
    } kCases[] = {
        {DXGI_FORMAT_R32_UINT, {235.7f, 0, 0, 0}, {235}},
        {DXGI_FORMAT_R32_UINT, {-3, 0, 0, 0}, {0}},
        {DXGI_FORMAT_R32_UINT, {kNaN, 0, 0, 0}, {0}},
        {DXGI_FORMAT_R32_UINT, {5e9f, 0, 0, 0}, {0xFFFFFFFF}},
        {DXGI_FORMAT_R32_SINT, {-2.9f, 0, 0, 0}, {uint32_t(-2)}},
        {DXGI_FORMAT_R32_SINT, {-5e9f, 0, 0, 0}, {0x80000000}},
        {DXGI_FORMAT_R8G8B8A8_UINT, {300, 7.5f, -1, 128}, {0x800007FF}},
        {DXGI_FORMAT_R16G16_SINT, {-40000, 40000, 0, 0}, {0x7FFF8000}},
        {DXGI_FORMAT_R32G32_UINT, {1, 2, 0, 0}, {1, 2}},
        {DXGI_FORMAT_R32_FLOAT, {1.5f, 0, 0, 0}, {std::bit_cast<uint32_t>(1.5f)}},
    };
    const D3D11_RECT second{1, 0, 2, 1};
    for (const auto& given : kCases) {
        SCOPED_TRACE(testing::Message() << "format " << given.format << ", red " << given.color[0]);
        const auto texture = CreateTexture(Texture2DDesc11(given.format, 2, 1, D3D11_BIND_UNORDERED_ACCESS));
        Context()->ClearView(CreateUAV(texture.Get()).Get(), given.color.data(), &second, 1);
        std::vector<uint32_t> expected(given.texel.size(), 0);
        expected.insert(expected.end(), given.texel.begin(), given.texel.end());
        EXPECT_EQ(ReadBack(texture.Get()), expected);
    }
}
} // namespace
