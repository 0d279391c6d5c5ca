#pragma once

#include "host/service.h"

// Monitors that stand side by side, from left to right. At first there is one, of 1920 × 1080 at 60 Hz.
class HostMonitors final : public HostService<TAVIMonitorInterface, 2> {
public:
    struct Monitor {
        TAVIDisplayMode current{32, 1920, 1080, 60, 1};
        std::vector<TAVIDisplayMode> modes{{32, 1280, 720, 60, 1}, {32, 1920, 1080, 60, 1}};
        bool answersInfo = true;
    };

    void Replace(std::vector<Monitor> monitors);
    Monitor At(uint32_t index) const;
    static HMONITOR HandleOf(uint32_t index);

    bool EnumMonitors(uint32_t index, TAVIMonitorEntry*) override;
    bool EnumDisplayModes(HMONITOR, const char16_t* deviceName, uint32_t index, TAVIDisplayMode*) override;
    bool GetMonitorInfo(HMONITOR, TAVIMonitorInfo*) override;

    // Takes the smallest mode that holds the size asked for, and refuses when there is none.
    bool SetDisplayMode(HMONITOR, const DXGI_OUTPUT_DESC*, TAVIDisplayMode*) override;

private:
    Monitor* Find(HMONITOR);

    mutable std::mutex m_mutex;
    std::vector<Monitor> m_monitors{1};
};
