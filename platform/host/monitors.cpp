/*
 * Presents a configurable list of monitors, standing side by side from left to right. A handle is
 * a position in the list plus one, so after Replace an old handle names whatever now has that
 * position. The mutex guards the list, and a mode set by SetDisplayMode shows in later enumeration
 * and geometry.
 */
#include "host/monitors.h"

#include <algorithm>

HMONITOR HostMonitors::HandleOf(uint32_t index) {
    return reinterpret_cast<HMONITOR>(uintptr_t{index} + 1);
}

// Call with m_mutex held and drop the pointer before unlocking, as Replace swaps the list. A null
// handle wraps to the largest index and is rejected by the same comparison.
HostMonitors::Monitor* HostMonitors::Find(HMONITOR handle) {
    const uintptr_t index = reinterpret_cast<uintptr_t>(handle) - 1;
    return index < m_monitors.size() ? &m_monitors[index] : nullptr;
}

void HostMonitors::Replace(std::vector<Monitor> monitors) {
    std::scoped_lock lock(m_mutex);
    m_monitors = std::move(monitors);
}

HostMonitors::Monitor HostMonitors::At(uint32_t index) const {
    std::scoped_lock lock(m_mutex);
    return m_monitors.at(index);
}

bool HostMonitors::EnumMonitors(uint32_t index, TAVIMonitorEntry* entry) {
    std::scoped_lock lock(m_mutex);
    if (index >= m_monitors.size())
        return false;
    const TAVIDisplayMode& mode = m_monitors[index].current;
    // Whole hertz, rounded down: 60000/1001 gives 59. A zero denominator gives 0.
    const uint32_t hertz = mode.refreshDenominator ? mode.refreshNumerator / mode.refreshDenominator : 0;
    *entry = {.monitor = HandleOf(index), .refreshRate = hertz, .width = mode.width, .height = mode.height};
    return true;
}

bool HostMonitors::EnumDisplayModes(HMONITOR handle, const char16_t*, uint32_t index, TAVIDisplayMode* mode) {
    if (!Has(2))
        return false;
    std::scoped_lock lock(m_mutex);
    const Monitor* monitor = Find(handle);
    if (!monitor || index >= monitor->modes.size())
        return false;
    *mode = monitor->modes[index];
    return true;
}

bool HostMonitors::GetMonitorInfo(HMONITOR handle, TAVIMonitorInfo* info) {
    if (!Has(2))
        return false;
    std::scoped_lock lock(m_mutex);
    const Monitor* monitor = Find(handle);
    if (!monitor || !monitor->answersInfo)
        return false;
    *info = {};
    // With widths of 1920 and 2560, the second monitor spans 1920 to 4480.
    for (const Monitor* before = m_monitors.data(); before != monitor; ++before)
        info->left += before->current.width;
    info->right = info->left + monitor->current.width;
    info->bottom = monitor->current.height;
    // The copy writes no terminator and relies on the clearing above. Names count from one.
    std::ranges::copy(R"(\\.\DISPLAY)" + std::to_string(monitor - m_monitors.data() + 1), info->deviceName);
    return true;
}

bool HostMonitors::SetDisplayMode(HMONITOR handle, const DXGI_OUTPUT_DESC*, TAVIDisplayMode* wanted) {
    if (!Has(2))
        return false;
    std::scoped_lock lock(m_mutex);
    Monitor* monitor = Find(handle);
    if (!monitor)
        return false;
    const auto area = [](const TAVIDisplayMode& mode) { return uint64_t{mode.width} * mode.height; };
    const TAVIDisplayMode* best = nullptr;
    // Picks the smallest mode that covers the request, the earlier one on a tie: 1500x900 takes
    // 1680x1050 over 1920x1080. The refresh rate plays no part.
    for (const TAVIDisplayMode& mode : monitor->modes) {
        if (mode.width >= wanted->width && mode.height >= wanted->height && (!best || area(mode) < area(*best)))
            best = &mode;
    }
    if (!best)
        return false;
    monitor->current = *best;
    wanted->width = best->width;
    wanted->height = best->height;
    return true;
}
