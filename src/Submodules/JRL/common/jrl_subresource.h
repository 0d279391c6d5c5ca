#pragma once

// How the layer names the parts of resources. A view's subresources go by the texture that owns their bytes.

#include "Submodules/JRL/common/jrl_formats.h"
#include "Submodules/JRL/common/jrl_stages.h"
#include "boundary/hash_map.h"
#include "zirel/resources.h"

namespace jrl {

struct JRLSubresource {
    enum class Kind : uint8_t { Buffer, Texture, AccelerationStructure, IndirectCommandBuffer };

    const ZRLResource* resource = nullptr;
    Kind kind = Kind::Buffer;
    bool isStencil = false;
    uint16_t slice = 0, level = 0;

    bool operator==(const JRLSubresource&) const = default;
};

struct SubresourceAccess {
    JRLSubresource subresource;
    JRLAccess access;

    bool operator==(const SubresourceAccess&) const = default;
};

struct SubresourceHash {
    size_t operator()(const JRLSubresource& key) const {
        const uint64_t part = uint64_t(key.slice) << 8 | uint64_t(key.level) << 1 | key.isStencil;
        return reinterpret_cast<uintptr_t>(key.resource) ^ part << 40;
    }
    size_t operator()(const SubresourceAccess& key) const { return (*this)(key.subresource) + size_t(key.access); }
};

template <class Value>
using SubresourceMap = HashMap<JRLSubresource, Value, SubresourceHash>;
using SubresourceSet = HashSet<JRLSubresource, SubresourceHash>;

// The value of a key, or null.
template <class Map, class Key>
auto* Find(Map& map, const Key& key) {
    auto found = map.find(key);
    return found == map.end() ? nullptr : &found.value();
}

// Handed out once for each subresource. It chooses the fences that order the subresource's declared uses.
using JRLSubresourceID = uint64_t;

// One level of one slice.
struct TextureLocation {
    ZRLTexture* texture = nullptr;
    uint32_t slice = 0, level = 0;

    // The same place in the texture at the end of the parent chain.
    TextureLocation InRoot() const;

    bool operator==(const TextureLocation&) const = default;
};

// Levels, slices and planes of a root texture.
struct SubresourceRange {
    ZRLTexture* root = nullptr;
    uint32_t firstLevel = 0, levelCount = 0;
    uint32_t firstSlice = 0, sliceCount = 0;
    JRLTexturePlanes planes;

    // What lies outside the texture is cut off. A null texture has no subresources.
    static SubresourceRange Of(ZRLTexture*, const JRLTextureView& = {});
    static SubresourceRange Of(const TextureLocation&, JRLTexturePlanes);
    static SubresourceRange Of(const JROAttachment&, JRLTexturePlane);

    uint32_t EndLevel() const { return firstLevel + levelCount; }
    uint32_t EndSlice() const { return firstSlice + sliceCount; }

    bool Contains(const JRLSubresource&) const;
    bool Overlaps(const SubresourceRange&) const;

    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (uint32_t plane : EachBit(planes)) {
            const bool isStencil = JRLTexturePlanes::FromBits(1 << plane) == JRLTexturePlane::Stencil;
            for (uint32_t level = firstLevel; level < EndLevel(); ++level) {
                for (uint32_t slice = firstSlice; slice < EndSlice(); ++slice)
                    visit(JRLSubresource{root, JRLSubresource::Kind::Texture, isStencil, uint16_t(slice),
                                         uint16_t(level)});
            }
        }
    }
};

bool Is2DKind(ZRLTextureType);
bool IsCubeKind(ZRLTextureType);

// A cube has six.
uint64_t SliceCountOf(const ZRLTexture&);
ZRLSize MipSizeOf(const ZRLTexture&, uint32_t level);
bool HasSubresource(const TextureLocation&);

// How much of a size that starts at the origin lies within the limits.
ZRLSize ClipSize(const ZRLSize&, const ZRLOrigin&, const ZRLSize& limits);

constexpr bool IsEmpty(const ZRLSize& size) {
    return size.width == 0 || size.height == 0 || size.depth == 0;
}

// A size as the GPU reads it.
constexpr std::array<uint32_t, 3> ToWords(const ZRLSize& size) {
    return {uint32_t(size.width), uint32_t(size.height), uint32_t(size.depth)};
}

constexpr uint64_t SubtractSaturating(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

} // namespace jrl
