#pragma once

// The shape of the GPU's textures, as copies, clears and barriers need it.

#include "boundary/arithmetic.h"
#include "core/format_table.h"
#include "zirel/resources.h"

#include <windows.h>

#include <algorithm>

// The one format whose depth and stencil can be separate subresources.
constexpr bool FormatHasPlanes(ZRLPixelFormat format) {
    return format == ZRLPixelFormat::Depth32Float_Stencil8;
}

// A texel, where the format is not compressed.
struct FormatBlock {
    uint32_t bytes, extent;
};

constexpr FormatBlock BlockOf(ZRLPixelFormat format, ZRLBlitOption plane = ZRLBlitOption::None) {
    using enum ZRLPixelFormat;
    struct Row {
        ZRLPixelFormat last;
        FormatBlock block;
    };
    constexpr Row kRows[] = {
        {R8Sint, {1, 1}},         {BGR5A1Unorm, {2, 1}},  {BGR10A2Unorm, {4, 1}},
        {RGBA16Float, {8, 1}},    {RGBA32Float, {16, 1}}, {BC1_RGBA_sRGB, {8, 4}},
        {BC3_RGBA_sRGB, {16, 4}}, {BC4_RSnorm, {8, 4}},   {BC7_RGBAUnorm_sRGB, {16, 4}},
        {Depth16Unorm, {2, 1}},   {Depth32Float, {4, 1}}, {Stencil8, {1, 1}},
    };
    for (const Row& row : kRows) {
        if (format <= row.last)
            return row.block;
    }
    return {plane == ZRLBlitOption::StencilFromDepthStencil ? 1u : 4u, 1};
}

inline bool Is3D(const ZRLTexture& texture) {
    return texture.textureType() == ZRLTextureType::Type3D;
}

inline bool Is2D(const ZRLTexture& texture) {
    using enum ZRLTextureType;
    const ZRLTextureType type = texture.textureType();
    return type == Type2D || type == Type2DArray || type == Type2DMultisample || type == Type2DMultisampleArray;
}

inline uint32_t SliceCount(const ZRLTexture& texture) {
    constexpr uint32_t kCubeFaces = 6;
    const ZRLTextureType type = texture.textureType();
    return texture.arrayLength() * (type == ZRLTextureType::Cube || type == ZRLTextureType::CubeArray ? kCubeFaces : 1);
}

// What a render pass can have as layers.
inline uint32_t LayerCount(const ZRLTexture& texture) {
    return Is3D(texture) ? texture.depth() : SliceCount(texture);
}

inline ZRLSize LevelSize(const ZRLTexture& texture, uint32_t level) {
    return {ExtentAtLevel(texture.width(), level), ExtentAtLevel(texture.height(), level),
            ExtentAtLevel(texture.depth(), level)};
}

// The part of a rectangle that lies on the texture's first level. It may be empty.
inline ZRLScissorRect ClipToTexture(const RECT& rect, const ZRLTexture& texture) {
    const auto clamp = [](int64_t value, uint64_t limit) { return uint64_t(std::clamp<int64_t>(value, 0, limit)); };
    const uint64_t right = clamp(std::max(rect.left, rect.right), texture.width());
    const uint64_t bottom = clamp(std::max(rect.top, rect.bottom), texture.height());
    const uint64_t left = clamp(rect.left, right), top = clamp(rect.top, bottom);
    return {left, top, right - left, bottom - top};
}

// A level and slice of a texture, and which plane of them is meant.
struct TextureSubresource {
    // Nothing when the texture has no such subresource. Without `addressesPlanes`, none of a second plane.
    static std::optional<TextureSubresource> At(ZRLTexture* texture, uint32_t index, bool addressesPlanes = true) {
        const uint32_t levels = texture->mipmapLevelCount(), slices = SliceCount(*texture);
        const uint32_t plane = index / levels / slices;
        const bool planar = addressesPlanes && FormatHasPlanes(texture->pixelFormat());
        if (plane > (planar ? 1 : 0))
            return std::nullopt;
        return TextureSubresource{texture, index % levels, index / levels % slices,
                                  !planar      ? ZRLBlitOption::None
                                  : plane == 0 ? ZRLBlitOption::DepthFromDepthStencil
                                               : ZRLBlitOption::StencilFromDepthStencil};
    }

    FormatBlock Block() const { return BlockOf(texture->pixelFormat(), plane); }
    ZRLSize Size() const { return LevelSize(*texture, level); }

    ZRLSize SizeInWholeBlocks() const {
        const ZRLSize size = Size();
        return {AlignUp(size.width, Block().extent), AlignUp(size.height, Block().extent), size.depth};
    }

    // Whether the region has texels, and all of them lie in the level's blocks.
    bool Holds(const ZRLRegion& region) const {
        const auto [origin, size] = region;
        const ZRLSize limit = SizeInWholeBlocks();
        return size.width && size.height && size.depth && FitsWithin(origin.x, size.width, limit.width) &&
               FitsWithin(origin.y, size.height, limit.height) && FitsWithin(origin.z, size.depth, limit.depth);
    }

    // Null when the GPU refuses.
    Ref<ZRLTexture> NewView(ZRLPixelFormat format) const {
        const ZRLTextureType type =
            texture->sampleCount() > 1 ? ZRLTextureType::Type2DMultisample : ZRLTextureType::Type2D;
        return texture->newTextureViewWithPixelFormat(format, type, {level, 1}, {slice, 1});
    }

    ZRLTexture* texture;
    uint32_t level, slice;
    ZRLBlitOption plane;
};

// Where a view's first level lies in the texture at the root of its chain.
struct ViewPlacement {
    explicit ViewPlacement(ZRLTexture* view) : base(view), sliceCount(SliceCount(*view)) {
        for (ZRLTexture* parent; (parent = base->parentTexture()); base = parent) {
            level += base->parentRelativeLevel();
            firstSlice += base->parentRelativeSlice();
        }
    }

    bool Overlaps(uint32_t otherLevel, uint32_t otherFirstSlice, uint32_t otherSliceCount) const {
        return level == otherLevel && firstSlice < otherFirstSlice + otherSliceCount &&
               otherFirstSlice < firstSlice + sliceCount;
    }

    bool operator==(const ViewPlacement&) const = default;

    ZRLTexture* base;
    uint32_t level = 0, firstSlice = 0, sliceCount;
};
