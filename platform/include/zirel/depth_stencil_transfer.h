#pragma once

// The bindings of the built-in functions that move depth and stencil between a texture and interleaved memory: the
// kernels CopyDSToBuffer* and the fragment functions CopyDSFromBuffer*.

#include <cstdint>

namespace depth_stencil_transfer {

inline constexpr uint32_t kDepthTexture = 3, kStencilTexture = 4;
inline constexpr uint32_t kDestinationBuffer = 3, kDestinationPitches = 4;

inline constexpr uint32_t kFirstLayer = 27; // of the vertex function
inline constexpr uint32_t kSourceBuffer = 27, kSourcePitches = 28;

struct Pitches {
    uint32_t row, image;
};

} // namespace depth_stencil_transfer
