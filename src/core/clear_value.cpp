/*
 * Converts clear values into the numbers or bits that a target should receive. Float colours for
 * render targets go through VLMAdjustFloatClearColor, and the four words of an unordered-access
 * clear through VLMGetUAVClearColorForTex; both use the same bias for 8-bit channels and the same
 * truncation for half floats. ZRLGetClearColor only widens a value to doubles, according to its
 * component type.
 */
#include "core/clear_value.h"

#include "core/format_table.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Words = std::array<uint32_t, 4>;
using Floats = std::array<float, 4>;

// Takes a value that lies exactly between two steps of an 8-bit channel to the lower one. The shader compiler moves
// the colours that pixel shaders write to such targets by the same amount, so a clear and a draw agree.
constexpr float kFloatToUnormBias = -7.843138e-06f;

float TruncateToHalf(float value) {
    constexpr float kLargest = 65504;
    constexpr int kSignificantBits = 11, kSmallestStepExponent = -24;
    if (!std::isfinite(value))
        return value;

    // A finite value beyond the range stops at 65504 and does not become infinity.
    value = std::clamp(value, -kLargest, kLargest);
    int exponent = 0;
    std::frexp(value, &exponent);
    // frexp gives a fraction from 0.5 up to 1, so 11 significant bits make a step of 2^(exponent -
    // 11). For 0.1 the exponent is -3 and the step 2^-14: 1638.4 steps are cut to 1638, or about
    // 0.099976. The lower bound of -24 is the spacing of the denormal halves.
    const int stepExponent = std::max(exponent - kSignificantBits, kSmallestStepExponent);
    return std::ldexp(std::trunc(std::ldexp(value, -stepExponent)), stepExponent);
}

// Toward zero, and into the range of an integer of so many bits.
int64_t SaturateToInteger(float value, uint32_t bits, bool isSigned) {
    // A NaN would pass through the clamp, and converting it to an integer is undefined.
    if (std::isnan(value))
        return 0;
    // Doubles are needed because a float cannot hold 2^32 - 1. For 8 signed bits the range is -128
    // to 127, so 300 gives 127.
    const double limit = std::ldexp(1.0, int(isSigned ? bits - 1 : bits));
    return int64_t(std::clamp<double>(value, isSigned ? -limit : 0, limit - 1));
}

bool IsPackedIntoOneWord(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R11G11B10_FLOAT:
    case DXGI_FORMAT_R9G9B9E5_SHAREDEXP:
    case DXGI_FORMAT_B5G6R5_UNORM:
    case DXGI_FORMAT_B5G5R5A1_UNORM:
    case DXGI_FORMAT_B4G4R4A4_UNORM: return true;
    default: return false;
    }
}

Words ConvertUintClear(DXGI_FORMAT format, const Words& given) {
    const DXGIInfo& info = dxgi_info[format];
    Words components;
    uint64_t packed = 0;
    for (uint32_t component = 0, shift = 0; component < components.size(); ++component) {
        const uint8_t channel = info.channelOrder[component], bits = info.channelBits[channel];
        // The mask is made in 64 bits, as a 32-bit shift by 32 would be undefined. Bits above the
        // channel's width are dropped, not saturated.
        components[component] = uint32_t(given[channel] & ((uint64_t{1} << bits) - 1));
        // Channels are stacked from the lowest bit up in stored order: widths of 10, 10, 10 and 2
        // are shifted by 0, 10, 20 and 30.
        if (IsPackedIntoOneWord(format))
            packed |= uint64_t{components[component]} << std::exchange(shift, shift + bits);
    }
    // The first channel has a shift of 0, so its bits are in the packed word already. For formats
    // that are not packed this adds nothing.
    components[0] |= uint32_t(packed);
    return components;
}

Words ConvertFloatClear(const DXGIInfo& info, Floats color) {
    if (info.Has(FormatFlagUint | FormatFlagSint)) {
        Words integers;
        for (size_t channel = 0; channel < color.size(); ++channel) {
            // A channel without bits is treated as 32 wide, since a width of 0 gives no usable
            // range.
            const uint32_t bits = info.channelBits[channel] ? info.channelBits[channel] : 32;
            // A negative result fills the whole word with its sign: -1 becomes 0xFFFFFFFF.
            integers[channel] = uint32_t(SaturateToInteger(color[channel], bits, info.Has(FormatFlagSint)));
        }
        return integers;
    }

    if (ZRLPixelFormatNeedsFloat2UnormBias(info.pixelFormat)) {
        for (float& component : color)
            component += kFloatToUnormBias;
    }
    VLMRoundClearColorForPixelFormat(info.pixelFormat, color.data());
    return std::bit_cast<Words>(color);
}

double ComponentOf(const ClearValue& value, size_t index) {
    const uint32_t bits = value.bits[index];
    const float asFloat = std::bit_cast<float>(bits);
    switch (value.componentType) {
    case ClearComponentType::Float: return asFloat;
    case ClearComponentType::SignedInteger:
        return double(value.givenAsFloats ? SaturateToInteger(asFloat, 32, true) : int32_t(bits));
    // The order of the arguments turns a NaN into 0. A double holds each 32-bit integer exactly.
    case ClearComponentType::UnsignedInteger: return value.givenAsFloats ? std::max<double>(0, asFloat) : bits;
    }
    return 0;
}

} // namespace

ZRLClearColor ZRLGetClearColor(const ClearValue& value) {
    return {ComponentOf(value, 0), ComponentOf(value, 1), ComponentOf(value, 2), ComponentOf(value, 3)};
}

bool ZRLPixelFormatNeedsFloat2UnormBias(ZRLPixelFormat format) {
    using enum ZRLPixelFormat;
    static constexpr ZRLPixelFormat kFormats[] = {A8Unorm,         R8Unorm,       R8Unorm_sRGB, R8Snorm,
                                                  RG8Unorm,        RG8Unorm_sRGB, RG8Snorm,     RGBA8Unorm,
                                                  RGBA8Unorm_sRGB, RGBA8Snorm,    BGRA8Unorm,   BGRA8Unorm_sRGB};
    return std::ranges::find(kFormats, format) != std::end(kFormats);
}

void VLMRoundClearColorForPixelFormat(ZRLPixelFormat format, float rgba[4]) {
    using enum ZRLPixelFormat;
    if (format == R16Float || format == RG16Float || format == RGBA16Float)
        std::transform(rgba, rgba + 4, rgba, TruncateToHalf);
}

void VLMAdjustFloatClearColor(ZRLPixelFormat format, bool unorm8Bias, float rgba[4]) {
    if (unorm8Bias && ZRLPixelFormatNeedsFloat2UnormBias(format))
        std::transform(rgba, rgba + 4, rgba, [](float component) { return component + kFloatToUnormBias; });
    else
        VLMRoundClearColorForPixelFormat(format, rgba);
    // The colour is copied first because the reordered channels are written over it.
    std::ranges::copy(InStoredChannelOrder(format, Floats{rgba[0], rgba[1], rgba[2], rgba[3]}), rgba);
}

void VLMGetUAVClearColorForTex(DXGI_FORMAT format, bool isUint, uint32_t values[4]) {
    const Words given{values[0], values[1], values[2], values[3]};
    std::ranges::copy(isUint ? ConvertUintClear(format, given)
                             : ConvertFloatClear(dxgi_info[format], std::bit_cast<Floats>(given)),
                      values);
}
