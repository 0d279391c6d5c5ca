#pragma once

// The two latest latency markers of each type that the application has reported to a device. Frame generation takes
// the frame interval from them. Any thread may use it.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace nvapi {

class LatencyMarkers {
public:
    // Types are the values of NV_LATENCY_MARKER_TYPE. One past the last is ignored.
    static constexpr uint32_t kSimulationStart = 0;
    static constexpr uint32_t kTypeCount = 13;

    struct Marker {
        uint64_t timestamp; // nanoseconds of uptime
        uint64_t frameID;
        std::optional<uint64_t> value;
    };

    void update(uint64_t frameID, uint32_t type, std::optional<uint64_t> value = std::nullopt);

    // The latest marker and the one before it; nothing until there have been two.
    std::optional<std::pair<Marker, Marker>> query2MostRecentMarkers(uint32_t type) const;

private:
    struct History {
        std::optional<Marker> latest, previous;
    };

    mutable std::mutex m_mutex;
    std::array<History, kTypeCount> m_histories;
};

} // namespace nvapi
