/*
 * Feeds the device's counters to the developer HUD at each present, as integer metrics where the
 * HUD takes them and otherwise as padded text labels. Both ways go through SampleMean, which keeps
 * a short ring of samples for each counter, shared by the whole process. EncoderStatsEnabled finds
 * the HUD and sets the two pointers that VLMUpdateHUD chooses by, so it has to run before they are
 * read.
 */
#include "core/hud.h"

#include "boundary/diagnostics.h"
#include "boundary/text.h"
#include "core/device.h"
#include "os/developer_hud.h"

#include <numeric>

#define HUD_ID(suffix) "com.halvex.velmora." suffix

// Label, space and valueWidth add up to 27 characters in each row, which keeps the numbers
// right-aligned: "Draw" takes 4 + 1 + 22 and "Blit Encoders" 13 + 1 + 13. A new or renamed row
// needs its width worked out the same way.
constinit const std::array<HUDMetric, 15> HUDMetrics{{
    {VLMStat::RenderEncoders, HUD_ID("re-count"), "Render Encoders", 11},
    {VLMStat::ComputeEncoders, HUD_ID("ce-count"), "Compute Encoders", 10},
    {VLMStat::BlitEncoders, HUD_ID("be-count"), "Blit Encoders", 13},
    {VLMStat::AccelerationEncoders, HUD_ID("ae-count"), "Acceleration Encoders", 5},
    {VLMStat::CommandBuffers, HUD_ID("cb-count"), "Command Buffers", 11},
    {VLMStat::Dispatches, HUD_ID("disp-count"), "Dispatch", 18},
    {VLMStat::MeshDispatches, HUD_ID("dispmesh-count"), "Dispatch Mesh", 13},
    {VLMStat::Draws, HUD_ID("fragdraw-count"), "Draw", 22},
    {VLMStat::GeometryDraws, HUD_ID("geom-count"), "Draw(GS)", 18},
    {VLMStat::TessellationDraws, HUD_ID("tess-count"), "Draw(TS)", 18},
    {VLMStat::GeometryTessellationDraws, HUD_ID("geomtess-count"), "Draw(GSTS)", 16},
    {VLMStat::Clears, HUD_ID("clear-count"), "Clear Resource", 12},
    {VLMStat::Copies, HUD_ID("copy-count"), "Copy Resource", 13},
    {VLMStat::ExecuteIndirects, HUD_ID("ei-count"), "ExecuteIndirect", 11},
    {VLMStat::ExecuteIndirectICBs, HUD_ID("ei-icb-count"), "ExecuteIndirect ICB", 7},
}};

constinit const std::array<HUDMetric, 2> HUDInsightMetrics{{
    {VLMStat::SkippedGlobalBarriers, HUD_ID("skipped-global-barrier-count"), "Skippled Global Barriers", 2},
    {VLMStat::GlobalBarriers, HUD_ID("global-barrier-count"), "Total Global Barriers", 5},
}};

constinit const std::array<HUDMetric, 4> HUDRTMetrics{{
    {VLMStat::RayDispatches, HUD_ID("dispray-count"), "Dispatch Rays", 13},
    {VLMStat::RayQueries, HUD_ID("rayquery-count"), "Ray Query", 17},
    {VLMStat::BVHBuilds, HUD_ID("buildbvh-count"), "Build BVH", 17},
    {VLMStat::BVHRefits, HUD_ID("refitbfh-count"), "Refit BVH", 17},
}};

constinit const std::array<HUDMetric, 1> HUDZRL4Metrics{{
    {VLMStat::TileUpdates, HUD_ID("tile-update-count"), "Tile Update", 15},
}};

namespace {

constexpr size_t kFramesAveraged = 4;
constexpr uint64_t kFirstFrameWithStatus = 51;

// Swap chains may present on different threads.
constinit UnfairLock samplesLock;
constinit std::array<std::array<uint32_t, kFramesAveraged>, size_t(VLMStat::Count)> samples{};

// The frame number picks the cell to overwrite. If frames 4 to 7 bring 10, 20, 30 and 40, the mean
// is 25; a 50 at frame 8 lands in cell 0, replaces the 10 and gives 35. Cells not yet filled count
// as zero, so the first means come out low.
uint32_t SampleMean(VLMStat stat, uint64_t frame) {
    std::scoped_lock lock(samplesLock);
    auto& history = samples[size_t(stat)];
    history[frame % kFramesAveraged] = VLMDevice::m_stats.Drain(stat);
    // The sum starts as 64 bits wide, so four large samples cannot overflow it. The division
    // rounds down.
    return uint32_t(std::accumulate(history.begin(), history.end(), uint64_t{0}) / kFramesAveraged);
}

void UpdateMetrics(LYDeveloperHUDProperties& hud, const HUDFrame& frame) {
    const auto update = [&](std::span<const HUDMetric> table) {
        for (const HUDMetric& metric : table)
            hud.updateIntegerMetric(metric.identifier, SampleMean(metric.stat, frame.framesPresented));
    };
    update(HUDMetrics);
    update(HUDInsightMetrics);
    if (frame.isD3D12 && frame.raytracingEnabled)
        update(HUDRTMetrics);
    if (VLMDevice::Zirel4Supported)
        update(HUDZRL4Metrics);
}

void UpdateLabels(LYDeveloperHUDProperties& hud, const HUDFrame& frame) {
    const auto update = [&](std::span<const HUDMetric> table) {
        for (const HUDMetric& metric : table) {
            const uint32_t mean = SampleMean(metric.stat, frame.framesPresented);
            hud.updateLabel(metric.identifier, StringPrintf("%s %*u", metric.label, metric.valueWidth, mean));
        }
    };
    // The older HUD gets neither the global barrier rows nor the tile updates.
    update(HUDMetrics);
    if (frame.isD3D12 && frame.raytracingEnabled)
        update(HUDRTMetrics);

    if (frame.framesPresented >= kFirstFrameWithStatus) {
        // Built once, from the first frame that gets this far, and reused for all later ones. It
        // is never destroyed, so a present during process exit can still read it. The format also
        // comes to 27 characters when the version has at most three.
        static const std::string& status =
            *new std::string(StringPrintf("%7s %6s  v%3s %6s", frame.translated ? "Quillet" : "Native ", "x86_64",
                                          PKBundle::version().c_str(), frame.isD3D12 ? "D3D12" : "D3D11"));
        hud.updateLabel(kLYHUDTranslatorLabel, status);
    }
}

} // namespace

bool VLMDevice::EncoderStatsEnabled() {
    // Runs once, on the first call, so a HUD that appears later goes unnoticed. Both pointers
    // refer to the same object; the second is set only if that object takes integer metrics.
    static const bool enabled = [] {
        m_zirelHUD = LYDeveloperHUDProperties::instance();
        m_zirelHUD2 = m_zirelHUD && m_zirelHUD->supportsGraphicsAPI() ? m_zirelHUD : nullptr;
        return getEnvBoolPublic("ZRL_HUD_ENABLED", false) || m_zirelHUD;
    }();
    return enabled;
}

void VLMUpdateHUD(const HUDFrame& frame) {
    if (!VLMDevice::EncoderStatsEnabled())
        return;
    // Both pointers are null when only the environment variable turned the statistics on, and then
    // nothing is drained.
    if (VLMDevice::m_zirelHUD2)
        UpdateMetrics(*VLMDevice::m_zirelHUD2, frame);
    else if (VLMDevice::m_zirelHUD)
        UpdateLabels(*VLMDevice::m_zirelHUD, frame);
}
