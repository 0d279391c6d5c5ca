/*
 * Checks which texels and subresources are reached by clears through views, mip generation and
 * multisample resolves. Most tests give a texture known contents, run one operation through a view
 * with a narrowed range, then read back both what should change and what should not. Layers does
 * this bookkeeping for the integer array textures. The depth test instead counts the layers of the
 * render passes in the GPU log, and the last test compares a clear with a draw of the same colour.
 */
#include "d3d11/d3d11_fixture.h"

#include "support/shaders.h"

namespace {

using Words = std::vector<uint32_t>;

D3D11_TEST_SUITE(Views);

// The targets cleared with this are R32_UINT, so the float 7 is stored as the integer 7, not as
// its bit pattern.
constexpr FLOAT kSeven[] = {7, 0, 0, 0};

// Slices of four texels, whose subresource i holds i + 1 at first.
class Layers {
public:
    Layers(D3D11Fixture& test, UINT mips, UINT slices, UINT bindFlags = D3D11_BIND_RENDER_TARGET)
        : m_test(test), m_mips(mips), m_slices(slices) {
        // The width doubles with each added mip so that the last one is always 2 by 2. With two
        // mips, level 0 is 4 by 4 and level 1 is 2 by 2.
        const UINT width = 2u << (mips - 1);
        // Subresources run through the mips of one slice before the next slice, so i % mips is the
        // level. The count is four texels times four for each level above the last: 16 and then 4
        // for two mips.
        for (UINT i = 0; i < mips * slices; ++i)
            m_contents.emplace_back(size_t(1) << 2 * ((mips - 1) - i % mips) << 2, i + 1);
        std::vector<D3D11_SUBRESOURCE_DATA> data;
        for (UINT i = 0; i < mips * slices; ++i)
            data.push_back({m_contents[i].data(), UINT(std::max(width >> i % mips, 1u) * 4)});
        texture = test.CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_UINT, width, width, bindFlags, mips, slices),
                                     data.data());
    }

    // What each subresource holds now, against what it held at first with the given ones set to a value.
    void Expect(std::initializer_list<std::pair<UINT, UINT>> changed) {
        // Goes over the untouched subresources too, so a clear that spills outside its view fails
        // here. An index past the last subresource would match nothing and go unnoticed.
        for (UINT i = 0; i < m_mips * m_slices; ++i) {
            Words expected = m_contents[i];
            // If a subresource is named twice, the later value wins.
            for (auto [subresource, value] : changed)
                if (subresource == i)
                    std::ranges::fill(expected, value);
            EXPECT_EQ(m_test.ReadBack(texture.Get(), i), expected) << "subresource " << i;
        }
    }

    AppRef<ID3D11Texture2D> texture;

private:
    // Held by reference, so a Layers must not outlive the test that made it.
    D3D11Fixture& m_test;
    UINT m_mips, m_slices;
    // The initial texels by subresource index. Expect changes only copies, so it can be called
    // again with the full list of changes.
    std::vector<Words> m_contents;
};

TEST_P(Views, AClearReachesOnlyTheMipAndSlicesOfItsView) {
    Layers layers(*this, 2, 4);
    D3D11_RENDER_TARGET_VIEW_DESC one{.Format = DXGI_FORMAT_R32_UINT,
                                      .ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY,
                                      .Texture2DArray = {1, 1, 1}};
    // Mip 1 of slice 1 is subresource 1 + 1 * 2 = 3.
    Context()->ClearRenderTargetView(CreateRTV(layers.texture.Get(), &one).Get(), kSeven);

    // A size of -1 reaches from the first slice to the last.
    D3D11_RENDER_TARGET_VIEW_DESC rest = one;
    // Mip 0 of slices 2 and 3, which are subresources 4 and 6. Their second mips, 5 and 7, must
    // keep their values.
    rest.Texture2DArray = {0, 2, UINT(-1)};
    const FLOAT nine[] = {9, 0, 0, 0};
    Context()->ClearRenderTargetView(CreateRTV(layers.texture.Get(), &rest).Get(), nine);
    layers.Expect({{3, 7}, {4, 9}, {6, 9}});
}

TEST_P(Views, AnUnorderedAccessClearOfTheRestOfAnArrayLeavesItsFirstSlices) {
    Layers layers(*this, 1, 4, D3D11_BIND_UNORDERED_ACCESS);
    // With a single mip the subresource index equals the slice, so the view covers 2 and 3.
    const D3D11_UNORDERED_ACCESS_VIEW_DESC desc{.Format = DXGI_FORMAT_R32_UINT,
                                                .ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY,
                                                .Texture2DArray = {0, 2, UINT(-1)}};
    const UINT values[] = {5, 0, 0, 0};
    Context()->ClearUnorderedAccessViewUint(CreateUAV(layers.texture.Get(), &desc).Get(), values);
    layers.Expect({{2, 5}, {3, 5}});
}

TEST_P(Views, ClearViewRectanglesAreCutToTheView) {
    const auto texture = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 4, 2, D3D11_BIND_RENDER_TARGET));
    const auto view = CreateRTV(texture.Get());
    // On the 4 by 2 view the first rectangle is cut to texel (0, 0) and the second to (3, 1), the
    // last in the readback. The third has no width and must write nothing.
    const D3D11_RECT rects[] = {{-5, -5, 1, 1}, {3, 1, 10, 10}, {2, 0, 2, 2}};
    const FLOAT two[] = {2, 0, 0, 0};
    Context()->ClearView(view.Get(), two, rects, 3);
    const float expected[] = {2, 0, 0, 0, 0, 0, 0, 2};
    EXPECT_EQ(ReadBack<float>(texture.Get()), std::vector(std::begin(expected), std::end(expected)));
}

