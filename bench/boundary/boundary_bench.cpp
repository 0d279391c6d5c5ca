#include "boundary/log.h"
#include "support/floor.h"

#include <d3dcompiler.h>

#include <atomic>

namespace {

constexpr size_t kCalls = 200'000;

struct BareCounter : IUnknown {
    std::atomic<uint64_t> count = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count; }
    ULONG STDMETHODCALLTYPE Release() override { return --count; }
};

double TimeReferencePair(IUnknown* object) {
    return NanosecondsPerCall(kCalls, [object]() mutable {
        benchmark::DoNotOptimize(object);
        object->AddRef();
        object->Release();
    });
}

void AddRefAndRelease(benchmark::State& state) {
    BareCounter bare;
    ID3D10Blob* blob = nullptr;
    D3D10CreateBlob(1, &blob);
    for (auto _ : state)
        ReportRatio(state, TimeReferencePair(blob), TimeReferencePair(&bare), 1.5);
    blob->Release();
}
BENCHMARK(AddRefAndRelease)->Iterations(1);

// A method that has reported, against one that only tests a flag: each is a call of its own, as a method is, so that
// the loops around them do not decide the figure.
[[gnu::noinline]] void ReportedMethod() {
    VLM_UNSUPPORTED("as a benchmark");
}

std::atomic<bool> g_flag = true;

[[gnu::noinline]] void FlagTest() {
    if (!g_flag.load(std::memory_order_relaxed)) [[unlikely]]
        std::abort();
}

void RepeatedUnsupportedReport(benchmark::State& state) {
    ReportedMethod();
    for (auto _ : state)
        ReportRatio(state, NanosecondsPerCall(kCalls, &ReportedMethod), NanosecondsPerCall(kCalls, &FlagTest), 1);
}
BENCHMARK(RepeatedUnsupportedReport)->Iterations(1);

} // namespace
