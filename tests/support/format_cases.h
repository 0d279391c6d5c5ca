#pragma once

// A row for each format that a program can make a texture of: the colour that a clear or a draw writes, the bytes that
// Direct3D's layout then holds, and what a shader loads from those bytes. The values are Direct3D's documented ones:
// the first-named channel lies in the lowest bits; UNORM is rounded to the nearest step, SNORM too and clamped to -1
// at both -1.5 and the most negative integer; sRGB is encoded with the standard curve; the floats of 16, 11 and 10 bits
// and the shared exponent have five bits of exponent; channels that a format lacks read as 0, and alpha as 1.
//
// Shared by the Direct3D 11 and 12 tests.

#include "reference/converter/hlsl.h"

#include <dxgiformat.h>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace format_cases {

// What a shader writes to and reads from such a texture.
enum class Numbers { Float, Uint, Sint };

using Color = std::array<float, 4>; // integers, for the integer formats

struct FormatCase {
    DXGI_FORMAT format;
    Numbers numbers;
    std::optional<Color> written; // for the formats that can be render targets
    std::vector<uint8_t> bytes;   // of one texel
    Color read;
};

inline constexpr Color kUnormColor{0.2f, 0.4f, 0.6f, 0.8f};
inline constexpr Color kSrgbColor{0.5f, 0.2f, 1.0f, 0.8f};
inline constexpr Color kSnormColor{-1.5f, -0.25f, 0.75f, 1.0f};
inline constexpr Color kFloatColor{1.5f, -2.0f, 0.25f, 65504.0f};

// 0xBC, 0x7C, 0xFF, 0xCC read back through the sRGB curve, and the SNORM steps read back.
inline constexpr Color kSrgbRead{0.50288646f, 0.20155625f, 1.0f, 0.8f};
inline constexpr float kSnorm8Quarter = -32 / 127.0f, kSnorm8ThreeQuarters = 95 / 127.0f;
inline constexpr float kSnorm16Quarter = -8192 / 32767.0f, kSnorm16ThreeQuarters = 24575 / 32767.0f;

using enum Numbers;

