#pragma once

// The bytes of a converted library. They hold names and numbers only, so any process that has registered the same
// shaders can load them.

#include "reference/converter/ray_functions.h"
#include "reference/converter/stage_in.h"
#include "reference/converter/stream_out.h"

namespace converter {

using LibraryContents =
    std::variant<ConvertedShader, StageInFunction, StreamOutFunction, IntersectionWrapperFunction, CombinedShaders>;

IRZirelLibBinary SaveLibrary(const LibraryContents&);

} // namespace converter
