// The shortest whole program: a host, a Direct3D 11 device with a swap chain, one draw, one present. The window keeps
// what it was shown, and the program saves that as triangle.png, or under the name it is given.
//
// Shaders here are C++ functions that the reference GPU runs; their bytecode names them, and creating a shader
// finds them by that name.

#include "com_ptr.h"

#include "host/host.h"
#include "reference/converter/hlsl.h"

#include <d3d11.h>

#include <cstdio>
#include <exception>

using namespace hlsl;

// A corner of the window for each vertex, red, green and blue.
const Shader kTriangleVS = VertexShader("triangle.vertex", [](SV_VertexID vertex, Out<float4, "COLOR"> color) {
    const float4 corners[] = {{0, 0.8f, 0, 1}, {0.7f, -0.6f, 0, 1}, {-0.7f, -0.6f, 0, 1}};
    color = float4(vertex == 0, vertex == 1, vertex == 2, 1);
    return corners[vertex % 3];
});

const Shader kTrianglePS = PixelShader("triangle.pixel", [](In<float4, "COLOR"> color) { return color; });

int main(int argc, char** argv) try {
    const char* const file = argc > 1 ? argv[1] : "triangle.png";
    HostWindow& window = Host::Install().windows.Create(320, 240);

    const DXGI_SWAP_CHAIN_DESC desc{.BufferDesc = {.Format = DXGI_FORMAT_R8G8B8A8_UNORM},
                                    .SampleDesc = {1, 0},
                                    .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                    .BufferCount = 2,
                                    .OutputWindow = window.Handle(),
                                    .Windowed = TRUE,
                                    .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD};
    ComPtr<IDXGISwapChain> swapChain;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    Check(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                        &desc, swapChain.Put(), device.Put(), nullptr, context.Put()),
          "D3D11CreateDeviceAndSwapChain");

    ComPtr<ID3D11Texture2D> backBuffer;
    ComPtr<ID3D11RenderTargetView> target;
    Check(swapChain->GetBuffer(0, IID_PPV_ARGS(backBuffer.Put())), "GetBuffer");
    Check(device->CreateRenderTargetView(backBuffer.Get(), nullptr, target.Put()), "CreateRenderTargetView");

    ComPtr<ID3D11VertexShader> vertexShader;
    ComPtr<ID3D11PixelShader> pixelShader;
    Check(device->CreateVertexShader(kTriangleVS.DXBC().data(), kTriangleVS.DXBC().size(), nullptr, vertexShader.Put()),
          "CreateVertexShader");
    Check(device->CreatePixelShader(kTrianglePS.DXBC().data(), kTrianglePS.DXBC().size(), nullptr, pixelShader.Put()),
          "CreatePixelShader");

    // The window's size, since the description left it to the swap chain.
    D3D11_TEXTURE2D_DESC size;
    backBuffer->GetDesc(&size);
    const D3D11_VIEWPORT viewport{0, 0, float(size.Width), float(size.Height), 0, 1};
    const float black[] = {0, 0, 0, 1};
    ID3D11RenderTargetView* const targets[] = {target.Get()};
    context->OMSetRenderTargets(1, targets, nullptr);
    context->RSSetViewports(1, &viewport);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vertexShader.Get(), nullptr, 0);
    context->PSSetShader(pixelShader.Get(), nullptr, 0);
    context->ClearRenderTargetView(target.Get(), black);
    context->Draw(3, 0);
    Check(swapChain->Present(1, 0), "Present");

    const std::vector<HostFrame> shown = window.WaitForFrames(1);
    if (shown.empty() || !shown.back().SavePNG(file))
        throw std::runtime_error(std::string("cannot save ") + file);
    std::printf("%s\n", file);
} catch (const std::exception& error) {
    std::fprintf(stderr, "triangle: %s\n", error.what());
    return 1;
}
