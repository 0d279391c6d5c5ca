// The kernel that moves texels of three 32-bit channels between their 12-byte and their 16-byte layout.

#include "zirel/rgb32_texels.h"
#include "reference/gpu/shader.h"

#include <algorithm>
#include <array>

namespace reference {
namespace {

using namespace rgb32_texels;

// Each thread copies one texel between two linear images, whose addresses follow from their
// pitches and texel size. The three channels are read over a texel whose fourth word already holds
// copy.alpha.
void CopyTexel(ShaderContext& gpu, const ThreadInput& thread) {
    const auto copy = gpu.Argument<Copy>(kArguments);
    const auto at = [&thread](const Image& image) {
        const auto [x, y, z] = thread.positionInGrid;
        return image.address + z * image.layout.imagePitch + y * image.layout.rowPitch +
               uint64_t{x} * image.layout.texelBytes;
    };
    std::array<uint32_t, 4> texel{0, 0, 0, copy.alpha};
    constexpr uint32_t kChannelBytes = 3 * sizeof(uint32_t);
    gpu.Read(at(copy.source), texel.data(), kChannelBytes);
    // A 12-byte destination takes the three channels alone; a 16-byte one takes the alpha word as
    // well.
    gpu.Write(at(copy.destination), texel.data(), std::min<uint32_t>(copy.destination.layout.texelBytes, sizeof texel));
}

const bool registered = [] {
    RegisterBuiltInFunctions("default", {{"copyRGB32Texels", CopyTexel}});
    return true;
}();

} // namespace
} // namespace reference
