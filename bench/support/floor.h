#pragma once

// What the benchmarks measure themselves against. Each reports its ratio to a floor taken in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

// Nanoseconds for one call of the body: the best of several batches, which noise can only slow.
template <class Body>
double NanosecondsPerCall(size_t callsPerBatch, Body&& body, int batches = 9) {
    double best = 1e300;
    for (int batch = 0; batch < batches; ++batch) {
        const auto start = std::chrono::steady_clock::now();
        for (size_t call = 0; call < callsPerBatch; ++call)
            body();
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / callsPerBatch);
    }
    return best;
}

// Nanoseconds for the least that recording a draw can cost: an out-of-line call in the Windows convention that
// appends 24 bytes to a buffer.
double RecordingFloor();

// The process's resident memory.
uint64_t ResidentBytes();

// Shows a ratio beside the most that it should be.
inline void ReportRatio(benchmark::State& state, double measured, double floor, double target) {
    state.counters["ratio"] = measured / floor;
    state.counters["target"] = target;
}
