#pragma once

// The statistics as the platform's developer HUD shows them. Swap chains register the rows and report each present.

#include "core/statistics.h"

#include <string>

struct HUDMetric {
    VLMStat stat;
    const char* identifier;
    const char* label;
    int valueWidth; // lines the number up behind its label, on the older HUD
};

extern const std::array<HUDMetric, 15> HUDMetrics;
extern const std::array<HUDMetric, 2> HUDInsightMetrics;
extern const std::array<HUDMetric, 4> HUDRTMetrics;
extern const std::array<HUDMetric, 1> HUDZRL4Metrics;

struct HUDFrame {
    uint64_t framesPresented;
    bool isD3D12;
    bool raytracingEnabled;
    bool translated; // the process runs under the x86 translator
};

// Drains the counters into the HUD, each as its mean over the last four presents.
void VLMUpdateHUD(const HUDFrame&);
