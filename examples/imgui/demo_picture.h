#pragma once

// What the demo's picture is made of, for the demo and for whoever checks the picture.

#include <cstdint>

struct PictureSize {
    uint32_t width, height;
};

inline constexpr PictureSize kPictureSize{566, 696};

// The colour behind ImGui's windows.
inline constexpr float kClearColor[4] = {0.20f, 0.30f, 0.35f, 1.0f};

// Where ImGui's demo window stands, in pixels, from its top left corner.
struct WindowPlace {
    int x, y, width, height;
};

inline constexpr WindowPlace kDemoWindow{8, 8, 550, 680};
