#pragma once

// What a program expects of copies and updates of boxes, worked out on the CPU: a texture's subresources in
// Direct3D's numbering, each texel eight bytes that no other texel of any model holds, and the rows of a box laid out
// at a program's pitches. Direct3D 11 and 12 tests share it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace texel_boxes {

using Texel = uint64_t;
inline constexpr uint32_t kTexelBytes = sizeof(Texel);
inline constexpr uint8_t kPadding = 0xEE; // between rows and slices at a pitch wider than they need

// Laid out as D3D11_BOX and D3D12_BOX.
struct Box {
    uint32_t left, top, front, right, bottom, back;

    uint32_t Width() const { return right - left; }
    uint32_t Height() const { return bottom - top; }
    uint32_t Depth() const { return back - front; }
};

struct Extent {
    uint32_t width, height, depth;
};

class Texture {
public:
    // `depth` is above 1 for 3D textures alone, which have one slice.
    Texture(uint32_t width, uint32_t height, uint32_t depth, uint32_t mips, uint32_t slices, uint32_t seed)
        : m_width(width), m_height(height), m_depth(depth), m_mips(mips) {
        for (uint32_t slice = 0; slice < slices; ++slice) {
            for (uint32_t mip = 0; mip < mips; ++mip) {
                const Extent extent = ExtentOf(mip);
                std::vector<Texel>& texels =
                    m_subresources.emplace_back(size_t{extent.width} * extent.height * extent.depth);
                for (size_t i = 0; i < texels.size(); ++i)
                    texels[i] = Texel{seed} << 48 | Texel{m_subresources.size() - 1} << 32 | i;
            }
        }
    }

    uint32_t Count() const { return uint32_t(m_subresources.size()); }
    uint32_t Mips() const { return m_mips; }

    Extent ExtentOf(uint32_t subresource) const {
        const auto atLevel = [level = subresource % m_mips](uint32_t size) { return std::max(size >> level, 1u); };
        return {atLevel(m_width), atLevel(m_height), atLevel(m_depth)};
    }
    Box Whole(uint32_t subresource) const {
        const Extent extent = ExtentOf(subresource);
        return {0, 0, 0, extent.width, extent.height, extent.depth};
    }

    Texel& At(uint32_t subresource, uint32_t x, uint32_t y, uint32_t z) {
        const Extent extent = ExtentOf(subresource);
        return m_subresources[subresource][(size_t{z} * extent.height + y) * extent.width + x];
    }
    Texel At(uint32_t subresource, uint32_t x, uint32_t y, uint32_t z) const {
        return const_cast<Texture&>(*this).At(subresource, x, y, z);
    }
    const std::vector<Texel>& Texels(uint32_t subresource) const { return m_subresources[subresource]; }

    // Direct3D's copy of a box: its first texel lands at (x, y, z).
    void Copy(uint32_t subresource, uint32_t x, uint32_t y, uint32_t z, const Texture& from, uint32_t fromSubresource,
              const Box& box) {
        for (uint32_t k = 0; k < box.Depth(); ++k)
            for (uint32_t j = 0; j < box.Height(); ++j)
                for (uint32_t i = 0; i < box.Width(); ++i)
                    At(subresource, x + i, y + j, z + k) =
                        from.At(fromSubresource, box.left + i, box.top + j, box.front + k);
    }

    // The texels of the box, a row every `rowPitch` bytes and a depth slice every `depthPitch`.
    std::vector<uint8_t> Rows(uint32_t subresource, const Box& box, uint32_t rowPitch, uint32_t depthPitch) const {
        std::vector<uint8_t> bytes(size_t{depthPitch} * (box.Depth() - 1) + size_t{rowPitch} * (box.Height() - 1) +
                                       size_t{box.Width()} * kTexelBytes,
                                   kPadding);
        for (uint32_t k = 0; k < box.Depth(); ++k) {
            for (uint32_t j = 0; j < box.Height(); ++j) {
                for (uint32_t i = 0; i < box.Width(); ++i) {
                    const Texel texel = At(subresource, box.left + i, box.top + j, box.front + k);
                    std::memcpy(&bytes[size_t{k} * depthPitch + size_t{j} * rowPitch + size_t{i} * kTexelBytes], &texel,
                                kTexelBytes);
                }
            }
        }
        return bytes;
    }

private:
    uint32_t m_width, m_height, m_depth, m_mips;
    std::vector<std::vector<Texel>> m_subresources;
};

// The textures that the copy tests of both front ends take boxes of: arrays of lines and of planes, a volume with
// every level, and a cube.
enum class Shape { LineArray, PlaneArray, Volume, Cube };

struct ShapeDesc {
    uint32_t width, height, depth, mips, slices;
};

constexpr ShapeDesc DescOf(Shape shape) {
    switch (shape) {
    case Shape::LineArray: return {16, 1, 1, 3, 2};
    case Shape::PlaneArray: return {16, 16, 1, 3, 3};
    case Shape::Volume: return {16, 8, 8, 5, 1}; // every level, down to 1 by 1 by 1
    case Shape::Cube: return {8, 8, 1, 2, 6};
    }
    return {};
}

inline Texture ModelOf(Shape shape, uint32_t seed) {
    const ShapeDesc d = DescOf(shape);
    return Texture(d.width, d.height, d.depth, d.mips, d.slices, seed);
}

} // namespace texel_boxes
