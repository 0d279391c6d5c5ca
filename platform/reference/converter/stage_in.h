#pragma once

#include "converter/compiler.h"
#include "reference/converter/invocation.h"
#include "reference/gpu/shader.h"

namespace converter {

// Fetches a vertex shader's inputs from the vertex buffers. It is linked to the stage that runs the vertex shader.
struct StageInFunction final : reference::VisibleFunction {
    // A pixel format stands in where the GPU has no vertex format.
    using Format = std::variant<ZRLVertexFormat, ZRLPixelFormat>;

    struct Fetch {
        uint8_t input;
        Format format;
        uint32_t slot, offset;
        bool perInstance;
        uint32_t stepRate; // 0: every instance reads the first element
    };

    std::vector<Fetch> fetches;

    // Nothing when an element's format is none that a vertex can have. An input without an element reads zero.
    static std::optional<StageInFunction> Create(const IRVertexInfo&, const VLMInputLayoutDesc&);

    bool IsSound() const;
    void Run(reference::ShaderContext&, const reference::VertexInput&, Registers& inputs) const;
};

} // namespace converter
