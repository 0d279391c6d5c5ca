#pragma once

// What the layer knows of the platform's pixel formats.

#include "Submodules/JRL/common/jrl_types.h"

namespace jrl {

enum class NumericKind : uint8_t { Float, UnsignedInteger, SignedInteger, DepthOrStencil };

// Different formats can be copied into each other when they are of one class.
enum class CopyClass : uint8_t {
    // clang-format off
    None, R8, RG8, RGBA8, BGRA8, R16, RG16, RGBA16, R32, RG32, RGBA32, RGB10A2, RG11B10, RGB9E5, B5G6R5, BGR5A1,
    Depth32Stencil8, BC1, BC2, BC3, BC4, BC5, BC6H, BC7,
    // clang-format on
};

inline constexpr uint32_t kCompressionBlockSize = 4;

struct FormatInfo {
    uint8_t bytes = 1; // of a texel or block; of the depth plane where there is one
    CopyClass copyClass = CopyClass::None;
    NumericKind kind = NumericKind::Float;
    JRLTexturePlanes planes = JRLTexturePlane::Color;

    bool IsCompressed() const { return copyClass >= CopyClass::BC1; }
    bool IsDepthOrStencil() const { return kind == NumericKind::DepthOrStencil; }
    bool IsCombinedDepthStencil() const { return planes == JRLTexturePlane::DepthStencil; }
    bool IsInteger() const { return kind == NumericKind::UnsignedInteger || kind == NumericKind::SignedInteger; }
    uint32_t BlockSize() const { return IsCompressed() ? kCompressionBlockSize : 1; }
    uint32_t BytesOfPlane(JRLTexturePlanes plane) const { return plane == JRLTexturePlane::Stencil ? 1 : bytes; }
};

const FormatInfo& InfoOf(ZRLPixelFormat);

// Whether the named planes of the two formats hold the same bits for each texel.
bool AreCopyCompatible(ZRLPixelFormat, JRLTexturePlanes, ZRLPixelFormat, JRLTexturePlanes);

// Whether one format is compressed and each of its blocks is as large as a texel of the other.
bool AreBlockCompatible(ZRLPixelFormat, ZRLPixelFormat);

ZRLClearColor ToClearColor(const JROTextureClearValue&, ZRLPixelFormat);

} // namespace jrl
