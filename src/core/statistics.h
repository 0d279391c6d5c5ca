#pragma once

// Counts of what the encoders do, for the HUD. Any thread may add; only those made with statistics on do.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

enum class VLMStat : uint8_t {
    RenderEncoders,
    ComputeEncoders,
    BlitEncoders,
    AccelerationEncoders,
    CommandBuffers,
    Dispatches,
    MeshDispatches,
    WorkGraphDispatches,
    Draws,
    GeometryDraws,
    TessellationDraws,
    GeometryTessellationDraws,
    Copies,
    Clears,
    ExecuteIndirects,
    ExecuteIndirectICBs,
    RayDispatches,
    RayQueries,
    BVHBuilds,
    BVHRefits,
    TileUpdates,
    SkippedGlobalBarriers,
    GlobalBarriers,
    Count
};

class VLMStatistics {
public:
    void Add(VLMStat stat, uint32_t amount = 1) { m_counters[size_t(stat)].fetch_add(amount, kOrder); }
    uint32_t Read(VLMStat stat) const { return m_counters[size_t(stat)].load(kOrder); }

    // Reads and clears a counter without losing what other threads add meanwhile.
    uint32_t Drain(VLMStat stat) { return m_counters[size_t(stat)].exchange(0, kOrder); }

    void Reset() {
        for (auto& counter : m_counters)
            counter.store(0, kOrder);
    }

private:
    static constexpr auto kOrder = std::memory_order_relaxed;

    std::array<std::atomic<uint32_t>, size_t(VLMStat::Count)> m_counters{};
};
