/*
 * Answers a texture sample: picks the mip levels, the texels along each axis and their weights,
 * and folds what it fetches into one texel. SampleTexture first turns a cube direction into a face
 * and a position on it, then runs a Filter. Filter::Run goes from LevelOfDetail through AddLevel,
 * which calls TapsAlong, Fetch and Add, to Result. Add gathers its state in members, so a Filter
 * serves one request and is run once.
 */
#include "reference/gpu/sampling.h"

#include <cmath>

namespace reference::gpu {
namespace {

constexpr int32_t kBorder = -1;

// Weights have eight bits, as in hardware. So a coordinate that misses a texel's centre by a rounding error hits it.
constexpr float kWeightSteps = 256;
// Times 256 steps this is 2^38, which an int64_t holds. Shifted back it is 2^30, which leaves an
// int32_t room for a small offset and the second tap.
constexpr float kLargestCoordinate = 1 << 30;

int32_t Modulo(int32_t value, int32_t divisor) {
    const int32_t rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

int32_t ApplyAddressMode(ZRLSamplerAddressMode mode, int32_t index, int32_t size) {
    if (index >= 0 && index < size)
        return index;
    switch (mode) {
    case ZRLSamplerAddressMode::MirrorClampToEdge: return std::min(index < 0 ? -1 - index : index, size - 1);
    case ZRLSamplerAddressMode::Repeat: return Modulo(index, size);
    case ZRLSamplerAddressMode::MirrorRepeat: {
        // One period is the texture and its mirror image. With size 4, index 5 folds to 8 - 1 - 5
        // = 2, and index -1 becomes 7, then 0.
        const int32_t folded = Modulo(index, 2 * size);
        return folded < size ? folded : 2 * size - 1 - folded;
    }
    case ZRLSamplerAddressMode::ClampToBorderColor: return kBorder;
    default: return std::clamp(index, 0, size - 1);
    }
}

Texel BorderTexel(ZRLSamplerBorderColor color, const TexelLayout& layout) {
    const double rgb = color == ZRLSamplerBorderColor::OpaqueWhite;
    return ToTexel(layout, {rgb, rgb, rgb, double(color != ZRLSamplerBorderColor::TransparentBlack)});
}

// Faces come in pairs along x, y and z, the negative side second. The largest component wins and a
// tie goes to the later axis: (0.5, -2, 1) has axis 1 and gives face 3.
uint32_t FaceOf(const Float3& direction) {
    const float x = std::fabs(direction[0]), y = std::fabs(direction[1]), z = std::fabs(direction[2]);
    const uint32_t axis = z >= x && z >= y ? 2 : y >= x ? 1 : 0;
    return axis * 2 + (direction[axis] < 0);
}

Float3 ProjectOnFace(uint32_t face, const Float3& direction) {
    const auto [x, y, z] = direction;
    const Float2 onFace[] = {{-z, -y}, {z, -y}, {x, z}, {x, -z}, {x, -y}, {-x, -y}};
    // Scales the face to -0.5 to 0.5, ahead of the shift to 0 to 1: direction (2, 1, 0) on face 0
    // lands at (0.5, 0.25). A zero direction gives NaN, which TapsAlong turns into 0.
    const float scale = 0.5f / std::fabs(direction[face / 2]);
    return {onFace[face][0] * scale + 0.5f, onFace[face][1] * scale + 0.5f, 0};
}

SampleRequest FlattenCubeRequest(SampleRequest request, uint64_t cubeCount) {
    const Float3 direction = request.coordinates;
    const uint32_t face = FaceOf(direction);
    request.coordinates = ProjectOnFace(face, direction);
    // The moved direction is projected on the same face even if it has left it, since positions on
    // two different faces cannot be subtracted.
    for (Float3* gradient : {&request.ddx, &request.ddy}) {
        const auto [dx, dy, dz] = *gradient;
        const Float3 moved = ProjectOnFace(face, {direction[0] + dx, direction[1] + dy, direction[2] + dz});
        *gradient = {moved[0] - request.coordinates[0], moved[1] - request.coordinates[1], 0};
    }
    // An index past the last cube takes the last one: with 2 cubes, slice 5 on face 3 becomes 1 *
    // 6 + 3 = 9.
    request.slice = uint32_t(std::min<uint64_t>(request.slice, cubeCount - 1) * 6 + face);
    return request;
}

class Filter {
public:
    Filter(const TextureView& view, Footprint& footprint, const ZRLSamplerDescriptor& sampler,
           const SampleRequest& request)
        : m_view(view),
          m_footprint(footprint),
          m_sampler(sampler),
          m_request(request),
          m_slice(view.firstSlice + std::min<uint64_t>(request.slice, view.sliceCount - 1)),
          m_axes(AxesOf(view.descriptor.textureType)) {}

    Texel Run() {
        const float lod = LevelOfDetail();
        const bool filters = !m_view.layout.IsInteger();
        m_linear = filters && (lod > 0 ? m_sampler.minFilter : m_sampler.magFilter) == ZRLSamplerMinMagFilter::Linear;

        const float level = std::clamp(lod, 0.0f, float(m_view.descriptor.mipmapLevelCount - 1));
        if (m_sampler.mipFilter == ZRLSamplerMipFilter::NotMipmapped) {
            AddLevel(0, 1);
        } else if (m_sampler.mipFilter == ZRLSamplerMipFilter::Nearest || !filters) {
            AddLevel(uint32_t(level + 0.5f), 1);
        } else {
            const auto finer = uint32_t(level);
            const float coarserWeight = level - float(finer);
            AddLevel(finer, 1 - coarserWeight);
            // Level 2.25 takes level 2 with weight 0.75 and level 3 with 0.25. The test also keeps
            // finer + 1 from running past the last level, where the clamp leaves no fraction.
            if (coarserWeight > 0)
                AddLevel(finer + 1, coarserWeight);
        }
        return m_request.compareTo ? Result() : Swizzle(m_view, Result());
    }

private:
    // The one or two texels along an axis that a sample falls between.
    struct Taps {
        // The defaults suit an axis that the texture lacks: one tap at index 0 with weight 1
        // leaves the products in AddLevel unchanged.
        uint32_t count = 1;
        std::array<int32_t, 2> index{};
        std::array<float, 2> weight{1, 0};
    };

    static uint32_t AxesOf(ZRLTextureType type) {
        return type == ZRLTextureType::Type3D ? 3 : type < ZRLTextureType::Type2D ? 1 : 2;
    }

    uint64_t Pixels(uint32_t axis, uint32_t level) const {
        const ZRLTextureDescriptor& texture = m_view.descriptor;
        return std::max<uint64_t>((axis == 0 ? texture.width : axis == 1 ? texture.height : texture.depth) >> level, 1);
    }

    float LevelOfDetail() const {
        if (m_view.descriptor.mipmapLevelCount == 1 && m_sampler.minFilter == m_sampler.magFilter)
            return 0;
        float lod = m_request.level.value_or(0);
        if (!m_request.level) {
            float alongX = 0, alongY = 0;
            for (uint32_t axis = 0; axis < m_axes; ++axis) {
                const auto size = float(Pixels(axis, 0));
                alongX += m_request.ddx[axis] * size * m_request.ddx[axis] * size;
                alongY += m_request.ddy[axis] * size * m_request.ddy[axis] * size;
            }
            // The sums are squared lengths, so halving the logarithm replaces a square root: a
            // step of 4 texels gives 16, then 4, then level 2. Zero gradients give minus infinity,
            // which the lower clamps raise.
            lod = std::log2(std::max(alongX, alongY)) / 2;
        }
        lod += m_request.bias + m_sampler.lodBias;
        // fmax and fmin pass over a NaN in favour of the other operand. minLevel comes last, and
        // so wins even over lodMaxClamp.
        return std::fmax(std::fmin(std::fmax(lod, m_sampler.lodMinClamp), m_sampler.lodMaxClamp), m_request.minLevel);
    }

    Taps TapsAlong(uint32_t axis, uint32_t level) const {
        const auto size = int32_t(Pixels(axis, level));
        const ZRLSamplerAddressMode modes[] = {m_sampler.sAddressMode, m_sampler.tAddressMode, m_sampler.rAddressMode};
        const ZRLSamplerAddressMode mode =
            IsCube(m_view.descriptor.textureType) ? ZRLSamplerAddressMode::ClampToEdge : modes[axis];

        float position = m_request.coordinates[axis] * (m_sampler.normalizedCoordinates ? float(size) : 1);
        position = std::isnan(position) ? 0 : std::clamp(position, -kLargestCoordinate, kLargestCoordinate);
        // Counts in 256ths of a texel. Size 4 and coordinate 0.5 give position 2; linear filtering
        // takes off half a texel, and the 384 steps left mean texels 1 and 2 at half each.
        const auto steps = int64_t(std::floor((m_linear ? position - 0.5 : position) * kWeightSteps + 0.5));
        // Shift and mask agree below zero: -128 steps are texel -1 with fraction 0.5. Both need
        // kWeightSteps to be a power of two.
        const auto first = int32_t(steps >> std::countr_zero(uint32_t(kWeightSteps))) + m_request.offset[axis];
        const float fraction = m_linear ? float(steps & (int64_t(kWeightSteps) - 1)) / kWeightSteps : 0;
        if (fraction == 0)
            return {1, {ApplyAddressMode(mode, first, size)}};
        return {2,
                {ApplyAddressMode(mode, first, size), ApplyAddressMode(mode, first + 1, size)},
                {1 - fraction, fraction}};
    }

    void AddLevel(uint32_t level, float levelWeight) {
        const Surface& surface = m_view.SurfaceAt(level);
        m_footprint.Touch(Access::Read, surface.SliceOffset(m_slice), surface.size);
        std::array<Taps, 3> taps;
        for (uint32_t axis = 0; axis < m_axes; ++axis)
            taps[axis] = TapsAlong(axis, level);
        const auto& [x, y, z] = taps;
        for (uint32_t k = 0; k < z.count; ++k) {
            for (uint32_t j = 0; j < y.count; ++j) {
                for (uint32_t i = 0; i < x.count; ++i)
                    Add(Fetch(surface, x.index[i], y.index[j], z.index[k]),
                        levelWeight * x.weight[i] * y.weight[j] * z.weight[k]);
            }
        }
    }

    Texel Fetch(const Surface& surface, int32_t x, int32_t y, int32_t z) const {
        if (x == kBorder || y == kBorder || z == kBorder)
            return BorderTexel(m_sampler.borderColor, m_view.layout);
        const auto blockOf = [&](int32_t pixel, size_t axis) {
            return std::min(m_view.layout.IsCompressed() ? uint32_t(pixel) / 4 : pixel, surface.extent[axis] - 1);
        };
        return FetchTexel(m_footprint.Storage(), m_view.layout,
                          surface.BlockOffset(m_slice, blockOf(x, 0), blockOf(y, 1), uint32_t(z)));
    }

    void Add(Texel texel, float weight) {
        if (m_request.compareTo) {
            // Comparing before weighting makes the result a share: if three of four equally
            // weighted texels pass, it is 0.75.
            const float passed = Compare(m_sampler.compareFunction, *m_request.compareTo, texel.AsFloat()[0]);
            texel = Texel::FromFloat({passed, passed, passed, passed});
        }
        const bool averages = m_sampler.reductionMode == ZRLSamplerReductionMode::WeightedAverage;
        // The exchange stands first so that the flag is cleared whatever the weight. Minimum and
        // Maximum take the first texel as it is, because starting from the zeros of m_sum would
        // skew them.
        if (std::exchange(m_empty, false) && (weight == 1 || !averages)) {
            m_result = texel;
            return;
        }
        if (m_exact) {
            m_sum = m_result.AsFloat();
            m_exact = false;
        }
        const Float4 value = texel.AsFloat();
        for (size_t i = 0; i < 4; ++i) {
            m_sum[i] = averages                                                      ? m_sum[i] + value[i] * weight
                       : m_sampler.reductionMode == ZRLSamplerReductionMode::Minimum ? std::min(m_sum[i], value[i])
                                                                                     : std::max(m_sum[i], value[i]);
        }
    }

    // A single texel keeps its bits, which may be integers or a NaN.
    Texel Result() const { return m_exact ? m_result : Texel::FromFloat(m_sum); }

    const TextureView& m_view;
    Footprint& m_footprint;
    const ZRLSamplerDescriptor& m_sampler;
    const SampleRequest& m_request;
    const uint64_t m_slice;
    const uint32_t m_axes;
    bool m_linear = false, m_empty = true, m_exact = true;
    Texel m_result;
    Float4 m_sum{};
};

} // namespace

Texel Swizzle(const TextureView& view, const Texel& texel) {
    const ZRLTextureSwizzleChannels swizzle = view.descriptor.swizzle;
    if (swizzle == ZRLTextureSwizzleChannels())
        return texel;
    // Texels carry raw bits, so the constant must match the layout: integer 1, or the bit pattern
    // of 1.0f.
    const uint32_t one = view.layout.IsInteger() ? 1 : std::bit_cast<uint32_t>(1.0f);
    // Indexed by the value of ZRLTextureSwizzle, so the order must follow that enum. A value
    // beyond the table reads as zero.
    const uint32_t sources[] = {0, one, texel.bits[0], texel.bits[1], texel.bits[2], texel.bits[3]};
    const auto pick = [&](ZRLTextureSwizzle from) {
        return size_t(from) < std::size(sources) ? sources[size_t(from)] : 0;
    };
    return {{pick(swizzle.red), pick(swizzle.green), pick(swizzle.blue), pick(swizzle.alpha)}};
}

Texel SampleTexture(const TextureView& view, Footprint& footprint, const ZRLSamplerDescriptor& sampler,
                    const SampleRequest& request) {
    // Filter keeps a reference to the flattened request, a temporary that lives to the end of this
    // statement. Storing the Filter and calling Run() later would leave that reference dangling.
    if (IsCube(view.descriptor.textureType))
        return Filter(view, footprint, sampler, FlattenCubeRequest(request, view.descriptor.arrayLength)).Run();
    return Filter(view, footprint, sampler, request).Run();
}

} // namespace reference::gpu