// clang-format off
inline const FormatCase kFormatCases[] = {
    // Four channels of 32 bits, and three, which the GPU holds in four.
    {DXGI_FORMAT_R32G32B32A32_FLOAT, Float, kFloatColor,
     {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x80, 0x3E, 0x00, 0xE0, 0x7F, 0x47}, kFloatColor},
    {DXGI_FORMAT_R32G32B32A32_UINT, Uint, Color{7, 65536, 0, 1000},
     {0x07, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0}, {7, 65536, 0, 1000}},
    {DXGI_FORMAT_R32G32B32A32_SINT, Sint, Color{-7, 65536, 0, -1000},
     {0xF9, 0xFF, 0xFF, 0xFF, 0, 0, 0x01, 0, 0, 0, 0, 0, 0x18, 0xFC, 0xFF, 0xFF}, {-7, 65536, 0, -1000}},
    {DXGI_FORMAT_R32G32B32_FLOAT, Float, {},
     {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x80, 0x3E}, {1.5f, -2, 0.25f, 1}},
    {DXGI_FORMAT_R32G32B32_UINT, Uint, {}, {0x07, 0, 0, 0, 0, 0, 0x01, 0, 0xE8, 0x03, 0, 0}, {7, 65536, 1000, 1}},
    {DXGI_FORMAT_R32G32B32_SINT, Sint, {}, {0xF9, 0xFF, 0xFF, 0xFF, 0, 0, 0x01, 0, 0x18, 0xFC, 0xFF, 0xFF},
     {-7, 65536, -1000, 1}},

    // Four channels of 16 bits.
    {DXGI_FORMAT_R16G16B16A16_FLOAT, Float, kFloatColor, {0x00, 0x3E, 0x00, 0xC0, 0x00, 0x34, 0xFF, 0x7B}, kFloatColor},
    {DXGI_FORMAT_R16G16B16A16_UNORM, Float, kUnormColor, {0x33, 0x33, 0x66, 0x66, 0x99, 0x99, 0xCC, 0xCC}, kUnormColor},
    {DXGI_FORMAT_R16G16B16A16_UINT, Uint, Color{3, 40000, 0, 65535}, {0x03, 0x00, 0x40, 0x9C, 0x00, 0x00, 0xFF, 0xFF},
     {3, 40000, 0, 65535}},
    {DXGI_FORMAT_R16G16B16A16_SNORM, Float, kSnormColor, {0x01, 0x80, 0x00, 0xE0, 0xFF, 0x5F, 0xFF, 0x7F},
     {-1, kSnorm16Quarter, kSnorm16ThreeQuarters, 1}},
    {DXGI_FORMAT_R16G16B16A16_SINT, Sint, Color{-3, 1000, -32768, 32767}, {0xFD, 0xFF, 0xE8, 0x03, 0x00, 0x80, 0xFF, 0x7F},
     {-3, 1000, -32768, 32767}},

    // Two channels of 32 bits.
    {DXGI_FORMAT_R32G32_FLOAT, Float, kFloatColor, {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0}, {1.5f, -2, 0, 1}},
    {DXGI_FORMAT_R32G32_UINT, Uint, Color{7, 65536, 0, 1000}, {0x07, 0, 0, 0, 0, 0, 0x01, 0}, {7, 65536, 0, 1}},
    {DXGI_FORMAT_R32G32_SINT, Sint, Color{-7, 65536, 0, -1000}, {0xF9, 0xFF, 0xFF, 0xFF, 0, 0, 0x01, 0}, {-7, 65536, 0, 1}},

    // Packed into 32 bits, red lowest: 205 | 409 << 10 | 614 << 20 | 2 << 30; 1023 | 5 << 10 | 512 << 20 | 3 << 30;
    // the unsigned floats 1.5 (0x3E0), 0.25 (0x340) and 2 (0x200) at bits 0, 11 and 22; mantissas 256, 128 and 64 under
    // the exponent 16.
    {DXGI_FORMAT_R10G10B10A2_UNORM, Float, kUnormColor, {0xCD, 0x64, 0x66, 0xA6},
     {205 / 1023.0f, 409 / 1023.0f, 614 / 1023.0f, 2 / 3.0f}},
    {DXGI_FORMAT_R10G10B10A2_UINT, Uint, Color{1023, 5, 512, 3}, {0xFF, 0x17, 0x00, 0xE0}, {1023, 5, 512, 3}},
    {DXGI_FORMAT_R11G11B10_FLOAT, Float, Color{1.5f, 0.25f, 2, 1}, {0xE0, 0x03, 0x1A, 0x80}, {1.5f, 0.25f, 2, 1}},
    {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, Float, {}, {0x00, 0x01, 0x01, 0x81}, {1, 0.5f, 0.25f, 1}},

    // Four channels of 8 bits.
    {DXGI_FORMAT_R8G8B8A8_UNORM, Float, kUnormColor, {0x33, 0x66, 0x99, 0xCC}, kUnormColor},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, Float, kSrgbColor, {0xBC, 0x7C, 0xFF, 0xCC}, kSrgbRead},
    {DXGI_FORMAT_R8G8B8A8_UINT, Uint, Color{3, 200, 0, 255}, {0x03, 0xC8, 0x00, 0xFF}, {3, 200, 0, 255}},
    {DXGI_FORMAT_R8G8B8A8_SNORM, Float, kSnormColor, {0x81, 0xE0, 0x5F, 0x7F},
     {-1, kSnorm8Quarter, kSnorm8ThreeQuarters, 1}},
    {DXGI_FORMAT_R8G8B8A8_SINT, Sint, Color{-3, 100, -128, 127}, {0xFD, 0x64, 0x80, 0x7F}, {-3, 100, -128, 127}},
    {DXGI_FORMAT_B8G8R8A8_UNORM, Float, kUnormColor, {0x99, 0x66, 0x33, 0xCC}, kUnormColor},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, Float, kSrgbColor, {0xFF, 0x7C, 0xBC, 0xCC}, kSrgbRead},
    {DXGI_FORMAT_B8G8R8X8_UNORM, Float, {}, {0x99, 0x66, 0x33, 0x00}, {0.2f, 0.4f, 0.6f, 1}},
    {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, Float, {}, {0xFF, 0x7C, 0xBC, 0x00}, {kSrgbRead[0], kSrgbRead[1], 1, 1}},

    // Two channels of 16 bits.
    {DXGI_FORMAT_R16G16_FLOAT, Float, kFloatColor, {0x00, 0x3E, 0x00, 0xC0}, {1.5f, -2, 0, 1}},
    {DXGI_FORMAT_R16G16_UNORM, Float, kUnormColor, {0x33, 0x33, 0x66, 0x66}, {0.2f, 0.4f, 0, 1}},
    {DXGI_FORMAT_R16G16_UINT, Uint, Color{3, 40000, 0, 65535}, {0x03, 0x00, 0x40, 0x9C}, {3, 40000, 0, 1}},
    {DXGI_FORMAT_R16G16_SNORM, Float, kSnormColor, {0x01, 0x80, 0x00, 0xE0}, {-1, kSnorm16Quarter, 0, 1}},
    {DXGI_FORMAT_R16G16_SINT, Sint, Color{-3, 1000, -32768, 32767}, {0xFD, 0xFF, 0xE8, 0x03}, {-3, 1000, 0, 1}},

    // One channel of 32 bits.
    {DXGI_FORMAT_R32_FLOAT, Float, kFloatColor, {0x00, 0x00, 0xC0, 0x3F}, {1.5f, 0, 0, 1}},
    {DXGI_FORMAT_R32_UINT, Uint, Color{7, 65536, 0, 1000}, {0x07, 0, 0, 0}, {7, 0, 0, 1}},
    {DXGI_FORMAT_R32_SINT, Sint, Color{-7, 65536, 0, -1000}, {0xF9, 0xFF, 0xFF, 0xFF}, {-7, 0, 0, 1}},

    // Two channels of 8 bits, and one of 16.
    {DXGI_FORMAT_R8G8_UNORM, Float, kUnormColor, {0x33, 0x66}, {0.2f, 0.4f, 0, 1}},
    {DXGI_FORMAT_R8G8_UINT, Uint, Color{3, 200, 0, 255}, {0x03, 0xC8}, {3, 200, 0, 1}},
    {DXGI_FORMAT_R8G8_SNORM, Float, kSnormColor, {0x81, 0xE0}, {-1, kSnorm8Quarter, 0, 1}},
    {DXGI_FORMAT_R8G8_SINT, Sint, Color{-3, 100, -128, 127}, {0xFD, 0x64}, {-3, 100, 0, 1}},
    {DXGI_FORMAT_R16_FLOAT, Float, kFloatColor, {0x00, 0x3E}, {1.5f, 0, 0, 1}},
    {DXGI_FORMAT_R16_UNORM, Float, kUnormColor, {0x33, 0x33}, {0.2f, 0, 0, 1}},
    {DXGI_FORMAT_R16_UINT, Uint, Color{40000, 3, 0, 65535}, {0x40, 0x9C}, {40000, 0, 0, 1}},
    {DXGI_FORMAT_R16_SNORM, Float, kSnormColor, {0x01, 0x80}, {-1, 0, 0, 1}},
    {DXGI_FORMAT_R16_SINT, Sint, Color{-3, 1000, -32768, 32767}, {0xFD, 0xFF}, {-3, 0, 0, 1}},

    // One channel of 8 bits. The most negative SNORM byte reads as -1, as the next one does.
    {DXGI_FORMAT_R8_UNORM, Float, kUnormColor, {0x33}, {0.2f, 0, 0, 1}},
    {DXGI_FORMAT_R8_UINT, Uint, Color{200, 3, 0, 255}, {0xC8}, {200, 0, 0, 1}},
    {DXGI_FORMAT_R8_SNORM, Float, kSnormColor, {0x81}, {-1, 0, 0, 1}},
    {DXGI_FORMAT_R8_SNORM, Float, {}, {0x80}, {-1, 0, 0, 1}},
    {DXGI_FORMAT_R8_SINT, Sint, Color{-3, 100, -128, 127}, {0xFD}, {-3, 0, 0, 1}},
    {DXGI_FORMAT_A8_UNORM, Float, kUnormColor, {0xCC}, {0, 0, 0, 0.8f}},

    // Packed into 16 bits, blue lowest: 19 | 25 << 5 | 6 << 11; 19 | 12 << 5 | 6 << 10 | 1 << 15;
    // 9 | 6 << 4 | 3 << 8 | 12 << 12.
    {DXGI_FORMAT_B5G6R5_UNORM, Float, kUnormColor, {0x33, 0x33}, {6 / 31.0f, 25 / 63.0f, 19 / 31.0f, 1}},
    {DXGI_FORMAT_B5G5R5A1_UNORM, Float, kUnormColor, {0x93, 0x99}, {6 / 31.0f, 12 / 31.0f, 19 / 31.0f, 1}},
    {DXGI_FORMAT_B4G4R4A4_UNORM, Float, kUnormColor, {0x69, 0xC3}, kUnormColor},

};
// clang-format on

