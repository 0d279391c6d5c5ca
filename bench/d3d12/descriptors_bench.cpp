/*
 * Measures descriptor writes and copies on a Direct3D 12 device, each against a floor or an
 * allocation count. Every case shares one device, made on first use, and builds its own heaps
 * through Descriptors, whose start handle the writes and copies address directly. The constant
 * buffer view and the bulk copy are timed in inner loops and reported as ratios, so they run for a
 * single iteration. The texture view and sampler cases go through ReportCachedWrite, which counts
 * heap allocations instead of time.
 */
#include "boundary/ref.h"
#include "host/host.h"
#include "support/allocations.h"
#include "support/floor.h"

#include <d3d12.h>

namespace {

constexpr UINT kDescriptors = 1000, kDescriptorSize = 24;
constexpr size_t kCalls = 200'000;

// The host is installed before the device is created, and the static makes both happen once. The
// reference is never released, so the device outlives every benchmark.
ID3D12Device* Device() {
    static ID3D12Device* const device = [] {
        Host::Install();
        ID3D12Device* created = nullptr;
        D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(&created));
        return created;
    }();
    return device;
}

// The start handle is valid only while the heap lives, so the two are kept together. The heap
// flags stay zero, which leaves the heap out of shader visibility and so allowed as a copy source.
struct Descriptors {
    explicit Descriptors(D3D12_DESCRIPTOR_HEAP_TYPE type) {
        const D3D12_DESCRIPTOR_HEAP_DESC desc{type, kDescriptors};
        Device()->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.Put()));
        heap->GetCPUDescriptorHandleForHeapStart(&start);
    }

    AppRef<ID3D12DescriptorHeap> heap;
    D3D12_CPU_DESCRIPTOR_HANDLE start;
};

void CreateConstantBufferView(benchmark::State& state) {
    const Descriptors views(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const D3D12_CONSTANT_BUFFER_VIEW_DESC desc{0x10000, 256};
    auto write = [&, device = Device(), index = 0u]() mutable {
        // The slot wraps at 512, within the heap's 1000: call 513 has index 512 and writes slot 0
        // again, and the furthest offset is 511 * 24 = 12264 bytes.
        device->CreateConstantBufferView(&desc, {views.start.ptr + index++ % 512 * kDescriptorSize});
    };
    for (auto _ : state)
        ReportRatio(state, NanosecondsPerCall(kCalls, write), RecordingFloor(), 3);
}
BENCHMARK(CreateConstantBufferView)->Iterations(1);

// Sampler heaps never have a view pool.
void CopyThousandDescriptors(benchmark::State& state) {
    const Descriptors from(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER), to(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    const auto copy = [&, device = Device()] {
        device->CopyDescriptorsSimple(kDescriptors, to.start, from.start, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    };
    const auto plainCopy = [&] {
        size_t size = kDescriptors * kDescriptorSize;
        // Hides the constant 24000 from the compiler, so that the floor is a general memcpy and
        // not one specialised for a known size.
        benchmark::DoNotOptimize(size);
        std::memcpy(reinterpret_cast<void*>(to.start.ptr), reinterpret_cast<void*>(from.start.ptr), size);
    };
    for (auto _ : state)
        ReportRatio(state, NanosecondsPerCall(2000, copy), NanosecondsPerCall(2000, plainCopy), 2);
}
BENCHMARK(CopyThousandDescriptors)->Iterations(1);

// The target is no allocation at all once the first call has filled the cache.
template <class Write>
void ReportCachedWrite(benchmark::State& state, Write write) {
    write();
    const size_t before = AllocationCount();
    for (auto _ : state)
        write();
    // This is the total over the whole run, not a figure per call, so even one allocation in
    // 200,000 writes shows.
    state.counters["allocations"] = static_cast<double>(AllocationCount() - before);
}

void CachedTextureView(benchmark::State& state) {
    const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT};
    const D3D12_RESOURCE_DESC desc{.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D,
                                   .Width = 64,
                                   .Height = 64,
                                   .DepthOrArraySize = 1,
                                   .Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                   .SampleDesc = {1, 0},
                                   .Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS};
    const Descriptors views(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    AppRef<ID3D12Resource> texture;
    Device()->CreateCommittedResource(&heap, {}, &desc, {}, nullptr, IID_PPV_ARGS(texture.Put()));
    // Without a description the view takes the texture's own format and its first mip, so each
    // call asks for the same view and overwrites the same slot.
    ReportCachedWrite(state,
                      [&] { Device()->CreateUnorderedAccessView(texture.Get(), nullptr, nullptr, views.start); });
}
BENCHMARK(CachedTextureView)->Iterations(kCalls);

void CachedSampler(benchmark::State& state) {
    constexpr auto kWrap = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
    const D3D12_SAMPLER_DESC desc{D3D12_FILTER_MIN_MAG_MIP_LINEAR, kWrap, kWrap, kWrap, 0, 1,
                                  D3D12_COMPARISON_FUNC_NEVER};
    const Descriptors samplers(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    ReportCachedWrite(state, [&] { Device()->CreateSampler(&desc, samplers.start); });
}
BENCHMARK(CachedSampler)->Iterations(kCalls);

} // namespace
