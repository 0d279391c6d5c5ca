/*
 * Turns the bytes of a texel into four 32-bit channels and back, driven by tables rather than code
 * for each format. The tables, built at compile time for pixel and vertex formats, give the byte
 * size, number kind and channel positions. Decoding loads the texel into 32-bit words, cuts out
 * each channel and converts it by kind; encoding runs the same path backwards, saturating and
 * rounding. Shared-exponent texels take a separate route, since their channels cannot be converted
 * one at a time.
 */
#include "reference/gpu/texel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace reference {
namespace {

using enum NumberKind;

constexpr uint32_t kAlpha = 3;
constexpr uint32_t kMaxTexelBytes = 16;

constexpr TexelLayout Plain(NumberKind kind, uint32_t channels, uint32_t bits) {
    TexelLayout layout{uint8_t(channels * bits / 8), kind};
    for (uint32_t i = 0; i < channels; ++i)
        layout.channels[i] = {uint8_t(i * bits), uint8_t(bits)};
    return layout;
}

// The size is the sum of the channel widths rounded up to bytes: 5 + 6 + 5 bits make 2. A
// shared-exponent layout names only its three 9-bit mantissas, yet 27 bits still round up to the 4
// bytes that it takes.
constexpr TexelLayout Packed(NumberKind kind, ChannelBits red, ChannelBits green, ChannelBits blue,
                             ChannelBits alpha = {}) {
    return {uint8_t((red.count + green.count + blue.count + alpha.count + 7) / 8), kind, {red, green, blue, alpha}};
}

constexpr TexelLayout Bgra8(NumberKind kind) {
    return Packed(kind, {16, 8}, {8, 8}, {0, 8}, {24, 8});
}

constexpr TexelLayout Rgb10A2(NumberKind kind) {
    return Packed(kind, {0, 10}, {10, 10}, {20, 10}, {30, 2});
}

constexpr TexelLayout kRg11B10 = Packed(Float, {0, 11}, {11, 11}, {22, 10});
constexpr TexelLayout kRgb9E5 = Packed(SharedExponent, {0, 9}, {9, 9}, {18, 9});
constexpr TexelLayout kSmallBlock{8, Compressed}, kLargeBlock{16, Compressed};

template <class Format>
struct Row {
    Format format;
    TexelLayout layout;
};

// The last entry stands for every format that has no row.
template <size_t Size, class Format, size_t Count>
constexpr std::array<TexelLayout, Size + 1> IndexByFormat(const Row<Format> (&rows)[Count]) {
    std::array<TexelLayout, Size + 1> table{};
    for (const Row<Format>& row : rows)
        table[size_t(row.format)] = row.layout;
    return table;
}

// clang-format off
constexpr auto kPixelLayouts = [] {
    using enum ZRLPixelFormat;
    // Packed takes red, green, blue, alpha in that order, whatever order a format's name has:
    // A1BGR5Unorm has alpha at bit 0 and red at bit 11. Depth24Unorm_Stencil8 is written out
    // because Packed would round its 24 bits to 3 bytes, not 4.
    constexpr Row<ZRLPixelFormat> rows[] = {
        {A8Unorm, Packed(Unorm, {}, {}, {}, {0, 8})},
        {R8Unorm, Plain(Unorm, 1, 8)}, {R8Unorm_sRGB, Plain(Srgb, 1, 8)}, {R8Snorm, Plain(Snorm, 1, 8)},
        {R8Uint, Plain(Uint, 1, 8)}, {R8Sint, Plain(Sint, 1, 8)},
        {RG8Unorm, Plain(Unorm, 2, 8)}, {RG8Unorm_sRGB, Plain(Srgb, 2, 8)}, {RG8Snorm, Plain(Snorm, 2, 8)},
        {RG8Uint, Plain(Uint, 2, 8)}, {RG8Sint, Plain(Sint, 2, 8)},
        {RGBA8Unorm, Plain(Unorm, 4, 8)}, {RGBA8Unorm_sRGB, Plain(Srgb, 4, 8)}, {RGBA8Snorm, Plain(Snorm, 4, 8)},
        {RGBA8Uint, Plain(Uint, 4, 8)}, {RGBA8Sint, Plain(Sint, 4, 8)},
        {BGRA8Unorm, Bgra8(Unorm)}, {BGRA8Unorm_sRGB, Bgra8(Srgb)},
        {R16Unorm, Plain(Unorm, 1, 16)}, {R16Snorm, Plain(Snorm, 1, 16)},
        {R16Uint, Plain(Uint, 1, 16)}, {R16Sint, Plain(Sint, 1, 16)}, {R16Float, Plain(Float, 1, 16)},
        {RG16Unorm, Plain(Unorm, 2, 16)}, {RG16Snorm, Plain(Snorm, 2, 16)},
        {RG16Uint, Plain(Uint, 2, 16)}, {RG16Sint, Plain(Sint, 2, 16)}, {RG16Float, Plain(Float, 2, 16)},
        {RGBA16Unorm, Plain(Unorm, 4, 16)}, {RGBA16Snorm, Plain(Snorm, 4, 16)},
        {RGBA16Uint, Plain(Uint, 4, 16)}, {RGBA16Sint, Plain(Sint, 4, 16)}, {RGBA16Float, Plain(Float, 4, 16)},
        {R32Uint, Plain(Uint, 1, 32)}, {R32Sint, Plain(Sint, 1, 32)}, {R32Float, Plain(Float, 1, 32)},
        {RG32Uint, Plain(Uint, 2, 32)}, {RG32Sint, Plain(Sint, 2, 32)}, {RG32Float, Plain(Float, 2, 32)},
        {RGBA32Uint, Plain(Uint, 4, 32)}, {RGBA32Sint, Plain(Sint, 4, 32)}, {RGBA32Float, Plain(Float, 4, 32)},
        {B5G6R5Unorm, Packed(Unorm, {11, 5}, {5, 6}, {0, 5})},
        {A1BGR5Unorm, Packed(Unorm, {11, 5}, {6, 5}, {1, 5}, {0, 1})},
        {ABGR4Unorm, Packed(Unorm, {12, 4}, {8, 4}, {4, 4}, {0, 4})},
        {BGR5A1Unorm, Packed(Unorm, {10, 5}, {5, 5}, {0, 5}, {15, 1})},
        {RGB10A2Unorm, Rgb10A2(Unorm)}, {RGB10A2Uint, Rgb10A2(Uint)},
        {BGR10A2Unorm, Packed(Unorm, {20, 10}, {10, 10}, {0, 10}, {30, 2})},
        {RG11B10Float, kRg11B10}, {RGB9E5Float, kRgb9E5},
        {BC1_RGBA, kSmallBlock}, {BC1_RGBA_sRGB, kSmallBlock}, {BC4_RUnorm, kSmallBlock}, {BC4_RSnorm, kSmallBlock},
        {BC2_RGBA, kLargeBlock}, {BC2_RGBA_sRGB, kLargeBlock}, {BC3_RGBA, kLargeBlock}, {BC3_RGBA_sRGB, kLargeBlock},
        {BC5_RGUnorm, kLargeBlock}, {BC5_RGSnorm, kLargeBlock},
        {BC6H_RGBFloat, kLargeBlock}, {BC6H_RGBUfloat, kLargeBlock},
        {BC7_RGBAUnorm, kLargeBlock}, {BC7_RGBAUnorm_sRGB, kLargeBlock},
        {Depth16Unorm, Plain(Unorm, 1, 16)}, {Depth32Float, Plain(Float, 1, 32)},
        {Depth24Unorm_Stencil8, {4, Unorm, {ChannelBits{0, 24}}}}, {Depth32Float_Stencil8, Plain(Float, 1, 32)},
        {Stencil8, Plain(Uint, 1, 8)}, {X32_Stencil8, Plain(Uint, 1, 8)}, {X24_Stencil8, Plain(Uint, 1, 8)},
    };
    // The size must come from the highest-numbered format in the rows. A row numbered one above it
    // would overwrite the fallback entry, and one further up would not compile.
    return IndexByFormat<size_t(X24_Stencil8) + 1>(rows);
}();

constexpr auto kVertexLayouts = [] {
    using V = ZRLVertexFormat;
    constexpr Row<V> rows[] = {
        {V::UChar, Plain(Uint, 1, 8)}, {V::UChar2, Plain(Uint, 2, 8)}, {V::UChar4, Plain(Uint, 4, 8)},
        {V::Char, Plain(Sint, 1, 8)}, {V::Char2, Plain(Sint, 2, 8)}, {V::Char4, Plain(Sint, 4, 8)},
        {V::UCharNormalized, Plain(Unorm, 1, 8)}, {V::UChar2Normalized, Plain(Unorm, 2, 8)},
        {V::UChar4Normalized, Plain(Unorm, 4, 8)}, {V::UChar4Normalized_BGRA, Bgra8(Unorm)},
        {V::CharNormalized, Plain(Snorm, 1, 8)}, {V::Char2Normalized, Plain(Snorm, 2, 8)},
        {V::Char4Normalized, Plain(Snorm, 4, 8)},
        {V::UShort, Plain(Uint, 1, 16)}, {V::UShort2, Plain(Uint, 2, 16)}, {V::UShort4, Plain(Uint, 4, 16)},
        {V::Short, Plain(Sint, 1, 16)}, {V::Short2, Plain(Sint, 2, 16)}, {V::Short4, Plain(Sint, 4, 16)},
        {V::UShortNormalized, Plain(Unorm, 1, 16)}, {V::UShort2Normalized, Plain(Unorm, 2, 16)},
        {V::UShort4Normalized, Plain(Unorm, 4, 16)},
        {V::ShortNormalized, Plain(Snorm, 1, 16)}, {V::Short2Normalized, Plain(Snorm, 2, 16)},
        {V::Short4Normalized, Plain(Snorm, 4, 16)},
        {V::Half, Plain(Float, 1, 16)}, {V::Half2, Plain(Float, 2, 16)}, {V::Half4, Plain(Float, 4, 16)},
        {V::Float, Plain(Float, 1, 32)}, {V::Float2, Plain(Float, 2, 32)},
        {V::Float3, Plain(Float, 3, 32)}, {V::Float4, Plain(Float, 4, 32)},
        {V::UInt, Plain(Uint, 1, 32)}, {V::UInt2, Plain(Uint, 2, 32)},
        {V::UInt3, Plain(Uint, 3, 32)}, {V::UInt4, Plain(Uint, 4, 32)},
        {V::Int, Plain(Sint, 1, 32)}, {V::Int2, Plain(Sint, 2, 32)},
        {V::Int3, Plain(Sint, 3, 32)}, {V::Int4, Plain(Sint, 4, 32)},
        {V::UInt1010102Normalized, Rgb10A2(Unorm)}, {V::FloatRG11B10, kRg11B10}, {V::FloatRGB9E5, kRgb9E5},
    };
    return IndexByFormat<size_t(V::FloatRGB9E5) + 1>(rows);
}();
// clang-format on

constexpr uint32_t LowBits(uint32_t count) {
    // The shift is done in 64 bits because a count of 32 would be undefined on a 32-bit value.
    // Here it gives 0xFFFFFFFF, and a count of 0 gives 0.
    return uint32_t((uint64_t(1) << count) - 1);
}

// Moves the channel's top bit to bit 31, then shifts back so that it fills the upper bits: 0xFE
// with 8 bits becomes -2. The count must be 1 to 32, as a shift by 32 is undefined.
constexpr int32_t SignExtend(uint32_t value, uint32_t count) {
    return int32_t(value << (32 - count)) >> (32 - count);
}

// The floats of 16, 11 and 10 bits, and the shared exponent, all have five bits of exponent.
constexpr uint32_t kExponentBits = 5;
constexpr int kExponentBias = 15;
constexpr uint32_t kSpecialExponent = LowBits(kExponentBits);
constexpr uint32_t kHalfMantissaBits = 10, kHalfSign = 0x8000;
constexpr int kSharedMantissaBits = 9, kSharedExponentOffset = 27;

// Takes no sign bit: whatever lies above the mantissa is read as exponent, so HalfToFloat strips
// the sign first. With 10 bits of mantissa, 0x3C00 has exponent 15 and significand 1024, which
// gives 1024 * 2^(15 - 15 - 10) = 1.
float DecodeSmallFloat(uint32_t bits, uint32_t mantissaBits) {
    const uint32_t exponent = bits >> mantissaBits, mantissa = bits & LowBits(mantissaBits);
    if (exponent == kSpecialExponent)
        return mantissa ? NAN : INFINITY;
    // An exponent of 0 marks a denormal, which has no implied leading one and is scaled as if its
    // exponent were 1. The smallest half, 0x0001, is therefore 2^-24.
    const uint32_t significand = exponent ? mantissa | 1u << mantissaBits : mantissa;
    return std::ldexp(float(significand), int(std::max(exponent, 1u)) - kExponentBias - int(mantissaBits));
}

uint32_t EncodeSmallFloat(float value, uint32_t mantissaBits) {
    const uint32_t infinity = kSpecialExponent << mantissaBits;
    if (std::isnan(value))
        return infinity | 1u << (mantissaBits - 1);
    if (value <= 0)
        return 0;
    if (std::isinf(value))
        return infinity;
    // The significand's leading one adds to the exponent field, which also carries a rounding overflow.
    const int exponent = std::max(std::ilogb(value), 1 - kExponentBias);
    // For 1.0 and 10 bits the significand is 1024, and (14 << 10) + 1024 = 0x3C00. A denormal has
    // the lowest exponent, so its field adds 0 and the significand stands alone.
    const auto significand = uint32_t(std::nearbyint(std::ldexp(value, int(mantissaBits) - exponent)));
    return std::min((uint32_t(exponent + kExponentBias - 1) << mantissaBits) + significand, infinity);
}

// clamp would pass NaN through, and converting that to an integer is undefined.
float Saturate(float value, float low) {
    return std::isnan(value) ? 0 : std::clamp(value, low, 1.0f);
}

// The double matters for wide channels: 1.0 at 24 bits is 16777215.5 before the cut, which a float
// would round to 16777216, one bit too many.
uint32_t EncodeUnorm(float value, uint32_t count) {
    return uint32_t(double(Saturate(value, 0)) * LowBits(count) + 0.5);
}

uint32_t DecodeChannel(NumberKind kind, uint32_t bits, uint32_t count) {
    const auto floatBits = [](float value) { return std::bit_cast<uint32_t>(value); };
    switch (kind) {
    case Unorm: return floatBits(float(bits) / float(LowBits(count)));
    case Srgb: return floatBits(SrgbToLinear(float(bits) / float(LowBits(count))));
    // The lowest code has no positive partner: at 8 bits, -128 / 127 falls below -1 and is raised
    // to it, so 0x80 and 0x81 both read as -1.
    case Snorm: return floatBits(std::max(float(SignExtend(bits, count)) / float(LowBits(count - 1)), -1.0f));
    case Sint: return uint32_t(SignExtend(bits, count));
    case Float:
        if (count == 32)
            return bits;
        return floatBits(count == 16 ? HalfToFloat(uint16_t(bits)) : DecodeSmallFloat(bits, count - kExponentBits));
    default: return bits;
    }
}

// The count must not be 0, as count - 1 would wrap; EncodeOtherTexel skips missing channels before
// it gets here.
uint32_t EncodeChannel(NumberKind kind, uint32_t bits, uint32_t count) {
    const float value = std::bit_cast<float>(bits);
    const auto signedMax = int32_t(LowBits(count - 1));
    switch (kind) {
    case Unorm: return EncodeUnorm(value, count);
    case Srgb: return EncodeUnorm(LinearToSrgb(value), count);
    case Snorm: return uint32_t(std::lround(Saturate(value, -1) * float(signedMax)));
    case Sint: return uint32_t(std::clamp(int32_t(bits), -signedMax - 1, signedMax));
    case Float:
        if (count == 32)
            return bits;
        return count == 16 ? FloatToHalf(value) : EncodeSmallFloat(value, count - kExponentBits);
    default: return std::min(bits, LowBits(count));
    }
}

// Alpha is stored linearly in sRGB formats, so only the colour channels go through the curve.
NumberKind KindOfChannel(const TexelLayout& layout, uint32_t channel) {
    return layout.kind == Srgb && channel == kAlpha ? Unorm : layout.kind;
}

// Each channel is its 9-bit mantissa times 2^(exponent - 24). With exponent 16 the scale is 1/256,
// so a mantissa of 256 reads as 1.
Texel DecodeSharedExponent(uint32_t word) {
    const float scale = std::ldexp(1.0f, int(word >> kSharedExponentOffset) - kExponentBias - kSharedMantissaBits);
    const auto channel = [&](int i) {
        return float(word >> i * kSharedMantissaBits & LowBits(kSharedMantissaBits)) * scale;
    };
    return Texel::FromFloat({channel(0), channel(1), channel(2), 1});
}

uint32_t EncodeSharedExponent(Float4 color) {
    // The greatest value that the format holds: mantissa 511 times 2^(31 - 24). Capping to it
    // keeps the exponent field within its five bits.
    constexpr float kLargestValue = 65408;
    for (float& value : color)
        value = value > 0 ? std::min(value, kLargestValue) : 0;
    const float largest = std::max({color[0], color[1], color[2]});
    // The largest channel sets the exponent, one above its own so that its mantissa is below 512
    // before rounding. For 1.0 it is 1, which gives mantissa 256 and field 16. The floor of -15
    // keeps the field from going negative.
    int exponent = largest > 0 ? std::max(std::ilogb(largest) + 1, -kExponentBias) : -kExponentBias;
    const auto mantissa = [&](float value) {
        return uint32_t(std::ldexp(value, kSharedMantissaBits - exponent) + 0.5f);
    };
    // Rounding can lift the largest mantissa to 512, which needs a tenth bit. For 1.999 it is
    // 511.7, rounded to 512, so the exponent goes from 1 to 2 and the mantissa, which reads the
    // new exponent, becomes 256.
    if (mantissa(largest) > LowBits(kSharedMantissaBits))
        ++exponent;
    uint32_t word = uint32_t(exponent + kExponentBias) << kSharedExponentOffset;
    for (int i = 0; i < 3; ++i)
        word |= mantissa(color[i]) << i * kSharedMantissaBits;
    return word;
}

// No channel crosses a 32-bit word.
using Words = std::array<uint32_t, kMaxTexelBytes / 4>;

} // namespace

