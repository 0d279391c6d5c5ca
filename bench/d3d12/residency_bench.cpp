#include "boundary/ref.h"
#include "host/host.h"
#include "reference/gpu/control.h"
#include "support/floor.h"

#include <d3d12.h>

#include <chrono>
#include <vector>

namespace {

constexpr UINT kBuffers = 1000, kRounds = 15;
constexpr UINT64 kBufferSize = 64 << 10;

ID3D12Device* Device() {
    static ID3D12Device* const device = [] {
        Host::Install();
        ID3D12Device* created = nullptr;
        D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(&created));
        return created;
    }();
    return device;
}

// Nanoseconds for each release when the buffers are let go of all together.
double ReleaseAll(std::vector<AppRef<ID3D12Resource>>& buffers) {
    const size_t count = buffers.size();
    const auto start = std::chrono::steady_clock::now();
    buffers.clear();
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / double(count);
}

// A streaming program's frame: it makes a thousand committed buffers and a thousand placed in a heap that outlives
// the frame, as a streaming pool does, submits work, and lets them all go before its next submission. The residency
// set holds the committed ones, so their release is measured against that of the placed ones, which leaves the set
// alone; the commits of residency sets that the releases make are counted, and the next submission, which has what
// they left to do, is timed.
void StreamThousandBuffers(benchmark::State& state) {
    ID3D12Device* const device = Device();
    AppRef<ID3D12CommandQueue> queue;
    AppRef<ID3D12Fence> fence;
    AppRef<ID3D12Heap> heap;
    AppRef<ID3D12CommandAllocator> allocator;
    AppRef<ID3D12GraphicsCommandList> list;
    const D3D12_COMMAND_QUEUE_DESC queueDesc{D3D12_COMMAND_LIST_TYPE_DIRECT};
    device->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(queue.Put()));
    device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(fence.Put()));
    const D3D12_HEAP_DESC heapDesc{
        kBuffers * kBufferSize, {D3D12_HEAP_TYPE_DEFAULT}, 0, D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS};
    device->CreateHeap(&heapDesc, IID_PPV_ARGS(heap.Put()));
    device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(allocator.Put()));
    device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr, IID_PPV_ARGS(list.Put()));
    list->Close();
    ID3D12CommandList* const lists[] = {list.Get()};

    UINT64 submitted = 0;
    const auto submit = [&] {
        queue->ExecuteCommandLists(1, lists);
        queue->Signal(fence.Get(), ++submitted);
        fence->SetEventOnCompletion(submitted, nullptr);
    };

    const D3D12_HEAP_PROPERTIES defaultHeap{D3D12_HEAP_TYPE_DEFAULT};
    const D3D12_RESOURCE_DESC desc{.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER,
                                   .Width = kBufferSize,
                                   .Height = 1,
                                   .DepthOrArraySize = 1,
                                   .MipLevels = 1,
                                   .SampleDesc = {1, 0},
                                   .Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR};
    std::vector<AppRef<ID3D12Resource>> committed(kBuffers), placed(kBuffers);
    const auto make = [&] {
        committed.resize(kBuffers);
        placed.resize(kBuffers);
        for (UINT i = 0; i < kBuffers; ++i) {
            device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON,
                                            nullptr, IID_PPV_ARGS(committed[i].Put()));
            device->CreatePlacedResource(heap.Get(), i * kBufferSize, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                         IID_PPV_ARGS(placed[i].Put()));
        }
    };

    UINT64 commits = 0;
    double committedNs = 1e300, placedNs = 1e300, nextSubmissionUs = 1e300;
    for (auto _ : state) {
        for (UINT round = 0; round < kRounds; ++round) {
            make();
            submit();

            placedNs = std::min(placedNs, ReleaseAll(placed));
            const uint64_t commitsBefore = reference::CountResidencySetCommits();
            committedNs = std::min(committedNs, ReleaseAll(committed));
            commits += reference::CountResidencySetCommits() - commitsBefore;

            const auto start = std::chrono::steady_clock::now();
            submit();
            const std::chrono::duration<double, std::micro> submitting = std::chrono::steady_clock::now() - start;
            nextSubmissionUs = std::min(nextSubmissionUs, submitting.count());
        }
    }
    ReportRatio(state, committedNs, placedNs, 2);
    state.counters["committed_release_ns"] = committedNs;
    state.counters["placed_release_ns"] = placedNs;
    state.counters["commits_per_release"] = double(commits) / double(state.iterations() * kRounds * kBuffers);
    state.counters["next_submission_us"] = nextSubmissionUs;
}
BENCHMARK(StreamThousandBuffers)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
