#pragma once

// How the effects and their helpers address texels. Everything takes the nearest texel, so results are exact.

#include "reference/gpu/shader.h"
#include "zirelfx/effects.h"

#include <algorithm>
#include <cmath>

namespace reference::fx {

struct Point {
    int64_t x, y;

    bool LiesIn(ZRLFXSize size) const { return x >= 0 && y >= 0 && x < size.width && y < size.height; }
    size_t IndexIn(ZRLFXSize size) const { return y * size.width + x; }
};

// Defined for whatever a texture may hold.
inline int64_t Floor(float value) {
    constexpr float kFarAway = 1 << 30;
    return std::isnan(value) ? 0 : int64_t(std::floor(std::clamp(value, -kFarAway, kFarAway)));
}

inline Point Shifted(Point point, ZRLFXVector by) {
    return {Floor(point.x + 0.5f + by.x), Floor(point.y + 0.5f + by.y)};
}

// The texel of an image of size `to` that lies under a texel of size `from`, moved by `shift` but never outside.
inline Point Resampled(Point point, ZRLFXSize from, ZRLFXSize to, ZRLFXVector shift = {}) {
    const auto along = [](int64_t at, uint32_t fromExtent, uint32_t toExtent, float by) {
        return std::clamp<int64_t>(Floor((at + 0.5f) * toExtent / fromExtent + by), 0, std::max(toExtent, 1u) - 1);
    };
    return {along(point.x, from.width, to.width, shift.x), along(point.y, from.height, to.height, shift.y)};
}

void ForEachPoint(ZRLFXSize size, auto visit) {
    for (int64_t y = 0; y < size.height; ++y) {
        for (int64_t x = 0; x < size.width; ++x)
            visit(Point{x, y});
    }
}

// A texture from an origin on. Where there is none, or beyond its edge, it reads zero and takes no write.
struct Region {
    ZRLResourceID texture = 0;
    ZRLFXOffset origin;

    explicit operator bool() const { return texture != 0; }
    Float4 Load(ShaderContext& gpu, Point at) const { return gpu.LoadTexel(texture, Address(at)).AsFloat(); }
    void Store(ShaderContext& gpu, Point at, const Float4& value) const {
        gpu.StoreTexel(texture, Address(at), Texel::FromFloat(value));
    }

    TexelAddress Address(Point at) const {
        const auto narrow = [](int64_t value) { return uint32_t(std::min<uint64_t>(value, UINT32_MAX)); };
        return {narrow(origin.x + at.x), narrow(origin.y + at.y)};
    }
};

struct DistortionField {
    Region region;
    ZRLFXSize size;
    float bias = 0, scale = 1;

    // Where a texel of an image of that size takes its value from.
    Point Displace(ShaderContext& gpu, Point at, ZRLFXSize imageSize) const {
        const Float4 stored = region.Load(gpu, Resampled(at, imageSize, size));
        return Resampled(at, imageSize, imageSize,
                         {(stored[0] * scale + bias) * imageSize.width, (stored[1] * scale + bias) * imageSize.height});
    }
};

} // namespace reference::fx
