/*
 * Keeps one process-wide record of the screens, the analytics listener and the frame-pacing entry,
 * which the setters fill and the platform calls read back. A mutex guards the screens and the
 * listener, while the entry is an atomic that is used without it. Alerts keep no state.
 */
#include "reference/display/desktop.h"

#include <cstdio>
#include <mutex>

namespace {

struct Desktop {
    std::mutex mutex;
    std::vector<PKScreen> screens;
    Block<void(std::string_view, const TallyportPayload&)> analyticsListener;
    std::atomic<SWMirkitDeviceCreatedFunction> framePacingEntry = nullptr;
};

Desktop& TheDesktop() {
    // Never deleted, so it can still be used while other statics are being destroyed.
    static auto* desktop = new Desktop;
    return *desktop;
}

} // namespace

void reference::SetScreens(std::vector<PKScreen> screens) {
    std::scoped_lock lock(TheDesktop().mutex);
    TheDesktop().screens = std::move(screens);
}

std::vector<PKScreen> PKScreen::screens() {
    std::scoped_lock lock(TheDesktop().mutex);
    return TheDesktop().screens;
}

void reference::SetAnalyticsListener(Block<void(std::string_view, const TallyportPayload&)> listener) {
    std::scoped_lock lock(TheDesktop().mutex);
    TheDesktop().analyticsListener = std::move(listener);
}

void TallyportSendEventLazy(std::string_view identifier, Block<TallyportPayload()> buildPayload) {
    std::scoped_lock lock(TheDesktop().mutex);
    // The listener and buildPayload both run with the mutex held, so neither may call a function
    // here that locks it.
    if (TheDesktop().analyticsListener)
        TheDesktop().analyticsListener(identifier, buildPayload());
}

void reference::LoadFramePacing(SWMirkitDeviceCreatedFunction entry) {
    TheDesktop().framePacingEntry = entry;
}

SWMirkitDeviceCreatedFunction SWFindMirkitDeviceCreated() {
    return TheDesktop().framePacingEntry;
}

// With nobody to press a button, an alert is a line on the terminal.
void PKAlert::runModal() const {
    PKString line = messageText + ": " + informativeText;
    for (const PKString& button : buttons)
        line += " [" + button + "]";
    std::fprintf(stderr, "%s\n", line.c_str());
}
