#pragma once

// What the library knows of each DXGI_FORMAT, and of the planes of the GPU's formats. The table is filled once, from
// the first GPU that is seen, and then only read.

#include "boundary/arithmetic.h"
#include "zirel/types.h"

#include <array>
#include <dxgiformat.h>

class ZRLDevice;

enum FormatFlag : uint32_t {
    FormatFlagDepth = 1 << 0,
    FormatFlagDepthCapable = 1 << 1, // its family has a depth-stencil format
    FormatFlagStencil = 1 << 2,
    FormatFlagCompressed = 1 << 3,
    FormatFlagSnorm = 1 << 4,
    FormatFlagUnorm = 1 << 5,
    FormatFlagSint = 1 << 6,
    FormatFlagUint = 1 << 7, // also on every row with stencil
    FormatFlagTypeless = 1 << 8,
    FormatOnePlane = 1 << 9,
    FormatTwoPlanes = 1 << 10,
    FormatFlagFilterable = 1 << 11,
    FormatFlagRenderable = 1 << 12,
    FormatFlagBlendable = 1 << 13,
    FormatFlagResolvable = 1 << 14,
    FormatFlagMultisample = 1 << 15,
    FormatFlagWritable = 1 << 16,
    FormatFlagDepth24 = 1 << 17, // 24-bit depth, held in a 32-bit float texture
};
PK_FLAGS(FormatFlag);

enum class FormatAspect : uint8_t { Color = 1, Depth = 2, Stencil = 4 };
PK_FLAGS(FormatAspect);

struct DXGIInfo {
    ZRLPixelFormat pixelFormat{}; // invalid: the format is not supported anywhere
    ZRLPixelFormat depthStencilPixelFormat{};
    ZRLVertexFormat vertexFormat{};
    ZRLPixelFormat bufferPixelFormat{};
    DXGI_FORMAT typelessFormat{};
    DXGI_FORMAT depthPlaneTypelessFormat{};
    DXGI_FORMAT stencilPlaneTypelessFormat{};
    DXGI_FORMAT typedFormat{}; // how a resource of this format is viewed by default
    DXGI_FORMAT depthStencilFormat{};
    uint8_t bytesPerPixel = 0; // 0 when block-compressed
    uint8_t bytesPerBlock = 0; // 1 unless block-compressed
    uint8_t blockWidth = 0, blockHeight = 0;
    Flags<FormatFlag> formatFlags;
    uint32_t swizzleKey = 0;
    Flags<FormatAspect> aspectMask;
    DXGI_FORMAT uintAliasFormat{};         // the same bits as unsigned integers, for raw clears and copies
    std::array<uint8_t, 4> channelOrder{}; // for each component in memory, the channel that it holds
    std::array<uint8_t, 4> channelBits{};  // by channel
    uint32_t textureBufferAlignment = 16;

    constexpr bool IsSupported() const { return pixelFormat != ZRLPixelFormat::Invalid; }
    constexpr bool Has(Flags<FormatFlag> any) const { return formatFlags.Has(any); }
    constexpr bool IsCompressed() const { return Has(FormatFlagCompressed); }
    constexpr bool IsInteger() const { return Has(FormatFlagSint | FormatFlagUint); }
    constexpr uint32_t PlaneCount() const { return Has(FormatTwoPlanes) ? 2 : Has(FormatOnePlane) ? 1 : 0; }

    // The bytes of a block, or of a texel where there are no blocks.
    constexpr uint32_t BytesPerElement() const { return IsCompressed() ? bytesPerBlock : bytesPerPixel; }
    // The width and height of a block, or 1 where there are no blocks.
    constexpr uint32_t BlockWidth() const { return IsCompressed() ? blockWidth : 1; }
    constexpr uint32_t BlockHeight() const { return IsCompressed() ? blockHeight : 1; }
    constexpr ZRLTextureSwizzleChannels Swizzle() const { return ZRLTextureSwizzleKeyToChannels(swizzleKey); }

    constexpr ZRLPixelFormat PixelFormat(bool depthStencilUse) const {
        return depthStencilUse ? depthStencilPixelFormat : pixelFormat;
    }
    constexpr DXGI_FORMAT ViewFormat(bool depthStencilUse) const {
        return depthStencilUse ? depthStencilFormat : typedFormat;
    }
};

// The packed and video formats that the GPU has no format for. Their data can still be laid out in a buffer: a row
// holds whole groups of texels that share their chroma, and a planar format has its chroma in a second plane.
struct PackedFormatRow {
    DXGI_FORMAT format;
    uint8_t planeCount;
    uint8_t texelsPerGroup, bytesPerGroup;
};

