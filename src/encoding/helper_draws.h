#pragma once

// How the built-in helpers are run.

#include "zirel/encoders.h"
#include "zirel/helper_arguments.h"

// Covers the target, or its scissor rectangle.
inline void DrawQuad(ZRLRenderStateEncoder& pass) {
    pass.drawPrimitives(ZRLPrimitiveType::Triangle, 0, helper::kQuadVertexCount);
}

// Runs a vertex function as a kernel of so many threads, without leaving the render pass.
inline void RunVertexThreads(ZRLRenderStateEncoder& pass, uint64_t count) {
    pass.drawPrimitives(ZRLPrimitiveType::Point, 0, count);
}

// Kernels that work on an array run in threadgroups of this size.
inline constexpr ZRLSize kHelperThreadgroup{32, 1, 1};
