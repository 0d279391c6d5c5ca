// How a swap chain's window is shown: on which output, in full screen or not, and in which colour space.

#include "dxgi/swap_chain.h"

#include "core/format_table.h"
#include "display/layer.h"
#include "dxgi/main_queue.h"
#include "dxgi/output.h"
#include "dxgi/write_out.h"

#include <algorithm>

namespace {

// Ties a DXGI colour space to the layer's name for it and to whether the layer must allow extended
// dynamic range.
struct PresentColorSpace {
    DXGI_COLOR_SPACE_TYPE type;
    LGColorSpaceName name;
    bool extendedDynamicRange;
};

// Searched by type when setting and by name when reading back, so both columns must stay free of
// duplicates: the first match wins.
constexpr PresentColorSpace kColorSpaces[] = {
    {DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, kLGColorSpaceSRGB, false},
    {DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, kLGColorSpaceExtendedLinearSRGB, true},
    {DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020, kLGColorSpaceITUR_2100_PQ, true},
    {DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P2020, kLGColorSpaceITUR_2020_sRGBGamma, true},
};

// The column is a member pointer that serves as the projection, so one function searches either
// way. The row returned lies in the constant table and stays valid.
const PresentColorSpace* FindColorSpace(auto value, auto column) {
    const auto* row = std::ranges::find(kColorSpaces, value, column);
    return row != std::end(kColorSpaces) ? row : nullptr;
}

DXGI_OUTPUT_DESC Describe(DXGIOutput& output) {
    DXGI_OUTPUT_DESC desc;
    output.GetDesc(&desc);
    return desc;
}

// Unsigned arithmetic wraps to the right result for monitors left of the primary one: from -1920
// to 0 is 0 - 4294965376, which is 1920.
uint32_t WidthOf(const RECT& rect) {
    return static_cast<uint32_t>(rect.right) - static_cast<uint32_t>(rect.left);
}

uint32_t HeightOf(const RECT& rect) {
    return static_cast<uint32_t>(rect.bottom) - static_cast<uint32_t>(rect.top);
}

// A format of 4 bytes per pixel gives 32.
uint32_t BitsPerPixel(DXGI_FORMAT format) {
    return 8 * dxgi_info[format].bytesPerPixel;
}

// Takes both the program's consent in its flags and a host whose monitor interface is recent
// enough. Otherwise full screen only changes the window.
bool SwitchesModes(const DXGI_SWAP_CHAIN_DESC1& desc) {
    return (desc.Flags & DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH) && HostOffers(TAVIOSInterface::Monitor, 2);
}

// The host gets the mode by pointer and may write to it, which is why SetFullscreenState reads the
// size back.
bool SetDisplayMode(const DXGI_OUTPUT_DESC& monitor, TAVIDisplayMode& mode) {
    return TAVIOSInterface::Monitor->SetDisplayMode(monitor.Monitor, &monitor, &mode);
}

} // namespace

// The adapters' outputs never change, so one that could not be found at construction cannot be found now.
HRESULT DXGISwapChain::GetContainingOutput(IDXGIOutput** output) {
    if (!output)
        return E_FAIL;
    *output = nullptr;
    // The query adds a reference that the caller must release.
    return m_output ? m_output->QueryInterface(IID_PPV_ARGS(output)) : E_FAIL;
}

DXGI_RATIONAL DXGISwapChain::RefreshRate() const {
    return {m_output ? m_output->Listing().refreshRate : DXGIOutput::kAssumedRefreshRate, 1};
}

