#include "core/fence.h"
#include "dxgi/presenter.h"
#include "host/host.h"
#include "reference/gpu/control.h"
#include "reference/os/control.h"
#include "support/allocations.h"
#include "support/floor.h"

#include <dxgi1_6.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

VLM_CALL_TABLES(TestPresenter);

namespace {

constexpr DXGI_SWAP_CHAIN_DESC1 kDesc{
    .Width = 64,
    .Height = 64,
    .Format = DXGI_FORMAT_R8G8B8A8_UNORM,
    .SampleDesc = {1, 0},
    .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
    .BufferCount = 3,
    .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD,
};

// A swap chain on a GPU that accepts passes and drops them, into a window that counts its frames and keeps none.
struct Scene {
    Scene() {
        setenv("VLM_ZRL4", "0", 1);
        reference::SetGpuExecutes(false);
        Host::Install();
        window.KeepFrames(0);
        AppRef<IDXGIFactory2> factory;
        AppRef<IDXGISwapChain1> created;
        if (FAILED(CreateDXGIFactory2(0, IID_PPV_ARGS(factory.Put()))) ||
            FAILED(factory->CreateSwapChainForHwnd(presenter->GetInterface(), window.Handle(), &kDesc, nullptr, nullptr,
                                                   created.Put())))
            std::abort();
        swapChain = QueryAs<IDXGISwapChain4>(created.Get());
    }

    static Scene& Get() {
        static Scene& scene = *new Scene;
        return scene;
    }

    HostWindow& window = Host::Instance().windows.Create(kDesc.Width, kDesc.Height);
    const AppRef<TestDevice> device = MakeAppRef<TestDevice>(VLMDevice::API::D3D12);
    const AppRef<TestPresenter> presenter = MakeAppRef<TestPresenter>(*device, DXGISwapchainAPI::D3D12);
    AppRef<IDXGISwapChain4> swapChain;
};

// The calling thread's share of a present: handing the frame over and waiting for a free frame, against a
// submission of no lists on the same queue.
void PresentAgainstEmptySubmission(benchmark::State& state) {
    Scene& scene = Scene::Get();
    const auto present = [&] { scene.swapChain->Present(0, 0); };
    const auto submit = [&] { scene.presenter->Execute({}); };
    for (auto _ : state)
        present();
    const double presenting = NanosecondsPerCall(2000, present);
    const double submitting = NanosecondsPerCall(2000, submit);
    state.counters["ns_per_present"] = presenting;
    state.counters["ns_per_submission"] = submitting;
    ReportRatio(state, presenting, submitting, 2);
}
BENCHMARK(PresentAgainstEmptySubmission)->UseRealTime();

// The heap and the GPU objects that a run of presents with a resize every hundred frames, or every frame, adds to
// what the runs before it kept, after two runs to warm up. A run ends as a program's would before it measures: with a
// resize to a size that none of its frames had, so that the window keeps no drawable of theirs for its next present; a
// submission, at which the device lets go of what the run released; and a fence behind both. The runs are on threads of
// their own, whose caches of freed blocks go back to the heap when they end.
//
// A drawable that the window is still handing back at the end of a run may be left over from it, and a pool may grow
// once to a new high, so each figure is the least that any run added: what leaks, every run adds. What all runs kept
// together, and what the allocator itself holds in use beyond that, are shown beside them.
void MemoryOverPresentsAndResizes(benchmark::State& state) {
    constexpr int kFrames = 10'000;
    constexpr UINT kRestingSize = 32;
    const int framesPerSize = int(state.range(0));
    Scene& scene = Scene::Get();
    const auto fence = scene.device->New<VLMFence>(0);
    uint64_t fenceValue = 0;
    const auto run = [&] {
        std::jthread([&] {
            for (int frame = 0; frame < kFrames; ++frame) {
                if (frame % framesPerSize == 0) {
                    const UINT size = frame / framesPerSize % 2 ? 48 : 64;
                    scene.swapChain->ResizeBuffers(0, size, size, DXGI_FORMAT_UNKNOWN, 0);
                }
                scene.swapChain->Present(0, 0);
            }
            scene.swapChain->ResizeBuffers(0, kRestingSize, kRestingSize, DXGI_FORMAT_UNKNOWN, 0);
            scene.presenter->Execute({});
            scene.presenter->Signal(fence.Get(), ++fenceValue);
            fence->Wait(fenceValue);
        }).join();
        reference::WaitUntilGpuSettles();
        reference::DrainAllQueues();
        scene.window.journal.Clear();
    };
    const auto textures = [] { return double(reference::CountGpuObjects().textures); };
    const auto allocatorInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return double(info.uordblks + info.hblkhd);
    };

    for (int warmUp = 0; warmUp < 2; ++warmUp)
        run();
    const double allocatorAtStart = allocatorInUse();
    double bytesBefore = 0, texturesBefore = textures(), addedBytes = 1e300, addedTextures = 1e300;
    const HeapGrowth growth;
    for (auto _ : state) {
        run();
        const double bytesAfter = double(growth.Bytes()), texturesAfter = textures();
        addedBytes = std::min(addedBytes, bytesAfter - std::exchange(bytesBefore, bytesAfter));
        addedTextures = std::min(addedTextures, texturesAfter - std::exchange(texturesBefore, texturesAfter));
    }
    state.counters["growth_KiB"] = addedBytes / 1024;
    state.counters["kept_KiB"] = bytesBefore / 1024;
    state.counters["textures_gained"] = addedTextures;
    state.counters["allocator_growth_KiB"] = (allocatorInUse() - allocatorAtStart) / 1024;
}
BENCHMARK(MemoryOverPresentsAndResizes)->Arg(100)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
