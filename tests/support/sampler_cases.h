#pragma once

// What Direct3D's samplers give, case by case, for the Direct3D 11 and 12 tests alike: both number filters, address
// modes and comparison functions the same way and lay their sampler descriptions out the same way.
//
// A case names a sampler and a place to sample one of two small textures, and the value that Direct3D's meaning of the
// sampler gives there, worked out texel by texel below. `kSampleCS` takes a `Request` as its constants, samples with
// the sampler in s0 and writes what it got to element `slot` of u0.

#include "reference/converter/hlsl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace sampling {

// D3D11_FILTER and D3D12_FILTER: bit 0 a linear mip filter, bit 2 a linear magnification, bit 4 a linear minification,
// 0x55 anisotropic; 0x80 compares, 0x100 takes the minimum of the texels and 0x180 their maximum.
enum Filter : uint32_t {
    kMinMagMipPoint = 0x00,
    kMinMagPointMipLinear = 0x01,
    kMinPointMagLinearMipPoint = 0x04,
    kMinPointMagMipLinear = 0x05,
    kMinLinearMagMipPoint = 0x10,
    kMinLinearMagPointMipLinear = 0x11,
    kMinMagLinearMipPoint = 0x14,
    kMinMagMipLinear = 0x15,
    kAnisotropic = 0x55,
    kStandard = 0,
    kComparison = 0x80,
    kMinimum = 0x100,
    kMaximum = 0x180,
};

enum Address : uint32_t { kWrap = 1, kMirror, kClamp, kBorder, kMirrorOnce };

enum Comparison : uint32_t { kNever = 1, kLess, kEqual, kLessEqual, kGreater, kNotEqual, kGreaterEqual, kAlways };

using Color = std::array<float, 4>;
inline constexpr Color kTransparentBlack{0, 0, 0, 0}, kOpaqueBlack{0, 0, 0, 1}, kOpaqueWhite{1, 1, 1, 1};

// The fields of D3D11_SAMPLER_DESC and D3D12_SAMPLER_DESC, in their order.
struct Sampler {
    uint32_t filter = kMinMagMipPoint;
    std::array<uint32_t, 3> address{kClamp, kClamp, kClamp};
    float mipLODBias = 0;
    uint32_t maxAnisotropy = 1;
    uint32_t comparison = kNever;
    Color border = kTransparentBlack;
    float minLOD = 0, maxLOD = FLT_MAX;
};

template <class Desc>
Desc DescOf(const Sampler& sampler) {
    Desc desc{};
    desc.Filter = static_cast<decltype(desc.Filter)>(sampler.filter);
    desc.AddressU = static_cast<decltype(desc.AddressU)>(sampler.address[0]);
    desc.AddressV = static_cast<decltype(desc.AddressV)>(sampler.address[1]);
    desc.AddressW = static_cast<decltype(desc.AddressW)>(sampler.address[2]);
    desc.MipLODBias = sampler.mipLODBias;
    desc.MaxAnisotropy = sampler.maxAnisotropy;
    desc.ComparisonFunc = static_cast<decltype(desc.ComparisonFunc)>(sampler.comparison);
    std::ranges::copy(sampler.border, desc.BorderColor);
    desc.MinLOD = sampler.minLOD;
    desc.MaxLOD = sampler.maxLOD;
    return desc;
}

// The volume is 4 x 4 x 4 texels of R32G32B32A32_FLOAT, each holding its own coordinates and an alpha of 7, which no
// border colour has: texel (x, y, z) is (x, y, z, 7).
inline constexpr uint32_t kVolumeSize = 4;
inline constexpr float kVolumeAlpha = 7;

inline std::vector<float> VolumeTexels() {
    std::vector<float> texels;
    for (uint32_t z = 0; z < kVolumeSize; ++z)
        for (uint32_t y = 0; y < kVolumeSize; ++y)
            for (uint32_t x = 0; x < kVolumeSize; ++x)
                texels.insert(texels.end(), {float(x), float(y), float(z), kVolumeAlpha});
    return texels;
}

// The chain is an R32_FLOAT texture of 4 x 4 texels with three levels, whose texels vary along u only. Each entry
// is a row of its level.
inline constexpr uint32_t kChainSize = 4, kChainLevels = 3;
inline const std::vector<float> kChainRows[kChainLevels] = {{0, 16, 32, 48}, {64, 128}, {256}};

