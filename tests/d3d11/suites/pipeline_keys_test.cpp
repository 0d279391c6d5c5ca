#include "d3d11/d3d11_fixture.h"

#include "support/pipeline_stages.h"
#include "support/shaders.h"

namespace {

using namespace pipeline_stages;

D3D11_TEST_SUITE(PipelineKeys);

// Draws that change one shader at a time, each into a pixel of its own, draw with the pipeline of their own shaders:
// the context's pipeline key holds every stage.
TEST_P(PipelineKeys, EachDrawUsesThePipelineOfItsOwnShaders) {
    const UINT width = UINT(kDraws.size());
    const auto row = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_UINT, width, 1, D3D11_BIND_RENDER_TARGET));
    const auto target = CreateRTV(row.Get());
    ID3D11RenderTargetView* const targets[] = {target.Get()};
    Context()->OMSetRenderTargets(1, targets, nullptr);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);

    for (UINT index = 0; index < width; ++index) {
        const Draw& draw = kDraws[index];
        const auto vertex = CreateShader(&ID3D11Device::CreateVertexShader, draw.vertex->DXBC());
        const auto pixel = CreateShader(&ID3D11Device::CreatePixelShader, draw.pixel->DXBC());
        AppRef<ID3D11GeometryShader> geometry;
        if (draw.geometry)
            geometry = CreateShader(&ID3D11Device::CreateGeometryShader, draw.geometry->DXBC());
        Context()->VSSetShader(vertex.Get(), nullptr, 0);
        Context()->GSSetShader(geometry.Get(), nullptr, 0);
        Context()->PSSetShader(pixel.Get(), nullptr, 0);
        const D3D11_VIEWPORT viewport{FLOAT(index), 0, 1, 1, 0, 1};
        Context()->RSSetViewports(1, &viewport);
        Context()->Draw(1, 0);
    }

    const std::vector pixels = ReadBack(row.Get());
    for (UINT index = 0; index < width; ++index)
        EXPECT_EQ(pixels[index], kDraws[index].number) << kDraws[index].change;
}

// A sample mask of 0x1 covers the one sample of a target without multisampling, and only the first of four: the
// pipeline that draws into four samples is not the one that drew into one.
TEST_P(PipelineKeys, TheSampleCountOfTheTargetsChoosesThePipeline) {
    D3D11_BLEND_DESC blend{};
    blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    const auto blendState = Create<ID3D11BlendState>(&ID3D11Device::CreateBlendState, &blend);
    const auto vertex = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
    const auto pixel = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kRedPS.DXBC());
    Context()->OMSetBlendState(blendState.Get(), nullptr, 0x1);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Context()->VSSetShader(vertex.Get(), nullptr, 0);
    Context()->PSSetShader(pixel.Get(), nullptr, 0);
    const D3D11_VIEWPORT viewport{0, 0, 1, 1, 0, 1};
    Context()->RSSetViewports(1, &viewport);

    std::vector<float> reds;
    for (UINT samples : {1u, 4u, 1u}) {
        const auto texture =
            CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 1, 1, D3D11_BIND_RENDER_TARGET, 1, 1, samples));
        const auto target = CreateRTV(texture.Get());
        ID3D11RenderTargetView* const targets[] = {target.Get()};
        const float black[4] = {};
        Context()->ClearRenderTargetView(target.Get(), black);
        Context()->OMSetRenderTargets(1, targets, nullptr);
        Context()->Draw(3, 0);
        if (samples == 1) {
            reds.push_back(ReadBack<float>(texture.Get()).at(0));
            continue;
        }
        const auto resolved = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 1, 1));
        Context()->ResolveSubresource(resolved.Get(), 0, texture.Get(), 0, DXGI_FORMAT_R32_FLOAT);
        reds.push_back(ReadBack<float>(resolved.Get()).at(0));
    }
    EXPECT_EQ(reds, (std::vector<float>{1, 0.25f, 1}));
}

