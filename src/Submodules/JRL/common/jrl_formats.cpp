/*
 * Answers what copies and clears need to know about a pixel format from a table built at compile
 * time. InfoOf() looks up a format's entry; the compatibility tests compare entries, by way of
 * ClassOf() where single planes matter, and ToClearColor() uses the entry's kind to read the bits
 * of a clear value.
 */
#include "Submodules/JRL/common/jrl_formats.h"

#include <initializer_list>

namespace jrl {
namespace {

constexpr auto kFormats = [] {
    using enum ZRLPixelFormat;
    // The size assumes that X24_Stencil8 has the highest value of the formats set below; a higher
    // one would index past the table and fail to compile. Formats not set keep the FormatInfo
    // defaults: one byte, no copy class, float, color.
    std::array<FormatInfo, static_cast<size_t>(X24_Stencil8) + 1> table{};
    const auto set = [&](std::initializer_list<ZRLPixelFormat> formats, FormatInfo info) {
        for (ZRLPixelFormat format : formats)
            table[static_cast<size_t>(format)] = info;
    };
    const auto family = [&](uint8_t bytes, CopyClass copyClass, std::initializer_list<ZRLPixelFormat> floats,
                            std::initializer_list<ZRLPixelFormat> unsignedInteger = {},
                            std::initializer_list<ZRLPixelFormat> signedInteger = {}) {
        set(floats, {bytes, copyClass});
        set(unsignedInteger, {bytes, copyClass, NumericKind::UnsignedInteger});
        set(signedInteger, {bytes, copyClass, NumericKind::SignedInteger});
    };

    family(1, CopyClass::R8, {A8Unorm, R8Unorm, R8Snorm}, {R8Uint}, {R8Sint});
    family(2, CopyClass::RG8, {RG8Unorm, RG8Snorm}, {RG8Uint}, {RG8Sint});
    family(4, CopyClass::RGBA8, {RGBA8Unorm, RGBA8Unorm_sRGB, RGBA8Snorm}, {RGBA8Uint}, {RGBA8Sint});
    family(4, CopyClass::BGRA8, {BGRA8Unorm, BGRA8Unorm_sRGB});
    family(2, CopyClass::R16, {R16Unorm, R16Snorm, R16Float, ABGR4Unorm}, {R16Uint}, {R16Sint});
    family(4, CopyClass::RG16, {RG16Unorm, RG16Snorm, RG16Float}, {RG16Uint}, {RG16Sint});
    family(8, CopyClass::RGBA16, {RGBA16Unorm, RGBA16Snorm, RGBA16Float}, {RGBA16Uint}, {RGBA16Sint});
    family(4, CopyClass::R32, {R32Float}, {R32Uint}, {R32Sint});
    family(8, CopyClass::RG32, {RG32Float}, {RG32Uint}, {RG32Sint});
    family(16, CopyClass::RGBA32, {RGBA32Float}, {RGBA32Uint}, {RGBA32Sint});
    family(4, CopyClass::RGB10A2, {RGB10A2Unorm}, {RGB10A2Uint});
    family(4, CopyClass::RG11B10, {RG11B10Float});
    family(4, CopyClass::RGB9E5, {RGB9E5Float});
    family(2, CopyClass::B5G6R5, {B5G6R5Unorm});
    family(2, CopyClass::BGR5A1, {BGR5A1Unorm});
    family(1, CopyClass::None, {R8Unorm_sRGB});
    family(2, CopyClass::None, {RG8Unorm_sRGB, A1BGR5Unorm});
    family(4, CopyClass::None, {BGR10A2Unorm});
    // For the BC formats, the bytes are those of a whole block, and IsCompressed() relies on their
    // classes coming last in CopyClass.
    family(8, CopyClass::BC1, {BC1_RGBA, BC1_RGBA_sRGB});
    family(16, CopyClass::BC2, {BC2_RGBA, BC2_RGBA_sRGB});
    family(16, CopyClass::BC3, {BC3_RGBA, BC3_RGBA_sRGB});
    family(8, CopyClass::BC4, {BC4_RUnorm, BC4_RSnorm});
    family(16, CopyClass::BC5, {BC5_RGUnorm, BC5_RGSnorm});
    family(16, CopyClass::BC6H, {BC6H_RGBFloat, BC6H_RGBUfloat});
    family(16, CopyClass::BC7, {BC7_RGBAUnorm, BC7_RGBAUnorm_sRGB});

    // Formats with only depth or only stencil borrow color classes, so Depth32Float can be copied
    // to R32Float.
    constexpr NumericKind kPlanar = NumericKind::DepthOrStencil;
    set({Depth16Unorm}, {2, CopyClass::R16, kPlanar, JRLTexturePlane::Depth});
    set({Depth32Float}, {4, CopyClass::R32, kPlanar, JRLTexturePlane::Depth});
    set({Stencil8, X32_Stencil8, X24_Stencil8}, {1, CopyClass::R8, kPlanar, JRLTexturePlane::Stencil});
    set({Depth24Unorm_Stencil8}, {4, CopyClass::None, kPlanar, JRLTexturePlane::DepthStencil});
    set({Depth32Float_Stencil8}, {4, CopyClass::Depth32Stencil8, kPlanar, JRLTexturePlane::DepthStencil});
    return table;
}();

CopyClass ClassOf(ZRLPixelFormat format, JRLTexturePlanes planes) {
    const FormatInfo& info = InfoOf(format);
    // One plane of a combined format is classed like a color format: the stencil of
    // Depth32Float_Stencil8 matches R8Uint, and its depth matches R32Float. Both planes together
    // fall through to the entry's own class.
    if (info.IsCombinedDepthStencil() && planes == JRLTexturePlane::Depth)
        return CopyClass::R32;
    if (info.IsCombinedDepthStencil() && planes == JRLTexturePlane::Stencil)
        return CopyClass::R8;
    // RGB9E5Float thus matches R32Uint, which also has four bytes per texel.
    return info.copyClass == CopyClass::RGB9E5 ? CopyClass::R32 : info.copyClass;
}

template <class Channel>
ZRLClearColor Widen(const std::array<uint32_t, 4>& bits) {
    // Reads the same 32 bits as another type: 0xFFFFFFFF becomes 4294967295 as uint32_t but -1 as
    // int32_t. A double holds the numbers of either type, and of float, exactly.
    const auto channels = std::bit_cast<std::array<Channel, 4>>(bits);
    return {double(channels[0]), double(channels[1]), double(channels[2]), double(channels[3])};
}

} // namespace

const FormatInfo& InfoOf(ZRLPixelFormat format) {
    const auto index = static_cast<size_t>(format);
    // A value beyond the table gets the entry of Invalid.
    return kFormats[index < kFormats.size() ? index : static_cast<size_t>(ZRLPixelFormat::Invalid)];
}

bool AreCopyCompatible(ZRLPixelFormat a, JRLTexturePlanes planesOfA, ZRLPixelFormat b, JRLTexturePlanes planesOfB) {
    if (a == b && planesOfA == planesOfB)
        return true;
    const CopyClass copyClass = ClassOf(a, planesOfA);
    // Two formats of class None must not match merely because neither has a class.
    return copyClass != CopyClass::None && copyClass == ClassOf(b, planesOfB);
}

bool AreBlockCompatible(ZRLPixelFormat a, ZRLPixelFormat b) {
    const FormatInfo &first = InfoOf(a), &second = InfoOf(b);
    // BC1_RGBA and RG32Uint pass, with 8 bytes per block and per texel; two compressed formats
    // never do.
    return first.IsCompressed() != second.IsCompressed() && first.bytes == second.bytes && !first.IsDepthOrStencil() &&
           !second.IsDepthOrStencil();
}

ZRLClearColor ToClearColor(const JROTextureClearValue& value, ZRLPixelFormat format) {
    switch (InfoOf(format).kind) {
    case NumericKind::UnsignedInteger: return Widen<uint32_t>(value.color);
    case NumericKind::SignedInteger: return Widen<int32_t>(value.color);
    default: return Widen<float>(value.color);
    }
}

} // namespace jrl
