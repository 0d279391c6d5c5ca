#pragma once

// The GPU functions that ray-tracing shaders are converted to.

#include "reference/converter/stages.h"

namespace converter {

// An any-hit shader and an intersection shader in one function, which is named after the first that it has.
struct CombinedShaders {
    std::vector<ConvertedShader> shaders;
};

// Stands in an intersection function table, and calls the function that a hit group has in the visible one.
struct IntersectionWrapperFunction final : reference::IntersectionFunction {
    std::string name;
    bool procedural = false;
};

// Of a ray-generation, closest-hit, miss or callable shader.
reference::FunctionDefinition RayFunctionOf(const SharedShader&);
reference::FunctionDefinition RayFunctionOf(const CombinedShaders&);

} // namespace converter
