#include "reference/converter/control.h"
#include "shaders/hashing.h"
#include "shaders/pipelines.h"
#include "support/allocations.h"
#include "support/floor.h"

#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

// An empty user cache directory for as long as it lives.
class ScratchCache {
public:
    ScratchCache() {
        std::string pattern = fs::temp_directory_path() / "velmora-bench-XXXXXX";
        m_path = mkdtemp(pattern.data());
        setenv("XDG_CACHE_HOME", m_path.c_str(), 1);
    }
    ~ScratchCache() { fs::remove_all(m_path); }

    uint64_t ReadAndHashFiles() const {
        uint64_t hash = 0;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_path)) {
            if (!entry.is_regular_file())
                continue;
            const size_t size = entry.file_size();
            const auto bytes = std::make_unique_for_overwrite<char[]>(size);
            std::ifstream(entry.path(), std::ios::binary).read(bytes.get(), std::streamsize(size));
            hash ^= HashName({bytes.get(), size});
        }
        return hash;
    }

private:
    fs::path m_path;
};

ZRLDevice& GPU() {
    static const Ref<ZRLDevice> gpu = ZRLCopyAllDevices().front();
    return *gpu;
}

// Under a digest of its own each is another shader to the caches, and leaves three records.
void CompileShaders(VLMCompiler& compiler, const hlsl::Bytecode& shader, uint64_t first, uint64_t count) {
    for (uint64_t number = first; number < first + count; ++number)
        compiler.CompileComputePipelineStages({{}, {shader.data(), shader.size(), {number, 1}}});
}

// As at the start of a program, when every page that is filled must first be had from the system.
double NanosecondsWithFreshMemory(const auto& body) {
    malloc_trim(0);
    return NanosecondsPerCall(1, body, 1);
}

// The reference converter's bytecode, libraries and reflections hold little but the shader's name. The argument is the
// length of that, to bring them to the size of small real ones.
void OpenCacheOf50000Records(benchmark::State& state) {
    constexpr uint64_t kShaders = 16667;
    const hlsl::Shader shader = hlsl::ComputeShader(std::string(state.range(0), 'n'), {1, 1, 1},
                                                    [](hlsl::ConstantBuffer<uint32_t>, hlsl::RWBuffer<uint32_t>) {});
    const ScratchCache cache;
    {
        VLMCompiler firstRun(GPU());
        CompileShaders(firstRun, shader, 0, kShaders);
    }

    double opening = 1e300, reading = 1e300;
    const uint64_t conversions = reference::ConversionCount();
    for (auto _ : state) {
        reading =
            std::min(reading, NanosecondsWithFreshMemory([&] { benchmark::DoNotOptimize(cache.ReadAndHashFiles()); }));

        std::optional<VLMCompiler> compiler;
        const double elapsed = NanosecondsWithFreshMemory([&] { compiler.emplace(GPU()); });
        state.SetIterationTime(elapsed / 1e9);
        opening = std::min(opening, elapsed);
        CompileShaders(*compiler, shader, 0, kShaders);
    }
    ReportRatio(state, opening, reading, 5);
    state.counters["conversions"] = double(reference::ConversionCount() - conversions);
}
BENCHMARK(OpenCacheOf50000Records)->Arg(16)->Arg(2000)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// The argument is which of twelve variants is asked for: the last four lie in the overflow table.
void VariantHit(benchmark::State& state) {
    const ScratchCache cache;
    const auto device = MakeAppRef<TestDevice>(VLMDevice::API::D3D12);
    VLMGraphicsPipelineState pipeline(device.Get(), TriangleDesc());
    std::vector<VLMAttachmentState> sets;
    for (DXGI_FORMAT color : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R32_FLOAT})
        for (uint32_t targets = 1; targets <= 4; ++targets) {
            sets.push_back(
                {.renderTargetCount = targets, .renderTargetFormats = {color, color, color, color}, .sampleCount = 1});
            pipeline.GetZirelPipelineState(sets.back());
        }

    const VLMAttachmentState& wanted = sets[state.range(0)];
    const uint64_t before = AllocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(pipeline.GetZirelPipelineState(wanted));
    const uint64_t allocations = AllocationCount() - before;
    state.counters["allocations"] = double(allocations);
}
BENCHMARK(VariantHit)->Arg(0)->Arg(7)->Arg(11);

// Conversions of distinct shaders, each with its cache records, spread over four threads against all on one. The
// argument is the length of the shaders' names, which brings the converter's bytecode, libraries and reflections to
// the size of small real ones (see OpenCacheOf50000Records), so that the work is the compiler's and the converter's
// own and any lock that serialises them shows.
void ConvertOnFourThreads(benchmark::State& state) {
    constexpr uint64_t kShaders = 256, kThreads = 4;
    // A name of its own: the converter knows each shader by its name, and OpenCacheOf50000Records has taken 'n's.
    const hlsl::Shader shader = hlsl::ComputeShader(std::string(state.range(0), 'c'), {1, 1, 1},
                                                    [](hlsl::ConstantBuffer<uint32_t>, hlsl::RWBuffer<uint32_t>) {});
    const ScratchCache cache;
    VLMCompiler compiler(GPU());

    uint64_t next = 0;
    const auto convertOn = [&](uint64_t threadCount) {
        std::vector<std::jthread> threads;
        for (const uint64_t share = kShaders / threadCount; threads.size() < threadCount; next += share)
            threads.emplace_back(CompileShaders, std::ref(compiler), std::cref(shader), next, share);
    };
    for (auto _ : state)
        convertOn(kThreads);
    ReportRatio(state,
                NanosecondsPerCall(
                    1, [&] { convertOn(kThreads); }, 5),
                NanosecondsPerCall(1, [&] { convertOn(1); }, 5), 1.0 / kThreads);
}
BENCHMARK(ConvertOnFourThreads)->Arg(2000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
