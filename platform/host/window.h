#pragma once

// Windows without a screen: what they are given to show is kept for the program to look at. Usable from any thread.

#include "host/frame.h"
#include "host/service.h"
#include "reference/display/layer.h"

#include <chrono>
#include <condition_variable>
#include <deque>

class HostWindow {
public:
    struct Size {
        uint32_t width, height;
    };

    explicit HostWindow(Size clientSize) : m_clientSize(clientSize) {}

    HWND Handle() { return reinterpret_cast<HWND>(this); }
    Size ClientSize() const;
    void Resize(Size clientSize);

    // How many of the latest frames are kept: 16 at first. With 0 they are counted but not copied.
    void KeepFrames(size_t count);
    uint64_t FramesShown() const;

    // How long WaitForFrames waits: half a minute, and three times that in a build instrumented by a sanitizer, whose
    // GPU draws several times slower. Well inside the two minutes after which a test is stopped as hung.
    static const std::chrono::seconds kFrameWait;

    // Waits until the window has shown that many frames in all, and gives those that are kept, oldest first.
    // Gives none if that takes longer than kFrameWait.
    std::vector<HostFrame> WaitForFrames(uint64_t count) const;

    // That of the window's newest swap chain, while the swap chain lives.
    Ref<reference::Layer> Layer() const;

    // "window <size>", "buffers <size> format <number>", "fullscreen <was> <is> at <left>,<top> <size>" and "release".
    Journal journal;
    std::atomic<uint64_t> presentsAnnounced = 0;

    // While false, a swap chain asks for drawables in vain, as of a window that has gone from the screen.
    std::atomic<bool> givesDrawables = true;

private:
    friend class HostWindowObject;

    void Show(const ZRLTexture& image, double minimumDuration);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_shown;
    Size m_clientSize;
    Ref<reference::Layer> m_layer;
    std::deque<HostFrame> m_frames;
    size_t m_framesToKeep = 16;
    uint64_t m_framesShown = 0;
};

class HostWindows {
public:
    // That of the window objects, and the calls of their operations that are newer than it.
    uint32_t version = 4;
    std::atomic<size_t> callsBeyondVersion = 0;

    // The window lives as long as the host.
    HostWindow& Create(uint32_t width, uint32_t height);
    HostWindow* Find(HWND);

    // All composition surfaces share one window, which takes the size of the first.
    HostWindow& CompositionWindow(uint32_t width, uint32_t height);

    TAVIWindowInterface* CreateObject(ZRLDevice* device);

    // Whether the window objects have an operation that came with `since`.
    bool Have(uint32_t since) {
        if (version >= since)
            return true;
        ++callsBeyondVersion;
        return false;
    }

private:
    std::mutex m_mutex;
    std::deque<HostWindow> m_windows;
    std::once_flag m_compositionOnce;
    HostWindow* m_compositionWindow = nullptr;
};