inline std::vector<float> ChainTexels(uint32_t level) {
    std::vector<float> texels;
    for (uint32_t row = 0; row < kChainSize >> level; ++row)
        texels.insert(texels.end(), kChainRows[level].begin(), kChainRows[level].end());
    return texels;
}

enum class Method : uint32_t {
    Volume,   // SampleLevel of the volume at (u, v, w)
    Level,    // SampleLevel of the chain at (u, v)
    Gradient, // SampleGrad of the chain at (u, v), with a gradient of `gradient` along u and along v
    Compare,  // SampleCmpLevelZero of the chain at (u, v) with `reference`
};

struct Request {
    float u = 0.5f, v = 0.5f, w = 0.5f;
    Method method = Method::Level;
    float level = 0, gradient = 0, reference = 0;
    uint32_t slot = 0;
};
static_assert(sizeof(Request) % 16 == 0, "a Direct3D 11 constant buffer is whole vectors");
inline constexpr uint32_t kRequestWords = sizeof(Request) / sizeof(uint32_t);

// The volume is t0, the chain t1. A comparison's result is the red of what is written.
inline const hlsl::Shader kSampleCS = hlsl::ComputeShader(
    "sampling.sampleCS", {1, 1, 1},
    [](hlsl::ConstantBuffer<Request, 0> request, hlsl::Texture3D<hlsl::float4, 0> volume,
       hlsl::Texture2D<hlsl::float4, 1> chain, hlsl::SamplerState<0> sampler,
       hlsl::RWStructuredBuffer<hlsl::float4, 0> out) {
        const hlsl::float2 uv(request.u, request.v);
        const hlsl::float2 alongU(request.gradient, 0), alongV(0, request.gradient);
        switch (request.method) {
        case Method::Volume:
            out[request.slot] = volume.SampleLevel(sampler, hlsl::float3(request.u, request.v, request.w), 0);
            break;
        case Method::Level: out[request.slot] = chain.SampleLevel(sampler, uv, request.level); break;
        case Method::Gradient: out[request.slot] = chain.SampleGrad(sampler, uv, alongU, alongV); break;
        case Method::Compare:
            out[request.slot] = hlsl::float4(chain.SampleCmpLevelZero(sampler, uv, request.reference), 0, 0, 1);
            break;
        }
    });

struct Case {
    std::string name;
    Sampler sampler;
    Request request;
    Color expected;
};