// For each format of a typeless family, as Direct3D groups them, the next format of the family, round each family:
// a copy between the two carries the bytes as they are. The shared exponent is copied to 32-bit integers, as Direct3D
// allows. Formats outside any family have no row.
// clang-format off
inline constexpr std::pair<DXGI_FORMAT, DXGI_FORMAT> kFamilyCopies[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_UINT}, {DXGI_FORMAT_R32G32B32A32_UINT, DXGI_FORMAT_R32G32B32A32_SINT}, {DXGI_FORMAT_R32G32B32A32_SINT, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_R32G32B32_UINT}, {DXGI_FORMAT_R32G32B32_UINT, DXGI_FORMAT_R32G32B32_SINT}, {DXGI_FORMAT_R32G32B32_SINT, DXGI_FORMAT_R32G32B32_FLOAT},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_UNORM}, {DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_UINT}, {DXGI_FORMAT_R16G16B16A16_UINT, DXGI_FORMAT_R16G16B16A16_SNORM}, {DXGI_FORMAT_R16G16B16A16_SNORM, DXGI_FORMAT_R16G16B16A16_SINT}, {DXGI_FORMAT_R16G16B16A16_SINT, DXGI_FORMAT_R16G16B16A16_FLOAT},
    {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32_UINT}, {DXGI_FORMAT_R32G32_UINT, DXGI_FORMAT_R32G32_SINT}, {DXGI_FORMAT_R32G32_SINT, DXGI_FORMAT_R32G32_FLOAT},
    {DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R10G10B10A2_UINT}, {DXGI_FORMAT_R10G10B10A2_UINT, DXGI_FORMAT_R10G10B10A2_UNORM},
    {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB}, {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UINT}, {DXGI_FORMAT_R8G8B8A8_UINT, DXGI_FORMAT_R8G8B8A8_SNORM}, {DXGI_FORMAT_R8G8B8A8_SNORM, DXGI_FORMAT_R8G8B8A8_SINT}, {DXGI_FORMAT_R8G8B8A8_SINT, DXGI_FORMAT_R8G8B8A8_UNORM},
    {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB}, {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_UNORM},
    {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM_SRGB}, {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, DXGI_FORMAT_B8G8R8X8_UNORM},
    {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_UNORM}, {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16_UINT}, {DXGI_FORMAT_R16G16_UINT, DXGI_FORMAT_R16G16_SNORM}, {DXGI_FORMAT_R16G16_SNORM, DXGI_FORMAT_R16G16_SINT}, {DXGI_FORMAT_R16G16_SINT, DXGI_FORMAT_R16G16_FLOAT},
    {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_UINT}, {DXGI_FORMAT_R32_UINT, DXGI_FORMAT_R32_SINT}, {DXGI_FORMAT_R32_SINT, DXGI_FORMAT_R32_FLOAT},
    {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8_UINT}, {DXGI_FORMAT_R8G8_UINT, DXGI_FORMAT_R8G8_SNORM}, {DXGI_FORMAT_R8G8_SNORM, DXGI_FORMAT_R8G8_SINT}, {DXGI_FORMAT_R8G8_SINT, DXGI_FORMAT_R8G8_UNORM},
    {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_UNORM}, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_UINT}, {DXGI_FORMAT_R16_UINT, DXGI_FORMAT_R16_SNORM}, {DXGI_FORMAT_R16_SNORM, DXGI_FORMAT_R16_SINT}, {DXGI_FORMAT_R16_SINT, DXGI_FORMAT_R16_FLOAT},
    {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UINT}, {DXGI_FORMAT_R8_UINT, DXGI_FORMAT_R8_SNORM}, {DXGI_FORMAT_R8_SNORM, DXGI_FORMAT_R8_SINT}, {DXGI_FORMAT_R8_SINT, DXGI_FORMAT_R8_UNORM},
    {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, DXGI_FORMAT_R32_UINT},
};
// clang-format on

