// The first frame of a Direct3D 11 program on a GPU that refuses memory: whichever allocation is refused, the program
// sees an error code or loses work, never a crash, and the next frame is whole and shown.

#include "d3d11/d3d11_fixture.h"
#include "host/host.h"
#include "support/captured_log.h"
#include "support/shaders.h"

#include <dxgi1_2.h>

#include <numeric>

namespace {

constexpr UINT kWords = 32, kFilledWords = 8, kFillValue = 100, kClearValue = 7;

// Binds 128 shader resources and 48 writable buffers: its table of 176 entries is larger than a transient block, so
// the context asks the allocator for it alone.
constexpr UINT kLastResource = 127, kLastWritable = 47;
const shaders::Shader kWideCopyCS = shaders::ComputeShader(
    "robust.wideCopyCS", {1, 1, 1},
    [](shaders::SV_DispatchThreadID id, shaders::Array<shaders::StructuredBuffer<uint32_t, 0>, kLastResource + 1> in,
       shaders::Array<shaders::RWStructuredBuffer<uint32_t, 0>, kLastWritable + 1> out) {
        out[kLastWritable][id.x] = in[kLastResource][id.x];
    });

constexpr FLOAT kShownColour[4] = {0, 1, 0, 1};

struct FrameBytes {
    std::vector<uint32_t> buffer, target;
    HostFrame::RGBA8 shown; // the first pixel of the frame that the window showed
    bool operator==(const FrameBytes&) const = default;
};

std::vector<uint32_t> Sequence(UINT count, uint32_t first) {
    std::vector<uint32_t> words(count);
    std::iota(words.begin(), words.end(), first);
    return words;
}

FrameBytes ExpectedFrame() {
    FrameBytes bytes{Sequence(kWords, 1000), std::vector<uint32_t>(kWords, kClearValue), {0, 255, 0, 255}};
    std::ranges::copy(Sequence(kFilledWords, kFillValue), bytes.buffer.begin());
    return bytes;
}

class RefusedAllocations11 : public D3D11Test {
protected:
    // Makes a buffer, a target, views, a shader and a swap chain, clears the target and the back buffer, fills part of
    // the buffer and presents. Empty when a call fails; the frame then ends, releasing what it made. Reading back
    // allocates too, so a frame that the GPU may refuse only waits for its work, and not for the window to show it.
    std::optional<FrameBytes> RunFrame(HRESULT* failure, bool readBack = true) {
        const auto failed = [&](HRESULT result, const void* made) {
            if (SUCCEEDED(result))
                return false;
            EXPECT_EQ(made, nullptr) << "a failed call gave an object";
            *failure = result;
            return true;
        };
        ID3D11Device5* device = Device();
        const std::vector<uint32_t> initial = Sequence(kWords, 1000);
        const D3D11_SUBRESOURCE_DATA initialData{initial.data()};
        const uint32_t constants[4] = {kFillValue};
        const D3D11_SUBRESOURCE_DATA constantData{constants};
        const D3D11_BUFFER_DESC bufferDesc = BufferDesc11(kWords * 4, D3D11_BIND_UNORDERED_ACCESS, 4),
                                constantDesc = BufferDesc11(sizeof constants, D3D11_BIND_CONSTANT_BUFFER);
        const D3D11_TEXTURE2D_DESC targetDesc =
            Texture2DDesc11(DXGI_FORMAT_R32_UINT, kWords, 1, D3D11_BIND_RENDER_TARGET);
        const auto fill = shaders::kFillCS.DXBC();
        const DXGI_SWAP_CHAIN_DESC1 swapChainDesc{.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                                  .SampleDesc = {1, 0},
                                                  .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                                  .BufferCount = 2,
                                                  .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD};

        AppRef<ID3D11Buffer> buffer, constantBuffer;
        AppRef<ID3D11UnorderedAccessView> view;
        AppRef<ID3D11Texture2D> target;
        AppRef<ID3D11RenderTargetView> targetView;
        AppRef<ID3D11ComputeShader> shader;
        AppRef<IDXGIFactory2> factory;
        AppRef<IDXGISwapChain1> swapChain;
        AppRef<ID3D11Texture2D> backBuffer;
        AppRef<ID3D11RenderTargetView> backBufferView;
        if (failed(device->CreateBuffer(&bufferDesc, &initialData, buffer.Put()), buffer.Get()) ||
            failed(device->CreateUnorderedAccessView(buffer.Get(), nullptr, view.Put()), view.Get()) ||
            failed(device->CreateBuffer(&constantDesc, &constantData, constantBuffer.Put()), constantBuffer.Get()) ||
            failed(device->CreateTexture2D(&targetDesc, nullptr, target.Put()), target.Get()) ||
            failed(device->CreateRenderTargetView(target.Get(), nullptr, targetView.Put()), targetView.Get()) ||
            failed(device->CreateComputeShader(fill.data(), fill.size(), nullptr, shader.Put()), shader.Get()) ||
            failed(CreateDXGIFactory2(0, IID_PPV_ARGS(factory.Put())), factory.Get()) ||
            failed(factory->CreateSwapChainForHwnd(device, m_window.Handle(), &swapChainDesc, nullptr, nullptr,
                                                   swapChain.Put()),
                   swapChain.Get()) ||
            failed(swapChain->GetBuffer(0, IID_PPV_ARGS(backBuffer.Put())), backBuffer.Get()) ||
            failed(device->CreateRenderTargetView(backBuffer.Get(), nullptr, backBufferView.Put()),
                   backBufferView.Get()))
            return std::nullopt;

        ID3D11DeviceContext4* context = Context();
        const FLOAT clear[4] = {FLOAT(kClearValue), 0, 0, 0};
        context->ClearRenderTargetView(targetView.Get(), clear);
        ID3D11UnorderedAccessView* const views[] = {view.Get()};
        ID3D11Buffer* const constantBuffers[] = {constantBuffer.Get()};
        context->CSSetShader(shader.Get(), nullptr, 0);
        context->CSSetUnorderedAccessViews(0, 1, views, nullptr);
        context->CSSetConstantBuffers(0, 1, constantBuffers);
        context->Dispatch(kFilledWords, 1, 1);
        context->ClearRenderTargetView(backBufferView.Get(), kShownColour);
        const uint64_t framesShown = m_window.FramesShown();
        if (failed(swapChain->Present(0, 0), nullptr))
            return std::nullopt;
        context->Flush();
        if (!readBack) {
            reference::WaitUntilGpuSettles();
            return FrameBytes{};
        }
        FrameBytes bytes{ReadBack(buffer.Get()), ReadBack(target.Get())};
        if (const std::vector<HostFrame> frames = m_window.WaitForFrames(framesShown + 1); !frames.empty())
            bytes.shown = frames.back().Pixel(0, 0);
        return bytes;
    }

private:
    HostWindow& m_window = Host::Instance().windows.Create(kWords, 1);
};
INSTANTIATE_D3D11_TEST_SUITE(RefusedAllocations11);

TEST_P(RefusedAllocations11, EachRefusalCostsACallOrWorkAndTheNextFrameIsWhole) {
    HRESULT failure = S_OK;
    constexpr uint32_t kEnoughAllocations = 1000;
    uint32_t refused = 0;
    for (; refused < kEnoughAllocations; ++refused) {
        SCOPED_TRACE("allocation " + std::to_string(refused) + " refused");
        // A context takes its transient memory in its first frames, so each refusal meets a device of its own.
        PrepareProcess();
        AppRef<ID3D11Device> device;
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    device.Put(), nullptr, nullptr),
                  S_OK);
        UseDevice(device.Get());
        reference::FailNextAllocations(1, refused);
        failure = S_OK;
        const bool completed = RunFrame(&failure, false).has_value();
        const bool frameHadFewer = reference::AllocationsLeftToRefuse() != 0;
        reference::ResetGpuControls();
        if (!completed) {
            EXPECT_EQ(failure, E_OUTOFMEMORY);
        }
        EXPECT_THAT(TakeReportKinds(), testing::IsEmpty());
        EXPECT_EQ(RunFrame(&failure), ExpectedFrame());
        if (frameHadFewer || HasFailure())
            break;
    }
    EXPECT_GE(refused, 3u) << "a frame that makes resources allocates for them";
    EXPECT_LT(refused, kEnoughAllocations);
}