TEST_P(Views, GenerateMipsFillsTheLevelsBelowTheViewsFirst) {
    const UINT white = 0xFFFFFFFF;
    std::vector<uint32_t> top(16, white);
    // All three levels start white from the same 16 texels, with only the row pitch differing, so
    // a level that is not regenerated shows up as white.
    const D3D11_SUBRESOURCE_DATA data[] = {{top.data(), 16}, {top.data(), 8}, {top.data(), 4}};
    auto desc =
        Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 3);
    desc.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    const auto texture = CreateTexture(desc, data);
    // 0.2 times 255 is 51, or 0x33, in all four channels. A uniform top level averages to itself,
    // so the result doesn't depend on the filter.
    const FLOAT grey[] = {0.2f, 0.2f, 0.2f, 0.2f};
    D3D11_RENDER_TARGET_VIEW_DESC topLevel{.Format = desc.Format, .ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D};
    Context()->ClearRenderTargetView(CreateRTV(texture.Get(), &topLevel).Get(), grey);

    const D3D11_SHADER_RESOURCE_VIEW_DESC fromTop{
        .Format = desc.Format, .ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D, .Texture2D = {0, UINT(-1)}};
    Context()->GenerateMips(CreateSRV(texture.Get(), &fromTop).Get());
    EXPECT_EQ(ReadBack(texture.Get(), 0), Words(16, 0x33333333));
    EXPECT_EQ(ReadBack(texture.Get(), 1), Words(4, 0x33333333));
    EXPECT_EQ(ReadBack(texture.Get(), 2), Words(1, 0x33333333));
}

TEST_P(Views, AResolveAveragesTheSamplesIntoTheNamedSubresource) {
    const auto samples = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 2, 1, D3D11_BIND_RENDER_TARGET, 1, 1, 4));
    const FLOAT three[] = {3, 0, 0, 0};
    Context()->ClearRenderTargetView(CreateRTV(samples.Get()).Get(), three);
    const std::vector<float> ones(4, 1);
    // Both slices start as ones, so slice 0 shows whether the resolve strayed from subresource 1.
    const D3D11_SUBRESOURCE_DATA data[] = {{ones.data(), 8}, {ones.data(), 8}};
    const auto target = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 2, 1, 0, 1, 2), data);
    Context()->ResolveSubresource(target.Get(), 1, samples.Get(), 0, DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(ReadBack<float>(target.Get(), 0), std::vector<float>(2, 1));
    EXPECT_EQ(ReadBack<float>(target.Get(), 1), std::vector<float>(2, 3));
}

// The clear runs as passes over the view's layers, which together are the two slices from the second.
TEST_P(Views, ADepthViewOfAMultisampledArrayReachesEverySliceItNames) {
    auto desc = Texture2DDesc11(DXGI_FORMAT_D32_FLOAT, 1, 1, D3D11_BIND_DEPTH_STENCIL, 1, 3, 4);
    const auto depth = CreateTexture(desc);
    D3D11_DEPTH_STENCIL_VIEW_DESC view{.Format = desc.Format,
                                       .ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY,
                                       .Texture2DMSArray = {1, UINT(-1)}};
    WaitForIdle();
    // Drops the entries logged so far, once the earlier work is done, so that only the clear is
    // counted below.
    reference::TakeGpuLog();
    Context()->ClearDepthStencilView(CreateDSV(depth.Get(), &view).Get(), D3D11_CLEAR_DEPTH, 0.25f, 0);
    WaitForIdle();
    uint64_t layers = 0;
    // Adding up the layers accepts one pass over both slices as well as a pass for each.
    for (const reference::GpuLogEntry& entry : reference::TakeGpuLog())
        if (entry.event == reference::GpuEvent::RenderPass && entry.depth.texture)
            layers += entry.size.depth;
    EXPECT_EQ(layers, 2u);
}

// A clear converts its colour as a pixel shader's output is converted, taking a value halfway between two steps to
// the lower one. 0.3 times 255 is 76.5 in single precision, and 0.5 times 255 is 127.5.
TEST_P(Views, AnEightBitClearRoundsAsADrawOfTheSameColourDoes) {
    const FLOAT color[] = {0.3f, 0.35f, 0.5f, 1};
    const auto cleared = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_RENDER_TARGET));
    Context()->ClearRenderTargetView(CreateRTV(cleared.Get()).Get(), color);

    const auto drawn = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_RENDER_TARGET));
    const auto target = CreateRTV(drawn.Get());
    const auto vs = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
    const auto ps = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kConstantColorPS.DXBC());
    // The four floats of the clear colour fill the 16 bytes of the constant buffer exactly, so
    // both paths start from the same bits.
    const auto constants = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), color);
    ID3D11Buffer* const buffers[] = {constants.Get()};
    ID3D11RenderTargetView* const targets[] = {target.Get()};
    const D3D11_VIEWPORT viewport{0, 0, 1, 1, 0, 1};
    Context()->VSSetShader(vs.Get(), nullptr, 0);
    Context()->PSSetShader(ps.Get(), nullptr, 0);
    Context()->PSSetConstantBuffers(0, 1, buffers);
    Context()->OMSetRenderTargets(1, targets, nullptr);
    Context()->RSSetViewports(1, &viewport);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // No vertex buffer or input layout is bound, so the vertex shader has to produce the three
    // corners by itself.
    Context()->Draw(3, 0);

    // Red is the lowest byte: 76 is 0x4C, 0.35 gives 89.25 and so 0x59, and 127 is 0x7F. Checking
    // both textures against the constant also catches a rounding change that they share.
    EXPECT_EQ(ReadBack(cleared.Get()), Words{0xFF7F594C});
    EXPECT_EQ(ReadBack(drawn.Get()), Words{0xFF7F594C});
}

} // namespace
