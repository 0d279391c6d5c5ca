/*
 * Builds dxgi_info, the table that tells for a DXGI format how the GPU stores it, what can be done
 * with it and which formats are related to it. The facts stand in constant row tables, and
 * DXGIInitFormatTable merges them into one entry per format. The storage rows create the entries,
 * the family and depth rows fill in further fields, and a last step takes away what the GPU at
 * hand lacks. That order matters, because the first pass overwrites whole entries. A compile-time
 * check compares the swizzles with the stored channel orders.
 */
#include "core/format_table.h"

#include "os/lock.h"
#include "zirel/device.h"

#include <algorithm>

// Constant initialization puts the map in place before any dynamic initializer runs, but its
// entries say nothing useful until DXGIInitFormatTable has been called.
constinit DXGIInfoMap dxgi_info;

namespace {

using FormatFlags = Flags<FormatFlag>;

// What the GPU can do with a format.
constexpr FormatFlags kFilter = FormatFlagFilterable;
// Used alone for the two stencil views, X32_TYPELESS_G8X24_UINT and X24_TYPELESS_G8_UINT, which
// can be multisampled but not resolved.
constexpr FormatFlags kMultisample = FormatFlagMultisample;
constexpr FormatFlags kResolve = FormatFlagMultisample | FormatFlagResolvable;
// The integer colour formats get just this: they can be rendered to, multisampled and written, but
// not filtered, blended or resolved.
constexpr FormatFlags kTarget = FormatFlagRenderable | FormatFlagMultisample | FormatFlagWritable;
constexpr FormatFlags kAll = kTarget | kFilter | kResolve | FormatFlagBlendable;
// For the 16-bit normalized colour formats, such as R16G16_UNORM.
constexpr FormatFlags kNoResolve = kAll.Without(FormatFlagResolvable);
// For the packed 16-bit colour formats: 5:6:5, 5:5:5:1 and 4:4:4:4.
constexpr FormatFlags kNoWrite = kAll.Without(FormatFlagWritable);

// What it holds.
constexpr FormatFlags kSnorm = FormatFlagSnorm, kUnorm = FormatFlagUnorm;
constexpr FormatFlags kSint = FormatFlagSint, kUint = FormatFlagUint;
constexpr FormatFlags kTypeless = FormatFlagTypeless, kTwoPlanes = FormatTwoPlanes;
// Depth-capable is weaker than depth. R32_TYPELESS is stored as the colour format R32Float and has
// just this flag, while D32_FLOAT has both. k24 marks formats that promise 24 bits of depth but
// are stored with 32-bit float depth.
constexpr FormatFlags kDepthCapable = FormatFlagDepthCapable, k24 = FormatFlagDepth24;
// The depth flag has an effect in Describe, which then gives the format no pixel format for
// buffers.
constexpr FormatFlags kDepth = FormatFlagDepth | FormatFlagDepthCapable;
constexpr FormatFlags kDepthStencil = kDepth | FormatFlagStencil | FormatTwoPlanes;

// Rows flagged typeless have an empty aspect mask, and a view format names the aspect it reads:
// R24_UNORM_X8_TYPELESS has depth, X24_TYPELESS_G8_UINT has stencil.
constexpr Flags<FormatAspect> kC = FormatAspect::Color, kD = FormatAspect::Depth, kS = FormatAspect::Stencil;

// "rgb1" takes red, green and blue from those channels, and makes alpha one.
constexpr uint32_t SwizzleKey(std::string_view sources) {
    // The position of a letter in "01rgba" is used directly as the enumerator, so the string must
    // follow the order of ZRLTextureSwizzle. "rgb1" becomes 2, 3, 4, 1. The argument needs four
    // characters, all of them from that string.
    const auto source = [&](size_t output) {
        return ZRLTextureSwizzle(std::string_view("01rgba").find(sources[output]));
    };
    return ZRLTextureSwizzleChannelsToKey({source(0), source(1), source(2), source(3)});
}

// How a format is stored. The size is that of the DXGI format and may differ from the GPU's:
// R32G32B32_FLOAT counts 12 bytes although it is held as RGBA32Float, and D24_UNORM_S8_UINT counts
// 4 although it is held as Depth32Float_Stencil8.
struct StorageRow {
    DXGI_FORMAT format;
    ZRLPixelFormat pixelFormat;
    ZRLVertexFormat vertexFormat;
    uint8_t bytes; // of a texel or a block
    uint32_t swizzleKey;
    Flags<FormatAspect> aspects;
    FormatFlags flags;
    // Indexed by channel in the order red, green, blue, alpha, whatever the order in memory, so
    // A8_UNORM has {0, 0, 0, 8}. The fourth number of R9G9B9E5_SHAREDEXP is its shared exponent.
    // Block-compressed and depth-stencil rows leave this at zero.
    std::array<uint8_t, 4> channelBits;
};

// How a format relates to others of the same layout. A typeless format names a default in `typed`,
// such as R32_FLOAT for R32_TYPELESS, and a colour format with a type names itself. `uintAlias` is
// UNKNOWN where there is none, which includes the UINT formats themselves.
struct FamilyRow {
    DXGI_FORMAT format, typeless, typed, uintAlias;
};

// How a format behaves when it is used for depth. The pixel format here is kept apart from the one
// in StorageRow, because R16_UNORM is R16Unorm as colour but Depth16Unorm as depth.
struct DepthRow {
    DXGI_FORMAT format;
    ZRLPixelFormat pixelFormat;
    // The typeless formats of the single planes, and the format to use for a depth-stencil view. A
    // plane without a format of its own is UNKNOWN.
    DXGI_FORMAT depthPlane, stencilPlane, depthStencil;
};

// clang-format off
#define ROW(format, pixel, vertex, bytes, swizzle, ...) \
    {DXGI_FORMAT_##format, ZRLPixelFormat::pixel, ZRLVertexFormat::vertex, bytes, SwizzleKey(swizzle), __VA_ARGS__}
// The order of the rows is free, since init stores each under its format, but a second row for a
// format would replace the first. The swizzle supplies what the stored format lacks: "rgb1" hides
// the unused fourth channel of a three-channel format, and "r001" fills up a single channel.
// Stencil views use "0r01" because Direct3D shaders read stencil from green. NV12 is described by
// its first plane, with one byte per texel.
constexpr StorageRow kStorageRows[] = {
    ROW(R32G32B32A32_TYPELESS, RGBA32Float, Invalid, 16, "rgba", {}, kTarget | kTypeless, {32, 32, 32, 32}),
    ROW(R32G32B32A32_FLOAT, RGBA32Float, Float4, 16, "rgba", kC, kAll, {32, 32, 32, 32}),
    ROW(R32G32B32A32_UINT, RGBA32Uint, UInt4, 16, "rgba", kC, kTarget | kUint, {32, 32, 32, 32}),
    ROW(R32G32B32A32_SINT, RGBA32Sint, Int4, 16, "rgba", kC, kTarget | kSint, {32, 32, 32, 32}),
    ROW(R32G32B32_TYPELESS, RGBA32Float, Invalid, 12, "rgb1", {}, kTarget | kTypeless, {32, 32, 32, 0}),
    ROW(R32G32B32_FLOAT, RGBA32Float, Float3, 12, "rgb1", kC, kAll, {32, 32, 32, 0}),
    ROW(R32G32B32_UINT, RGBA32Uint, UInt3, 12, "rgb1", kC, kTarget | kUint, {32, 32, 32, 0}),
    ROW(R32G32B32_SINT, RGBA32Sint, Int3, 12, "rgb1", kC, kTarget | kSint, {32, 32, 32, 0}),
    ROW(R16G16B16A16_TYPELESS, RGBA16Float, Invalid, 8, "rgba", {}, kTarget | kTypeless, {16, 16, 16, 16}),
    ROW(R16G16B16A16_FLOAT, RGBA16Float, Half4, 8, "rgba", kC, kAll, {16, 16, 16, 16}),
    ROW(R16G16B16A16_UNORM, RGBA16Unorm, UShort4Normalized, 8, "rgba", kC, kNoResolve | kUnorm, {16, 16, 16, 16}),
    ROW(R16G16B16A16_UINT, RGBA16Uint, UShort4, 8, "rgba", kC, kTarget | kUint, {16, 16, 16, 16}),
    ROW(R16G16B16A16_SNORM, RGBA16Snorm, Short4Normalized, 8, "rgba", kC, kNoResolve | kSnorm, {16, 16, 16, 16}),
    ROW(R16G16B16A16_SINT, RGBA16Sint, Short4, 8, "rgba", kC, kTarget | kSint, {16, 16, 16, 16}),
    ROW(R32G32_TYPELESS, RG32Float, Invalid, 8, "rg01", {}, kTarget | kTypeless, {32, 32, 0, 0}),
    ROW(R32G32_FLOAT, RG32Float, Float2, 8, "rg01", kC, kAll, {32, 32, 0, 0}),
    ROW(R32G32_UINT, RG32Uint, UInt2, 8, "rg01", kC, kTarget | kUint, {32, 32, 0, 0}),
    ROW(R32G32_SINT, RG32Sint, Int2, 8, "rg01", kC, kTarget | kSint, {32, 32, 0, 0}),
    ROW(R32G8X24_TYPELESS, Depth32Float_Stencil8, Invalid, 8, "r001", {}, kResolve | kDepthStencil | kTypeless, {}),
    ROW(D32_FLOAT_S8X24_UINT, Depth32Float_Stencil8, Invalid, 8, "r001", kD | kS, kResolve | kDepthStencil | kUint, {}),
    ROW(R32_FLOAT_X8X24_TYPELESS, Depth32Float_Stencil8, Invalid, 8, "r001", kD, kResolve | kFilter | kDepthStencil | kUint,
        {}),
    ROW(X32_TYPELESS_G8X24_UINT, X32_Stencil8, Invalid, 8, "0r01", kS, kMultisample | kDepthStencil | kUint, {}),
    ROW(R10G10B10A2_TYPELESS, RGB10A2Unorm, Invalid, 4, "rgba", {}, kTarget | kTypeless, {10, 10, 10, 2}),
    ROW(R10G10B10A2_UNORM, RGB10A2Unorm, UInt1010102Normalized, 4, "rgba", kC, kAll | kUnorm, {10, 10, 10, 2}),
    // No vertex format of the GPU reads 10:10:10:2 as unsigned integers; the stage-in function unpacks them.
    ROW(R10G10B10A2_UINT, RGB10A2Uint, Invalid, 4, "rgba", kC, kTarget | kUint, {10, 10, 10, 2}),
    ROW(R11G11B10_FLOAT, RG11B10Float, FloatRG11B10, 4, "rgb1", kC, kAll, {11, 11, 10, 0}),
    ROW(R8G8B8A8_TYPELESS, RGBA8Unorm, Invalid, 4, "rgba", {}, kTarget | kTypeless, {8, 8, 8, 8}),
    ROW(R8G8B8A8_UNORM, RGBA8Unorm, UChar4Normalized, 4, "rgba", kC, kAll | kUnorm, {8, 8, 8, 8}),
    ROW(R8G8B8A8_UNORM_SRGB, RGBA8Unorm_sRGB, Invalid, 4, "rgba", kC, kAll | kUnorm, {8, 8, 8, 8}),
    ROW(R8G8B8A8_UINT, RGBA8Uint, UChar4, 4, "rgba", kC, kTarget | kUint, {8, 8, 8, 8}),
    ROW(R8G8B8A8_SNORM, RGBA8Snorm, Char4Normalized, 4, "rgba", kC, kAll | kSnorm, {8, 8, 8, 8}),
    ROW(R8G8B8A8_SINT, RGBA8Sint, Char4, 4, "rgba", kC, kTarget | kSint, {8, 8, 8, 8}),
    ROW(R16G16_TYPELESS, RG16Float, Invalid, 4, "rg01", {}, kTarget | kTypeless, {16, 16, 0, 0}),
    ROW(R16G16_FLOAT, RG16Float, Half2, 4, "rg01", kC, kAll, {16, 16, 0, 0}),
    ROW(R16G16_UNORM, RG16Unorm, UShort2Normalized, 4, "rg01", kC, kNoResolve | kUnorm, {16, 16, 0, 0}),
    ROW(R16G16_UINT, RG16Uint, UShort2, 4, "rg01", kC, kTarget | kUint, {16, 16, 0, 0}),
    ROW(R16G16_SNORM, RG16Snorm, Short2Normalized, 4, "rg01", kC, kNoResolve | kSnorm, {16, 16, 0, 0}),
    ROW(R16G16_SINT, RG16Sint, Short2, 4, "rg01", kC, kTarget | kSint, {16, 16, 0, 0}),
    ROW(R32_TYPELESS, R32Float, Invalid, 4, "r001", {}, kTarget | kDepthCapable | kTypeless, {32, 0, 0, 0}),
    ROW(D32_FLOAT, Depth32Float, Invalid, 4, "r001", kD, kResolve | kDepth, {32, 0, 0, 0}),
    ROW(R32_FLOAT, R32Float, Float, 4, "r001", kC | kD, kAll | kDepthCapable, {32, 0, 0, 0}),
    ROW(R32_UINT, R32Uint, UInt, 4, "r001", kC, kTarget | kDepthCapable | kUint, {32, 0, 0, 0}),
    ROW(R32_SINT, R32Sint, Int, 4, "r001", kC, kTarget | kDepthCapable | kSint, {32, 0, 0, 0}),
    ROW(R24G8_TYPELESS, Depth32Float_Stencil8, Invalid, 4, "r001", {}, kResolve | kDepthStencil | k24 | kUint | kTypeless,
        {}),
    ROW(D24_UNORM_S8_UINT, Depth32Float_Stencil8, Invalid, 4, "r001", kD | kS, kResolve | kDepthStencil | k24 | kUint,
        {}),
    ROW(R24_UNORM_X8_TYPELESS, Depth32Float_Stencil8, Invalid, 4, "r001", kD,
        kResolve | kFilter | kDepthStencil | k24 | kUint, {}),
    ROW(X24_TYPELESS_G8_UINT, X32_Stencil8, Invalid, 4, "0r01", kS, kMultisample | kDepthStencil | k24 | kUint, {}),
    ROW(R8G8_TYPELESS, RG8Unorm, Invalid, 2, "rg01", {}, kTarget | kTypeless, {8, 8, 0, 0}),
    ROW(R8G8_UNORM, RG8Unorm, UChar2Normalized, 2, "rg01", kC, kAll | kUnorm, {8, 8, 0, 0}),
    ROW(R8G8_UINT, RG8Uint, UChar2, 2, "rg01", kC, kTarget | kUint, {8, 8, 0, 0}),
    ROW(R8G8_SNORM, RG8Snorm, Char2Normalized, 2, "rg01", kC, kAll | kSnorm, {8, 8, 0, 0}),
    ROW(R8G8_SINT, RG8Sint, Char2, 2, "rg01", kC, kTarget | kSint, {8, 8, 0, 0}),
    ROW(R16_TYPELESS, R16Float, Invalid, 2, "r001", {}, kTarget | kDepthCapable | kTypeless, {16, 0, 0, 0}),
    ROW(R16_FLOAT, R16Float, Half, 2, "r001", kC | kD, kAll | kDepthCapable, {16, 0, 0, 0}),
    ROW(D16_UNORM, Depth16Unorm, Invalid, 2, "r001", kD, kResolve | kFilter | kDepth | kUnorm, {16, 0, 0, 0}),
    ROW(R16_UNORM, R16Unorm, UShortNormalized, 2, "r001", kC | kD, kNoResolve | kDepthCapable | kUnorm, {16, 0, 0, 0}),
    ROW(R16_UINT, R16Uint, UShort, 2, "r001", kC, kTarget | kDepthCapable | kUint, {16, 0, 0, 0}),
    ROW(R16_SNORM, R16Snorm, ShortNormalized, 2, "r001", kC, kNoResolve | kDepthCapable | kSnorm, {16, 0, 0, 0}),
    ROW(R16_SINT, R16Sint, Short, 2, "r001", kC, kTarget | kDepthCapable | kSint, {16, 0, 0, 0}),
    ROW(R8_TYPELESS, R8Unorm, Invalid, 1, "r001", {}, kTarget | kTypeless, {8, 0, 0, 0}),
    ROW(R8_UNORM, R8Unorm, UCharNormalized, 1, "r001", kC, kAll | kUnorm, {8, 0, 0, 0}),
    ROW(R8_UINT, R8Uint, UChar, 1, "r001", kC, kTarget | kUint, {8, 0, 0, 0}),
    ROW(R8_SNORM, R8Snorm, CharNormalized, 1, "r001", kC, kAll | kSnorm, {8, 0, 0, 0}),
    ROW(R8_SINT, R8Sint, Char, 1, "r001", kC, kTarget | kSint, {8, 0, 0, 0}),
    ROW(A8_UNORM, A8Unorm, UCharNormalized, 1, "000a", kC, kAll | kUnorm, {0, 0, 0, 8}),
    ROW(R9G9B9E5_SHAREDEXP, RGB9E5Float, FloatRGB9E5, 4, "rgb1", kC, kAll, {9, 9, 9, 5}),
    ROW(BC1_TYPELESS, BC1_RGBA, Invalid, 8, "rgba", {}, kFilter | kTypeless, {}),
    ROW(BC1_UNORM, BC1_RGBA, Invalid, 8, "rgba", kC, kFilter | kUnorm, {}),
    ROW(BC1_UNORM_SRGB, BC1_RGBA_sRGB, Invalid, 8, "rgba", kC, kFilter | kUnorm, {}),
    ROW(BC2_TYPELESS, BC2_RGBA, Invalid, 16, "rgba", {}, kFilter | kTypeless, {}),
    ROW(BC2_UNORM, BC2_RGBA, Invalid, 16, "rgba", kC, kFilter | kUnorm, {}),
    ROW(BC2_UNORM_SRGB, BC2_RGBA_sRGB, Invalid, 16, "rgba", kC, kFilter | kUnorm, {}),
    ROW(BC3_TYPELESS, BC3_RGBA, Invalid, 16, "rgba", {}, kFilter | kTypeless, {}),
    ROW(BC3_UNORM, BC3_RGBA, Invalid, 16, "rgba", kC, kFilter | kUnorm, {}),
    ROW(BC3_UNORM_SRGB, BC3_RGBA_sRGB, Invalid, 16, "rgba", kC, kFilter | kUnorm, {}),
    ROW(BC4_TYPELESS, BC4_RUnorm, Invalid, 8, "rgba", {}, kFilter | kTypeless, {}),
    ROW(BC4_UNORM, BC4_RUnorm, Invalid, 8, "rgba", kC, kFilter | kUnorm, {}),
    ROW(BC4_SNORM, BC4_RSnorm, Invalid, 8, "rgba", kC, kFilter | kSnorm, {}),
    ROW(BC5_TYPELESS, BC5_RGUnorm, Invalid, 16, "rgba", {}, kFilter | kTypeless, {}),
    ROW(BC5_UNORM, BC5_RGUnorm, Invalid, 16, "rgba", kC, kFilter | kUnorm, {}),
    ROW(BC5_SNORM, BC5_RGSnorm, Invalid, 16, "rgba", kC, kFilter | kSnorm, {}),
    ROW(B5G6R5_UNORM, B5G6R5Unorm, Invalid, 2, "rgba", kC, kNoWrite, {5, 6, 5, 0}),
    ROW(B5G5R5A1_UNORM, BGR5A1Unorm, Invalid, 2, "rgba", kC, kNoWrite | kUnorm, {5, 5, 5, 1}),
    ROW(B8G8R8A8_UNORM, BGRA8Unorm, UChar4Normalized_BGRA, 4, "rgba", kC, kAll | kUnorm, {8, 8, 8, 8}),
    ROW(B8G8R8X8_UNORM, BGRA8Unorm, Invalid, 4, "rgb1", kC, kAll | kUnorm, {8, 8, 8, 8}),
    ROW(B8G8R8A8_TYPELESS, BGRA8Unorm, Invalid, 4, "rgba", {}, kAll | kTypeless, {}),
    ROW(B8G8R8A8_UNORM_SRGB, BGRA8Unorm_sRGB, Invalid, 4, "rgba", kC, kAll | kUnorm, {8, 8, 8, 8}),
    ROW(B8G8R8X8_TYPELESS, BGRA8Unorm, Invalid, 4, "rgb1", {}, kAll | kTypeless, {}),
    ROW(B8G8R8X8_UNORM_SRGB, BGRA8Unorm_sRGB, Invalid, 4, "rgb1", kC, kAll | kUnorm, {8, 8, 8, 8}),
    ROW(BC6H_TYPELESS, BC6H_RGBFloat, Invalid, 16, "rgba", {}, kFilter | kTypeless, {}),
    ROW(BC6H_UF16, BC6H_RGBUfloat, Invalid, 16, "rgba", kC, kFilter, {}),
    ROW(BC6H_SF16, BC6H_RGBFloat, Invalid, 16, "rgba", kC, kFilter, {}),
    ROW(BC7_TYPELESS, BC7_RGBAUnorm, Invalid, 16, "rgba", {}, kFilter | kTypeless, {}),
    ROW(BC7_UNORM, BC7_RGBAUnorm, Invalid, 16, "rgba", kC, kFilter | kUnorm, {}),
    ROW(BC7_UNORM_SRGB, BC7_RGBAUnorm_sRGB, Invalid, 16, "rgba", kC, kFilter | kUnorm, {}),
    ROW(NV12, R8Unorm, Invalid, 1, "r001", kC, kFilter | kUnorm | kTwoPlanes, {8, 0, 0, 0}),
    ROW(B4G4R4A4_UNORM, ABGR4Unorm, Invalid, 2, "gbar", kC, kNoWrite | kUnorm, {4, 4, 4, 4}),
};
#undef ROW

#define ROW(format, typeless, typed, uintAlias) \
    {DXGI_FORMAT_##format, DXGI_FORMAT_##typeless, DXGI_FORMAT_##typed, DXGI_FORMAT_##uintAlias}
// Most families follow the names, but some follow the storage. The 24-bit depth formats join
// R32G8X24_TYPELESS because they are held in the same Depth32Float_Stencil8. A8_UNORM joins
// R8_TYPELESS, and B4G4R4A4_UNORM joins R16_TYPELESS. An alias needs the same texel size rather
// than the same channels, so R11G11B10_FLOAT and R9G9B9E5_SHAREDEXP map to R32_UINT, and the BGRA
// formats map to R8G8B8A8_UINT. Block-compressed formats have no alias.
constexpr FamilyRow kFamilyRows[] = {
    ROW(R32G32B32A32_TYPELESS, R32G32B32A32_TYPELESS, R32G32B32A32_FLOAT, UNKNOWN),
    ROW(R32G32B32A32_FLOAT, R32G32B32A32_TYPELESS, R32G32B32A32_FLOAT, R32G32B32A32_UINT),
    ROW(R32G32B32A32_UINT, R32G32B32A32_TYPELESS, R32G32B32A32_UINT, UNKNOWN),
    ROW(R32G32B32A32_SINT, R32G32B32A32_TYPELESS, R32G32B32A32_SINT, R32G32B32A32_UINT),
    ROW(R32G32B32_TYPELESS, R32G32B32_TYPELESS, R32G32B32_FLOAT, UNKNOWN),
    ROW(R32G32B32_FLOAT, R32G32B32_TYPELESS, R32G32B32_FLOAT, R32G32B32_UINT),
    ROW(R32G32B32_UINT, R32G32B32_TYPELESS, R32G32B32_UINT, UNKNOWN),
    ROW(R32G32B32_SINT, R32G32B32_TYPELESS, R32G32B32_SINT, R32G32B32_UINT),
    ROW(R16G16B16A16_TYPELESS, R16G16B16A16_TYPELESS, R16G16B16A16_FLOAT, UNKNOWN),
    ROW(R16G16B16A16_FLOAT, R16G16B16A16_TYPELESS, R16G16B16A16_FLOAT, R16G16B16A16_UINT),
    ROW(R16G16B16A16_UNORM, R16G16B16A16_TYPELESS, R16G16B16A16_UNORM, R16G16B16A16_UINT),
    ROW(R16G16B16A16_UINT, R16G16B16A16_TYPELESS, R16G16B16A16_UINT, UNKNOWN),
    ROW(R16G16B16A16_SNORM, R16G16B16A16_TYPELESS, R16G16B16A16_SNORM, R16G16B16A16_UINT),
    ROW(R16G16B16A16_SINT, R16G16B16A16_TYPELESS, R16G16B16A16_SINT, R16G16B16A16_UINT),
    ROW(R32G32_TYPELESS, R32G32_TYPELESS, R32G32_FLOAT, UNKNOWN),
    ROW(R32G32_FLOAT, R32G32_TYPELESS, R32G32_FLOAT, R32G32_UINT),
    ROW(R32G32_UINT, R32G32_TYPELESS, R32G32_UINT, UNKNOWN),
    ROW(R32G32_SINT, R32G32_TYPELESS, R32G32_SINT, R32G32_UINT),
    ROW(R32G8X24_TYPELESS, R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT, UNKNOWN),
    ROW(D32_FLOAT_S8X24_UINT, R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT, UNKNOWN),
    ROW(R32_FLOAT_X8X24_TYPELESS, R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT, UNKNOWN),
    ROW(X32_TYPELESS_G8X24_UINT, R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT, UNKNOWN),
    ROW(R10G10B10A2_TYPELESS, R10G10B10A2_TYPELESS, R10G10B10A2_UNORM, UNKNOWN),
    ROW(R10G10B10A2_UNORM, R10G10B10A2_TYPELESS, R10G10B10A2_UNORM, R32_UINT),
    ROW(R10G10B10A2_UINT, R10G10B10A2_TYPELESS, R10G10B10A2_UINT, UNKNOWN),
    ROW(R11G11B10_FLOAT, R11G11B10_FLOAT, R11G11B10_FLOAT, R32_UINT),
    ROW(R8G8B8A8_TYPELESS, R8G8B8A8_TYPELESS, R8G8B8A8_UNORM, UNKNOWN),
    ROW(R8G8B8A8_UNORM, R8G8B8A8_TYPELESS, R8G8B8A8_UNORM, R8G8B8A8_UINT),
    ROW(R8G8B8A8_UNORM_SRGB, R8G8B8A8_TYPELESS, R8G8B8A8_UNORM_SRGB, R8G8B8A8_UINT),
    ROW(R8G8B8A8_UINT, R8G8B8A8_TYPELESS, R8G8B8A8_UINT, UNKNOWN),
    ROW(R8G8B8A8_SNORM, R8G8B8A8_TYPELESS, R8G8B8A8_SNORM, R8G8B8A8_UINT),
    ROW(R8G8B8A8_SINT, R8G8B8A8_TYPELESS, R8G8B8A8_SINT, R8G8B8A8_UINT),
    ROW(R16G16_TYPELESS, R16G16_TYPELESS, R16G16_FLOAT, UNKNOWN),
    ROW(R16G16_FLOAT, R16G16_TYPELESS, R16G16_FLOAT, R16G16_UINT),
    ROW(R16G16_UNORM, R16G16_TYPELESS, R16G16_UNORM, R16G16_UINT),
    ROW(R16G16_UINT, R16G16_TYPELESS, R16G16_UINT, UNKNOWN),
    ROW(R16G16_SNORM, R16G16_TYPELESS, R16G16_SNORM, R16G16_UINT),
    ROW(R16G16_SINT, R16G16_TYPELESS, R16G16_SINT, R16G16_UINT),
    ROW(R32_TYPELESS, R32_TYPELESS, R32_FLOAT, UNKNOWN),
    ROW(D32_FLOAT, R32_TYPELESS, D32_FLOAT, R32_UINT),
    ROW(R32_FLOAT, R32_TYPELESS, R32_FLOAT, R32_UINT),
    ROW(R32_UINT, R32_TYPELESS, R32_UINT, UNKNOWN),
    ROW(R32_SINT, R32_TYPELESS, R32_SINT, R32_UINT),
    ROW(R24G8_TYPELESS, R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT, UNKNOWN),
    ROW(D24_UNORM_S8_UINT, R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT, UNKNOWN),
    ROW(R24_UNORM_X8_TYPELESS, R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT, UNKNOWN),
    ROW(X24_TYPELESS_G8_UINT, R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT, UNKNOWN),
    ROW(R8G8_TYPELESS, R8G8_TYPELESS, R8G8_UNORM, UNKNOWN),
    ROW(R8G8_UNORM, R8G8_TYPELESS, R8G8_UNORM, R8G8_UINT),
    ROW(R8G8_UINT, R8G8_TYPELESS, R8G8_UINT, UNKNOWN),
    ROW(R8G8_SNORM, R8G8_TYPELESS, R8G8_SNORM, R8G8_UINT),
    ROW(R8G8_SINT, R8G8_TYPELESS, R8G8_SINT, R8G8_UINT),
    ROW(R16_TYPELESS, R16_TYPELESS, R16_FLOAT, UNKNOWN),
    ROW(R16_FLOAT, R16_TYPELESS, R16_FLOAT, R16_UINT),
    ROW(D16_UNORM, R16_TYPELESS, D16_UNORM, R16_UINT),
    ROW(R16_UNORM, R16_TYPELESS, R16_UNORM, R16_UINT),
    ROW(R16_UINT, R16_TYPELESS, R16_UINT, UNKNOWN),
    ROW(R16_SNORM, R16_TYPELESS, R16_SNORM, R16_UINT),
    ROW(R16_SINT, R16_TYPELESS, R16_SINT, R16_UINT),
    ROW(R8_TYPELESS, R8_TYPELESS, R8_UNORM, UNKNOWN),
    ROW(R8_UNORM, R8_TYPELESS, R8_UNORM, R8_UINT),
    ROW(R8_UINT, R8_TYPELESS, R8_UINT, UNKNOWN),
    ROW(R8_SNORM, R8_TYPELESS, R8_SNORM, R8_UINT),
    ROW(R8_SINT, R8_TYPELESS, R8_SINT, R8_UINT),
    ROW(A8_UNORM, R8_TYPELESS, A8_UNORM, R8_UINT),
    ROW(R9G9B9E5_SHAREDEXP, R9G9B9E5_SHAREDEXP, R9G9B9E5_SHAREDEXP, R32_UINT),
    ROW(BC1_TYPELESS, BC1_TYPELESS, BC1_UNORM, UNKNOWN),
    ROW(BC1_UNORM, BC1_TYPELESS, BC1_UNORM, UNKNOWN),
    ROW(BC1_UNORM_SRGB, BC1_TYPELESS, BC1_UNORM_SRGB, UNKNOWN),
    ROW(BC2_TYPELESS, BC2_TYPELESS, BC2_UNORM, UNKNOWN),
    ROW(BC2_UNORM, BC2_TYPELESS, BC2_UNORM, UNKNOWN),
    ROW(BC2_UNORM_SRGB, BC2_TYPELESS, BC2_UNORM_SRGB, UNKNOWN),
    ROW(BC3_TYPELESS, BC3_TYPELESS, BC3_UNORM, UNKNOWN),
    ROW(BC3_UNORM, BC3_TYPELESS, BC3_UNORM, UNKNOWN),
    ROW(BC3_UNORM_SRGB, BC3_TYPELESS, BC3_UNORM_SRGB, UNKNOWN),
    ROW(BC4_TYPELESS, BC4_TYPELESS, BC4_UNORM, UNKNOWN),
    ROW(BC4_UNORM, BC4_TYPELESS, BC4_UNORM, UNKNOWN),
    ROW(BC4_SNORM, BC4_TYPELESS, BC4_SNORM, UNKNOWN),
    ROW(BC5_TYPELESS, BC5_TYPELESS, BC5_UNORM, UNKNOWN),
    ROW(BC5_UNORM, BC5_TYPELESS, BC5_UNORM, UNKNOWN),
    ROW(BC5_SNORM, BC5_TYPELESS, BC5_SNORM, UNKNOWN),
    ROW(B5G6R5_UNORM, B5G6R5_UNORM, B5G6R5_UNORM, R16_UINT),
    ROW(B5G5R5A1_UNORM, B5G5R5A1_UNORM, B5G5R5A1_UNORM, R16_UINT),
    ROW(B8G8R8A8_UNORM, B8G8R8A8_TYPELESS, B8G8R8A8_UNORM, R8G8B8A8_UINT),
    ROW(B8G8R8X8_UNORM, B8G8R8A8_TYPELESS, B8G8R8X8_UNORM, R8G8B8A8_UINT),
    ROW(B8G8R8A8_TYPELESS, B8G8R8A8_TYPELESS, B8G8R8A8_UNORM, UNKNOWN),
    ROW(B8G8R8A8_UNORM_SRGB, B8G8R8A8_TYPELESS, B8G8R8A8_UNORM_SRGB, R8G8B8A8_UINT),
    ROW(B8G8R8X8_TYPELESS, B8G8R8A8_TYPELESS, B8G8R8A8_UNORM, UNKNOWN),
    ROW(B8G8R8X8_UNORM_SRGB, B8G8R8A8_TYPELESS, B8G8R8X8_UNORM_SRGB, R8G8B8A8_UINT),
    ROW(BC6H_TYPELESS, BC6H_TYPELESS, BC6H_SF16, UNKNOWN),
    ROW(BC6H_UF16, BC6H_TYPELESS, BC6H_UF16, UNKNOWN),
    ROW(BC6H_SF16, BC6H_TYPELESS, BC6H_SF16, UNKNOWN),
    ROW(BC7_TYPELESS, BC7_TYPELESS, BC7_UNORM, UNKNOWN),
    ROW(BC7_UNORM, BC7_TYPELESS, BC7_UNORM, UNKNOWN),
    ROW(BC7_UNORM_SRGB, BC7_TYPELESS, BC7_UNORM_SRGB, UNKNOWN),
    ROW(NV12, NV12, UNKNOWN, UNKNOWN),
    ROW(B4G4R4A4_UNORM, R16_TYPELESS, B4G4R4A4_UNORM, R16_UINT),
};
#undef ROW

#define ROW(format, pixel, depthPlane, stencilPlane, depthStencil) \
    {DXGI_FORMAT_##format, ZRLPixelFormat::pixel, DXGI_FORMAT_##depthPlane, DXGI_FORMAT_##stencilPlane, \
     DXGI_FORMAT_##depthStencil}
// A format without a row here keeps the default depth fields. The 24-bit formats have the same
// planes and view format as the 32-bit ones, so their depth plane is R32_TYPELESS and their
// stencil plane R8_TYPELESS. The stencil views differ in their pixel format alone, X32_Stencil8,
// which exposes just that aspect.
constexpr DepthRow kDepthRows[] = {
    ROW(R32G8X24_TYPELESS, Depth32Float_Stencil8, R32_TYPELESS, R8_TYPELESS, D32_FLOAT_S8X24_UINT),
    ROW(D32_FLOAT_S8X24_UINT, Depth32Float_Stencil8, R32_TYPELESS, R8_TYPELESS, D32_FLOAT_S8X24_UINT),
    ROW(R32_FLOAT_X8X24_TYPELESS, Depth32Float_Stencil8, R32_TYPELESS, R8_TYPELESS, D32_FLOAT_S8X24_UINT),
    ROW(X32_TYPELESS_G8X24_UINT, X32_Stencil8, R32_TYPELESS, R8_TYPELESS, D32_FLOAT_S8X24_UINT),
    ROW(R24G8_TYPELESS, Depth32Float_Stencil8, R32_TYPELESS, R8_TYPELESS, D32_FLOAT_S8X24_UINT),
    ROW(D24_UNORM_S8_UINT, Depth32Float_Stencil8, R32_TYPELESS, R8_TYPELESS, D32_FLOAT_S8X24_UINT),
    ROW(R24_UNORM_X8_TYPELESS, Depth32Float_Stencil8, R32_TYPELESS, R8_TYPELESS, D32_FLOAT_S8X24_UINT),
    ROW(X24_TYPELESS_G8_UINT, X32_Stencil8, R32_TYPELESS, R8_TYPELESS, D32_FLOAT_S8X24_UINT),
    ROW(R32_TYPELESS, Depth32Float, UNKNOWN, UNKNOWN, D32_FLOAT),
    ROW(R32_FLOAT, Depth32Float, UNKNOWN, UNKNOWN, D32_FLOAT),
    ROW(D32_FLOAT, Depth32Float, R32_TYPELESS, UNKNOWN, D32_FLOAT),
    ROW(R16_TYPELESS, Depth16Unorm, UNKNOWN, UNKNOWN, D16_UNORM),
    ROW(R16_UNORM, Depth16Unorm, UNKNOWN, UNKNOWN, D16_UNORM),
    ROW(D16_UNORM, Depth16Unorm, R16_TYPELESS, UNKNOWN, D16_UNORM),
};
#undef ROW
// clang-format on

constexpr std::pair<DXGI_FORMAT, FormatFlags> kMissingBeforeFamily9[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, FormatFlagFilterable | FormatFlagBlendable | FormatFlagResolvable},
    {DXGI_FORMAT_R32G32B32_FLOAT, FormatFlagFilterable | FormatFlagBlendable | FormatFlagResolvable},
    {DXGI_FORMAT_R32G32_FLOAT, FormatFlagFilterable | FormatFlagResolvable},
    {DXGI_FORMAT_R32_FLOAT, FormatFlagFilterable | FormatFlagResolvable},
    {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, FormatFlagFilterable},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, FormatFlagFilterable},
};

// A read through the row's swizzle finds each channel where a write in the GPU's order put it.
constexpr bool SwizzleUndoesStoredOrder(const StorageRow& row) {
    // A row whose pixel format has no entry in kStoredChannelOrders passes without a check.
    for (const StoredChannelOrder& order : kStoredChannelOrders) {
        if (order.pixelFormat != row.pixelFormat)
            continue;
        const ZRLTextureSwizzleChannels swizzle = ZRLTextureSwizzleKeyToChannels(row.swizzleKey);
        const ZRLTextureSwizzle read[] = {swizzle.red, swizzle.green, swizzle.blue, swizzle.alpha};
        for (uint8_t stored = 0; stored < order.sources.size(); ++stored) {
            // `sources[stored]` is the channel that a write puts at that position, so a read of
            // the channel must select the position again. This counts up from Red and needs the
            // four channel enumerators to be consecutive. For "gbar", `read` is {Green, Blue,
            // Alpha, Red}, and the only order that passes is {3, 0, 1, 2}.
            if (read[order.sources[stored]] != ZRLTextureSwizzle(uint8_t(ZRLTextureSwizzle::Red) + stored))
                return false;
        }
    }
    return true;
}
// A swizzle changed in a row without its stored order, or the other way round, stops the build
// here.
static_assert(std::ranges::all_of(kStorageRows, SwizzleUndoesStoredOrder));

// Entry i is the channel found at position i in memory, with red as 0 and alpha as 3. It can index
// channelBits: for A8_UNORM the first entry is 3, and channelBits[3] is 8.
constexpr std::array<uint8_t, 4> ChannelOrder(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_A8_UNORM: return {3, 0, 1, 2};
    // Blue comes first in memory, so red and blue change places. The typeless BGRA formats are not
    // listed and take the default order.
    case DXGI_FORMAT_B5G6R5_UNORM:
    case DXGI_FORMAT_B5G5R5A1_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB: return {2, 1, 0, 3};
    default: return {0, 1, 2, 3};
    }
}

DXGIInfo Describe(const StorageRow& row) {
    // Relies on the BC pixel formats being numbered without a break from BC1_RGBA to
    // BC7_RGBAUnorm_sRGB. A new compressed format outside that range would be treated as plain
    // texels.
    const bool compressed =
        row.pixelFormat >= ZRLPixelFormat::BC1_RGBA && row.pixelFormat <= ZRLPixelFormat::BC7_RGBAUnorm_sRGB;
    DXGIInfo info{.pixelFormat = row.pixelFormat,
                  .vertexFormat = row.vertexFormat,
                  .bufferPixelFormat = row.flags.Has(FormatFlagDepth) ? ZRLPixelFormat::Invalid : row.pixelFormat,
                  .formatFlags = row.flags,
                  .swizzleKey = row.swizzleKey,
                  .aspectMask = row.aspects,
                  .channelOrder = ChannelOrder(row.format),
                  .channelBits = row.channelBits};
    // `bytes` goes to one of the two sizes. BC1_UNORM gets 0 per pixel and 8 per block of 4x4,
    // while R8G8B8A8_UNORM gets 4 per pixel and a placeholder of 1 per block of 1x1. Code that
    // wants the size of an uncompressed texel must therefore read bytesPerPixel.
    info.bytesPerPixel = compressed ? 0 : row.bytes;
    info.bytesPerBlock = compressed ? row.bytes : 1;
    info.blockWidth = info.blockHeight = compressed ? 4 : 1;
    info.formatFlags.Set(FormatFlagCompressed, compressed);
    // Derived from the two-plane flag, so that a row cannot end up with both plane counts or with
    // neither.
    info.formatFlags.Set(FormatOnePlane, !row.flags.Has(FormatTwoPlanes));
    return info;
}

} // namespace

