/*
 * Connects a swap chain to a window that exists only in memory. The object from CreateObject finds
 * its window by handle in Init, builds a view with a layer and routes the layer's presented images
 * to Show. Show copies an image if frames are kept, counts it and wakes WaitForFrames. Calls that
 * act on the window or its layer need an Init that succeeded. Each window's own mutex guards its
 * size, layer and frames.
 */
#include "host/window.h"

#include "reference/gpu/control.h"

#include <host_window.h>

#include <algorithm>

namespace {

// The format in which a back buffer's values reach the window unchanged.
ZRLPixelFormat DrawableFormat(DXGI_FORMAT format) {
    // Channel order is not carried over: R8G8B8A8_UNORM takes the default, BGRA8Unorm. The sRGB
    // formats need their own case to keep the encoding.
    switch (format) {
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return ZRLPixelFormat::RGBA16Float;
    case DXGI_FORMAT_R10G10B10A2_UNORM: return ZRLPixelFormat::RGB10A2Unorm;
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB: return ZRLPixelFormat::BGRA8Unorm_sRGB;
    default: return ZRLPixelFormat::BGRA8Unorm;
    }
}

std::string SizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + 'x' + std::to_string(height);
}

class HostView final : public PKView {
public:
    HostView(HostWindow& window, ZRLDevice* device) : m_window(window), m_layer(MakeRef<reference::Layer>(device)) {}

    PKRect frame() const override {
        // Read afresh on each call, so a resize shows at once. ClientSize takes the window's
        // mutex, so the caller must not hold it.
        const HostWindow::Size size = m_window.ClientSize();
        return {.width = double(size.width), .height = double(size.height)};
    }
    reference::Layer* layer() const override { return m_layer.Get(); }

private:
    HostWindow& m_window;
    const Ref<reference::Layer> m_layer;
};

} // namespace

// Serves the one window that Init names.
class HostWindowObject final : public TAVIWindowInterface {
public:
    HostWindowObject(HostWindows& windows, ZRLDevice* device) : m_windows(windows), m_device(device) {}

    uint32_t Version() override { return m_windows.version; }

    void Release() override {
        if (m_window) {
            std::scoped_lock lock(m_window->m_mutex);
            // A newer swap chain may have put its own layer on the window since, and that one must
            // stay.
            if (m_window->m_layer == m_view->layer())
                m_window->m_layer = nullptr;
            m_window->journal.Add("release");
        }
        delete this;
    }

    bool Init(HWND handle, const DXGI_SWAP_CHAIN_DESC1*, TAVIWindowInfo* info) override {
        m_window = m_device ? m_windows.Find(handle) : nullptr;
        if (!m_window)
            return false;
        m_view = MakeRef<HostView>(*m_window, m_device.Get());
        // Captures the window and not this object, so an image presented after Release still has
        // somewhere to go.
        m_view->layer()->setPresentedHandler(
            [window = m_window](ZRLTexture& image, double minimumDuration) { window->Show(image, minimumDuration); });

        std::scoped_lock lock(m_window->m_mutex);
        m_window->m_layer = m_view->layer();
        *info = {.clientWidth = m_window->m_clientSize.width, .clientHeight = m_window->m_clientSize.height};
        return true;
    }

    PKView* View(HWND) override { return m_view.Get(); }
    // Gives null while givesDrawables is false; the flag is read on each call, so it can change
    // during a run.
    LYZirelDrawable* NextDrawable(HWND) override {
        return m_window->givesDrawables ? m_view->layer()->nextDrawable().Detach() : nullptr;
    }
    void AfterPresent(HWND) override {
        if (m_windows.Have(2))
            ++m_window->presentsAnnounced;
    }

    void ResizeWindow(HWND, uint32_t width, uint32_t height) override {
        m_window->journal.Add("window " + SizeText(width, height));
        // Changes the client size only. The layer keeps its drawable size until BuffersResized.
        m_window->Resize({width, height});
    }

    void BuffersResized(HWND, uint32_t width, uint32_t height, DXGI_FORMAT format) override {
        // The format is written as its number: 1280 by 720 in R8G8B8A8_UNORM gives "buffers
        // 1280x720 format 28".
        m_window->journal.Add("buffers " + SizeText(width, height) + " format " + std::to_string(format));
        m_view->layer()->setDrawableSize(width, height);
        m_view->layer()->setPixelFormat(DrawableFormat(format));
    }

