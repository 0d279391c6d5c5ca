/*
 * Sends a usage event for the life of the process, beginning with the first swap chain.
 * ReportFirstSwapChain builds one UsageStatistics behind a run-once guard; its constructor starts
 * a timer on a serial background queue, and each tick calls SendEvent, which reads the members and
 * the global present counter. That object is never deleted, so the pointer held by the timer and
 * the payload callback stays valid.
 */
#include "dxgi/usage_statistics.h"

#include "core/application.h"
#include "dxgi/swap_chain.h"
#include "os/analytics.h"
#include "os/dispatch.h"
#include "os/frame_pacing.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUsageEvent = "com.halvex.velmora.usage";
constexpr auto kUsagePeriod = 300s;

PKString OrDash(std::string_view name) {
    return PKString(name.empty() ? "-" : name);
}

class UsageStatistics {
public:
    explicit UsageStatistics(DXGISwapchainAPI api) : m_api(api) {
        const Ref<DispatchQueue> queue = DispatchQueue::serial("", QualityOfService::Background);
        // Started in the constructor body, when the members that SendEvent reads are already
        // initialised.
        m_timer = DispatchTimer::start(*queue, 0s, kUsagePeriod, [this] { SendEvent(); });
    }

    const PKString& ExeName() const { return m_exeName; }

private:
    void SendEvent() const {
        // Whole minutes, rounded down: 119 seconds count as 1.
        const int64_t minutes = std::chrono::duration_cast<std::chrono::minutes>(MonotonicTime() - m_start).count();
        TallyportSendEventLazy(kUsageEvent, [this, minutes] {
            return TallyportPayload{
                {"bundleID", m_bundleID},
                {"executableName", m_exeName},
                {"graphicsAPI", m_api == DXGISwapchainAPI::D3D12 ? "D3D12" : "D3D11"},
                {"totalPresents", DXGISwapChain::totalFramesPresented.load(std::memory_order_relaxed)},
                {"sessionTotalDuration", minutes},
            };
        });
    }

    const DXGISwapchainAPI m_api;
    // The process name stands in for an absent bundle identifier, and a dash for an empty result.
    const PKString m_bundleID = OrDash(PKProcessInfo::mainBundleIdentifier().value_or(PKProcessInfo::processName()));
    const PKString m_exeName = OrDash(VLMDetectApplication().executableName);
    const std::chrono::nanoseconds m_start = MonotonicTime();
    Ref<DispatchTimer> m_timer;
};

} // namespace

void ReportFirstSwapChain(DXGISwapchainAPI api) {
    static constinit RunOnce once;
    once([api] {
        static const auto* statistics = new UsageStatistics(api);
        if (const SWMirkitDeviceCreatedFunction deviceCreated = SWFindMirkitDeviceCreated())
            deviceCreated(statistics->ExeName(),
                          api == DXGISwapchainAPI::D3D12 ? SWGraphicsAPI::D3D12 : SWGraphicsAPI::D3D11);
    });
}
