#pragma once

// The binding of the built-in kernel copyRGB32Texels. It copies the three 32-bit channels of every texel of a region
// between two images in memory whose texels differ in size: 12 bytes, as Direct3D lays out such formats, and 16, as the
// GPU holds them in a texture. One thread for each texel; its arguments are bytes at kArguments.

#include "zirel/types.h"

namespace rgb32_texels {

inline constexpr uint32_t kArguments = 3;

struct Layout {
    uint64_t rowPitch, imagePitch;
    uint32_t texelBytes; // 12 or 16
};

struct Image {
    ZRLGPUAddress address;
    Layout layout;
};

struct Copy {
    Image source, destination;
    uint32_t alpha; // the fourth channel of a destination texel of 16 bytes
};

} // namespace rgb32_texels