    void SetFullscreen(HWND, bool wasFullscreen, bool fullscreen, int32_t left, int32_t top, uint32_t width,
                       uint32_t height) override {
        using std::to_string;
        // The flags come out as 0 or 1, as in "fullscreen 0 1 at 0,0 1920x1080". The position is
        // only journaled, since the window stores none.
        m_window->journal.Add("fullscreen " + to_string(wasFullscreen) + ' ' + to_string(fullscreen) + " at " +
                              to_string(left) + ',' + to_string(top) + ' ' + SizeText(width, height));
        m_window->Resize({width, height});
    }

    HWND CompositionWindow(const DXGI_SWAP_CHAIN_DESC1* desc) override {
        // At version 3 the call is counted and gives null. It needs no Init, as it does not touch
        // this object's window.
        if (!m_windows.Have(4))
            return nullptr;
        return m_windows.CompositionWindow(desc->Width, desc->Height).Handle();
    }

private:
    HostWindows& m_windows;
    const Ref<ZRLDevice> m_device;
    // Borrowed from HostWindows; null until Init has found a window.
    HostWindow* m_window = nullptr;
    Ref<HostView> m_view;
};

HostWindow::Size HostWindow::ClientSize() const {
    std::scoped_lock lock(m_mutex);
    return m_clientSize;
}

void HostWindow::Resize(Size clientSize) {
    std::scoped_lock lock(m_mutex);
    m_clientSize = clientSize;
}

void HostWindow::KeepFrames(size_t count) {
    std::scoped_lock lock(m_mutex);
    // Frames beyond a lowered limit stay until the next Show drops them.
    m_framesToKeep = count;
}

uint64_t HostWindow::FramesShown() const {
    std::scoped_lock lock(m_mutex);
    return m_framesShown;
}

const std::chrono::seconds HostWindow::kFrameWait{VELMORA_INSTRUMENTED ? 90 : 30};

std::vector<HostFrame> HostWindow::WaitForFrames(uint64_t count) const {
    std::unique_lock lock(m_mutex);
    // Waiting releases the mutex, without which Show could not add a frame. The total is compared,
    // so frames shown before the call count too.
    if (!m_shown.wait_for(lock, kFrameWait, [&] { return m_framesShown >= count; }))
        return {};
    // With KeepFrames(0) this can be empty as well, just as after a timeout; FramesShown tells the
    // two apart.
    return {m_frames.begin(), m_frames.end()};
}

Ref<reference::Layer> HostWindow::Layer() const {
    std::scoped_lock lock(m_mutex);
    return m_layer;
}

void HostWindow::Show(const ZRLTexture& image, double minimumDuration) {
    std::scoped_lock lock(m_mutex);
    if (m_framesToKeep != 0) {
        m_frames.push_back({static_cast<uint32_t>(image.width()), static_cast<uint32_t>(image.height()),
                            image.pixelFormat(), minimumDuration, reference::ReadTexture(image)});
    }
    // A loop, because the limit may have dropped by more than one: with 16 frames kept and a new
    // limit of 4, the next image makes 17 and 13 go.
    while (m_frames.size() > m_framesToKeep)
        m_frames.pop_front();
    ++m_framesShown;
    // Wakes every waiter, as each may wait for a different count.
    m_shown.notify_all();
}

HostWindow& HostWindows::Create(uint32_t width, uint32_t height) {
    std::scoped_lock lock(m_mutex);
    // A deque leaves its elements in place when it grows at the end, which keeps handles and
    // references to earlier windows valid.
    return m_windows.emplace_back(HostWindow::Size{width, height});
}

HostWindow* HostWindows::Find(HWND handle) {
    std::scoped_lock lock(m_mutex);
    const auto window = std::ranges::find(m_windows, handle, &HostWindow::Handle);
    return window != m_windows.end() ? &*window : nullptr;
}

HostWindow& HostWindows::CompositionWindow(uint32_t width, uint32_t height) {
    // Create locks m_mutex, so it must not be held here. Later sizes are ignored: 800 by 600 and
    // then 1024 by 768 both give the 800 by 600 window.
    std::call_once(m_compositionOnce, [&] { m_compositionWindow = &Create(width, height); });
    return *m_compositionWindow;
}

TAVIWindowInterface* HostWindows::CreateObject(ZRLDevice* device) {
    // The object deletes itself in Release and refers to this HostWindows, which must outlive it.
    return new HostWindowObject(*this, device);
}
