#include "dxgi/output.h"

#include "boundary/host_services.h"
#include "boundary/log.h"
#include "core/format_table.h"
#include "display/screen.h"
#include "dxgi/adapter.h"
#include "dxgi/swap_chain.h"
#include "dxgi/write_out.h"

#include <d3dcommon.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

constexpr float kStandardWhiteNits = 100;
constexpr float kHDRFullFrameNits = 1000;

// What is assumed of a monitor until the host or the platform says better: sRGB, at the desktop's origin.
DXGI_OUTPUT_DESC1 DefaultDescription(const TAVIMonitorEntry& listing) {
    return {
        .DeviceName = uR"(\\.\DISPLAY1)",
        .DesktopCoordinates = {0, 0, static_cast<LONG>(listing.width), static_cast<LONG>(listing.height)},
        .AttachedToDesktop = TRUE,
        .Rotation = DXGI_MODE_ROTATION_IDENTITY,
        .Monitor = listing.monitor,
        .BitsPerColor = 8,
        .ColorSpace = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709,
        .RedPrimary = {0.64f, 0.33f},
        .GreenPrimary = {0.30f, 0.60f},
        .BluePrimary = {0.15f, 0.06f},
        .WhitePoint = {0.3127f, 0.3290f},
        .MinLuminance = 0,
        .MaxLuminance = kStandardWhiteNits,
        .MaxFullFrameLuminance = kStandardWhiteNits,
    };
}

std::optional<TAVIMonitorInfo> QueryMonitor(HMONITOR monitor) {
    TAVIMonitorInfo info{};
    if (!HostOffers(TAVIOSInterface::Monitor, 2) || !TAVIOSInterface::Monitor->GetMonitorInfo(monitor, &info))
        return std::nullopt;
    info.deviceName[std::size(info.deviceName) - 1] = u'\0';
    return info;
}

RECT DesktopRectangle(const TAVIMonitorInfo& info) {
    return {info.left, info.top, info.right, info.bottom};
}

// The platform measures upwards from the primary screen's lower edge, the host downwards from its upper edge. A host
// may count in pixels that are half a point.
bool ShowsMonitor(const PKRect& frame, double primaryTop, const TAVIMonitorInfo& info) {
    const auto matchesAtScale = [&](int32_t scale) {
        return info.top / scale == std::trunc(primaryTop - (frame.y + frame.height)) &&
               info.left / scale == std::trunc(frame.x) && info.right / scale == std::trunc(frame.x + frame.width) &&
               info.bottom / scale == std::trunc(primaryTop - frame.y);
    };
    return matchesAtScale(1) || matchesAtScale(2);
}

std::optional<PKScreen> FindScreen(const TAVIMonitorInfo& info) {
    const std::vector<PKScreen> screens = PKScreen::screens();
    const auto screen = std::ranges::find_if(screens, [&](const PKScreen& candidate) {
        return screens.size() == 1 || ShowsMonitor(candidate.frame, screens[0].frame.y + screens[0].frame.height, info);
    });
    if (screen == screens.end() || !screen->colorSpace || screen->colorSpace->model() != LGColorSpaceModel::RGB)
        return std::nullopt;
    return *screen;
}

void SetChromaticity(FLOAT (&xy)[2], const LGColorSpace& space, double red, double green, double blue) {
    const LGColorXYZ color = space.convertToXYZ({red, green, blue, 1}).value_or(LGColorXYZ{});
    const double sum = color.x + color.y + color.z;
    xy[0] = static_cast<FLOAT>(color.x / (sum == 0 ? 1 : sum));
    xy[1] = static_cast<FLOAT>(color.y / (sum == 0 ? 1 : sum));
}

auto SortKey(const TAVIDisplayMode& mode) {
    const double rate = mode.refreshDenominator ? double(mode.refreshNumerator) / mode.refreshDenominator : 0;
    return std::tuple(mode.width, mode.height, rate);
}

} // namespace

DXGIOutput::DXGIOutput(DXGIAdapter& adapter, const TAVIMonitorEntry& listing)
    : m_adapter(&adapter), m_listing(listing), m_description(DefaultDescription(listing)) {
    const std::optional<TAVIMonitorInfo> info = QueryMonitor(listing.monitor);
    if (!info)
        return;
    m_description.DesktopCoordinates = DesktopRectangle(*info);
    std::ranges::copy(info->deviceName, m_description.DeviceName);
    if (const std::optional<PKScreen> screen = FindScreen(*info))
        DescribeColors(*screen);
}

DXGIOutput::~DXGIOutput() = default;