inline std::optional<DXGI_FORMAT> FamilyCopyOf(DXGI_FORMAT format) {
    for (const auto& [from, to] : kFamilyCopies)
        if (from == format)
            return to;
    return std::nullopt;
}

// A clear of unordered access by four integers leaves in each channel as many of the low bits of its integer as the
// channel has. These are the formats that shaders may write.
inline constexpr std::array<uint32_t, 4> kRawClearValues{0x87654321, 0x0FEDCBA9, 0x13579BDF, 0x2468ACE0};

struct RawClearCase {
    DXGI_FORMAT format;
    std::vector<uint8_t> bytes;
};

// clang-format off
inline const RawClearCase kRawClearCases[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT,
     {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 0xDF, 0x9B, 0x57, 0x13, 0xE0, 0xAC, 0x68, 0x24}},
    {DXGI_FORMAT_R32G32B32A32_UINT,
     {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 0xDF, 0x9B, 0x57, 0x13, 0xE0, 0xAC, 0x68, 0x24}},
    {DXGI_FORMAT_R32G32B32A32_SINT,
     {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F, 0xDF, 0x9B, 0x57, 0x13, 0xE0, 0xAC, 0x68, 0x24}},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, {0x21, 0x43, 0xA9, 0xCB, 0xDF, 0x9B, 0xE0, 0xAC}},
    {DXGI_FORMAT_R16G16B16A16_UNORM, {0x21, 0x43, 0xA9, 0xCB, 0xDF, 0x9B, 0xE0, 0xAC}},
    {DXGI_FORMAT_R16G16B16A16_UINT, {0x21, 0x43, 0xA9, 0xCB, 0xDF, 0x9B, 0xE0, 0xAC}},
    {DXGI_FORMAT_R16G16B16A16_SNORM, {0x21, 0x43, 0xA9, 0xCB, 0xDF, 0x9B, 0xE0, 0xAC}},
    {DXGI_FORMAT_R16G16B16A16_SINT, {0x21, 0x43, 0xA9, 0xCB, 0xDF, 0x9B, 0xE0, 0xAC}},
    {DXGI_FORMAT_R32G32_FLOAT, {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F}},
    {DXGI_FORMAT_R32G32_UINT, {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F}},
    {DXGI_FORMAT_R32G32_SINT, {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F}},
    // 0x321 | 0x3A9 << 10 | 0x3DF << 20 | 0 << 30, and 0x321 | 0x3A9 << 11 | 0x3DF << 22.
    {DXGI_FORMAT_R10G10B10A2_UNORM, {0x21, 0xA7, 0xFE, 0x3D}},
    {DXGI_FORMAT_R10G10B10A2_UINT, {0x21, 0xA7, 0xFE, 0x3D}},
    {DXGI_FORMAT_R11G11B10_FLOAT, {0x21, 0x4B, 0xDD, 0xF7}},
    {DXGI_FORMAT_R8G8B8A8_UNORM, {0x21, 0xA9, 0xDF, 0xE0}},
    {DXGI_FORMAT_R8G8B8A8_UINT, {0x21, 0xA9, 0xDF, 0xE0}},
    {DXGI_FORMAT_R8G8B8A8_SNORM, {0x21, 0xA9, 0xDF, 0xE0}},
    {DXGI_FORMAT_R8G8B8A8_SINT, {0x21, 0xA9, 0xDF, 0xE0}},
    {DXGI_FORMAT_B8G8R8A8_UNORM, {0xDF, 0xA9, 0x21, 0xE0}},
    {DXGI_FORMAT_R16G16_FLOAT, {0x21, 0x43, 0xA9, 0xCB}},
    {DXGI_FORMAT_R16G16_UNORM, {0x21, 0x43, 0xA9, 0xCB}},
    {DXGI_FORMAT_R16G16_UINT, {0x21, 0x43, 0xA9, 0xCB}},
    {DXGI_FORMAT_R16G16_SNORM, {0x21, 0x43, 0xA9, 0xCB}},
    {DXGI_FORMAT_R16G16_SINT, {0x21, 0x43, 0xA9, 0xCB}},
    {DXGI_FORMAT_R32_FLOAT, {0x21, 0x43, 0x65, 0x87}},
    {DXGI_FORMAT_R32_UINT, {0x21, 0x43, 0x65, 0x87}},
    {DXGI_FORMAT_R32_SINT, {0x21, 0x43, 0x65, 0x87}},
    {DXGI_FORMAT_R8G8_UNORM, {0x21, 0xA9}},
    {DXGI_FORMAT_R8G8_UINT, {0x21, 0xA9}},
    {DXGI_FORMAT_R8G8_SNORM, {0x21, 0xA9}},
    {DXGI_FORMAT_R8G8_SINT, {0x21, 0xA9}},
    {DXGI_FORMAT_R16_FLOAT, {0x21, 0x43}},
    {DXGI_FORMAT_R16_UNORM, {0x21, 0x43}},
    {DXGI_FORMAT_R16_UINT, {0x21, 0x43}},
    {DXGI_FORMAT_R16_SNORM, {0x21, 0x43}},
    {DXGI_FORMAT_R16_SINT, {0x21, 0x43}},
    {DXGI_FORMAT_R8_UNORM, {0x21}},
    {DXGI_FORMAT_R8_UINT, {0x21}},
    {DXGI_FORMAT_R8_SNORM, {0x21}},
    {DXGI_FORMAT_R8_SINT, {0x21}},
    {DXGI_FORMAT_A8_UNORM, {0xE0}},
};
// clang-format on