const TexelLayout& LayoutOf(ZRLPixelFormat format) {
    return kPixelLayouts[std::min(size_t(format), kPixelLayouts.size() - 1)];
}

const TexelLayout& LayoutOf(ZRLVertexFormat format) {
    return kVertexLayouts[std::min(size_t(format), kVertexLayouts.size() - 1)];
}

Texel DecodeOtherTexel(const TexelLayout& layout, const void* bytes) {
    Words words{};
    // Copying allows unaligned bytes and reads no further than the texel. The bit offsets hold
    // only if the host is little-endian too, as the words are used in host order.
    std::memcpy(words.data(), bytes, layout.bytes);
    if (layout.kind == SharedExponent)
        return DecodeSharedExponent(words[0]);

    Texel texel{{0, 0, 0, layout.IsInteger() ? 1 : std::bit_cast<uint32_t>(1.0f)}};
    for (uint32_t i = 0; i < 4; ++i) {
        const auto [offset, count] = layout.channels[i];
        if (count)
            texel.bits[i] =
                DecodeChannel(KindOfChannel(layout, i), words[offset / 32] >> offset % 32 & LowBits(count), count);
    }
    return texel;
}

void EncodeOtherTexel(const TexelLayout& layout, const Texel& texel, void* bytes) {
    Words words{};
    if (layout.kind == SharedExponent) {
        words[0] = EncodeSharedExponent(texel.AsFloat());
    } else {
        for (uint32_t i = 0; i < 4; ++i) {
            const auto [offset, count] = layout.channels[i];
            // Without the mask a negative value would spill into its neighbours: -1 in 8 bits
            // arrives as 0xFFFFFFFF.
            if (count)
                words[offset / 32] |= (EncodeChannel(KindOfChannel(layout, i), texel.bits[i], count) & LowBits(count))
                                      << offset % 32;
        }
    }
    std::memcpy(bytes, words.data(), layout.bytes);
}

float HalfToFloat(uint16_t bits) {
    const float magnitude = DecodeSmallFloat(bits & ~kHalfSign, kHalfMantissaBits);
    return bits & kHalfSign ? -magnitude : magnitude;
}

// The sign is put back separately because EncodeSmallFloat turns negatives into 0. -2.0 becomes
// 0x8000 | 0x4000, and -0.0 keeps its sign.
uint16_t FloatToHalf(float value) {
    return uint16_t((std::signbit(value) ? kHalfSign : 0) | EncodeSmallFloat(std::fabs(value), kHalfMantissaBits));
}

float SrgbToLinear(float value) {
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

// Does not clamp. Negative input takes the linear branch, so pow never sees it, and EncodeUnorm
// saturates the result.
float LinearToSrgb(float value) {
    return value <= 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 1 / 2.4f) - 0.055f;
}

} // namespace reference
