#include "core/fence.h"
#include "encoding/recording.h"
#include "reference/gpu/control.h"
#include "reference/os/control.h"
#include "support/allocations.h"
#include "support/floor.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// A target to paint, on a GPU that accepts passes and drops them.
struct Scene {
    Scene() { reference::SetGpuExecutes(false); }

    static Scene& Get() {
        setenv("VLM_ZRL4", "0", 1);
        static Scene& scene = *new Scene;
        return scene;
    }

    void Record(TestList& list, uint32_t draws) {
        list.Clear(AttachmentOf(*target), 0);
        list.SetTargets({AttachmentOf(*target)});
        list.SetPipeline(pipeline);
        for (uint32_t i = 0; i < draws; ++i)
            list.Paint(i, 0);
    }

    const AppRef<TestDevice> device = MakeAppRef<TestDevice>(VLMDevice::API::D3D12);
    const InternalRef<TestTexture> target = device->NewTexture(
        Texture2DDesc(DXGI_FORMAT_R32_UINT, kColumns, 1, VLMResourceFlag::RenderTarget), VLMHeapType::Default);
    TestPipelines pipelines{*device};
    VLMGraphicsPipelineState* const pipeline = pipelines.Graphics();
};

// Encodes draws that each have a new root constant, on the calling thread and without committing them.
class DrawEncoding {
public:
    explicit DrawEncoding(uint32_t draws) : m_draws(draws) { Scene::Get().Record(*m_list, draws); }

    void Run() {
        VLMCommandList* const list = m_list.Get();
        m_encoder.EncodeToZRL3CommandBuffer({&list, 1}, m_event.Get(), 0, 0);
    }

    double NanosecondsPerDraw() {
        return NanosecondsPerCall(std::max(100'000 / m_draws, 1u), [&] { Run(); }) / m_draws;
    }

private:
    const uint32_t m_draws;
    VLMDevice* const m_device = Scene::Get().device.Get();
    const InternalRef<TestQueue> m_queue = MakeInternalRef<TestQueue>(m_device);
    const InternalRef<TestList> m_list = MakeInternalRef<TestList>(m_device);
    const Ref<ZRLEvent> m_event = m_device->GetZirelDevice()->newEvent();
    D3D12CommandEncoder m_encoder{*m_queue};
};

void DrawWithChangedRootConstant(benchmark::State& state) {
    DrawEncoding encoding(state.range());
    for (auto _ : state)
        encoding.Run();
    const double perDraw = encoding.NanosecondsPerDraw();
    state.counters["ns_per_draw"] = perDraw;
    ReportRatio(state, perDraw, RecordingFloor(), 60);
}
BENCHMARK(DrawWithChangedRootConstant)->Arg(1'000)->Arg(10'000)->Arg(100'000);

// One thread wakes another that sleeps, and sleeps until that has answered.
double ThreadRoundTrip() {
    DispatchSemaphore ping, pong;
    bool done = false;
    std::thread other([&] {
        for (;;) {
            ping.wait();
            if (done)
                break;
            pong.signal();
        }
    });
    const double nanoseconds = NanosecondsPerCall(1000, [&] {
        ping.signal();
        pong.wait();
    });
    done = true;
    ping.signal();
    other.join();
    return nanoseconds;
}

void EmptySubmissionAndFenceWait(benchmark::State& state) {
    TestDevice& device = *Scene::Get().device;
    const auto queue = MakeInternalRef<TestQueue>(&device);
    const auto list = MakeInternalRef<TestList>(&device);
    const auto fence = device.New<VLMFence>(0);
    uint64_t value = 0;
    const auto submit = [&] {
        queue->Execute({list.Get()});
        queue->Signal(fence.Get(), ++value);
        fence->Wait(value);
    };
    for (auto _ : state)
        submit();
    ReportRatio(state, NanosecondsPerCall(1000, submit), ThreadRoundTrip(), 4);
}
BENCHMARK(EmptySubmissionAndFenceWait)->UseRealTime();

// The heap that a run of 10,000 frames adds to what the runs before it kept, after 1,000 frames to warm up: the least
// that any run added, since a pool may grow once to a new high and what leaks, every run adds. Beside it, what all
// runs kept together, and the growth of the resident size, which also holds what the allocator keeps for itself and
// the stacks of the threads that the platform starts.
void MemoryOverFrames(benchmark::State& state) {
    constexpr int kWarmUpFrames = 1000, kFrames = 10'000;
    Scene& scene = Scene::Get();
    const auto queue = MakeInternalRef<TestQueue>(scene.device.Get());
    const auto list = MakeInternalRef<TestList>(scene.device.Get());
    const auto fence = scene.device->New<VLMFence>(0);
    uint64_t value = 0;
    const auto run = [&](int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            list->WaitUntilCanBeReset();
            list->Allocator()->Reset();
            list->Reset(list->Allocator());
            scene.Record(*list, 100);
            queue->Execute({list.Get()});
            queue->Signal(fence.Get(), ++value);
            fence->Wait(value);
        }
        reference::WaitUntilGpuSettles();
        reference::DrainAllQueues();
    };

    run(kWarmUpFrames);
    const double residentAtStart = double(ResidentBytes());
    double bytesBefore = 0, addedBytes = 1e300;
    const HeapGrowth growth;
    for (auto _ : state) {
        run(kFrames);
        const double bytesAfter = double(growth.Bytes());
        addedBytes = std::min(addedBytes, bytesAfter - std::exchange(bytesBefore, bytesAfter));
    }
    state.counters["growth_KiB"] = addedBytes / 1024;
    state.counters["kept_KiB"] = bytesBefore / 1024;
    state.counters["resident_growth_KiB"] = (double(ResidentBytes()) - residentAtStart) / 1024;
}
BENCHMARK(MemoryOverFrames)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
