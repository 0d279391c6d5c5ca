#pragma once

#include "reference/gpu/shader.h"
#include "zirel/ray_dispatch.h"

namespace reference {

// A ray-generation shader as the indirection kernel finds it in the visible function table.
class RayGenerationFunction : public VisibleFunction {
public:
    virtual void Launch(ShaderContext&, const RayDispatchArguments&, const UInt3& rayIndex) const = 0;
};

} // namespace reference
