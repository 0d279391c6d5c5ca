#include "d3d11/d3d11_fixture.h"

#include "support/pipeline_stages.h"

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

} // namespace
