#include "core/test_device.h"
#include "reference/os/control.h"
#include "support/allocations.h"
#include "support/floor.h"

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <random>
#include <thread>

namespace {

constexpr size_t kObjects = 100'000;

// The switches are fixed for the process; this profile puts every buffer through the sub-allocator.
TestDevice& Device() {
    static TestDevice& device = *[] {
        reference::SetProfile({.os = {15, 0}});
        return new TestDevice;
    }();
    return device;
}

// Ranges of 4 KiB with gaps of as much between them. An offset past the range's size makes every lookup miss.
void AddressLookup(benchmark::State& state, uint64_t offset) {
    constexpr uint64_t kSize = 4096;
    VLMVirtualMemoryLookup table(VLMVirtualMemoryLookup::Type::Buffers);
    std::vector<uint64_t> bases(kObjects);
    for (size_t i = 0; i < kObjects; ++i) {
        bases[i] = (i + 1) * 2 * kSize;
        table.reserveRange(reinterpret_cast<VLMResource*>(bases[i]), bases[i], kSize);
    }
    std::vector<uint64_t> addresses = bases;
    std::ranges::shuffle(addresses, std::mt19937(1));

    size_t next = 0;
    const auto address = [&] { return addresses[next++ % kObjects] + offset; };
    const auto lookUp = [&] { benchmark::DoNotOptimize(table.findEntryWithAddress(address(), 1)); };
    const auto search = [&] { benchmark::DoNotOptimize(std::upper_bound(bases.begin(), bases.end(), address())); };
    for (auto _ : state)
        lookUp();
    ReportRatio(state, NanosecondsPerCall(kObjects, lookUp), NanosecondsPerCall(kObjects, search), 3);
}
BENCHMARK_CAPTURE(AddressLookup, Hit, 100);
BENCHMARK_CAPTURE(AddressLookup, Miss, 5000);

template <class Find>
void MeasureCachedView(benchmark::State& state, Find find) {
    find();
    const uint64_t before = AllocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(find());
    const uint64_t made = AllocationCount() - before;
    state.counters["allocations"] = double(made);
}

void CachedTextureView(benchmark::State& state) {
    const auto texture = Device().NewTexture(Texture2DDesc(DXGI_FORMAT_R8_UNORM, 64, 64, {}, 0));
    Device().FlushResourceInitialisation();
    VLMTextureViewDesc desc{.pixelFormat = ZRLPixelFormat::R8Unorm, .levelStart = 2};
    MeasureCachedView(state, [&] { return texture->GetView(desc, DXGI_FORMAT_R8_UNORM); });
}
BENCHMARK(CachedTextureView);

void CachedBufferView(benchmark::State& state) {
    const auto buffer = Device().NewBuffer(4096);
    MeasureCachedView(state, [&] { return buffer->GetView({DXGI_FORMAT_R32_UINT, 5, 100}); });
}
BENCHMARK(CachedBufferView);

// Compares the memory in use after churns with that before, once a first churn has given the allocator its heap.
void BufferChurn(benchmark::State& state) {
    const auto churn = [] {
        std::vector<InternalRef<TestBuffer>> buffers(kObjects);
        for (auto& buffer : buffers)
            buffer = Device().NewBuffer(256);
        while (!buffers.empty())
            buffers.pop_back();
    };
    const auto bytesInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return double(info.uordblks + info.hblkhd);
    };

    // A thread's cache of freed blocks counts as in use; the churns run on threads of their own, whose caches go
    // back to the heap when they end.
    const auto churnOnAThread = [&] { std::jthread(churn).join(); };
    churnOnAThread();
    const double atStart = bytesInUse();
    for (auto _ : state)
        churnOnAThread();
    const double atEnd = bytesInUse();
    ReportRatio(state, atEnd, atStart, 1);
    state.counters["bytes_kept_per_buffer"] = (atEnd - atStart) / double(kObjects * state.iterations());
    state.counters["used_blocks"] = double(Device().GetAllocator().usage().usedBlocks);
}
BENCHMARK(BufferChurn)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
