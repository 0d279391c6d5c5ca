/*
 * Moves depth and stencil between textures and linear buffers, in both directions. Towards a
 * buffer, a kernel thread loads one texel, packs it and stores it at an offset made from its grid
 * position and the pitches in bytes. Back from a buffer, a fragment function finds the packed
 * texel by its pixel position and outputs it as depth and stencil. The packed layout is a template
 * parameter, and the D24 pair reuses D24S8 without its stencil.
 */
#include "zirel/depth_stencil_transfer.h"

#include "reference/gpu/shader.h"
#include "zirel/helper_arguments.h"

#include <algorithm>
#include <cmath>

namespace reference {
namespace {

using namespace depth_stencil_transfer;

struct D24S8 {
    static constexpr double kDepthScale = (1 << 24) - 1;

    // Clamping keeps the scaled depth within 24 bits. A depth of 0.5 scales to 8388607.5 and
    // rounds to 8388608.
    static D24S8 Pack(float depth, uint8_t stencil) {
        return {uint32_t(std::lround(std::clamp<double>(depth, 0, 1) * kDepthScale)), stencil};
    }
    float Depth() const { return float(depth / kDepthScale); }

    uint32_t depth : 24;
    uint32_t stencil : 8;
};

struct D32S8 {
    // The initializer leaves the unused bytes zero, so no indeterminate bytes reach the buffer.
    static D32S8 Pack(float depth, uint8_t stencil) { return {depth, stencil}; }
    float Depth() const { return depth; }

    float depth;
    uint8_t stencil;
    uint8_t unused[3];
};

template <class Packed>
void CopyToBuffer(ShaderContext& gpu, const ThreadInput& thread) {
    const auto [x, y, z] = thread.positionInGrid;
    const float depth = gpu.LoadTexel(gpu.Texture(kDepthTexture), {x, y}).AsFloat()[0];
    const uint32_t stencil = gpu.LoadTexel(gpu.Texture(kStencilTexture), {x, y}).bits[0];
    const auto pitches = gpu.Argument<Pitches>(kDestinationPitches);
    // The products are widened to 64 bits before they can wrap. For D24S8, x = 3 and y = 2 with a
    // row pitch of 256 give 524 within the first image.
    const uint64_t offset = uint64_t{z} * pitches.image + uint64_t{y} * pitches.row + x * sizeof(Packed);
    gpu.Store(gpu.Buffer(kDestinationBuffer).address + offset, Packed::Pack(depth, uint8_t(stencil)));
}

template <class Packed>
void CopyFromBuffer(ShaderContext& gpu, const FragmentInput& fragment, FragmentOutput& output) {
    // The cast drops the fraction of the position, so 3.5 addresses column 3.
    const uint64_t x = uint64_t(fragment.position[0]), y = uint64_t(fragment.position[1]);
    const uint64_t offset = y * gpu.Argument<Pitches>(kSourcePitches).row + x * sizeof(Packed);
    const auto texel = gpu.Load<Packed>(gpu.Buffer(kSourceBuffer).address + offset);
    output.depth = texel.Depth();
    output.stencil = uint32_t{texel.stencil};
}

void CopyD24ToBuffer(ShaderContext& gpu, const ThreadInput& thread) {
    const auto [x, y, z] = thread.positionInGrid;
    const float depth = gpu.LoadTexel(gpu.Texture(helper::kD24TextureIndex), {x, y}).AsFloat()[0];
    const uint64_t offset = uint64_t{y} * gpu.Argument<uint32_t>(helper::kFirstComputeIndex + 1) + x * sizeof(D24S8);
    // The whole packed texel is stored, so the stencil byte in the buffer becomes 0.
    gpu.Store(gpu.Buffer(helper::kFirstComputeIndex).address + offset, D24S8::Pack(depth, 0));
}

void CopyBufferToD24(ShaderContext& gpu, const FragmentInput& fragment, FragmentOutput& output) {
    const uint64_t x = uint64_t(fragment.position[0]), y = uint64_t(fragment.position[1]);
    const uint64_t offset = y * gpu.Argument<uint32_t>(helper::kFirstRenderIndex + 1) + x * sizeof(D24S8);
    output.depth = gpu.Load<D24S8>(gpu.Buffer(helper::kFirstRenderIndex).address + offset).Depth();
}

const bool registered = [] {
    RegisterBuiltInFunctions("default", {{"CopyDSToBufferD24S8", CopyToBuffer<D24S8>},
                                         {"CopyDSToBufferD32S8", CopyToBuffer<D32S8>},
                                         {"CopyDSFromBufferD24S8", CopyFromBuffer<D24S8>},
                                         {"CopyDSFromBufferD32S8", CopyFromBuffer<D32S8>},
                                         {"CopyD24ToBuffer", CopyD24ToBuffer},
                                         {"CopyBufferToD24", CopyBufferToD24}});
    return true;
}();

} // namespace
} // namespace reference
