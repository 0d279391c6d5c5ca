/*
 * Numbers the pixel and vertex formats. The two enums are numbered in different ways: pixel
 * formats run in blocks that each start at a written value, so some numbers between them belong to
 * no format, while vertex formats count up from 0 without a gap. Both keep 0 for Invalid, so a
 * zeroed field names no format.
 */
#pragma once

#include <cstdint>

// clang-format off
enum class ZRLPixelFormat : uint32_t {
    Invalid = 0,
    A8Unorm = 1,
    R8Unorm = 10, R8Unorm_sRGB, R8Snorm, R8Uint, R8Sint,
    // Unorm is 20 and Snorm restarts at 22, so 21 stays free, and the names after it run on to
    // R16Float at 25.
    R16Unorm = 20, R16Snorm = 22, R16Uint, R16Sint, R16Float,
    RG8Unorm = 30, RG8Unorm_sRGB, RG8Snorm, RG8Uint, RG8Sint,
    B5G6R5Unorm = 40, A1BGR5Unorm, ABGR4Unorm, BGR5A1Unorm,
    R32Uint = 53, R32Sint, R32Float,
    RG16Unorm = 60, RG16Snorm = 62, RG16Uint, RG16Sint, RG16Float,
    RGBA8Unorm = 70, RGBA8Unorm_sRGB, RGBA8Snorm, RGBA8Uint, RGBA8Sint,
    BGRA8Unorm = 80, BGRA8Unorm_sRGB,
    RGB10A2Unorm = 90, RGB10A2Uint, RG11B10Float, RGB9E5Float, BGR10A2Unorm,
    RG32Uint = 103, RG32Sint, RG32Float,
    RGBA16Unorm = 110, RGBA16Snorm = 112, RGBA16Uint, RGBA16Sint, RGBA16Float,
    RGBA32Uint = 123, RGBA32Sint, RGBA32Float,
    BC1_RGBA = 130, BC1_RGBA_sRGB, BC2_RGBA, BC2_RGBA_sRGB, BC3_RGBA, BC3_RGBA_sRGB,
    BC4_RUnorm = 140, BC4_RSnorm, BC5_RGUnorm, BC5_RGSnorm,
    BC6H_RGBFloat = 150, BC6H_RGBUfloat, BC7_RGBAUnorm, BC7_RGBAUnorm_sRGB,
    Depth16Unorm = 250, Depth32Float = 252, Stencil8, Depth24Unorm_Stencil8 = 255,
    Depth32Float_Stencil8 = 260, X32_Stencil8, X24_Stencil8,
};

enum class ZRLVertexFormat : uint32_t {
    Invalid = 0,
    // No value is written from here on, so a name put in the middle renumbers all that follow;
    // UChar4Normalized_BGRA is 10 only because nine names precede it.
    UChar, UChar2, UChar4, Char, Char2, Char4,
    UCharNormalized, UChar2Normalized, UChar4Normalized, UChar4Normalized_BGRA,
    CharNormalized, Char2Normalized, Char4Normalized,
    UShort, UShort2, UShort4, Short, Short2, Short4,
    UShortNormalized, UShort2Normalized, UShort4Normalized, ShortNormalized, Short2Normalized, Short4Normalized,
    Half, Half2, Half4, Float, Float2, Float3, Float4,
    UInt, UInt2, UInt3, UInt4, Int, Int2, Int3, Int4,
    UInt1010102Normalized, FloatRG11B10, FloatRGB9E5,
};
// clang-format on
