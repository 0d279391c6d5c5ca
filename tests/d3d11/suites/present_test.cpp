/*
 * Presents three frames to a 4 by 2 window through one swap chain and checks the pixels the window
 * received. The first frame shows a textured quad that passes the depth test, the second the same
 * draw rejected by it, and the third a multisampled texture resolved straight into the back
 * buffer. The pipeline state is bound once and serves both draws, so only the clears differ
 * between the first two frames. The pixels are compared after the last present, which needs the
 * host window to hand back each frame separately.
 */
#include "d3d11/d3d11_fixture.h"

#include "host/host.h"
#include "support/shaders.h"

#include <dxgi1_6.h>

namespace {

using testing::ElementsAre;

D3D11_TEST_SUITE(Present);

// The input layout and the stride follow this memory layout: 16 bytes of position, then uv at
// offset 16, 24 bytes in all. A change here needs the same change in the element offsets.
struct Vertex {
    float position[4];
    float uv[2];
};

// A quad over the left half of the window at depth 0.5, with a texture of a red and a green column.
TEST_P(Present, EachFrameOfAnIndexedTexturedDrawWithDepthReachesTheWindow) {
    PrepareProcess();
    HostWindow& window = Host::Instance().windows.Create(4, 2);
    const AppRef<IDXGISwapChain> swapChain = CreateDeviceAndSwapChain(window);
    AppRef<ID3D11Texture2D> backBuffer;
    ASSERT_OK(swapChain->GetBuffer(0, IID_PPV_ARGS(backBuffer.Put())));

    // x from -1 to 0 covers pixel columns 0 and 1. Their centres fall at u 0.25 and 0.75, one in
    // each texel column, so point sampling returns pure red and pure green.
    const Vertex vertices[] = {
        {{-1, 1, 0.5f, 1}, {0, 0}}, {{0, 1, 0.5f, 1}, {1, 0}}, {{-1, -1, 0.5f, 1}, {0, 1}}, {{0, -1, 0.5f, 1}, {1, 1}}};
    // Both triangles run clockwise on screen, which the default rasterizer state takes as
    // front-facing; the opposite order would be culled.
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    // Little-endian words: 0xFF0000FF lies in memory as FF 00 00 FF, which is opaque red in
    // R8G8B8A8.
    const uint32_t red = 0xFF0000FF, green = 0xFF00FF00, texels[] = {red, green, red, green};
    // The row pitch is two texels of 4 bytes.
    const D3D11_SUBRESOURCE_DATA texelData{texels, 8};
    const auto texture =
        CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, D3D11_BIND_SHADER_RESOURCE), &texelData);
    const auto depth = CreateTexture(Texture2DDesc11(DXGI_FORMAT_D32_FLOAT, 4, 2, D3D11_BIND_DEPTH_STENCIL));
    const auto vertexBuffer = CreateBuffer(BufferDesc11(sizeof vertices, D3D11_BIND_VERTEX_BUFFER), vertices);
    const auto indexBuffer = CreateBuffer(BufferDesc11(sizeof indices, D3D11_BIND_INDEX_BUFFER), indices);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0},
                                                 {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16}};
    // The same bytecode creates the layout and the shader, since a layout is checked against the
    // input signature of a shader.
    const auto vs = shaders::kPositionTexCoordVS.DXBC();
    const auto layout =
        Create<ID3D11InputLayout>(&ID3D11Device::CreateInputLayout, elements, 2u, vs.data(), SIZE_T(vs.size()));
    const D3D11_SAMPLER_DESC samplerDesc{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
                                         D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP};
    const auto sampler = Create<ID3D11SamplerState>(&ID3D11Device::CreateSamplerState, &samplerDesc);
    const D3D11_DEPTH_STENCIL_DESC depthDesc{TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS};
    const auto depthState = Create<ID3D11DepthStencilState>(&ID3D11Device::CreateDepthStencilState, &depthDesc);

    ID3D11DeviceContext* const context = Context();
    const UINT stride = sizeof(Vertex), offset = 0;
    ID3D11Buffer* const vertexBuffers[] = {vertexBuffer.Get()};
    context->IASetVertexBuffers(0, 1, vertexBuffers, &stride, &offset);
    context->IASetIndexBuffer(indexBuffer.Get(), DXGI_FORMAT_R16_UINT, 0);
    context->IASetInputLayout(layout.Get());
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // The context holds its own reference to a bound shader, so the temporary may end with the
    // statement.
    context->VSSetShader(CreateShader(&ID3D11Device::CreateVertexShader, vs).Get(), nullptr, 0);
    context->PSSetShader(CreateShader(&ID3D11Device::CreatePixelShader, shaders::kTexturePS.DXBC()).Get(), nullptr, 0);
    const auto view = CreateSRV(texture.Get());
    ID3D11ShaderResourceView* const views[] = {view.Get()};
    context->PSSetShaderResources(0, 1, views);
    ID3D11SamplerState* const samplers[] = {sampler.Get()};
    context->PSSetSamplers(0, 1, samplers);
    const auto target = CreateRTV(backBuffer.Get());
    const auto depthView = CreateDSV(depth.Get());
    ID3D11RenderTargetView* const targets[] = {target.Get()};
    context->OMSetRenderTargets(1, targets, depthView.Get());
    context->OMSetDepthStencilState(depthState.Get(), 0);
    const D3D11_VIEWPORT viewport{0, 0, 4, 2, 0, 1};
    context->RSSetViewports(1, &viewport);

    const FLOAT blue[] = {0, 0, 1, 1};
    context->ClearRenderTargetView(target.Get(), blue);
    // The quad's 0.5 is less than 1, so it passes and is drawn.
    context->ClearDepthStencilView(depthView.Get(), D3D11_CLEAR_DEPTH, 1, 0);
    context->DrawIndexed(6, 0, 0);
    ASSERT_OK(swapChain->Present(0, 0));

    // Nearer than the quad, the depth hides it.
    context->ClearRenderTargetView(target.Get(), blue);
    // 0.5 is not less than 0.25, so both triangles fail and the frame stays blue throughout.
    context->ClearDepthStencilView(depthView.Get(), D3D11_CLEAR_DEPTH, 0.25f, 0);
    context->DrawIndexed(6, 0, 0);
    ASSERT_OK(swapChain->Present(0, 0));

    // The frame is resolved into the back buffer of the moment.
    const auto samples =
        CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 2, D3D11_BIND_RENDER_TARGET, 1, 1, 4));
    const FLOAT white[] = {1, 1, 1, 1};
    context->ClearRenderTargetView(CreateRTV(samples.Get()).Get(), white);
    // All four samples of each pixel are white, so their mean is white too. Source and back buffer
    // share size and format, as a resolve of a whole subresource requires.
    context->ResolveSubresource(backBuffer.Get(), 0, samples.Get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    ASSERT_OK(swapChain->Present(0, 0));

    const std::vector<HostFrame> frames = window.WaitForFrames(3);
    // Stops the test here if a frame is missing, before the indexing below.
    ASSERT_EQ(frames.size(), 3u);
    for (uint32_t y = 0; y < 2; ++y) {
        EXPECT_THAT(frames[0].Pixel(0, y), ElementsAre(255, 0, 0, 255));
        EXPECT_THAT(frames[0].Pixel(1, y), ElementsAre(0, 255, 0, 255));
        for (uint32_t x = 0; x < 4; ++x) {
            // Columns 0 and 1 of the first frame were checked above; the quad leaves the others at
            // the clear colour.
            if (x >= 2) {
                EXPECT_THAT(frames[0].Pixel(x, y), ElementsAre(0, 0, 255, 255));
            }
            EXPECT_THAT(frames[1].Pixel(x, y), ElementsAre(0, 0, 255, 255));
            EXPECT_THAT(frames[2].Pixel(x, y), ElementsAre(255, 255, 255, 255));
        }
    }
}

} // namespace