// The pipeline that draws with a depth target is not the one that drew without: its pixel shader's depth reaches the
// target. The vertices lie at depth 0.5.
TEST_P(PipelineKeys, TheDepthTargetChoosesThePipeline) {
    const auto vertex = CreateShader(&ID3D11Device::CreateVertexShader, kTenVS.DXBC());
    const auto pixel = CreateShader(&ID3D11Device::CreatePixelShader, kDepthPS.DXBC());
    const auto colors = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_UINT, 1, 1, D3D11_BIND_RENDER_TARGET));
    const auto depth = CreateTexture(Texture2DDesc11(DXGI_FORMAT_D32_FLOAT, 1, 1, D3D11_BIND_DEPTH_STENCIL));
    const auto colorView = CreateRTV(colors.Get());
    const auto depthView = CreateDSV(depth.Get());
    ID3D11RenderTargetView* const targets[] = {colorView.Get()};
    const D3D11_VIEWPORT viewport{0, 0, 1, 1, 0, 1};
    Context()->RSSetViewports(1, &viewport);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    Context()->VSSetShader(vertex.Get(), nullptr, 0);
    Context()->PSSetShader(pixel.Get(), nullptr, 0);
    Context()->ClearDepthStencilView(depthView.Get(), D3D11_CLEAR_DEPTH, 1, 0);

    Context()->OMSetRenderTargets(1, targets, nullptr);
    Context()->Draw(1, 0);
    Context()->OMSetRenderTargets(1, targets, depthView.Get());
    Context()->Draw(1, 0);
    EXPECT_EQ(ReadBack<float>(depth.Get()), (std::vector<float>{kShaderDepth}));
}

const Shader kRedAndGreenPS = PixelShader("pipelineKeys.redAndGreenPS", [](Out<float4, "SV_Target1"> second) {
    second = float4(0, 1, 0, 1);
    return float4(1, 0, 0, 1);
});

// Red and green as each target format stores them.
struct TargetFormat {
    DXGI_FORMAT format;
    std::vector<uint8_t> red, green;
};
const TargetFormat kUnorm8{DXGI_FORMAT_R8G8B8A8_UNORM, {0xFF, 0, 0, 0xFF}, {0, 0xFF, 0, 0xFF}};
const TargetFormat kHalf{
    DXGI_FORMAT_R16G16B16A16_FLOAT, {0, 0x3C, 0, 0, 0, 0, 0, 0x3C}, {0, 0, 0, 0x3C, 0, 0, 0, 0x3C}};

// One pair of shaders draws into each set of targets in turn, each set differing from the one before it in the format
// or the number of its targets: every target holds what the shader wrote to it only when each set draws with a
// pipeline made for its own targets.
TEST_P(PipelineKeys, TheFormatAndNumberOfTheTargetsChooseThePipeline) {
    const std::vector<std::vector<const TargetFormat*>> targetSets = {
        {&kUnorm8}, {&kHalf}, {&kHalf, &kHalf}, {&kHalf, &kUnorm8}, {&kUnorm8},
    };
    const auto vertex = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
    const auto pixel = CreateShader(&ID3D11Device::CreatePixelShader, kRedAndGreenPS.DXBC());
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Context()->VSSetShader(vertex.Get(), nullptr, 0);
    Context()->PSSetShader(pixel.Get(), nullptr, 0);
    const D3D11_VIEWPORT viewport{0, 0, 1, 1, 0, 1};
    Context()->RSSetViewports(1, &viewport);

    for (size_t set = 0; set < targetSets.size(); ++set) {
        std::vector<AppRef<ID3D11Texture2D>> textures;
        std::vector<AppRef<ID3D11RenderTargetView>> views;
        std::vector<ID3D11RenderTargetView*> bound;
        for (const TargetFormat* format : targetSets[set]) {
            textures.push_back(CreateTexture(Texture2DDesc11(format->format, 1, 1, D3D11_BIND_RENDER_TARGET)));
            views.push_back(CreateRTV(textures.back().Get()));
            bound.push_back(views.back().Get());
        }
        Context()->OMSetRenderTargets(UINT(bound.size()), bound.data(), nullptr);
        Context()->Draw(3, 0);
        for (size_t target = 0; target < textures.size(); ++target) {
            const TargetFormat& format = *targetSets[set][target];
            EXPECT_EQ(ReadBack<uint8_t>(textures[target].Get()), target == 0 ? format.red : format.green)
                << "set " << set << ", target " << target;
        }
    }
}

} // namespace