// The storage pass must come first because it assigns whole entries and would wipe what the other
// passes add. Clearing flags for older GPUs must come after it for the same reason.
void DXGIInfoMap::init(ZRLDevice& device) {
    const bool family9 = device.supportsFamily(ZRLGPUFamily::Orvelle9);
    const bool filtersBlocks = family9 || device.supportsBCTextureCompression();

    for (const StorageRow& row : kStorageRows) {
        DXGIInfo& info = m_rows[row.format] = Describe(row);
        // Without block compression on the GPU the entry stays in the table, but the format no
        // longer counts as filterable, which is the one ability that its row grants.
        if (info.IsCompressed() && !filtersBlocks)
            info.formatFlags.Clear(FormatFlagFilterable);
        if (!info.Has(FormatFlagDepth | FormatFlagStencil | FormatFlagCompressed))
            info.textureBufferAlignment =
                uint32_t(device.minimumTextureBufferAlignmentForPixelFormat(info.bufferPixelFormat));
    }
    // Sets just the relations and leaves the storage fields as they are, so a format listed here
    // also needs a storage row to be complete.
    for (const FamilyRow& row : kFamilyRows) {
        DXGIInfo& info = m_rows[row.format];
        info.typelessFormat = row.typeless;
        info.typedFormat = row.typed;
        info.uintAliasFormat = row.uintAlias;
    }
    for (const DepthRow& row : kDepthRows) {
        DXGIInfo& info = m_rows[row.format];
        info.depthStencilPixelFormat = row.pixelFormat;
        info.depthPlaneTypelessFormat = row.depthPlane;
        info.stencilPlaneTypelessFormat = row.stencilPlane;
        info.depthStencilFormat = row.depthStencil;
    }
    // The rows describe the newest family, and older GPUs lose abilities here. R32G32B32A32_FLOAT
    // can then no longer be filtered, blended or resolved, while R32_FLOAT keeps blending. A flag
    // that differs between GPUs belongs in kMissingBeforeFamily9 rather than in the rows.
    if (!family9) {
        for (const auto& [format, missing] : kMissingBeforeFamily9)
            m_rows[format].formatFlags.Clear(missing);
    }
    // These stay unsupported, but a program may ask how their planes lie in a buffer.
    for (const PackedFormatRow& row : kPackedFormatRows)
        m_rows[row.format].formatFlags.Set(row.planeCount == 2 ? FormatTwoPlanes : FormatOnePlane);
}

void DXGIInitFormatTable(ZRLDevice& device) {
    // The table is shared by the whole process and filled once, so the abilities of the first
    // device passed in hold for later ones too.
    static constinit RunOnce once;
    once([&] { dxgi_info.init(device); });
}
