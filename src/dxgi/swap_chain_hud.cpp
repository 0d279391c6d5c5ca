// The rows that a swap chain puts on the platform's developer HUD.

#include "dxgi/swap_chain.h"

#include "core/device.h"
#include "core/hud.h"
#include "os/developer_hud.h"
#include "os/process.h"

namespace {

// The counters that can move under this front end.
std::vector<HUDMetric> MainMetrics(bool isD3D12, bool raytracing) {
    // Filters a copy, as the shared list serves both APIs.
    std::vector<HUDMetric> metrics(HUDMetrics.begin(), HUDMetrics.end());
    std::erase_if(metrics, [&](const HUDMetric& metric) {
        if (metric.stat == VLMStat::AccelerationEncoders)
            return !raytracing;
        // Reached only for other counters than acceleration encoders. Under Direct3D 11, indirect
        // executions and mesh dispatches are dropped.
        return !isD3D12 && (metric.stat == VLMStat::ExecuteIndirects || metric.stat == VLMStat::MeshDispatches);
    });
    return metrics;
}

void AddMetrics(LYDeveloperHUDProperties& hud, bool isD3D12, bool raytracing) {
    const auto add = [&](std::span<const HUDMetric> metrics, LYHUDVisualType type) {
        constexpr uint32_t kWhite = 0xFFFFFFFF;
        for (const HUDMetric& metric : metrics)
            hud.addMetric(metric.identifier, metric.label, "", kWhite, kWhite, type, 0);
    };
    hud.setGraphicsAPI(isD3D12 ? LYHUDGraphicsAPI::D3D12 : LYHUDGraphicsAPI::D3D11);
    // The vector is a temporary that lives until this call ends, so the helper must not keep the
    // span.
    add(MainMetrics(isD3D12, raytracing), LYHUDVisualType::Counter);
    add(HUDInsightMetrics, LYHUDVisualType::Insight);
    if (raytracing)
        add(HUDRTMetrics, LYHUDVisualType::Counter);
    if (VLMDevice::Zirel4Supported)
        add(HUDZRL4Metrics, LYHUDVisualType::Counter);
}

void AddLabels(LYDeveloperHUDProperties& hud, bool isD3D12, bool raytracing) {
    // Each label is placed after the one before it, and the chain runs on across both calls below:
    // A goes after the default graph, B after A.
    std::string_view previous = kLYHUDDefaultGraphLabel;
    const auto add = [&](std::span<const HUDMetric> metrics) {
        for (const HUDMetric& metric : metrics)
            hud.addLabel(metric.identifier, std::exchange(previous, metric.identifier));
    };
    add(MainMetrics(isD3D12, raytracing));
    if (raytracing)
        add(HUDRTMetrics);

    // The translator's line belongs above ours.
    hud.removeLabel(kLYHUDTranslatorLabel);
    hud.addLabel(kLYHUDTranslatorLabel, kLYHUDDefaultGraphLabel);
}

} // namespace

void DXGISwapChain::RegisterHUDMetrics() const {
    // Without encoder statistics the counters would have nothing to show.
    if (!m_showsHUD || !VLMDevice::EncoderStatsEnabled())
        return;
    const bool isD3D12 = m_api == DXGISwapchainAPI::D3D12;
    // The newer HUD interface takes precedence, and just one of the two is filled.
    if (VLMDevice::m_zirelHUD2)
        AddMetrics(*VLMDevice::m_zirelHUD2, isD3D12, m_source.PresentsRaytracing());
    else if (VLMDevice::m_zirelHUD)
        AddLabels(*VLMDevice::m_zirelHUD, isD3D12, m_source.PresentsRaytracing());
}

void DXGISwapChain::UpdateHUD() const {
    // Found out once, since a running process does not change between native and translated.
    static const bool QuilletTranslated = PKProcessInfo::isTranslated();
    if (!m_showsHUD)
        return;
    // Runs from a present's callback, possibly while Present1 raises the count, hence the atomic
    // load.
    VLMUpdateHUD({
        .framesPresented = m_presentCount.load(std::memory_order_relaxed),
        .isD3D12 = m_api == DXGISwapchainAPI::D3D12,
        .raytracingEnabled = m_source.PresentsRaytracing(),
        .translated = QuilletTranslated,
    });
}
