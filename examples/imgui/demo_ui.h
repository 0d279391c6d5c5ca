#pragma once

// The ImGui side of the demo: a context that shows ImGui's demo window, the same on every run. Time moves by a fixed
// step, there is no input, and the window stands at a fixed place, so every frame follows from the frame number alone.

#include "demo_picture.h"

#include <imgui.h>

class DemoUI {
public:
    explicit DemoUI(PictureSize);
    ~DemoUI();
    DemoUI(const DemoUI&) = delete;
    DemoUI& operator=(const DemoUI&) = delete;

    // Lays out the next frame, after the renderer's own NewFrame.
    ImDrawData* NextFrame();

private:
    ImGuiContext* m_context;
};
