#include "d3d11/d3d11_fixture.h"

#include "support/shaders.h"

#include <bit>

namespace {

using namespace hlsl;

D3D11_TEST_SUITE(Resolves);

// Sample s of pixel (x, y) is kSampleBase[s] + 4x + y, whose mean over the four samples is 100 + 4x + y.
constexpr UINT kSampleBase[] = {60, 100, 200, 40};
constexpr UINT kWidth = 4, kHeight = 2, kSamples = 4;

// The number times the constant, so that a UNORM target stores the number itself.
const auto kSamplesPS = PixelShader("resolves11.samplesPS", [](In<float4, "SV_Position"> position,
                                                               SV_SampleIndex sample, ConstantBuffer<float, 0> scale) {
    return float4(float(kSampleBase[sample] + 4 * uint(position.x) + uint(position.y)) * scale);
});

struct Format {
    DXGI_FORMAT format;
    bool unorm;
    UINT componentBytes, components;

    float Scale() const { return unorm ? 1.0f / float((uint64_t{1} << 8 * componentBytes) - 1) : 1.0f; }

    // The bytes of a texel that holds the number in every component.
    std::vector<uint8_t> Encode(UINT number) const {
        const uint32_t bits = unorm ? number : std::bit_cast<uint32_t>(float(number));
        std::vector<uint8_t> texel;
        for (UINT c = 0; c < components; ++c)
            for (UINT b = 0; b < componentBytes; ++b)
                texel.push_back(uint8_t(bits >> 8 * b));
        return texel;
    }
};

// A resolve averages the samples of one slice of a multisampled array into a subresource of its size: here level 1
// of slice 1 of a texture with two of each. The other subresources keep what they held. The immediate context
// resolves, and then a deferred one.
TEST_P(Resolves, TheMeanOfTheSamplesOfTheNamedSliceReachesTheNamedSubresource) {
    constexpr Format kFormats[] = {
        {DXGI_FORMAT_R32_FLOAT, false, 4, 1},
        {DXGI_FORMAT_R32G32B32A32_FLOAT, false, 4, 4},
        {DXGI_FORMAT_R16G16_UNORM, true, 2, 2},
        {DXGI_FORMAT_R8G8B8A8_UNORM, true, 1, 4},
    };
    const auto vs = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
    const auto ps = CreateShader(&ID3D11Device::CreatePixelShader, kSamplesPS.DXBC());
    for (const bool deferred : {false, true}) {
        for (const Format& f : kFormats) {
            SCOPED_TRACE(testing::Message() << f.format << (deferred ? ", resolved by a deferred context" : ""));
            const auto source =
                CreateTexture(Texture2DDesc11(f.format, kWidth, kHeight, D3D11_BIND_RENDER_TARGET, 1, 2, kSamples));
            const auto slice = [&](UINT first) {
                const D3D11_RENDER_TARGET_VIEW_DESC desc{
                    f.format, D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY, {.Texture2DMSArray = {first, 1}}};
                return CreateRTV(source.Get(), &desc);
            };
            const FLOAT ones[] = {1, 1, 1, 1};
            Context()->ClearRenderTargetView(slice(0).Get(), ones);

            const float scale[4] = {f.Scale()};
            const auto constants = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), scale);
            const auto target = slice(1);
            ID3D11RenderTargetView* const targets[] = {target.Get()};
            ID3D11Buffer* const buffers[] = {constants.Get()};
            const D3D11_VIEWPORT viewport{0, 0, kWidth, kHeight, 0, 1};
            Context()->VSSetShader(vs.Get(), nullptr, 0);
            Context()->PSSetShader(ps.Get(), nullptr, 0);
            Context()->PSSetConstantBuffers(0, 1, buffers);
            Context()->OMSetRenderTargets(1, targets, nullptr);
            Context()->RSSetViewports(1, &viewport);
            Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            Context()->Draw(3, 0);
            Context()->OMSetRenderTargets(0, nullptr, nullptr);

            // Two levels of two slices: 8 by 4, then 4 by 2.
            const UINT texelBytes = f.componentBytes * f.components;
            std::vector<std::vector<uint8_t>> expected;
            std::vector<D3D11_SUBRESOURCE_DATA> data;
            for (UINT i = 0; i < 4; ++i) {
                const UINT width = i % 2 ? kWidth : 2 * kWidth, height = i % 2 ? kHeight : 2 * kHeight;
                expected.emplace_back(width * height * texelBytes, uint8_t(0x10 + i));
                data.push_back({expected.back().data(), width * texelBytes});
            }
            const auto destination =
                CreateTexture(Texture2DDesc11(f.format, 2 * kWidth, 2 * kHeight, 0, 2, 2), data.data());
            if (deferred) {
                const auto recorder = CreateDeferredContext();
                recorder->ResolveSubresource(destination.Get(), 3, source.Get(), 1, f.format);
                AppRef<ID3D11CommandList> list;
                ASSERT_OK(recorder->FinishCommandList(FALSE, list.Put()));
                Context()->ExecuteCommandList(list.Get(), FALSE);
            } else {
                Context()->ResolveSubresource(destination.Get(), 3, source.Get(), 1, f.format);
            }
            for (UINT y = 0; y < kHeight; ++y) {
                for (UINT x = 0; x < kWidth; ++x) {
                    const std::vector<uint8_t> texel = f.Encode(100 + 4 * x + y);
                    std::ranges::copy(texel, expected[3].begin() + (y * kWidth + x) * texelBytes);
                }
            }
            for (UINT i = 0; i < 4; ++i)
                EXPECT_EQ(ReadBack<uint8_t>(destination.Get(), i), expected[i]) << "subresource " << i;
        }
    }
}

} // namespace
