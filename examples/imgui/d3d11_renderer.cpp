/*
 * Draws ImGui frames through Direct3D 11 into a window's swap chain. The constructor makes the
 * device, the swap chain and one render target view, then starts ImGui's backend on them. After
 * that each frame goes through NewFrame and then Draw, which ends by presenting. Failed Direct3D
 * and DXGI calls that are checked here leave as exceptions from Check.
 */
#include "com_ptr.h"
#include "renderer.h"

#include <imgui_impl_dx11.h>

#include <d3d11.h>

#include <chrono>
#include <thread>

namespace {

class D3D11Renderer final : public Renderer {
public:
    D3D11Renderer(HWND window, PictureSize size) {
        const DXGI_SWAP_CHAIN_DESC desc{
            .BufferDesc = {.Width = size.width, .Height = size.height, .Format = DXGI_FORMAT_R8G8B8A8_UNORM},
            .SampleDesc = {1, 0},
            .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
            .BufferCount = 2,
            .OutputWindow = window,
            .Windowed = TRUE,
            .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD};
        Check(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                            D3D11_SDK_VERSION, &desc, m_swapChain.Put(), m_device.Put(), nullptr,
                                            m_context.Put()),
              "D3D11CreateDeviceAndSwapChain");

        // Needed only to make the view, which holds its own reference to the texture.
        ComPtr<ID3D11Texture2D> backBuffer;
        Check(m_swapChain->GetBuffer(0, IID_PPV_ARGS(backBuffer.Put())), "IDXGISwapChain::GetBuffer");
        Check(m_device->CreateRenderTargetView(backBuffer.Get(), nullptr, m_target.Put()),
              "ID3D11Device::CreateRenderTargetView");
        StartImGuiRenderer("ImGui_ImplDX11", ImGui_ImplDX11_Init(m_device.Get(), m_context.Get()),
                           ImGui_ImplDX11_CreateDeviceObjects, ImGui_ImplDX11_Shutdown);
    }

    // The destructor's body runs before the members are released, so the backend shuts down while
    // the device and context still exist.
    ~D3D11Renderer() override { ImGui_ImplDX11_Shutdown(); }

    void NewFrame() override { ImGui_ImplDX11_NewFrame(); }

    // The swap chain has one back buffer for the program, which the target keeps viewing across presents.
    void Draw(ImDrawData* frame) override {
        ID3D11RenderTargetView* const targets[] = {m_target.Get()};
        // Presenting with a flip-model swap chain unbinds the back buffer, so the target has to be
        // bound again for each frame.
        m_context->OMSetRenderTargets(1, targets, nullptr);
        m_context->ClearRenderTargetView(m_target.Get(), kClearColor);
        ImGui_ImplDX11_RenderDrawData(frame);
        // An interval of 1 ties presents to the display's vertical blank, which also paces the
        // caller.
        Check(m_swapChain->Present(1, 0), "IDXGISwapChain::Present");
    }

    // An event ends once the work before it has.
    void WaitForGpu() override {
        const D3D11_QUERY_DESC desc{.Query = D3D11_QUERY_EVENT};
        ComPtr<ID3D11Query> event;
        Check(m_device->CreateQuery(&desc, event.Put()), "ID3D11Device::CreateQuery");
        // An event query has no Begin; End alone marks the point in the command stream.
        m_context->End(event.Get());
        HRESULT status;
        // S_FALSE means that the event is still pending. The flags are 0 so that GetData may flush
        // the context; otherwise the commands might never reach the GPU and the loop would not
        // end.
        while ((status = m_context->GetData(event.Get(), nullptr, 0, 0)) == S_FALSE)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The loop also ends on an error, such as a lost device, which is reported here.
        Check(status, "ID3D11DeviceContext::GetData");
    }

private:
    ComPtr<ID3D11Device> m_device;
    ComPtr<ID3D11DeviceContext> m_context;
    ComPtr<IDXGISwapChain> m_swapChain;
    ComPtr<ID3D11RenderTargetView> m_target;
};

} // namespace

std::unique_ptr<Renderer> CreateD3D11Renderer(HWND window, PictureSize size) {
    return std::make_unique<D3D11Renderer>(window, size);
}