// The requested output is ignored in favour of m_output. Without a mode switch, a 1280x720 swap
// chain on a 2560x1440 monitor gets a window of 2560x1440 on entering and 1280x720 on leaving.
HRESULT DXGISwapChain::SetFullscreenState(BOOL fullscreen, IDXGIOutput*) {
    const DXGI_SWAP_CHAIN_DESC1 desc = Description();
    const DXGI_OUTPUT_DESC monitor = m_output ? Describe(*m_output) : DXGI_OUTPUT_DESC{};
    const RECT& desktop = monitor.DesktopCoordinates;
    const bool fillsMonitor = fullscreen && m_output;
    uint32_t width = fillsMonitor ? WidthOf(desktop) : desc.Width;
    uint32_t height = fillsMonitor ? HeightOf(desktop) : desc.Height;

    if (m_output && SwitchesModes(desc)) {
        // Leaving brings back the mode that the monitor had at first, and goes ahead even if that is refused.
        const TAVIMonitorEntry& listing = m_output->Listing();
        TAVIDisplayMode mode{BitsPerPixel(desc.Format), fullscreen ? width : listing.width,
                             fullscreen ? height : listing.height, listing.refreshRate, 1};
        if (!SetDisplayMode(monitor, mode) && fullscreen)
            return E_FAIL;
        width = mode.width;
        height = mode.height;
    }

    // The window is given both the old state and the new one, so m_fullscreen may change only
    // after this call.
    m_window->SetFullscreen(m_windowHandle, m_fullscreen, fullscreen, desktop.left, desktop.top, width, height);
    m_fullscreen = fullscreen != FALSE;
    return S_OK;
}

HRESULT DXGISwapChain::GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) {
    if (fullscreen)
        *fullscreen = m_fullscreen;
    // GetContainingOutput sets the target to null when there is no output, so its failure need not
    // be passed on.
    if (target)
        GetContainingOutput(target);
    return S_OK;
}

HRESULT DXGISwapChain::GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* desc) {
    // The fields left out are zero, which DXGI reads as unspecified scanline order and scaling.
    return WriteOut(desc, {.RefreshRate = RefreshRate(), .Windowed = !m_fullscreen});
}

// In a window the target is the window's size. In full screen it only selects a display mode, and
// the window goes on filling the monitor.
HRESULT DXGISwapChain::ResizeTarget(const DXGI_MODE_DESC* target) {
    if (!target)
        return E_INVALIDARG;
    if (!m_fullscreen) {
        m_window->ResizeWindow(m_windowHandle, target->Width, target->Height);
        return S_OK;
    }
    if (!m_output)
        return S_OK;

    if (SwitchesModes(Description())) {
        TAVIDisplayMode mode{BitsPerPixel(target->Format), target->Width, target->Height, target->RefreshRate.Numerator,
                             target->RefreshRate.Denominator};
        if (!SetDisplayMode(Describe(*m_output), mode))
            return E_FAIL;
    }
    // Described afresh, because the mode switch above may have changed the desktop's coordinates.
    const RECT desktop = Describe(*m_output).DesktopCoordinates;
    m_window->SetFullscreen(m_windowHandle, true, true, desktop.left, desktop.top, WidthOf(desktop), HeightOf(desktop));
    return S_OK;
}

// The pointer is not owned, and is null when the window has no view, which callers must check for.
LYZirelLayer* DXGISwapChain::Layer() const {
    const PKView* view = m_window->View(m_windowHandle);
    return view ? view->layer() : nullptr;
}

HRESULT DXGISwapChain::CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE colorSpace, UINT* support) {
    if (support)
        *support =
            FindColorSpace(colorSpace, &PresentColorSpace::type) ? DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT : 0;
    return S_OK;
}

HRESULT DXGISwapChain::SetColorSpace1(DXGI_COLOR_SPACE_TYPE colorSpace) {
    // An unknown colour space is refused before the layer is touched, so the earlier one stays.
    const PresentColorSpace* chosen = FindColorSpace(colorSpace, &PresentColorSpace::type);
    if (!chosen)
        return E_FAIL;
    if (LYZirelLayer* layer = Layer()) {
        // The block captures locals by reference, so it has to finish before this method returns.
        RunOnMainQueue([&] {
            layer->setWantsExtendedDynamicRangeContent(chosen->extendedDynamicRange);
            layer->setColorspace(LGColorSpaceCreateWithName(chosen->name).Get());
        });
    }
    return S_OK;
}

DXGI_COLOR_SPACE_TYPE DXGISwapChain::CurrentColorSpace() const {
    // The colour space is stored nowhere but in the layer, so it is found by looking up the
    // layer's name in the table, the reverse of SetColorSpace1.
    const LYZirelLayer* layer = Layer();
    const Ref<LGColorSpace> current = layer ? layer->colorspace() : nullptr;
    const PresentColorSpace* known = current ? FindColorSpace(current->name(), &PresentColorSpace::name) : nullptr;
    return known ? known->type : DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P2020;
}
