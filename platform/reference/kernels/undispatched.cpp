// Functions that a device loads from the built-in library and nothing runs. Their names resolve; running one is
// reported.

#include "reference/gpu/shader.h"

namespace reference {
namespace {

template <class Function>
FunctionDefinition Unimplemented(const std::string& name) {
    return {name, Function([name](ShaderContext& gpu, auto&&...) { gpu.Fail(name + " has no implementation"); })};
}

const bool registered = [] {
    std::vector<FunctionDefinition> functions;
    for (const char* name : {"writeBufferRender", "copyBufferRender", "clearBufferRender", "DummyRender"})
        functions.push_back(Unimplemented<VertexFunction>(name));
    for (const char* name : {"writeBufferCompute", "clearBufferCompute", "CopySbtData", "uint8_t_bufAsTex",
                             "uint32_t_bufAsTex", "float_bufAsTex", "applyAdditiveUIForFrameInterpolation",
                             "generateUIForFrameInterpolation", "texture2d_uint_copy_kernel"})
        functions.push_back(Unimplemented<KernelFunction>(name));
    for (const std::string type : {"texture1d", "texture1d_array", "texture_buffer", "texture2d_array", "texture2d_ms",
                                   "texture2d_ms_array", "texture3d"}) {
        functions.push_back(Unimplemented<KernelFunction>(type + "_float_copy_kernel"));
        functions.push_back(Unimplemented<KernelFunction>(type + "_uint_copy_kernel"));
    }

    // The kernel of a compute pipeline that has no shader.
    functions.push_back({"DummyCompute", KernelFunction([](ShaderContext&, const ThreadInput&) {})});

    RegisterBuiltInFunctions("default", std::move(functions));
    return true;
}();

} // namespace
} // namespace reference