void DXGIOutput::DescribeColors(const PKScreen& screen) {
    const double headroom = screen.maximumPotentialExtendedDynamicRangeColorComponentValue;
    m_hasWideGamut = screen.canRepresentDisplayGamutP3;
    m_supportsHDR = headroom > 1;

    DXGI_OUTPUT_DESC1& desc = m_description;
    SetChromaticity(desc.RedPrimary, *screen.colorSpace, 1, 0, 0);
    SetChromaticity(desc.GreenPrimary, *screen.colorSpace, 0, 1, 0);
    SetChromaticity(desc.BluePrimary, *screen.colorSpace, 0, 0, 1);
    SetChromaticity(desc.WhitePoint, *screen.colorSpace, 1, 1, 1);
    desc.MaxLuminance = static_cast<FLOAT>(headroom * kStandardWhiteNits);
    desc.MaxFullFrameLuminance = std::min(desc.MaxLuminance, m_supportsHDR ? kHDRFullFrameNits : kStandardWhiteNits);
    if (m_supportsHDR) {
        desc.BitsPerColor = 10;
        desc.ColorSpace = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
    }
}

void DXGIOutput::UpdateMonitorState() {
    if (const std::optional<TAVIMonitorInfo> info = QueryMonitor(m_listing.monitor)) {
        std::scoped_lock lock(m_descriptionLock);
        m_description.DesktopCoordinates = DesktopRectangle(*info);
    }
}

DXGI_OUTPUT_DESC1 DXGIOutput::CurrentDescription() {
    UpdateMonitorState();
    std::scoped_lock lock(m_descriptionLock);
    return m_description;
}

void DXGIOutput::AddSwapChain(DXGISwapChain& swapChain) {
    std::scoped_lock lock(m_swapChainLock);
    m_swapChains.push_back(&swapChain);
}

void DXGIOutput::RemoveSwapChain(DXGISwapChain& swapChain) {
    std::scoped_lock lock(m_swapChainLock);
    std::erase(m_swapChains, &swapChain);
}

std::vector<InternalRef<DXGISwapChain>> DXGIOutput::SwapChains() {
    std::vector<InternalRef<DXGISwapChain>> living;
    std::scoped_lock lock(m_swapChainLock);
    for (DXGISwapChain* swapChain : m_swapChains) {
        if (swapChain->TryAddInternalRef())
            living.push_back(InternalRef<DXGISwapChain>::Adopt(swapChain));
    }
    return living;
}

void* DXGIOutput::AsInterface(REFGUID id) {
    if (IsOneOf<IUnknown, IDXGIObject, IDXGIOutput, IDXGIOutput1, IDXGIOutput2, IDXGIOutput3, IDXGIOutput4,
                IDXGIOutput5, IDXGIOutput6>(id))
        return GetInterface();
    if (IsOneOf<DXGIOutput>(id))
        return this;
    if (IsOneOf<ID3DDestructionNotifier>(id))
        return GetDestructionNotifierInterface();
    return VLMUnknown::AsInterface(id);
}

HRESULT DXGIOutput::GetParent(REFIID id, void** parent) {
    return m_adapter->QueryInterface(id, parent);
}

HRESULT DXGIOutput::GetDesc(DXGI_OUTPUT_DESC* desc) {
    if (desc) {
        const DXGI_OUTPUT_DESC1 description = CurrentDescription();
        std::memcpy(desc, &description, sizeof *desc);
    }
    return S_OK;
}

HRESULT DXGIOutput::GetDesc1(DXGI_OUTPUT_DESC1* desc) {
    if (desc)
        *desc = CurrentDescription();
    return S_OK;
}

std::vector<TAVIDisplayMode> DXGIOutput::DisplayModes(DXGI_FORMAT format) {
    constexpr uint32_t kListedDepth = 32;
    if (!IsDisplayFormat(format))
        return {};
    DXGIInitFormatTable(m_adapter->GPUDevice());
    if (!HostOffers(TAVIOSInterface::Monitor, 2))
        return {{kListedDepth, m_listing.width, m_listing.height, m_listing.refreshRate, 1}};

    const std::optional<TAVIMonitorInfo> info = QueryMonitor(m_listing.monitor);
    const char16_t* name = info ? info->deviceName : m_description.DeviceName;
    std::vector<TAVIDisplayMode> modes;
    TAVIDisplayMode mode{};
    for (uint32_t index = 0; TAVIOSInterface::Monitor->EnumDisplayModes(m_listing.monitor, name, index, &mode);
         ++index) {
        if (mode.bitsPerPixel == kListedDepth)
            modes.push_back(mode);
    }
    std::ranges::sort(modes, {}, SortKey);
    return modes;
}

template <class Mode>
HRESULT DXGIOutput::ListModes(DXGI_FORMAT format, UINT* count, Mode* modes) {
    if (!count)
        return DXGI_ERROR_INVALID_CALL;
    const std::vector<TAVIDisplayMode> all = DisplayModes(format);
    const auto available = static_cast<UINT>(all.size());
    *count = modes ? std::min(*count, available) : available;
    for (UINT i = 0; modes && i < *count; ++i)
        modes[i] = {all[i].width, all[i].height, {all[i].refreshNumerator, all[i].refreshDenominator}, format};
    return *count < available ? DXGI_ERROR_MORE_DATA : S_OK;
}

HRESULT DXGIOutput::GetDisplayModeList(DXGI_FORMAT format, UINT, UINT* count, DXGI_MODE_DESC* modes) {
    return ListModes(format, count, modes);
}

