// Recording Direct3D 12 lists on either path, as a program's thread does it. A process chooses its path once, when it
// makes its device, so each measurement runs in a child of its own and hands its figures back; the floor is taken here.

#include "boundary/ref.h"
#include "host/host.h"
#include "mappings.h"
#include "reference/gpu/control.h"
#include "support/allocations.h"
#include "support/floor.h"
#include "support/shaders.h"

#include <d3d12.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

enum class Path : bool { Direct, JRL };

// Runs the measurement in a new process on the path, and gives what it found.
template <class Measure>
std::vector<double> MeasureOn(Path path, Measure measure) {
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        setenv("VLM_ZRL4", path == Path::JRL ? "1" : "0", 1);
        Host::Install();
        const std::vector<double> figures = measure();
        const auto size = ssize_t(figures.size() * sizeof(double));
        _exit(write(channel[1], figures.data(), size) == size ? 0 : 1);
    }
    close(channel[1]);
    std::vector<double> figures;
    double figure;
    while (read(channel[0], &figure, sizeof figure) == sizeof figure)
        figures.push_back(figure);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? figures : std::vector<double>{};
}

// A target, a root signature of four constants and a pipeline that paints them. Nothing is ever submitted.
class Scene {
public:
    Scene() {
        reference::SetGpuExecutes(false);
        D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(m_device.Put()));

        const D3D12_RESOURCE_DESC desc{.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D,
                                       .Width = 64,
                                       .Height = 64,
                                       .DepthOrArraySize = 1,
                                       .MipLevels = 1,
                                       .Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                       .SampleDesc = {1, 0},
                                       .Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET};
        const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT};
        m_device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                          nullptr, IID_PPV_ARGS(m_target.Put()));
        const D3D12_DESCRIPTOR_HEAP_DESC views{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1};
        m_device->CreateDescriptorHeap(&views, IID_PPV_ARGS(m_views.Put()));
        m_views->GetCPUDescriptorHandleForHeapStart(&m_view);
        m_device->CreateRenderTargetView(m_target.Get(), nullptr, m_view);

        const D3D12_ROOT_PARAMETER constants{.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS,
                                             .Constants = {0, 0, 4}};
        const D3D12_ROOT_SIGNATURE_DESC signature{1, &constants};
        AppRef<ID3DBlob> blob;
        D3D12SerializeRootSignature(&signature, D3D_ROOT_SIGNATURE_VERSION_1, blob.Put(), nullptr);
        m_device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                      IID_PPV_ARGS(m_signature.Put()));

        D3D12_GRAPHICS_PIPELINE_STATE_DESC pipeline{.pRootSignature = m_signature.Get(),
                                                    .VS = shaders::kFullScreenVS,
                                                    .PS = shaders::kConstantColorPS,
                                                    .SampleMask = D3D12_DEFAULT_SAMPLE_MASK,
                                                    .RasterizerState = {.FillMode = D3D12_FILL_MODE_SOLID,
                                                                        .CullMode = D3D12_CULL_MODE_NONE,
                                                                        .DepthClipEnable = TRUE},
                                                    .PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE,
                                                    .NumRenderTargets = 1,
                                                    .RTVFormats = {DXGI_FORMAT_R8G8B8A8_UNORM},
                                                    .SampleDesc = {1, 0}};
        pipeline.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
        m_device->CreateGraphicsPipelineState(&pipeline, IID_PPV_ARGS(m_pipeline.Put()));
    }

    ID3D12Device* Device() const { return m_device.Get(); }
    void SetTarget(ID3D12GraphicsCommandList* list) const { list->OMSetRenderTargets(1, &m_view, FALSE, nullptr); }

    // What a frame sets before it draws.
    void Begin(ID3D12GraphicsCommandList* list) const {
        const D3D12_VIEWPORT viewport{0, 0, 64, 64, 0, 1};
        const D3D12_RECT scissor{0, 0, 64, 64};
        SetTarget(list);
        list->RSSetViewports(1, &viewport);
        list->RSSetScissorRects(1, &scissor);
        list->SetGraphicsRootSignature(m_signature.Get());
        list->SetPipelineState(m_pipeline.Get());
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }

    // Draws with a new constant each, and hands the target on to a reader.
    void RecordFrame(ID3D12GraphicsCommandList* list, uint32_t draws) const {
        Begin(list);
        for (uint32_t draw = 0; draw < draws; ++draw) {
            list->SetGraphicsRoot32BitConstant(0, draw, 0);
            list->DrawInstanced(3, 1, 0, 0);
        }
        const D3D12_RESOURCE_BARRIER barrier{.Transition = {m_target.Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES,
                                                            D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                            D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE}};
        list->ResourceBarrier(1, &barrier);
    }

private:
    AppRef<ID3D12Device> m_device;
    AppRef<ID3D12Resource> m_target;
    AppRef<ID3D12DescriptorHeap> m_views;
    D3D12_CPU_DESCRIPTOR_HANDLE m_view{};
    AppRef<ID3D12RootSignature> m_signature;
    AppRef<ID3D12PipelineState> m_pipeline;
};

// A direct list with an allocator of its own, open.
struct Recorder {
    explicit Recorder(ID3D12Device* device) {
        device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(allocator.Put()));
        device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr,
                                  IID_PPV_ARGS(list.Put()));
    }

    void Restart() {
        list->Close();
        allocator->Reset();
        list->Reset(allocator.Get(), nullptr);
    }

    AppRef<ID3D12CommandAllocator> allocator;
    AppRef<ID3D12GraphicsCommandList> list;
};

// Lists are closed and begun again now and then, as frames are.
constexpr uint32_t kDrawsPerList = 10'000;

// What changes before each draw.
enum class Change { Nothing, RootConstant, Target };

