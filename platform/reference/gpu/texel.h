#pragma once

// The facts of each pixel format, and the conversion between its bytes and what a shader sees.

#include "zirel/formats.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace reference {

using Float4 = std::array<float, 4>;

// Four 32-bit channels: floats, or integers for an integer format.
struct Texel {
    std::array<uint32_t, 4> bits{};

    static Texel FromFloat(const Float4& value) { return {std::bit_cast<std::array<uint32_t, 4>>(value)}; }
    Float4 AsFloat() const { return std::bit_cast<Float4>(bits); }
    bool operator==(const Texel&) const = default;
};

enum class NumberKind : uint8_t { Unorm, Srgb, Snorm, Uint, Sint, Float, SharedExponent, Compressed };

// Where a channel lies in a little-endian texel. A channel that the format lacks has no bits.
struct ChannelBits {
    uint8_t offset = 0, count = 0;
};

struct TexelLayout {
    uint8_t bytes = 0; // of a texel, or of a block of a compressed format; 0 for a format that does not exist
    NumberKind kind{};
    std::array<ChannelBits, 4> channels{}; // red, green, blue, alpha

    constexpr bool IsInteger() const { return kind == NumberKind::Uint || kind == NumberKind::Sint; }
    constexpr bool IsCompressed() const { return kind == NumberKind::Compressed; }
    constexpr uint32_t BlockExtent() const { return IsCompressed() ? 4 : 1; }
};

// Depth and stencil are seen in red. A format with both is stored as two planes: this is its depth plane's layout.
const TexelLayout& LayoutOf(ZRLPixelFormat);
const TexelLayout& LayoutOf(ZRLVertexFormat);

constexpr bool HasDepth(ZRLPixelFormat format) {
    using enum ZRLPixelFormat;
    return format == Depth16Unorm || format == Depth32Float || format == Depth24Unorm_Stencil8 ||
           format == Depth32Float_Stencil8;
}

constexpr bool HasStencil(ZRLPixelFormat format) {
    return format >= ZRLPixelFormat::Stencil8;
}

// Missing channels read as 0, 0, 0, 1. Compressed formats are not decoded: they read as if every channel were missing.
Texel DecodeTexel(const TexelLayout&, const void* bytes);

// Rounds to nearest and saturates, integers included.
void EncodeTexel(const TexelLayout&, const Texel&, void* bytes);

inline Texel DecodeTexel(ZRLPixelFormat format, const void* bytes) {
    return DecodeTexel(LayoutOf(format), bytes);
}
inline void EncodeTexel(ZRLPixelFormat format, const Texel& texel, void* bytes) {
    EncodeTexel(LayoutOf(format), texel, bytes);
}

float HalfToFloat(uint16_t);
uint16_t FloatToHalf(float);
float SrgbToLinear(float);
float LinearToSrgb(float);

} // namespace reference