HRESULT DXGIOutput::GetDisplayModeList1(DXGI_FORMAT format, UINT, UINT* count, DXGI_MODE_DESC1* modes) {
    return ListModes(format, count, modes);
}

// Any size can be shown, so the mode list is not searched: what the request leaves open comes from the desktop.
template <class Mode>
HRESULT DXGIOutput::CompleteMode(const Mode* request, Mode* match, IUnknown* device) {
    if (!request || !match)
        return E_INVALIDARG;
    if ((!device && request->Format == DXGI_FORMAT_UNKNOWN) || (request->Width == 0) != (request->Height == 0))
        return DXGI_ERROR_INVALID_CALL;

    *match = *request;
    if (match->Width == 0) {
        const RECT desktop = CurrentDescription().DesktopCoordinates;
        match->Width = desktop.right - desktop.left;
        match->Height = desktop.bottom - desktop.top;
    }
    if (match->RefreshRate.Numerator == 0 || match->RefreshRate.Denominator == 0)
        match->RefreshRate = {RefreshRateOrAssumed(), 1};
    return S_OK;
}

HRESULT DXGIOutput::FindClosestMatchingMode(const DXGI_MODE_DESC* request, DXGI_MODE_DESC* match, IUnknown* device) {
    return CompleteMode(request, match, device);
}

HRESULT DXGIOutput::FindClosestMatchingMode1(const DXGI_MODE_DESC1* request, DXGI_MODE_DESC1* match, IUnknown* device) {
    return CompleteMode(request, match, device);
}

HRESULT DXGIOutput::WaitForVBlank() {
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
    return S_OK;
}

HRESULT DXGIOutput::GetGammaControl(DXGI_GAMMA_CONTROL* control) {
    if (!control)
        return E_INVALIDARG;
    control->Scale = {1, 1, 1};
    control->Offset = {0, 0, 0};
    control->GammaCurve[0] = {1, 1, 1};
    return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
}

HRESULT DXGIOutput::GetGammaControlCapabilities(DXGI_GAMMA_CONTROL_CAPABILITIES* capabilities) {
    if (!capabilities)
        return E_INVALIDARG;
    capabilities->ScaleAndOffsetSupported = FALSE;
    capabilities->MaxConvertedValue = 0;
    capabilities->MinConvertedValue = 0;
    capabilities->NumGammaControlPoints = 1;
    VLM_UNSUPPORTED("IDXGIOutput::GetGammaControlCapabilities");
    return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
}

HRESULT DXGIOutput::CheckHardwareCompositionSupport(UINT* flags) {
    return WriteOut(flags, DXGI_HARDWARE_COMPOSITION_SUPPORT_FLAG_FULLSCREEN |
                               DXGI_HARDWARE_COMPOSITION_SUPPORT_FLAG_WINDOWED);
}

HRESULT DXGIOutput::TakeOwnership(IUnknown*, BOOL) {
    VLM_UNSUPPORTED("IDXGIOutput::TakeOwnership");
    return E_FAIL;
}

HRESULT DXGIOutput::SetGammaControl(const DXGI_GAMMA_CONTROL*) {
    VLM_UNSUPPORTED("IDXGIOutput::SetGammaControl");
    return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
}

HRESULT DXGIOutput::SetDisplaySurface(IDXGISurface*) {
    VLM_UNSUPPORTED("IDXGIOutput::SetDisplaySurface");
    return E_FAIL;
}

HRESULT DXGIOutput::GetDisplaySurfaceData(IDXGISurface*) {
    VLM_UNSUPPORTED("IDXGIOutput::GetDisplaySurfaceData");
    return E_FAIL;
}

HRESULT DXGIOutput::GetFrameStatistics(DXGI_FRAME_STATISTICS*) {
    VLM_UNSUPPORTED("IDXGIOutput::GetFrameStatistics");
    return E_FAIL;
}

HRESULT DXGIOutput::GetDisplaySurfaceData1(IDXGIResource*) {
    VLM_UNSUPPORTED("IDXGIOutput1::GetDisplaySurfaceData1");
    return S_OK;
}

HRESULT DXGIOutput::DuplicateOutput(IUnknown*, IDXGIOutputDuplication**) {
    VLM_UNSUPPORTED("IDXGIOutput1::DuplicateOutput");
    return S_OK;
}

HRESULT DXGIOutput::CheckOverlaySupport(DXGI_FORMAT, IUnknown*, UINT*) {
    VLM_UNSUPPORTED("IDXGIOutput3::CheckOverlaySupport");
    return S_OK;
}

HRESULT DXGIOutput::CheckOverlayColorSpaceSupport(DXGI_FORMAT, DXGI_COLOR_SPACE_TYPE, IUnknown*, UINT*) {
    VLM_UNSUPPORTED("IDXGIOutput4::CheckOverlayColorSpaceSupport");
    return S_OK;
}

HRESULT DXGIOutput::DuplicateOutput1(IUnknown*, UINT, UINT, const DXGI_FORMAT*, IDXGIOutputDuplication**) {
    VLM_UNSUPPORTED("IDXGIOutput5::DuplicateOutput1");
    return S_OK;
}
