// Recording Direct3D 11 work on the immediate and deferred contexts, as a program's render thread does it, against a
// floor taken in the same run. The GPU does not execute, so what is measured is the library's own work.

#include "boundary/ref.h"
#include "host/host.h"
#include "reference/gpu/control.h"
#include "support/allocations.h"
#include "support/floor.h"
#include "support/shaders.h"

#include <d3d11_4.h>

#include <cstring>

namespace {

// A target, a full-screen draw that paints a constant, and dynamic constant and vertex buffers that feed it.
class Scene {
public:
    Scene() {
        Host::Install();
        reference::SetGpuExecutes(false);
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, m_device.Put(),
                          nullptr, m_context.Put());

        const D3D11_TEXTURE2D_DESC targetDesc{
            64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET};
        m_device->CreateTexture2D(&targetDesc, nullptr, m_target.Put());
        m_device->CreateRenderTargetView(m_target.Get(), nullptr, m_targetView.Put());
        const D3D11_BUFFER_DESC constants{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE};
        m_device->CreateBuffer(&constants, nullptr, m_constants.Put());
        const D3D11_BUFFER_DESC vertices{64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE};
        m_device->CreateBuffer(&vertices, nullptr, m_vertices.Put());
        const auto vs = shaders::kFullScreenVS.DXBC(), ps = shaders::kConstantColorPS.DXBC();
        m_device->CreateVertexShader(vs.data(), vs.size(), nullptr, m_vertexShader.Put());
        m_device->CreatePixelShader(ps.data(), ps.size(), nullptr, m_pixelShader.Put());
        QueryAs<ID3D11Device5>(m_device.Get())->CreateFence(0, D3D11_FENCE_FLAG_NONE, IID_PPV_ARGS(m_fence.Put()));
    }

    ID3D11Device* Device() const { return m_device.Get(); }
    ID3D11DeviceContext* Immediate() const { return m_context.Get(); }

