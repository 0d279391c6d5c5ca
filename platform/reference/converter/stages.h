#pragma once

// The GPU functions that run converted shaders.

#include "reference/converter/converted_shader.h"
#include "reference/gpu/shader.h"

namespace converter {

using SharedShader = std::shared_ptr<const ConvertedShader>;

// A shader that is run by the function of the stage it is linked to.
struct LinkedShader : reference::VisibleFunction {
    explicit LinkedShader(SharedShader shader) : shader(std::move(shader)) {}

    SharedShader shader;
};

// A ray-tracing shader.
struct ExportedFunction final : LinkedShader {
    using LinkedShader::LinkedShader;
};

// The functions of the shader's library, in the order that their users expect.
std::vector<reference::FunctionDefinition> FunctionsOf(const SharedShader&);

// The function of that class among those linked to the stage.
template <class Function>
const reference::LinkedFunction* FindLinked(const reference::ShaderContext& gpu) {
    for (const reference::LinkedFunction& linked : gpu.LinkedFunctions())
        if (linked.As<Function>())
            return &linked;
    return nullptr;
}

void RunVertexShader(reference::ShaderContext&, const ConvertedShader&, const reference::VertexInput&, Texel* outputs);

// Hands the primitives, whose vertices hold the shader's outputs, to the rasteriser.
void Rasterize(reference::ShaderContext&, const ConvertedShader&, const PrimitiveList&, reference::MeshOutput&);

} // namespace converter
