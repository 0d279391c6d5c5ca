/*
 * Runs the benchmarks with a temporary cache directory, which is put in the environment before
 * they start and removed after they end. It also supplies the floor for recording a draw and the
 * reading of resident memory.
 */
#include "support/floor.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// 8 bytes of header and four fields of 4 make the 24 bytes of a record.
struct DrawRecord {
    uint64_t header;
    uint32_t vertices, instances, firstVertex, firstInstance;
};

// Built in place: copied from the stack, the record would stall on its own stores and triple the floor.
[[gnu::ms_abi, gnu::noinline]] void AppendDraw(DrawRecord** cursor, uint32_t vertices, uint32_t instances,
                                               uint32_t firstVertex, uint32_t firstInstance) {
    new ((*cursor)++) DrawRecord{sizeof(DrawRecord), vertices, instances, firstVertex, firstInstance};
}

} // namespace

double RecordingFloor() {
    constexpr size_t kDraws = 10'000;
    std::vector<DrawRecord> buffer(kDraws);
    auto* append = &AppendDraw;
    // Hides the pointer's value from the optimiser, so the calls below stay real calls.
    benchmark::DoNotOptimize(append);
    const auto recordFrame = [&] {
        // Each frame starts again at the front, so the buffer never grows while timed.
        DrawRecord* cursor = buffer.data();
        for (uint32_t draw = 0; draw < kDraws; ++draw)
            append(&cursor, 3, 1, draw, 0);
    };
    // The time is for a frame of 10,000 draws: 30,000 ns would give 3 ns a draw.
    return NanosecondsPerCall(20, recordFrame) / kDraws;
}

uint64_t ResidentBytes() {
    uint64_t mappedPages = 0, residentPages = 0;
    std::ifstream("/proc/self/statm") >> mappedPages >> residentPages;
    // The kernel counts in pages, so the number is scaled to bytes.
    return residentPages * sysconf(_SC_PAGESIZE);
}

int main(int argc, char** argv) {
    // The user's own shader cache is neither used nor filled.
    std::string cache = std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX";
    // mkdtemp writes the real name over the X's in place, so `cache` holds the path from here on.
    if (!mkdtemp(cache.data()))
        return 1;
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);

    benchmark::Initialize(&argc, argv);
    const bool understood = !benchmark::ReportUnrecognizedArguments(argc, argv);
    if (understood)
        benchmark::RunSpecifiedBenchmarks();

    std::error_code ignored;
    std::filesystem::remove_all(cache, ignored);
    // Unknown arguments skip the run but not the removal above, and give exit code 1.
    return !understood;
}
