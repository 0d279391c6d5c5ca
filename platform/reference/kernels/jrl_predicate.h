#pragma once

#include "reference/gpu/shader.h"
#include "zirel/jrl_library.h"

namespace reference {

inline bool Skips(ShaderContext& gpu, jrl_library::Predicate predicate) {
    return predicate.address != 0 && (gpu.Load<uint64_t>(predicate.address) != 0) == (predicate.skipsOnNonZero != 0);
}

// The name under which the functions of the record-and-replay layer are registered.
inline constexpr std::string_view kJRLLibrary = "jrl_default";

} // namespace reference
