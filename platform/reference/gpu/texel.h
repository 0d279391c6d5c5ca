#pragma once

// The facts of each pixel format, and the conversion between its bytes and what a shader sees.

#include "zirel/formats.h"

#include <algorithm>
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

    // Most texels are of this kind, so they have a path of their own, with the sizes known, that callers inline.
    constexpr bool IsFourUnormBytes() const {
        return kind == NumberKind::Unorm && bytes == 4 && channels[3].count == 8;
    }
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

// What the formats other than four normalised bytes need.
Texel DecodeOtherTexel(const TexelLayout&, const void* bytes);
void EncodeOtherTexel(const TexelLayout&, const Texel&, void* bytes);

inline constexpr auto kUnormOfByte = [] {
    std::array<float, 256> values;
    for (size_t byte = 0; byte < values.size(); ++byte)
        values[byte] = float(byte) / UINT8_MAX;
    return values;
}();

// Missing channels read as 0, 0, 0, 1. Compressed formats are not decoded: they read as if every channel were missing.
inline Texel DecodeTexel(const TexelLayout& layout, const void* bytes) {
    if (!layout.IsFourUnormBytes())
        return DecodeOtherTexel(layout, bytes);
    const auto channel = [&](size_t i) {
        return kUnormOfByte[static_cast<const uint8_t*>(bytes)[layout.channels[i].offset / 8]];
    };
    return Texel::FromFloat({channel(0), channel(1), channel(2), channel(3)});
}

// Rounds to nearest and saturates, integers included.
inline void EncodeTexel(const TexelLayout& layout, const Texel& texel, void* bytes) {
    if (!layout.IsFourUnormBytes())
        return EncodeOtherTexel(layout, texel, bytes);
    const Float4 color = texel.AsFloat();
    for (size_t i = 0; i < 4; ++i) {
        const float value = color[i] >= 0 ? std::min(color[i], 1.0f) : 0; // NaN too
        static_cast<uint8_t*>(bytes)[layout.channels[i].offset / 8] = uint8_t(double(value) * UINT8_MAX + 0.5);
    }
}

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
