#pragma once

// A Direct3D front end that draws ImGui's frames into a window through a swap chain, with ImGui's own renderer for
// that front end. Made and used on one thread.

#include "demo_ui.h"

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>

class Renderer {
public:
    virtual ~Renderer() = default;

    // Before ImGui lays out a frame.
    virtual void NewFrame() = 0;

    // Clears the back buffer, draws the frame into it and presents it.
    virtual void Draw(ImDrawData*) = 0;

    // Returns once the GPU has done all that it was given, the presents included, as a program waits for it.
    virtual void WaitForGpu() = 0;
};

// Follows one of ImGui's Init calls. ImGui would make the renderer's objects at its first frame, pass over a failure
// and stop later at a check of something else; made here, a failure ends the run under its own name.
inline void StartImGuiRenderer(const char* name, bool initialised, bool (*createObjects)(), void (*shutdown)()) {
    if (!initialised)
        throw std::runtime_error(std::string(name) + "_Init failed");
    if (!createObjects()) {
        shutdown();
        throw std::runtime_error(std::string(name) + "_CreateDeviceObjects failed");
    }
}

std::unique_ptr<Renderer> CreateD3D11Renderer(HWND, PictureSize);
std::unique_ptr<Renderer> CreateD3D12Renderer(HWND, PictureSize);