double NanosecondsPerDraw(Change change) {
    const Scene scene;
    Recorder recorder(scene.Device());
    ID3D12GraphicsCommandList* const list = recorder.list.Get();
    uint32_t draws = 0;
    const auto draw = [&] {
        if (draws++ % kDrawsPerList == 0) {
            recorder.Restart();
            scene.Begin(list);
        }
        if (change == Change::RootConstant)
            list->SetGraphicsRoot32BitConstant(0, draws, 0);
        else if (change == Change::Target)
            scene.SetTarget(list);
        list->DrawInstanced(3, 1, 0, 0);
    };
    return NanosecondsPerCall(10 * kDrawsPerList, draw);
}

void RecordDraw(benchmark::State& state, Path path, Change change, double target) {
    for (auto _ : state) {
        // The floor is taken beside the draws, by the same process.
        const std::vector<double> figures =
            MeasureOn(path, [=] { return std::vector{NanosecondsPerDraw(change), RecordingFloor()}; });
        if (figures.size() != 2)
            return state.SkipWithError("the measuring process failed");
        state.counters["ns"] = figures[0];
        ReportRatio(state, figures[0], figures[1], target);
    }
}
BENCHMARK_CAPTURE(RecordDraw, Direct, Path::Direct, Change::Nothing, 5)->Iterations(1);
BENCHMARK_CAPTURE(RecordDraw, JRL, Path::JRL, Change::Nothing, 12)->Iterations(1);
BENCHMARK_CAPTURE(RecordDraw, DirectWithRootConstant, Path::Direct, Change::RootConstant, 20)->Iterations(1);
BENCHMARK_CAPTURE(RecordDraw, JRLWithRootConstant, Path::JRL, Change::RootConstant, 30)->Iterations(1);
// The target is read from its heap each time, which the list finds without a search while no heap of targets comes
// or goes.
BENCHMARK_CAPTURE(RecordDraw, DirectWithTarget, Path::Direct, Change::Target, 20)->Iterations(1);
BENCHMARK_CAPTURE(RecordDraw, JRLWithTarget, Path::JRL, Change::Target, 50)->Iterations(1);

// Once the allocator's memory has grown to a frame's needs, a frame takes nothing new: the target is zero of each.
void SteadyFrame(benchmark::State& state, Path path) {
    for (auto _ : state) {
        const std::vector<double> figures = MeasureOn(path, [] {
            const Scene scene;
            Recorder recorder(scene.Device());
            const auto frame = [&] {
                recorder.Restart();
                scene.RecordFrame(recorder.list.Get(), 500);
            };
            for (int warmUp = 0; warmUp < 5; ++warmUp)
                frame();
            const uint64_t allocations = AllocationCount(), mappings = MappingCount();
            const uint64_t buffers = reference::CountGpuObjects().buffers;
            for (int steady = 0; steady < 20; ++steady)
                frame();
            return std::vector{double(AllocationCount() - allocations), double(MappingCount() - mappings),
                               double(reference::CountGpuObjects().buffers) - double(buffers)};
        });
        if (figures.size() != 3)
            return state.SkipWithError("the measuring process failed");
        state.counters["allocations"] = figures[0];
        state.counters["mappings"] = figures[1];
        state.counters["newGpuBuffers"] = figures[2];
    }
}
BENCHMARK_CAPTURE(SteadyFrame, Direct, Path::Direct)->Iterations(1);
BENCHMARK_CAPTURE(SteadyFrame, JRL, Path::JRL)->Iterations(1);

// Four threads, each with a list of its own, record frames in rounds: one thread alone, then all four, in turn. Gives
// the best time of each kind of round, in nanoseconds.
std::array<double, 2> NanosecondsForOneAndFour(const Scene& scene) {
    constexpr uint32_t kThreads = 4, kFrames = 400, kDrawsPerFrame = 200;
    constexpr int kRounds = 2 * 15;
    std::vector<Recorder> recorders;
    for (uint32_t thread = 0; thread < kThreads; ++thread)
        recorders.emplace_back(scene.Device());

    std::array<double, 2> best{1e300, 1e300};
    std::barrier start(kThreads + 1), end(kThreads + 1);
    std::vector<std::jthread> threads;
    for (uint32_t thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < kRounds; ++round) {
                start.arrive_and_wait();
                if (round % 2 || thread == 0) {
                    for (uint32_t frame = 0; frame < kFrames; ++frame) {
                        recorders[thread].Restart();
                        scene.RecordFrame(recorders[thread].list.Get(), kDrawsPerFrame);
                    }
                }
                end.arrive_and_wait();
            }
        });
    }
    for (int round = 0; round < kRounds; ++round) {
        // The clock starts first: once the threads are off, this one may not run again until they are done.
        const auto begun = std::chrono::steady_clock::now();
        start.arrive_and_wait();
        end.arrive_and_wait();
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - begun;
        best[round % 2] = std::min(best[round % 2], elapsed.count());
    }
    return best;
}

// How much more four threads record in a while than one does; at least 3.5.
void FourThreads(benchmark::State& state, Path path) {
    for (auto _ : state) {
        const std::vector<double> figures = MeasureOn(path, [] {
            const Scene scene;
            const auto [one, four] = NanosecondsForOneAndFour(scene);
            return std::vector{one, four};
        });
        if (figures.size() != 2)
            return state.SkipWithError("the measuring process failed");
        state.counters["scaling"] = 4 * figures[0] / figures[1];
        state.counters["least"] = 3.5;
    }
}
BENCHMARK_CAPTURE(FourThreads, Direct, Path::Direct)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(FourThreads, JRL, Path::JRL)->Iterations(1)->UseRealTime();

} // namespace
