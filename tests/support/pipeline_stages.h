#pragma once

// Shaders that tell by one number which of them drew: a draw of one point into the middle of the viewport writes
// the number that its vertex shader gave, changed by the geometry shader if there is one, or the pixel shader's own.
// Direct3D 11 and 12 draw the same sequence, each draw differing from the one before it in one stage.

#include "reference/converter/hlsl.h"

#include <cstdint>
#include <vector>

namespace pipeline_stages {

using namespace hlsl;

inline const Shader kTenVS = VertexShader("pipelineStages.tenVS", [](Out<uint, "NUMBER"> number) {
    number = 10;
    return float4(0, 0, 0.5f, 1);
});
inline const Shader kTwentyVS = VertexShader("pipelineStages.twentyVS", [](Out<uint, "NUMBER"> number) {
    number = 20;
    return float4(0, 0, 0.5f, 1);
});
inline const Shader kPassNumberPS =
    PixelShader("pipelineStages.passNumberPS", [](In<uint, "NUMBER"> number) { return uint(number); });
inline const Shader kSevenPS = PixelShader("pipelineStages.sevenPS", [] { return uint(7); });
inline const Shader kAddHundredGS =
    GeometryShader("pipelineStages.addHundredGS", {.input = Primitive::Point, .maxVertexCount = 1},
                   [](InArray<float4, "SV_Position"> positions, InArray<uint, "NUMBER"> numbers,
                      Out<float4, "SV_Position"> position, Out<uint, "NUMBER"> number, PointStream stream) {
                       position = positions[0];
                       number = numbers[0] + 100;
                       stream.Append();
                   });

struct Draw {
    const char* change;
    const Shader* vertex;
    const Shader* geometry; // or none
    const Shader* pixel;
    uint32_t number;
};

inline const std::vector<Draw> kDraws = {
    {"first", &kTenVS, nullptr, &kPassNumberPS, 10},
    {"vertex shader", &kTwentyVS, nullptr, &kPassNumberPS, 20},
    {"pixel shader", &kTwentyVS, nullptr, &kSevenPS, 7},
    {"pixel shader back", &kTwentyVS, nullptr, &kPassNumberPS, 20},
    {"geometry shader", &kTwentyVS, &kAddHundredGS, &kPassNumberPS, 120},
    {"no geometry shader", &kTwentyVS, nullptr, &kPassNumberPS, 20},
    {"vertex shader under a geometry shader", &kTenVS, &kAddHundredGS, &kPassNumberPS, 110},
};

// Writes its own depth, which counts only where a depth target is bound and depth is tested.
inline constexpr float kShaderDepth = 0.25f;
inline const Shader kDepthPS = PixelShader("pipelineStages.depthPS", [](Out<float, "SV_Depth"> depth) {
    depth = kShaderDepth;
    return uint(1);
});

} // namespace pipeline_stages