inline bool IsWrittenByShaders(DXGI_FORMAT format) {
    for (const RawClearCase& c : kRawClearCases)
        if (c.format == format)
            return true;
    return false;
}

// The block-compressed formats, and the bytes of a block of 4 x 4 texels.
inline constexpr std::pair<DXGI_FORMAT, uint32_t> kBlockFormats[] = {
    {DXGI_FORMAT_BC1_UNORM, 8},       {DXGI_FORMAT_BC1_UNORM_SRGB, 8},  {DXGI_FORMAT_BC2_UNORM, 16},
    {DXGI_FORMAT_BC2_UNORM_SRGB, 16}, {DXGI_FORMAT_BC3_UNORM, 16},      {DXGI_FORMAT_BC3_UNORM_SRGB, 16},
    {DXGI_FORMAT_BC4_UNORM, 8},       {DXGI_FORMAT_BC4_SNORM, 8},       {DXGI_FORMAT_BC5_UNORM, 16},
    {DXGI_FORMAT_BC5_SNORM, 16},      {DXGI_FORMAT_BC6H_UF16, 16},      {DXGI_FORMAT_BC6H_SF16, 16},
    {DXGI_FORMAT_BC7_UNORM, 16},      {DXGI_FORMAT_BC7_UNORM_SRGB, 16},
};

