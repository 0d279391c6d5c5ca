#pragma once

#include "converter/compiler.h"
#include "reference/converter/invocation.h"
#include "reference/gpu/shader.h"

namespace converter {

inline constexpr uint32_t kStreamCount = 4;

// Appends primitives to the stream-output targets. It is linked to the mesh stage.
struct StreamOutFunction final : reference::VisibleFunction {
    struct Write {
        uint64_t semantic;
        uint32_t firstComponent, componentCount;
        uint32_t offset; // within the vertex
    };
    struct Target {
        uint32_t stream = 0;
        uint32_t stride = 0; // 0: nothing is declared for this target
        std::vector<Write> writes;
    };

    std::array<Target, VLMStreamOutDesc::kMaxBuffers> targets;
    uint32_t rasterizedStream = 0;

    // Nothing when the declaration does not fit the outputs or its own strides.
    static std::optional<StreamOutFunction> Create(std::span<const IRVertexAttribute> outputs, const VLMStreamOutDesc&);

    bool IsSound() const;

    // The threadgroups of a draw run in order. The first begins at the draw's starting counts, the others at the
    // filled sizes that the one before has left.
    void Run(reference::ShaderContext&, bool isFirstThreadgroup, const Signature&,
             std::span<const PrimitiveList> streams) const;
};

} // namespace converter