inline std::string HexOf(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Each address mode along each axis in turn, at three coordinates outside [0, 1] of that axis: -0.375 and -1.125
// (texel positions -1.5 and -4.5) before it, 1.375 (5.5) after it. The other two axes sample texel 1 at 0.375, with
// the next mode of the list, so that a mode read from the wrong axis shows. Point sampling takes the texel that
// holds the position; the border is opaque white.
//
// Linear filtering within a quarter texel of an edge, at 0.0625 and 0.9375 (positions 0.25 and 3.75), weighs the edge
// texel three quarters and the one beyond it a quarter, which the mode chooses. At 0.375 the other axes fall on the
// centre of texel 1, and take it alone.
inline std::vector<Case> AddressCases() {
    struct Rule {
        Address mode;
        const char* name;
        std::array<int, 3> texel;  // at each coordinate; -1 for the border
        std::array<int, 2> beyond; // the texel before the first and the texel after the last
    };
    static constexpr float kOutside[] = {-0.375f, 1.375f, -1.125f};
    static constexpr Rule kRules[] = {
        {kWrap, "WRAP", {2, 1, 3}, {3, 0}},              // repeats every four texels
        {kMirror, "MIRROR", {1, 2, 3}, {0, 3}},          // repeats every eight, turning back at each edge
        {kClamp, "CLAMP", {0, 3, 0}, {0, 3}},            // the edge texel
        {kBorder, "BORDER", {-1, -1, -1}, {-1, -1}},     // the border colour
        {kMirrorOnce, "MIRROR_ONCE", {1, 3, 3}, {0, 3}}, // mirrored about 0 once, then the edge texel
    };
    struct Edge {
        float at;
        int texel;     // the edge texel
        size_t beyond; // which of a rule's texels lies beyond it
    };
    static constexpr Edge kEdges[] = {{0.0625f, 0, 0}, {0.9375f, 3, 1}};
    static constexpr const char* kAxes[] = {"U", "V", "W"};
    static constexpr float kInside = 0.375f;
    static constexpr int kInsideTexel = 1;

    std::vector<Case> cases;
    for (size_t axis = 0; axis < 3; ++axis) {
        for (size_t rule = 0; rule < std::size(kRules); ++rule) {
            Sampler sampler{.border = kOpaqueWhite};
            sampler.address.fill(kRules[(rule + 1) % std::size(kRules)].mode);
            sampler.address[axis] = kRules[rule].mode;
            for (size_t at = 0; at < std::size(kOutside); ++at) {
                std::array<float, 3> location{kInside, kInside, kInside};
                location[axis] = kOutside[at];
                Color expected{kInsideTexel, kInsideTexel, kInsideTexel, kVolumeAlpha};
                expected[axis] = float(kRules[rule].texel[at]);
                if (kRules[rule].texel[at] < 0)
                    expected = kOpaqueWhite;
                cases.push_back(
                    {std::string(kRules[rule].name) + " along " + kAxes[axis] + " at " + std::to_string(kOutside[at]),
                     sampler,
                     {.u = location[0], .v = location[1], .w = location[2], .method = Method::Volume},
                     expected});
            }

            sampler.filter = kMinMagMipLinear;
            for (const Edge& edge : kEdges) {
                std::array<float, 3> location{kInside, kInside, kInside};
                location[axis] = edge.at;
                const int beyond = kRules[rule].beyond[edge.beyond];
                const Color far =
                    beyond < 0 ? kOpaqueWhite : Color{kInsideTexel, kInsideTexel, kInsideTexel, kVolumeAlpha};
                Color near{kInsideTexel, kInsideTexel, kInsideTexel, kVolumeAlpha};
                near[axis] = float(edge.texel);
                Color expected;
                for (size_t i = 0; i < expected.size(); ++i)
                    expected[i] = 0.75f * near[i] + 0.25f * (i == axis && beyond >= 0 ? float(beyond) : far[i]);
                cases.push_back({std::string(kRules[rule].name) + " along " + kAxes[axis] + " filtered at " +
                                     std::to_string(edge.at),
                                 sampler,
                                 {.u = location[0], .v = location[1], .w = location[2], .method = Method::Volume},
                                 expected});
            }
        }
    }
    return cases;
}

// What a sampler with these border colours shows past the left edge. The GPU has three border colours: Direct3D's
// transparent black, opaque black and opaque white keep their meaning; a colour whose every component is above 1
// becomes opaque white, and every other colour transparent black.
inline std::vector<Case> BorderCases() {
    const std::pair<Color, Color> kFolds[] = {
        {kOpaqueBlack, kOpaqueBlack},
        {kOpaqueWhite, kOpaqueWhite},
        {kTransparentBlack, kTransparentBlack},
        {{2, 3, 4, 5}, kOpaqueWhite},
        {{1.5f, 1.5f, 1.5f, 1.5f}, kOpaqueWhite},
        {{0.5f, 0.5f, 0.5f, 1}, kTransparentBlack},
        {{1, 1, 1, 0}, kTransparentBlack},
        {{1, 2, 2, 2}, kTransparentBlack},
        {{0, 0, 0, 0.5f}, kTransparentBlack},
        {{0, 0, 1, 1}, kTransparentBlack},
        {{-1, -1, -1, 1}, kTransparentBlack},
    };
    std::vector<Case> cases;
    for (const auto& [border, shown] : kFolds) {
        cases.push_back({"border (" + std::to_string(border[0]) + ", " + std::to_string(border[1]) + ", " +
                             std::to_string(border[2]) + ", " + std::to_string(border[3]) + ")",
                         {.address = {kBorder, kBorder, kBorder}, .border = border},
                         {.u = -0.375f, .method = Method::Volume},
                         shown});
    }
    return cases;
}

// The chain sampled at u = 0.3125 (v does not matter). On level 0 that is texel position 1.25: point filtering takes
// the second texel (16), linear filtering a quarter of the first and three quarters of the second (12). On level 1 it
// is 0.625: the first texel (64), or seven eighths of it and an eighth of the second (72). Level 2 is 256 throughout.
inline constexpr float kFilterU = 0.3125f;
inline constexpr float kLevel0Point = 16, kLevel0Linear = 12, kLevel1Point = 64, kLevel1Linear = 72, kLevel2 = 256;
inline constexpr Color Red(float value) {
    return {value, 0, 0, 1};
}

// The texel values that each filter reaches, on level 0 and on a level between 0 and 1.
struct Footprint {
    uint32_t filter;
    const char* name;
    std::vector<float> magnified; // at level 0
    std::vector<float> minified;  // at level 0.25
    std::vector<float> weights;   // of the minified values
};

// At level 0 the texture is magnified; at 0.25 it is minified, and a linear mip filter takes three quarters of level 0
// and a quarter of level 1, a point mip filter level 0 alone.
inline const Footprint kFootprints[] = {
    {kMinMagMipPoint, "MIN_MAG_MIP_POINT", {16}, {16}, {1}},
    {kMinMagPointMipLinear, "MIN_MAG_POINT_MIP_LINEAR", {16}, {16, 64}, {0.75f, 0.25f}},
    {kMinPointMagLinearMipPoint, "MIN_POINT_MAG_LINEAR_MIP_POINT", {0, 16}, {16}, {1}},
    {kMinPointMagMipLinear, "MIN_POINT_MAG_MIP_LINEAR", {0, 16}, {16, 64}, {0.75f, 0.25f}},
    {kMinLinearMagMipPoint, "MIN_LINEAR_MAG_MIP_POINT", {16}, {0, 16}, {0.25f, 0.75f}},
    {kMinLinearMagPointMipLinear,
     "MIN_LINEAR_MAG_POINT_MIP_LINEAR",
     {16},
     {0, 16, 64, 128},
     {0.75f * 0.25f, 0.75f * 0.75f, 0.25f * 0.875f, 0.25f * 0.125f}},
    {kMinMagLinearMipPoint, "MIN_MAG_LINEAR_MIP_POINT", {0, 16}, {0, 16}, {0.25f, 0.75f}},
    {kMinMagMipLinear,
     "MIN_MAG_MIP_LINEAR",
     {0, 16},
     {0, 16, 64, 128},
     {0.75f * 0.25f, 0.75f * 0.75f, 0.25f * 0.875f, 0.25f * 0.125f}},
    {kAnisotropic,
     "ANISOTROPIC",
     {0, 16},
     {0, 16, 64, 128},
     {0.75f * 0.25f, 0.75f * 0.75f, 0.25f * 0.875f, 0.25f * 0.125f}},
};

// Each filter with each reduction but comparison, magnified and minified. The standard reduction weighs the texels;
// at level 0 a linear magnification weighs the first texel a quarter and the second three quarters. The minimum and
// maximum reductions take the smallest and the largest of the texels that the filter reaches.
inline std::vector<Case> FilterCases() {
    std::vector<Case> cases;
    for (const Footprint& footprint : kFootprints) {
        const auto& magnified = footprint.magnified;
        const float magnifiedAverage =
            magnified.size() == 1 ? magnified[0] : 0.25f * magnified[0] + 0.75f * magnified[1];
        float minifiedAverage = 0;
        for (size_t i = 0; i < footprint.minified.size(); ++i)
            minifiedAverage += footprint.minified[i] * footprint.weights[i];
        const struct {
            Filter reduction;
            const char* name;
            float magnified, minified;
        } kResults[] = {
            {kStandard, "", magnifiedAverage, minifiedAverage},
            {kMinimum, "MINIMUM_", std::ranges::min(magnified), std::ranges::min(footprint.minified)},
            {kMaximum, "MAXIMUM_", std::ranges::max(magnified), std::ranges::max(footprint.minified)},
        };
        for (const auto& result : kResults) {
            const Sampler sampler{.filter = result.reduction | footprint.filter};
            const std::string name = std::string(result.name) + footprint.name;
            cases.push_back({name + " magnified", sampler, {.u = kFilterU, .level = 0}, Red(result.magnified)});
            cases.push_back({name + " minified", sampler, {.u = kFilterU, .level = 0.25f}, Red(result.minified)});
        }
    }
    return cases;
}

// Each comparison function, point-sampling the chain's texel of 16 with a reference below, equal to and above it: the
// comparison passes when the reference stands in that relation to the texel. A linear filter compares each texel
// and weighs the results.
inline std::vector<Case> ComparisonCases() {
    struct Function {
        Comparison function;
        const char* name;
        std::array<float, 3> passes; // with references 8, 16 and 24
    };
    static constexpr Function kFunctions[] = {
        {kNever, "NEVER", {0, 0, 0}},
        {kLess, "LESS", {1, 0, 0}},
        {kEqual, "EQUAL", {0, 1, 0}},
        {kLessEqual, "LESS_EQUAL", {1, 1, 0}},
        {kGreater, "GREATER", {0, 0, 1}},
        {kNotEqual, "NOT_EQUAL", {1, 0, 1}},
        {kGreaterEqual, "GREATER_EQUAL", {0, 1, 1}},
        {kAlways, "ALWAYS", {1, 1, 1}},
    };
    static constexpr float kReferences[] = {8, 16, 24};
    constexpr float kSecondTexel = 0.375f;

    std::vector<Case> cases;
    for (const Function& function : kFunctions) {
        for (size_t i = 0; i < std::size(kReferences); ++i)
            cases.push_back({std::string(function.name) + " with reference " + std::to_string(kReferences[i]),
                             {.filter = kComparison | kMinMagMipPoint, .comparison = function.function},
                             {.u = kSecondTexel, .method = Method::Compare, .reference = kReferences[i]},
                             Red(function.passes[i])});
    }

    // Between the texels 0 and 16, weighted a quarter and three quarters; SampleCmpLevelZero magnifies.
    const struct {
        uint32_t filter;
        Comparison function;
        const char* name;
        float result;
    } kFiltered[] = {
        {kMinMagLinearMipPoint, kLess, "MIN_MAG_LINEAR_MIP_POINT LESS", 0.75f},
        {kMinMagLinearMipPoint, kGreater, "MIN_MAG_LINEAR_MIP_POINT GREATER", 0.25f},
        {kMinPointMagLinearMipPoint, kLess, "MIN_POINT_MAG_LINEAR_MIP_POINT LESS", 0.75f},
        {kMinLinearMagMipPoint, kGreaterEqual, "MIN_LINEAR_MAG_MIP_POINT GREATER_EQUAL", 0},
        {kAnisotropic, kLessEqual, "ANISOTROPIC LESS_EQUAL", 0.75f},
    };
    for (const auto& filtered : kFiltered)
        cases.push_back({std::string("COMPARISON_") + filtered.name,
                         {.filter = kComparison | filtered.filter, .maxAnisotropy = 4, .comparison = filtered.function},
                         {.u = kFilterU, .method = Method::Compare, .reference = 8},
                         Red(filtered.result)});
    return cases;
}

// MipLODBias moves the level that the gradients choose, and MinLOD and MaxLOD clamp the level after the bias. With
// linear filtering everywhere the chain at kFilterU gives 12 on level 0, 72 on level 1 and 256 on level 2, and between
// two levels their mix. A gradient of 0.25 chooses level 0, 0.5 level 1 and 1 level 2.
inline std::vector<Case> LevelOfDetailCases() {
    const auto between = [](float level) {
        return level <= 1 ? kLevel0Linear + (kLevel1Linear - kLevel0Linear) * level
                          : kLevel1Linear + (kLevel2 - kLevel1Linear) * (level - 1);
    };
    const auto gradient = [](float value) {
        return Request{.u = kFilterU, .method = Method::Gradient, .gradient = value};
    };
    const auto level = [](float value) { return Request{.u = kFilterU, .level = value}; };
    const Sampler linear{.filter = kMinMagMipLinear};
    const auto with = [&](auto change) {
        Sampler sampler = linear;
        change(sampler);
        return sampler;
    };
    const auto bias = [&](float value) { return with([=](Sampler& s) { s.mipLODBias = value; }); };
    const auto clamps = [&](float minLOD, float maxLOD, uint32_t filter = kMinMagMipLinear) {
        return with([=](Sampler& s) {
            s.filter = filter;
            s.minLOD = minLOD;
            s.maxLOD = maxLOD;
        });
    };

    return {
        {"no bias", bias(0), gradient(0.25f), Red(between(0))},
        {"bias 0.25", bias(0.25f), gradient(0.25f), Red(between(0.25f))},
        {"bias 1", bias(1), gradient(0.25f), Red(between(1))},
        {"bias 1.5", bias(1.5f), gradient(0.25f), Red(between(1.5f))},
        {"bias -1 stops at level 0", bias(-1), gradient(0.25f), Red(between(0))},
        {"bias -0.5 from level 1", bias(-0.5f), gradient(0.5f), Red(between(0.5f))},
        {"bias -1.75 from level 2", bias(-1.75f), gradient(1), Red(between(0.25f))},
        {"bias 1.5 under MaxLOD 1", with([](Sampler& s) {
             s.mipLODBias = 1.5f;
             s.maxLOD = 1;
         }),
         gradient(0.25f), Red(between(1))},
        {"bias -1 over MinLOD 0.5", with([](Sampler& s) {
             s.mipLODBias = -1;
             s.minLOD = 0.5f;
         }),
         gradient(0.5f), Red(between(0.5f))},
        {"MinLOD 1 at level 0", clamps(1, FLT_MAX), level(0), Red(between(1))},
        {"MinLOD 0.5 at level 0", clamps(0.5f, FLT_MAX), level(0), Red(between(0.5f))},
        {"MinLOD 1.5 at level 0", clamps(1.5f, FLT_MAX), level(0), Red(between(1.5f))},
        {"MinLOD -1 at level 0.25", clamps(-1, FLT_MAX), level(0.25f), Red(between(0.25f))},
        {"MaxLOD 1 at level 2", clamps(0, 1), level(2), Red(between(1))},
        {"MaxLOD 0.25 at level 1", clamps(0, 0.25f), level(1), Red(between(0.25f))},
        {"MaxLOD 5 at level 3 stops at level 2", clamps(0, 5), level(3), Red(kLevel2)},
        {"MinLOD and MaxLOD 1 at level 0.25", clamps(1, 1), level(0.25f), Red(between(1))},
        {"MinLOD 0.75 with a point mip filter", clamps(0.75f, FLT_MAX, kMinMagLinearMipPoint), level(0),
         Red(kLevel1Linear)},
        {"MaxLOD 0.4 with a point mip filter", clamps(0, 0.4f, kMinMagLinearMipPoint), level(2), Red(kLevel0Linear)},
    };
}

// The chain drawn over squares of 2 x 2 pixels, in a pixel shader that samples it with s3 at TEXCOORD, which runs from
// 0 to 1 across a square. A pixel then spans two texels of level 0 on each axis, so the gradients choose level 1, and
// the pixels' centres fall on that level's texel centres. Each square is a viewport of its own, one below another.
inline constexpr uint32_t kSquareSize = 2;

inline const hlsl::Shader kChainPS = hlsl::PixelShader(
    "sampling.chainPS", [](hlsl::In<hlsl::float2, "TEXCOORD"> uv, hlsl::Texture2D<hlsl::float4, 1> chain,
                           hlsl::SamplerState<3> sampler) { return chain.Sample(sampler, uv); });

struct DrawnCase {
    std::string name;
    Sampler sampler;
    std::array<float, kSquareSize> expected; // along each row of the square
};

// At the pixels' u of 0.25 and 0.75, linear filtering gives 8 and 40 on level 0, 64 and 128 on level 1, and 256 on
// level 2; the minimum and maximum reductions on level 0 give the smaller and the larger of the two texels that each
// pixel lies between.
inline std::vector<DrawnCase> DrawnCases() {
    using Pair = std::array<float, kSquareSize>;
    const auto between = [](float level) {
        constexpr Pair kLevels[] = {{8, 40}, {64, 128}, {256, 256}};
        const auto finer = std::min(size_t(level), std::size(kLevels) - 2);
        const float weight = level - float(finer);
        return Pair{kLevels[finer][0] * (1 - weight) + kLevels[finer + 1][0] * weight,
                    kLevels[finer][1] * (1 - weight) + kLevels[finer + 1][1] * weight};
    };
    const auto linear = [](float bias, float minLOD = 0, float maxLOD = FLT_MAX) {
        return Sampler{.filter = kMinMagMipLinear, .mipLODBias = bias, .minLOD = minLOD, .maxLOD = maxLOD};
    };
    return {
        {"linear", linear(0), between(1)},
        {"bias -1", linear(-1), between(0)},
        {"bias -0.5", linear(-0.5f), between(0.5f)},
        {"bias 0.25", linear(0.25f), between(1.25f)},
        {"bias 1", linear(1), between(2)},
        {"MinLOD 1.5", linear(0, 1.5f), between(1.5f)},
        {"MaxLOD 0.5", linear(0, 0, 0.5f), between(0.5f)},
        {"anisotropic", {.filter = kAnisotropic, .maxAnisotropy = 16}, between(1)},
        {"minimum on level 0", {.filter = kMinimum | kMinMagMipLinear, .mipLODBias = -1}, {0, 32}},
        {"maximum on level 0", {.filter = kMaximum | kMinMagMipLinear, .mipLODBias = -1}, {16, 48}},
    };
}

// The pixels of the squares, row after row.
inline void ExpectDrawn(std::span<const DrawnCase> cases, std::span<const float> pixels) {
    ASSERT_EQ(pixels.size(), cases.size() * kSquareSize * kSquareSize);
    for (size_t i = 0; i < cases.size(); ++i) {
        for (size_t row = 0; row < kSquareSize; ++row) {
            const auto drawn = pixels.subspan((i * kSquareSize + row) * kSquareSize, kSquareSize);
            EXPECT_TRUE(std::ranges::equal(drawn, cases[i].expected))
                << cases[i].name << ": row " << row << " is " << drawn[0] << ", " << drawn[1];
        }
    }
}

// Four samplers in s0, s1, s2 and s5, each with an address mode of its own along U, sampled past the left edge of the
// volume; `kSeveralSamplersCS` writes what each gave to its element of u0.
inline constexpr uint32_t kSeveralRegisters[] = {0, 1, 2, 5};
inline constexpr Sampler kSeveralSamplers[] = {
    {.address = {kWrap, kClamp, kClamp}},
    {.address = {kMirror, kClamp, kClamp}},
    {.address = {kClamp, kClamp, kClamp}},
    {.address = {kBorder, kClamp, kClamp}, .border = kOpaqueWhite},
};
inline constexpr Color kSeveralSampled[] = {
    {2, 1, 1, kVolumeAlpha}, {1, 1, 1, kVolumeAlpha}, {0, 1, 1, kVolumeAlpha}, kOpaqueWhite};

inline const hlsl::Shader kSeveralSamplersCS = hlsl::ComputeShader(
    "sampling.severalSamplersCS", {1, 1, 1},
    [](hlsl::Texture3D<hlsl::float4, 0> volume, hlsl::SamplerState<0> s0, hlsl::SamplerState<1> s1,
       hlsl::SamplerState<2> s2, hlsl::SamplerState<5> s5, hlsl::RWStructuredBuffer<hlsl::float4, 0> out) {
        const hlsl::float3 at(-0.375f, 0.375f, 0.375f);
        out[0] = volume.SampleLevel(s0, at, 0);
        out[1] = volume.SampleLevel(s1, at, 0);
        out[2] = volume.SampleLevel(s2, at, 0);
        out[3] = volume.SampleLevel(s5, at, 0);
    });

// A vertex, a geometry or domain and a pixel shader that each sample the volume past its left edge with their own s0,
// and draw the red that each got into the red, the blue and the green of the pixels. The vertex shader hands its red
// on in the red of SAMPLED, and the geometry or domain shader, where there is one, its own in the green; the hull
// shader that comes before the domain shader (`shaders::kTriangleHS`) hands on positions alone.
inline const hlsl::float3 kPastTheLeftEdge{-0.375f, 0.375f, 0.375f};

inline const hlsl::Shader kSamplingVS =
    hlsl::VertexShader("sampling.samplingVS",
                       [](hlsl::SV_VertexID id, hlsl::Texture3D<hlsl::float4, 0> volume, hlsl::SamplerState<0> sampler,
                          hlsl::Out<hlsl::float4, "SAMPLED", hlsl::Interpolation::Flat> sampled) {
                           const hlsl::float4 own = volume.SampleLevel(sampler, kPastTheLeftEdge, 0);
                           sampled = hlsl::float4(own.x, 0, 0, 0);
                           const hlsl::float2 corner((id << 1) & 2, id & 2);
                           return hlsl::float4(corner.x * 2 - 1, 1 - corner.y * 2, 0, 1);
                       });

inline const hlsl::Shader kSamplingGS = hlsl::GeometryShader(
    "sampling.samplingGS", {.input = hlsl::Primitive::Triangle, .maxVertexCount = 3},
    [](hlsl::InArray<hlsl::float4, "SV_Position"> positions, hlsl::InArray<hlsl::float4, "SAMPLED"> fromVertices,
       hlsl::Texture3D<hlsl::float4, 0> volume, hlsl::SamplerState<0> sampler,
       hlsl::Out<hlsl::float4, "SV_Position"> position,
       hlsl::Out<hlsl::float4, "SAMPLED", hlsl::Interpolation::Flat> sampled, hlsl::TriangleStream stream) {
        const hlsl::float4 own = volume.SampleLevel(sampler, kPastTheLeftEdge, 0);
        for (hlsl::uint i = 0; i < 3; ++i) {
            position = positions[i];
            sampled = hlsl::float4(fromVertices[i].x, own.x, 0, 0);
            stream.Append();
        }
    });

inline const hlsl::Shader kSamplingDS =
    hlsl::DomainShader("sampling.samplingDS", 3,
                       [](hlsl::SV_DomainLocation at, hlsl::InArray<hlsl::float4, "POSITION"> points,
                          hlsl::Texture3D<hlsl::float4, 0> volume, hlsl::SamplerState<0> sampler,
                          hlsl::Out<hlsl::float4, "SAMPLED", hlsl::Interpolation::Flat> sampled) {
                           const hlsl::float4 own = volume.SampleLevel(sampler, kPastTheLeftEdge, 0);
                           sampled = hlsl::float4(0, own.x, 0, 0);
                           return at.x * points[0] + at.y * points[1] + at.z * points[2];
                       });

inline const hlsl::Shader kSamplingPS = hlsl::PixelShader(
    "sampling.samplingPS", [](hlsl::In<hlsl::float4, "SAMPLED"> fromVertex, hlsl::Texture3D<hlsl::float4, 0> volume,
                              hlsl::SamplerState<0> sampler) {
        const hlsl::float4 own = volume.SampleLevel(sampler, kPastTheLeftEdge, 0);
        return hlsl::float4(hlsl::float4(fromVertex).x, own.x, hlsl::float4(fromVertex).y, 1);
    });

// The vertex shader's sampler wraps, the geometry shader's mirrors, the domain shader's has an opaque white border and
// the pixel shader's clamps.
inline constexpr Sampler kVertexSampler{.address = {kWrap, kWrap, kWrap}},
    kGeometrySampler{.address = {kMirror, kMirror, kMirror}},
    kDomainSampler{.address = {kBorder, kBorder, kBorder}, .border = kOpaqueWhite}, kPixelSampler{};
inline constexpr Color kSampledByStage{2, 0, 0, 1}, kSampledByStageWithGeometry{2, 0, 1, 1},
    kSampledByStageWithTessellation{0, 0, 1, 1};

// The level of anisotropy that the GPU is asked for: only the anisotropic filters, of every reduction, use the
// description's, and at least 1.
struct AnisotropyRow {
    uint32_t filter, maxAnisotropy, expected;
};
inline constexpr AnisotropyRow kAnisotropyRows[] = {
    {kAnisotropic, 16, 16},
    {kAnisotropic, 4, 4},
    {kAnisotropic, 0, 1},
    {kComparison | kAnisotropic, 8, 8},
    {kMinimum | kAnisotropic, 2, 2},
    {kMaximum | kAnisotropic, 3, 3},
    {kMinMagMipLinear, 16, 1},
    {kComparison | kMinMagMipLinear, 16, 1},
    {kMinMagMipPoint, 8, 1},
};

// A description and, one field at a time, descriptions that differ from it in that field alone.
template <class Desc>
struct FieldChange {
    const char* field;
    void (*change)(Desc&);
};
inline constexpr Sampler kBaseSampler{.filter = kMinMagMipLinear};

template <class Desc>
std::vector<FieldChange<Desc>> FieldChanges() {
    using Filter = decltype(Desc::Filter);
    using Address = decltype(Desc::AddressU);
    return {
        {"Filter", [](Desc& desc) { desc.Filter = Filter(kMinMagMipPoint); }},
        {"AddressU", [](Desc& desc) { desc.AddressU = Address(kWrap); }},
        {"AddressV", [](Desc& desc) { desc.AddressV = Address(kWrap); }},
        {"AddressW", [](Desc& desc) { desc.AddressW = Address(kWrap); }},
        {"MipLODBias", [](Desc& desc) { desc.MipLODBias = 1; }},
        {"MaxAnisotropy", [](Desc& desc) { desc.MaxAnisotropy = 8; }},
        {"ComparisonFunc", [](Desc& desc) { desc.ComparisonFunc = decltype(Desc::ComparisonFunc)(kLess); }},
        {"BorderColor red", [](Desc& desc) { desc.BorderColor[0] = 1; }},
        {"BorderColor green", [](Desc& desc) { desc.BorderColor[1] = 1; }},
        {"BorderColor blue", [](Desc& desc) { desc.BorderColor[2] = 1; }},
        {"BorderColor alpha", [](Desc& desc) { desc.BorderColor[3] = 1; }},
        {"MinLOD", [](Desc& desc) { desc.MinLOD = 1; }},
        {"MaxLOD", [](Desc& desc) { desc.MaxLOD = 1; }},
    };
}

inline std::vector<Case> AllCases() {
    std::vector<Case> all;
    for (auto&& part : {AddressCases(), BorderCases(), FilterCases(), ComparisonCases(), LevelOfDetailCases()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One failure a case, named by the case and its filter.
inline void ExpectSamples(std::span<const Case> cases, std::span<const Color> sampled) {
    ASSERT_EQ(sampled.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(sampled[i], cases[i].expected)
            << cases[i].name << " (filter " << HexOf(cases[i].sampler.filter) << ")";
}

} // namespace sampling