// For each kind of number: a pixel shader that writes the four values of b0, and a compute shader that loads texel
// (0, 0) of t0 into u0[0].
using namespace hlsl;

inline const Shader kFloatPS =
    PixelShader("formats.floatPS", [](ConstantBuffer<float4, 0> color) { return float4(color); });
inline const Shader kUintPS =
    PixelShader("formats.uintPS", [](ConstantBuffer<uint4, 0> color) { return uint4(color); });
inline const Shader kSintPS = PixelShader("formats.sintPS", [](ConstantBuffer<int4, 0> color) { return int4(color); });

inline const Shader kLoadFloatCS = ComputeShader("formats.loadFloatCS", {1, 1, 1},
                                                 [](SV_DispatchThreadID id, Texture2D<float4, 0> in,
                                                    RWStructuredBuffer<float4, 0> out) { out[id.x] = in[id.xy()]; });
inline const Shader kLoadUintCS = ComputeShader(
    "formats.loadUintCS", {1, 1, 1},
    [](SV_DispatchThreadID id, Texture2D<uint4, 0> in, RWStructuredBuffer<uint4, 0> out) { out[id.x] = in[id.xy()]; });
inline const Shader kLoadSintCS = ComputeShader(
    "formats.loadSintCS", {1, 1, 1},
    [](SV_DispatchThreadID id, Texture2D<int4, 0> in, RWStructuredBuffer<int4, 0> out) { out[id.x] = in[id.xy()]; });