// A fresh device's context asks for no transient memory before this table, which, larger than a block, needs a buffer
// of its own. Refused, it costs the whole list, the dispatch after it too; the signal behind the list still comes.
TEST_P(RefusedAllocations11, ARefusedLargeTableDropsItsListAndFencesStillCount) {
    const std::vector<uint32_t> source = Sequence(kWords, 1000);
    const AppRef<ID3D11Buffer> in =
        CreateBuffer(BufferDesc11(kWords * 4, D3D11_BIND_SHADER_RESOURCE, 4), source.data());
    const AppRef<ID3D11Buffer> out = CreateBuffer(BufferDesc11(kWords * 4, D3D11_BIND_UNORDERED_ACCESS, 4));
    const AppRef<ID3D11ShaderResourceView> resource = CreateSRV(in.Get());
    const AppRef<ID3D11UnorderedAccessView> writable = CreateUAV(out.Get());
    const AppRef<ID3D11ComputeShader> shader = CreateShader(&ID3D11Device::CreateComputeShader, kWideCopyCS.DXBC());
    const AppRef<ID3D11Fence> fence = CreateFence();

    CapturedLog log;
    ID3D11DeviceContext4* context = Context();
    context->CSSetShader(shader.Get(), nullptr, 0);
    ID3D11ShaderResourceView* const resources[] = {resource.Get()};
    ID3D11UnorderedAccessView* const writables[] = {writable.Get()};
    context->CSSetShaderResources(kLastResource, 1, resources);
    context->CSSetUnorderedAccessViews(kLastWritable, 1, writables, nullptr);
    reference::FailNextAllocations();
    context->Dispatch(kWords, 1, 1);
    EXPECT_EQ(reference::AllocationsLeftToRefuse(), 0u) << "the dispatch asked for no memory";
    context->Dispatch(kWords, 1, 1);
    EXPECT_OK(context->Signal(fence.Get(), 1));
    WaitForIdle();
    EXPECT_EQ(fence->GetCompletedValue(), 1u);
    EXPECT_EQ(ReadBack(out.Get()), std::vector<uint32_t>(kWords)) << "the refused list ran";
    EXPECT_EQ(log.Count("Out of GPU memory for a command list"), 1u);

    context->Dispatch(kWords, 1, 1);
    EXPECT_EQ(ReadBack(out.Get()), source);
    EXPECT_THAT(TakeReportKinds(), testing::IsEmpty());
}

} // namespace
