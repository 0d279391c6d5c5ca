#pragma once

// Direct3D's own rules for the depth and stencil tests, the stencil operations and the depth bias, as its documentation
// states them, for tests of either front end to hold what they read back against, and the rectangles that those tests
// draw. The enumerations of Direct3D 11 carry the same numbers as those of Direct3D 12.

#include "reference/converter/hlsl.h"

#include <d3d12.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

namespace depth_stencil_rules {

inline constexpr std::array kComparisons{
    D3D12_COMPARISON_FUNC_NEVER,         D3D12_COMPARISON_FUNC_LESS,    D3D12_COMPARISON_FUNC_EQUAL,
    D3D12_COMPARISON_FUNC_LESS_EQUAL,    D3D12_COMPARISON_FUNC_GREATER, D3D12_COMPARISON_FUNC_NOT_EQUAL,
    D3D12_COMPARISON_FUNC_GREATER_EQUAL, D3D12_COMPARISON_FUNC_ALWAYS,
};

inline constexpr std::array kStencilOps{
    D3D12_STENCIL_OP_KEEP,     D3D12_STENCIL_OP_ZERO,   D3D12_STENCIL_OP_REPLACE, D3D12_STENCIL_OP_INCR_SAT,
    D3D12_STENCIL_OP_DECR_SAT, D3D12_STENCIL_OP_INVERT, D3D12_STENCIL_OP_INCR,    D3D12_STENCIL_OP_DECR,
};

// Whether the incoming value passes against the stored one: "source func destination".
template <class T>
constexpr bool Passes(D3D12_COMPARISON_FUNC function, T incoming, T stored) {
    switch (function) {
    case D3D12_COMPARISON_FUNC_NEVER: return false;
    case D3D12_COMPARISON_FUNC_LESS: return incoming < stored;
    case D3D12_COMPARISON_FUNC_EQUAL: return incoming == stored;
    case D3D12_COMPARISON_FUNC_LESS_EQUAL: return incoming <= stored;
    case D3D12_COMPARISON_FUNC_GREATER: return incoming > stored;
    case D3D12_COMPARISON_FUNC_NOT_EQUAL: return incoming != stored;
    case D3D12_COMPARISON_FUNC_GREATER_EQUAL: return incoming >= stored;
    default: return true;
    }
}

// The stencil value that an operation leaves, before the write mask.
constexpr uint8_t Apply(D3D12_STENCIL_OP op, uint8_t stored, uint8_t reference) {
    switch (op) {
    case D3D12_STENCIL_OP_KEEP: return stored;
    case D3D12_STENCIL_OP_ZERO: return 0;
    case D3D12_STENCIL_OP_REPLACE: return reference;
    case D3D12_STENCIL_OP_INCR_SAT: return stored == 0xFF ? 0xFF : stored + 1;
    case D3D12_STENCIL_OP_DECR_SAT: return stored == 0 ? 0 : stored - 1;
    case D3D12_STENCIL_OP_INVERT: return uint8_t(~stored);
    case D3D12_STENCIL_OP_INCR: return uint8_t(stored + 1);
    default: return uint8_t(stored - 1);
    }
}

// Stencil values that a test starts from: both ends, where the saturating and the wrapping operations part, and one
// between them.
inline constexpr std::array<uint8_t, 3> kStencilStarts{0, 5, 0xFF};

// A depth format as a program reads it back.
struct DepthFormat {
    DXGI_FORMAT format;
    int unormBits; // 0 for a float format
    const char* name;
};

inline constexpr DepthFormat kD16{DXGI_FORMAT_D16_UNORM, 16, "D16"};
inline constexpr DepthFormat kD24{DXGI_FORMAT_D24_UNORM_S8_UINT, 24, "D24S8"};
inline constexpr DepthFormat kD32{DXGI_FORMAT_D32_FLOAT, 0, "D32"};
inline constexpr DepthFormat kD32S8{DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 0, "D32S8"};
inline constexpr std::array kDepthFormats{kD16, kD24, kD32, kD32S8};

// The depth between two neighbouring values of the format there.
inline double StepAt(const DepthFormat& format, double depth) {
    if (format.unormBits)
        return 1 / std::ldexp(1.0, format.unormBits);
    return std::ldexp(1.0, std::ilogb(depth) - 23);
}

// A primitive whose depth runs as `depth + tilt * x` across the viewport, x being -1 at its left edge and 1 at its
// right, drawn with a rasterizer's three bias fields.
struct BiasCase {
    DepthFormat format;
    float depth;
    float tilt;
    INT bias;
    float slopeScale;
    float clamp;
};

inline std::ostream& operator<<(std::ostream& out, const BiasCase& row) {
    return out << row.format.name << " at " << row.depth << " tilted " << row.tilt << ": bias " << row.bias
               << ", slope scale " << row.slopeScale << ", clamp " << row.clamp;
}

// Direct3D's rule: DepthBias * r + SlopeScaledDepthBias * MaxDepthSlope, where r is 2^-n for an n-bit UNORM format and
// 2^(exponent of the primitive's largest depth - 23) for a float one; then clamped towards DepthBiasClamp when that is
// not zero. `width` is the viewport's, in pixels, across which the tilt runs.
inline double ExpectedBias(const BiasCase& row, double width) {
    const double deepest = row.depth + std::fabs(row.tilt);
    const double r =
        row.format.unormBits ? std::ldexp(1.0, -row.format.unormBits) : std::ldexp(1.0, std::ilogb(deepest) - 23);
    const double maxDepthSlope = std::fabs(row.tilt) * 2 / width;
    const double bias = row.bias * r + row.slopeScale * maxDepthSlope;
    return row.clamp > 0 ? std::min<double>(bias, row.clamp) : row.clamp < 0 ? std::max<double>(bias, row.clamp) : bias;
}

inline constexpr float k24BitSteps(int steps) {
    return float(steps) / float(1 << 24);
}

// Each field on its own, at depths in four binades of a float and one far below them, so that a unit that follows the
// depth shows.
inline constexpr BiasCase kBiasCases[] = {
    // DepthBias alone.
    {kD16, 0.1f, 0, 20, 0, 0},
    {kD16, 0.75f, 0, -20, 0, 0},
    {kD24, 0.1f, 0, 1000, 0, 0},
    {kD24, 0.25f, 0, 1000, 0, 0},
    {kD24, 0.4f, 0, -1000, 0, 0},
    {kD24, 0.75f, 0, 1000, 0, 0},
    {kD24, 0.001f, 0, 1000, 0, 0},
    {kD32, 0.1f, 0, 1000, 0, 0},
    {kD32, 0.25f, 0, 1000, 0, 0},
    {kD32, 0.75f, 0, -1000, 0, 0},
    {kD32S8, 0.4f, 0, 1000, 0, 0},
    {kD32S8, 0.75f, 0, 1000, 0, 0},
    // SlopeScaledDepthBias alone, on a primitive whose depth changes by 1/64 a pixel.
    {kD16, 0.25f, 0.0625f, 0, 2, 0},
    {kD24, 0.25f, 0.0625f, 0, 2, 0},
    {kD24, 0.5f, 0.0625f, 0, -1, 0},
    {kD32, 0.25f, 0.0625f, 0, 2, 0},
    {kD32S8, 0.25f, 0.0625f, 0, 0.5f, 0},
    // DepthBiasClamp: it holds the bias back towards its own sign only, and only where the bias goes past it.
    {kD16, 0.5f, 0, 100, 0, 0.0005f},
    {kD24, 0.25f, 0, 1000, 0, k24BitSteps(200)},
    {kD24, 0.75f, 0, -1000, 0, -k24BitSteps(200)},
    {kD24, 0.4f, 0, -1000, 0, k24BitSteps(200)},
    {kD24, 0.1f, 0, 1000, 0, -k24BitSteps(200)},
    {kD24, 0.25f, 0, 1000, 0, k24BitSteps(5000)},
    {kD24, 0.75f, 0, -1000, 0, -k24BitSteps(5000)},
    {kD32, 0.25f, 0, 1000, 0, 1e-5f},
    {kD32S8, 0.25f, 0.0625f, 0, 2, 0.01f},
    // All three, where a float texture's unit is that of 24 bits.
    {kD24, 0.5f, 0.0625f, 300, 1, 0.02f},
};

// Drawn one after another in one pass, each differing from the one before in one field, over a column each of a
// viewport as wide as the list is long.
inline constexpr BiasCase kBiasSequence[] = {
    {kD16, 0.5f, 0.0625f, 0, 0, 0},           {kD16, 0.5f, 0.0625f, 100, 0, 0},
    {kD16, 0.5f, 0.0625f, 100, 0.01f, 0},     {kD16, 0.5f, 0.0625f, 100, 0.01f, 0.0017f},
    {kD16, 0.5f, 0.0625f, 0, 0.01f, 0.0017f},
};

// Two triangles that cover x from `left` to `right` of the viewport (-1 to 1 is all of it), whose depth runs as
// depth + tilt * x. Seen from the front with Direct3D's default winding, or, with `clockwise` false, from the back.
inline std::vector<hlsl::float4> Rectangle(float depth, float tilt = 0, bool clockwise = true, float left = -1,
                                           float right = 1) {
    const auto at = [&](float x, float y) { return hlsl::float4(x, y, depth + tilt * x, 1); };
    std::vector corners{at(left, 1), at(right, 1), at(left, -1), at(right, 1), at(right, -1), at(left, -1)};
    if (!clockwise) {
        std::swap(corners[1], corners[2]);
        std::swap(corners[4], corners[5]);
    }
    return corners;
}

// A pixel's place in a target read back row after row.
constexpr size_t At(UINT x, UINT y, UINT width) {
    return size_t{y} * width + x;
}

} // namespace depth_stencil_rules