// clang-format off
inline constexpr PackedFormatRow kPackedFormatRows[] = {
    {DXGI_FORMAT_R8G8_B8G8_UNORM, 1, 2, 4},
    {DXGI_FORMAT_G8R8_G8B8_UNORM, 1, 2, 4},
    {DXGI_FORMAT_P010,            2, 2, 4},
    {DXGI_FORMAT_P016,            2, 2, 4},
    {DXGI_FORMAT_420_OPAQUE,      2, 2, 2},
    {DXGI_FORMAT_YUY2,            1, 2, 4},
    {DXGI_FORMAT_Y210,            1, 2, 8},
    {DXGI_FORMAT_Y216,            1, 2, 8},
    {DXGI_FORMAT_NV11,            2, 4, 4},
};
// clang-format on

constexpr const PackedFormatRow* FindPackedFormat(DXGI_FORMAT format) {
    for (const PackedFormatRow& row : kPackedFormatRows)
        if (row.format == format)
            return &row;
    return nullptr;
}

class DXGIInfoMap {
public:
    // A value past the table gives the row of DXGI_FORMAT_UNKNOWN.
    const DXGIInfo& operator[](uint32_t format) const { return m_rows[format < m_rows.size() ? format : 0]; }

    void init(ZRLDevice&);

private:
    std::array<DXGIInfo, 192> m_rows{};
};

extern DXGIInfoMap dxgi_info;

// Fills dxgi_info, unless that has been done.
void DXGIInitFormatTable(ZRLDevice&);

// The bytes that a row of `width` texels of the format takes in a buffer.
inline uint64_t FormatRowSize(DXGI_FORMAT format, uint64_t width) {
    if (const PackedFormatRow* packed = FindPackedFormat(format))
        return DivideRoundingUp<uint64_t>(width, packed->texelsPerGroup) * packed->bytesPerGroup;
    const DXGIInfo& info = dxgi_info[format];
    return DivideRoundingUp<uint64_t>(width, info.BlockWidth()) * info.BytesPerElement();
}

// Whether a texture of the GPU's format has a depth plane, or a stencil plane.
constexpr bool FormatHasDepth(ZRLPixelFormat format) {
    using enum ZRLPixelFormat;
    return format == Depth16Unorm || format == Depth32Float || format == Depth32Float_Stencil8;
}

constexpr bool FormatHasStencil(ZRLPixelFormat format) {
    using enum ZRLPixelFormat;
    return format == Stencil8 || format == Depth32Float_Stencil8 || format == X32_Stencil8;
}

// The formats of three 32-bit channels, which the GPU holds with four.
constexpr bool IsRGB32Format(DXGI_FORMAT format) {
    return format >= DXGI_FORMAT_R32G32B32_TYPELESS && format <= DXGI_FORMAT_R32G32B32_SINT;
}

// The formats whose chroma lies in a texture of its own.
constexpr bool IsPlanarVideoFormat(DXGI_FORMAT format) {
    return (format >= DXGI_FORMAT_NV12 && format <= DXGI_FORMAT_420_OPAQUE) || format == DXGI_FORMAT_NV11;
}

// The formats that a display shows: those of the modes of an output, which swap chains present.
inline constexpr DXGI_FORMAT kDisplayFormats[] = {
    DXGI_FORMAT_R16G16B16A16_FLOAT,  DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM,
    DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_B8G8R8A8_UNORM,    DXGI_FORMAT_B8G8R8A8_UNORM_SRGB,
};

constexpr bool IsDisplayFormat(DXGI_FORMAT format) {
    for (DXGI_FORMAT display : kDisplayFormats)
        if (display == format)
            return true;
    return false;
}

// The GPU's formats whose channels hold Direct3D's in other places: for each of the GPU's red, green, blue and alpha,
// the Direct3D channel that it holds. Reads put them back through the swizzle of the format's row; whatever the GPU
// writes through its own channels, such as the colour of a clear, has to be put in the GPU's order first.
struct StoredChannelOrder {
    ZRLPixelFormat pixelFormat;
    std::array<uint8_t, 4> sources;
};

inline constexpr StoredChannelOrder kStoredChannelOrders[] = {
    {ZRLPixelFormat::ABGR4Unorm, {3, 0, 1, 2}}, // B4G4R4A4_UNORM: blue in the low bits, alpha in the high
};

// Puts four Direct3D channels in the order in which the GPU's format holds them.
template <class Component>
constexpr std::array<Component, 4> InStoredChannelOrder(ZRLPixelFormat format, const std::array<Component, 4>& rgba) {
    for (const StoredChannelOrder& order : kStoredChannelOrders) {
        if (order.pixelFormat == format)
            return {rgba[order.sources[0]], rgba[order.sources[1]], rgba[order.sources[2]], rgba[order.sources[3]]};
    }
    return rgba;
}

// What a device tells a program that it can use: whatever the GPU has a format for, but for the planar video formats.
inline bool IsOfferedFormat(DXGI_FORMAT format) {
    return dxgi_info[format].IsSupported() && !IsPlanarVideoFormat(format);
}
