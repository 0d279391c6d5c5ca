/*
 * Copies a region one texel at a time through a four-word scratch texel, so the same loop widens
 * 12-byte texels and narrows 16-byte ones, each side stepping by its own pitches.
 */
#include "core/rgb32_texels.h"

#include <algorithm>
#include <array>
#include <cstring>

void CopyRGB32Texels(const std::byte* source, const rgb32_texels::Layout& from, std::byte* destination,
                     const rgb32_texels::Layout& to, const ZRLSize& size, uint32_t alpha) {
    // The fourth word keeps alpha throughout, because each read replaces only the first 12 bytes.
    std::array<uint32_t, 4> texel{0, 0, 0, alpha};
    const uint32_t written = std::min<uint32_t>(to.texelBytes, sizeof texel);
    for (uint64_t z = 0; z < size.depth; ++z) {
        for (uint64_t y = 0; y < size.height; ++y) {
            const std::byte* in = source + z * from.imagePitch + y * from.rowPitch;
            std::byte* out = destination + z * to.imagePitch + y * to.rowPitch;
            for (uint64_t x = 0; x < size.width; ++x, in += from.texelBytes, out += to.texelBytes) {
                std::memcpy(texel.data(), in, kRGB32TexelBytes);
                std::memcpy(out, texel.data(), written);
            }
        }
    }
}