    // What a frame sets before it draws.
    void Begin(ID3D11DeviceContext* context) const {
        ID3D11Buffer* const constants[] = {m_constants.Get()};
        ID3D11Buffer* const vertices[] = {m_vertices.Get()};
        ID3D11RenderTargetView* const targets[] = {m_targetView.Get()};
        const UINT stride = 16, offset = 0;
        const D3D11_VIEWPORT viewport{0, 0, 64, 64, 0, 1};
        context->IASetVertexBuffers(0, 1, vertices, &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(m_vertexShader.Get(), nullptr, 0);
        context->PSSetShader(m_pixelShader.Get(), nullptr, 0);
        context->PSSetConstantBuffers(0, 1, constants);
        context->OMSetRenderTargets(1, targets, nullptr);
        context->RSSetViewports(1, &viewport);
    }

    // A new constant, through a discard map of the constant buffer.
    void SetConstant(ID3D11DeviceContext* context, uint32_t value) const { Rewrite(context, m_constants.Get(), value); }

    // A new constant and new vertices, as a program gives each draw.
    void Remap(ID3D11DeviceContext* context, uint32_t value) const {
        Rewrite(context, m_constants.Get(), value);
        Rewrite(context, m_vertices.Get(), value);
    }

    // Submits what the context holds, as a present does.
    void EndFrame(ID3D11DeviceContext4* context) const { context->Signal(m_fence.Get(), ++m_frames); }

    // Waits until the GPU has completed the frame, as a present does once the program runs ahead of the GPU. The
    // platform's settling alone is not enough, since the submission may not have reached the platform yet.
    void WaitForFrame() const {
        m_fence->SetEventOnCompletion(m_frames, nullptr);
        reference::WaitUntilGpuSettles();
    }

private:
    static void Rewrite(ID3D11DeviceContext* context, ID3D11Buffer* buffer, uint32_t value) {
        D3D11_MAPPED_SUBRESOURCE mapped;
        if (SUCCEEDED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
            std::memcpy(mapped.pData, &value, sizeof value);
            context->Unmap(buffer, 0);
        }
    }

    AppRef<ID3D11Device> m_device;
    AppRef<ID3D11DeviceContext> m_context;
    AppRef<ID3D11Texture2D> m_target;
    AppRef<ID3D11RenderTargetView> m_targetView;
    AppRef<ID3D11Buffer> m_constants, m_vertices;
    AppRef<ID3D11VertexShader> m_vertexShader;
    AppRef<ID3D11PixelShader> m_pixelShader;
    AppRef<ID3D11Fence> m_fence;
    mutable uint64_t m_frames = 0;
};

// Frames end now and then, as with a present.
constexpr uint32_t kDrawsPerFrame = 10'000;

const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

void ImmediateDraw(benchmark::State& state, bool remap, double target) {
    const Scene& scene = TheScene();
    ID3D11DeviceContext* const context = scene.Immediate();
    uint32_t draws = 0;
    const auto draw = [&] {
        if (draws++ % kDrawsPerFrame == 0) {
            context->Flush();
            scene.Begin(context);
        }
        if (remap)
            scene.SetConstant(context, draws);
        context->Draw(3, 0);
    };
    for (auto _ : state) {
        const double nanoseconds = NanosecondsPerCall(10 * kDrawsPerFrame, draw);
        state.counters["ns"] = nanoseconds;
        ReportRatio(state, nanoseconds, RecordingFloor(), target);
    }
}
BENCHMARK_CAPTURE(ImmediateDraw, UnchangedState, false, 20)->Iterations(1);
BENCHMARK_CAPTURE(ImmediateDraw, DiscardMapUnmapAndDraw, true, 80)->Iterations(1);

void DeferredDraw(benchmark::State& state) {
    const Scene& scene = TheScene();
    AppRef<ID3D11DeviceContext> context;
    scene.Device()->CreateDeferredContext(0, context.Put());
    uint32_t draws = 0;
    const auto draw = [&] {
        if (draws++ % kDrawsPerFrame == 0) {
            AppRef<ID3D11CommandList> list;
            context->FinishCommandList(FALSE, list.Put());
            scene.Begin(context.Get());
        }
        context->Draw(3, 0);
    };
    for (auto _ : state) {
        const double nanoseconds = NanosecondsPerCall(10 * kDrawsPerFrame, draw);
        state.counters["ns"] = nanoseconds;
        ReportRatio(state, nanoseconds, RecordingFloor(), 5);
    }
}
BENCHMARK(DeferredDraw)->Iterations(1);

// Once a frame's needs are met, recording a frame of cached-state creation, discard maps and draws takes no memory of
// the heap: the target is zero. The draws switch between two blend states, so that the context holds each state that
// it lets go of for the GPU. The submission that ends each frame is counted apart, since the platform's command
// buffers take memory of their own there; the frame waits for the GPU, as a present would.
void SteadyFrame(benchmark::State& state) {
    const Scene& scene = TheScene();
    const auto context = QueryAs<ID3D11DeviceContext4>(scene.Immediate());
    D3D11_BLEND_DESC blendDescs[2]{};
    blendDescs[1].AlphaToCoverageEnable = TRUE;
    uint64_t recording = 0, submitting = 0;
    const auto frame = [&] {
        const uint64_t start = AllocationCount();
        scene.Begin(context.Get());
        for (uint32_t draw = 0; draw < 500; ++draw) {
            AppRef<ID3D11BlendState> blend;
            scene.Device()->CreateBlendState(&blendDescs[draw % 2], blend.Put());
            context->OMSetBlendState(blend.Get(), nullptr, 0xFFFFFFFF);
            scene.Remap(context.Get(), draw);
            context->Draw(3, 0);
        }
        const uint64_t recorded = AllocationCount();
        scene.EndFrame(context.Get());
        submitting += AllocationCount() - recorded;
        recording += recorded - start;
        scene.WaitForFrame();
    };
    for (auto _ : state) {
        for (int warmUp = 0; warmUp < 10; ++warmUp)
            frame();
        recording = submitting = 0;
        constexpr int kFrames = 20;
        for (int steady = 0; steady < kFrames; ++steady)
            frame();
        state.counters["allocationsRecording"] = double(recording) / kFrames;
        state.counters["allocationsSubmitting"] = double(submitting) / kFrames;
    }
}
BENCHMARK(SteadyFrame)->Iterations(1);

// A dynamic buffer discarded 1,000 times a frame for 1,000 frames keeps the instances that one frame needs: the GPU
// buffers made after the first frames stay few.
void DynamicRing(benchmark::State& state) {
    const Scene& scene = TheScene();
    const auto context = QueryAs<ID3D11DeviceContext4>(scene.Immediate());
    const auto frame = [&] {
        scene.Begin(context.Get());
        for (uint32_t draw = 0; draw < 1000; ++draw) {
            scene.Remap(context.Get(), draw);
            context->Draw(3, 0);
        }
        scene.EndFrame(context.Get());
        scene.WaitForFrame();
    };
    for (auto _ : state) {
        for (int warmUp = 0; warmUp < 10; ++warmUp)
            frame();
        const uint64_t buffers = reference::CountGpuObjects().buffers;
        for (int steady = 0; steady < 1000; ++steady)
            frame();
        state.counters["newGpuBuffers"] = double(reference::CountGpuObjects().buffers) - double(buffers);
    }
}
BENCHMARK(DynamicRing)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
