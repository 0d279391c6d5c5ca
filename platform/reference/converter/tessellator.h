#pragma once

// A uniform tessellator: it cuts a whole patch by its largest factor, rounded up as the partitioning asks.

#include "reference/converter/shader_definition.h"

namespace converter {

struct TessellatedPatch {
    std::vector<std::array<float, 3>> locations;
    std::vector<uint32_t> indices; // VerticesPerPrimitive of the output for each primitive
};

uint32_t VerticesPerPrimitive(IRTessellatorOutputPrimitive);

// Empty when the factor of an edge is not above zero.
TessellatedPatch Tessellate(const HullAttributes&, const reference::Float4& edges, const reference::Float4& inside);

} // namespace converter
