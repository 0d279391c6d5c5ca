#pragma once

#include "reference/gpu/shader.h"
#include "zirel/jrl_library.h"

namespace reference {

// The user conversion function of an execute-indirect signature. It gets the address of the application's argument and
// of the buffer at the signature's parameter slot (0 when none is bound), and answers what the platform needs instead.
template <class Result>
class ArgumentConversion final : public VisibleFunction {
public:
    using Body = Result (*)(ShaderContext&, ZRLGPUAddress argument, ZRLGPUAddress parameters);

    static FunctionDefinition Define(std::string name, Body body) {
        return {std::move(name), std::make_shared<const ArgumentConversion>(body)};
    }

    explicit ArgumentConversion(Body body) : convert(body) {}

    const Body convert;
};

using DrawMeshConversion = ArgumentConversion<UInt3>; // to threadgroups
using IndexBufferConversion = ArgumentConversion<jrl_library::IndexBufferArguments>;

} // namespace reference
