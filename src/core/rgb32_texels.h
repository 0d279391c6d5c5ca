#pragma once

// Direct3D lays out a texel of the formats of three 32-bit channels in 12 bytes, and the GPU holds it in a texture of
// the four-channel format, in 16. Whatever moves such texels between memory and a texture goes from one layout to the
// other here: on the CPU, or on the GPU through the device's copyRGB32Texels kernel, by way of a staging image of the
// wide layout that the GPU then copies to or from the texture as it is. Any thread.

#include "core/format_table.h"
#include "zirel/rgb32_texels.h"

#include <cstddef>

inline constexpr uint32_t kRGB32TexelBytes = 12, kWideRGB32TexelBytes = 16;

// The fourth channel of a widened texel: one, an integer for the integer formats and a float otherwise.
constexpr uint32_t RGB32Alpha(DXGI_FORMAT format) {
    constexpr uint32_t kIntegerOne = 1, kFloatOne = 0x3F800000;
    return format == DXGI_FORMAT_R32G32B32_UINT || format == DXGI_FORMAT_R32G32B32_SINT ? kIntegerOne : kFloatOne;
}

// A region of texels of 16 bytes, without padding.
constexpr rgb32_texels::Layout WideRGB32Layout(const ZRLSize& size) {
    const uint64_t rowPitch = size.width * kWideRGB32TexelBytes;
    return {rowPitch, rowPitch * size.height, kWideRGB32TexelBytes};
}

// From the first byte of a region to its last.
constexpr uint64_t RegionSpan(const rgb32_texels::Layout& layout, const ZRLSize& size) {
    return (size.depth - 1) * layout.imagePitch + (size.height - 1) * layout.rowPitch + size.width * layout.texelBytes;
}

constexpr uint64_t RegionBytes(const rgb32_texels::Layout& layout, const ZRLSize& size) {
    return size.depth * layout.imagePitch;
}

// On the CPU. A texel of 16 bytes in the destination gets `alpha` as its fourth channel.
void CopyRGB32Texels(const std::byte* source, const rgb32_texels::Layout& from, std::byte* destination,
                     const rgb32_texels::Layout& to, const ZRLSize& size, uint32_t alpha);
