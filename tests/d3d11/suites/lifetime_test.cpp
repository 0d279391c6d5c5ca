#include "d3d11/d3d11_fixture.h"

#include "support/shaders.h"

#include <d3d11_4.h>

namespace {

D3D11_TEST_SUITE(Lifetime);

void WINAPI CountDestruction(void* count) {
    ++*static_cast<int*>(count);
}

// The program lets go of everything but the target while the draw that uses it all has not run.
TEST_P(Lifetime, ObjectsReleasedWhileBoundAndInFlightStillServeTheirDraw) {
    const auto target = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, D3D11_BIND_RENDER_TARGET));
    int destroyed = 0;
    {
        const uint32_t texels[] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
        const D3D11_SUBRESOURCE_DATA data{texels, 8};
        auto texture =
            CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, D3D11_BIND_SHADER_RESOURCE), &data);
        auto view = CreateSRV(texture.Get());
        auto targetView = CreateRTV(target.Get());
        const D3D11_SAMPLER_DESC samplerDesc{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
                                             D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP};
        auto sampler = Create<ID3D11SamplerState>(&ID3D11Device::CreateSamplerState, &samplerDesc);
        auto vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
        auto pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kTexturePS.DXBC());
        for (IUnknown* object : std::initializer_list<IUnknown*>{texture.Get(), view.Get(), targetView.Get(),
                                                                 vertexShader.Get(), pixelShader.Get()})
            ASSERT_OK(QueryAs<ID3DDestructionNotifier>(object)->RegisterDestructionCallback(&CountDestruction,
                                                                                            &destroyed, nullptr));

        reference::GpuHold hold;
        ID3D11ShaderResourceView* const views[] = {view.Get()};
        ID3D11SamplerState* const samplers[] = {sampler.Get()};
        ID3D11RenderTargetView* const targets[] = {targetView.Get()};
        const D3D11_VIEWPORT viewport{0, 0, 2, 2, 0, 1};
        Context()->PSSetShaderResources(0, 1, views);
        Context()->PSSetSamplers(0, 1, samplers);
        Context()->VSSetShader(vertexShader.Get(), nullptr, 0);
        Context()->PSSetShader(pixelShader.Get(), nullptr, 0);
        Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        Context()->OMSetRenderTargets(1, targets, nullptr);
        Context()->RSSetViewports(1, &viewport);
        Context()->Draw(3, 0);
        Context()->Flush();
        Context()->ClearState();
        texture = {}, view = {}, targetView = {}, sampler = {}, vertexShader = {}, pixelShader = {};
        EXPECT_EQ(destroyed, 5);
    }
    EXPECT_EQ(ReadBack(target.Get()), (std::vector<uint32_t>{0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF}));
}

} // namespace
