#pragma once

#include "zirel/formats.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// A copy of one image that a window has shown.
struct HostFrame {
    using RGBA8 = std::array<uint8_t, 4>;

    uint32_t width = 0, height = 0;
    ZRLPixelFormat format{};
    double minimumDuration = 0; // in seconds
    std::vector<std::byte> bytes;

    // As a standard monitor would show it: float formats hold linear light, the others what is sent as it is.
    RGBA8 Pixel(uint32_t x, uint32_t y) const;

    // Without alpha, as windows are opaque. False when the file cannot be written.
    [[nodiscard]] bool SavePNG(const std::string& path) const;
};
