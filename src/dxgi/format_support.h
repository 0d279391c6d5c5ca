#pragma once

// What a device tells a program that it can do with a format, in the two masks of support bits that Direct3D 11 and
// Direct3D 12 number alike. Both front ends answer from here, so that a program hears the same of a format from either
// device, and hears of nothing that the device would then refuse to make. Any thread, once the format table is filled.

#include <dxgiformat.h>

#include <cstdint>

struct FormatSupportMasks {
    uint32_t support1 = 0, support2 = 0;
    bool operator==(const FormatSupportMasks&) const = default;
};

// Nothing for a format that no device offers.
FormatSupportMasks FormatSupportOf(DXGI_FORMAT);
