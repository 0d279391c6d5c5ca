/*
 * Turns textures, views and attachments into ranges of levels, slices and planes of a root
 * texture, so that uses made through different views can be compared. The SubresourceRange::Of()
 * overloads translate positions through InRoot(), and Contains() and Overlaps() then compare roots
 * and numbers. The free functions at the end measure textures, check locations and clip sizes.
 */
#include "Submodules/JRL/common/jrl_subresource.h"

#include "boundary/arithmetic.h"

namespace jrl {
namespace {

// Whether [firstA, endA) and [firstB, endB) share a number.
bool Meet(uint32_t firstA, uint32_t endA, uint32_t firstB, uint32_t endB) {
    // [0, 2) and [2, 4) do not meet, as 2 < 2 fails; nor does an empty range meet any other.
    return std::max(firstA, firstB) < std::min(endA, endB);
}

} // namespace

TextureLocation TextureLocation::InRoot() const {
    TextureLocation location = *this;
    // Offsets add up at each parent: level 1 of a view that starts at level 2 of its parent is
    // level 3 there. The texture must not be null.
    while (ZRLTexture* parent = location.texture->parentTexture()) {
        location.slice += location.texture->parentRelativeSlice();
        location.level += location.texture->parentRelativeLevel();
        location.texture = parent;
    }
    return location;
}

SubresourceRange SubresourceRange::Of(ZRLTexture* texture, const JRLTextureView& view) {
    if (!texture)
        return {};
    const TextureLocation first = TextureLocation{texture, view.baseSlice, view.baseLevel}.InRoot();
    // The counts are limited by the given texture, not by its root, so the range cannot reach
    // levels of a parent that the texture leaves out. With 5 levels, base 2 and count 10, 3
    // remain; a base past the end leaves none.
    const uint64_t levelsLeft = SubtractSaturating(texture->mipmapLevelCount(), view.baseLevel);
    const uint64_t slicesLeft = SubtractSaturating(SliceCountOf(*texture), view.baseSlice);
    return {.root = first.texture,
            .firstLevel = first.level,
            .levelCount = uint32_t(std::min<uint64_t>(view.levelCount, levelsLeft)),
            .firstSlice = first.slice,
            .sliceCount = uint32_t(std::min<uint64_t>(view.sliceCount, slicesLeft)),
            .planes = view.planes & InfoOf(texture->pixelFormat()).planes};
}

SubresourceRange SubresourceRange::Of(const TextureLocation& location, JRLTexturePlanes planes) {
    const TextureLocation inRoot = location.InRoot();
    return {inRoot.texture, inRoot.level, 1, inRoot.slice, 1, planes};
}

SubresourceRange SubresourceRange::Of(const JROAttachment& attachment, JRLTexturePlane plane) {
    if (!attachment.texture)
        return {};
    SubresourceRange range = Of(TextureLocation{attachment.texture}, plane);
    // The layers of a volume are all one subresource, and a pass that is not layered still has one layer.
    if (attachment.texture->textureType() != ZRLTextureType::Type3D)
        range.sliceCount = std::max(attachment.layerCount, 1u);
    return range;
}

bool SubresourceRange::Contains(const JRLSubresource& key) const {
    // A key only tells stencil from the rest, so color and depth share one kind of key.
    const JRLTexturePlanes wanted =
        key.isStencil ? JRLTexturePlane::Stencil : JRLTexturePlane::Color | JRLTexturePlane::Depth;
    return key.resource == root && planes.Has(wanted) && key.level >= firstLevel && key.level < EndLevel() &&
           key.slice >= firstSlice && key.slice < EndSlice();
}

bool SubresourceRange::Overlaps(const SubresourceRange& other) const {
    // Both ranges are already in root terms, so views of one texture compare directly.
    return root == other.root && planes.Has(other.planes) &&
           Meet(firstLevel, EndLevel(), other.firstLevel, other.EndLevel()) &&
           Meet(firstSlice, EndSlice(), other.firstSlice, other.EndSlice());
}

bool Is2DKind(ZRLTextureType type) {
    using enum ZRLTextureType;
    return type == Type2D || type == Type2DArray || type == Type2DMultisample || type == Type2DMultisampleArray;
}

bool IsCubeKind(ZRLTextureType type) {
    return type == ZRLTextureType::Cube || type == ZRLTextureType::CubeArray;
}

uint64_t SliceCountOf(const ZRLTexture& texture) {
    constexpr uint64_t kCubeFaces = 6;
    // A cube array of length 2 has 12 slices.
    return texture.arrayLength() * (IsCubeKind(texture.textureType()) ? kCubeFaces : 1);
}

ZRLSize MipSizeOf(const ZRLTexture& texture, uint32_t level) {
    const ZRLTextureDescriptor& descriptor = texture.descriptor();
    return {ExtentAtLevel(descriptor.width, level), ExtentAtLevel(descriptor.height, level),
            ExtentAtLevel(descriptor.depth, level)};
}

bool HasSubresource(const TextureLocation& location) {
    // The null test must come first. The limits are those of the location's own texture, which may
    // be a view.
    return location.texture && location.slice < SliceCountOf(*location.texture) &&
           location.level < location.texture->mipmapLevelCount();
}

ZRLSize ClipSize(const ZRLSize& size, const ZRLOrigin& origin, const ZRLSize& limits) {
    // A width of 64 at x 100 within 128 becomes 28; an origin past the limit gives 0.
    return {std::min(size.width, SubtractSaturating(limits.width, origin.x)),
            std::min(size.height, SubtractSaturating(limits.height, origin.y)),
            std::min(size.depth, SubtractSaturating(limits.depth, origin.z))};
}

} // namespace jrl