// Compute shaders that write the four values of b0 to texel (0, 0) of u0.
inline const Shader kStoreFloatCS = ComputeShader(
    "formats.storeFloatCS", {1, 1, 1},
    [](SV_DispatchThreadID id, ConstantBuffer<float4, 0> color, RWTexture2D<float4, 0> out) { out[id.xy()] = color; });
inline const Shader kStoreUintCS = ComputeShader(
    "formats.storeUintCS", {1, 1, 1},
    [](SV_DispatchThreadID id, ConstantBuffer<uint4, 0> color, RWTexture2D<uint4, 0> out) { out[id.xy()] = color; });
inline const Shader kStoreSintCS = ComputeShader(
    "formats.storeSintCS", {1, 1, 1},
    [](SV_DispatchThreadID id, ConstantBuffer<int4, 0> color, RWTexture2D<int4, 0> out) { out[id.xy()] = color; });

inline const Shader& StoreShaderFor(Numbers numbers) {
    return numbers == Numbers::Float ? kStoreFloatCS : numbers == Numbers::Uint ? kStoreUintCS : kStoreSintCS;
}

// And ones that load element 0 of a typed buffer at t0 into u0[0].
inline const Shader kLoadFloatElementCS =
    ComputeShader("formats.loadFloatElementCS", {1, 1, 1},
                  [](Buffer<float4, 0> in, RWStructuredBuffer<float4, 0> out) { out[0] = in[0]; });
inline const Shader kLoadUintElementCS =
    ComputeShader("formats.loadUintElementCS", {1, 1, 1},
                  [](Buffer<uint4, 0> in, RWStructuredBuffer<uint4, 0> out) { out[0] = in[0]; });
inline const Shader kLoadSintElementCS =
    ComputeShader("formats.loadSintElementCS", {1, 1, 1},
                  [](Buffer<int4, 0> in, RWStructuredBuffer<int4, 0> out) { out[0] = in[0]; });

inline const Shader& ElementLoadShaderFor(Numbers numbers) {
    return numbers == Numbers::Float  ? kLoadFloatElementCS
           : numbers == Numbers::Uint ? kLoadUintElementCS
                                      : kLoadSintElementCS;
}

// What typed buffers may hold: neither sRGB, nor a shared exponent, nor an unused channel, nor the 16-bit packed
// formats. Those of three 32-bit channels may, but the GPU's texture buffers hold them on the newest GPUs only.
inline bool IsBufferFormat(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R32G32B32_FLOAT:
    case DXGI_FORMAT_R32G32B32_UINT:
    case DXGI_FORMAT_R32G32B32_SINT:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
    case DXGI_FORMAT_R9G9B9E5_SHAREDEXP:
    case DXGI_FORMAT_B5G6R5_UNORM:
    case DXGI_FORMAT_B5G5R5A1_UNORM:
    case DXGI_FORMAT_B4G4R4A4_UNORM: return false;
    default: return true;
    }
}

inline const Shader& PixelShaderFor(Numbers numbers) {
    return numbers == Numbers::Float ? kFloatPS : numbers == Numbers::Uint ? kUintPS : kSintPS;
}

inline const Shader& LoadShaderFor(Numbers numbers) {
    return numbers == Numbers::Float ? kLoadFloatCS : numbers == Numbers::Uint ? kLoadUintCS : kLoadSintCS;
}

// The four values as such a shader takes them from its constants.
inline std::array<uint32_t, 4> Constants(Numbers numbers, const Color& color) {
    std::array<uint32_t, 4> words;
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = numbers == Numbers::Float ? std::bit_cast<uint32_t>(color[i]) : uint32_t(int64_t(color[i]));
    return words;
}

// Loads of UNORM and sRGB values may differ from the exact quotient in the last bits.
inline constexpr float kReadTolerance = 2e-6f;

} // namespace format_cases
