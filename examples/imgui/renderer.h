#pragma once

// A Direct3D front end that draws ImGui's frames into a window through a swap chain, with ImGui's own renderer for
// that front end. Made and used on one thread.

#include "demo_ui.h"

#include <windows.h>

#include <memory>

class Renderer {
public:
    virtual ~Renderer() = default;

    // Before ImGui lays out a frame.
    virtual void NewFrame() = 0;

    // Clears the back buffer, draws the frame into it and presents it.
    virtual void Draw(ImDrawData*) = 0;
};

std::unique_ptr<Renderer> CreateD3D11Renderer(HWND, PictureSize);
std::unique_ptr<Renderer> CreateD3D12Renderer(HWND, PictureSize);
