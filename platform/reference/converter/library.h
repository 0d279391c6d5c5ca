#pragma once

// The bytes of a converted library. They hold names and numbers only, so any process that has registered the same
// shaders can load them.

#include "reference/converter/converted_shader.h"
#include "reference/converter/stage_in.h"
#include "reference/converter/stream_out.h"

namespace converter {

// Calls the intersection and any-hit shaders of a hit group through the function tables.
// TODO: the call itself, which needs ray traversal.
struct IntersectionWrapperFunction final : reference::VisibleFunction {
    std::string name;
    bool procedural = false;
};

using LibraryContents = std::variant<ConvertedShader, StageInFunction, StreamOutFunction, IntersectionWrapperFunction>;

IRZirelLibBinary SaveLibrary(const LibraryContents&);

} // namespace converter
