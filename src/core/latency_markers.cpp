#include "core/latency_markers.h"

#include "os/dispatch.h"

namespace nvapi {

void LatencyMarkers::update(uint64_t frameID, uint32_t type, std::optional<uint64_t> value) {
    if (type >= kTypeCount)
        return;

    // The clock is read under the lock, so that the markers are in the order of their timestamps.
    std::scoped_lock lock(m_mutex);
    History& history = m_histories[type];
    history.previous = std::exchange(history.latest, Marker{uint64_t(MonotonicTime().count()), frameID, value});
}

auto LatencyMarkers::query2MostRecentMarkers(uint32_t type) const -> std::optional<std::pair<Marker, Marker>> {
    if (type >= kTypeCount)
        return std::nullopt;

    std::scoped_lock lock(m_mutex);
    const History& history = m_histories[type];
    if (!history.previous)
        return std::nullopt;
    return std::pair(*history.latest, *history.previous);
}

} // namespace nvapi
