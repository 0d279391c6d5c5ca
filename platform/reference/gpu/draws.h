#pragma once

// The work of render passes, up to the rasteriser.

#include "reference/gpu/render_state.h"
#include "reference/gpu/render_targets.h"

namespace reference::gpu {

// The stages that have bindings of their own.
inline constexpr std::array kDrawStages = {ZRLStage::Vertex, ZRLStage::Fragment, ZRLStage::Object, ZRLStage::Mesh};

constexpr size_t IndexOf(ZRLStage stage) {
    return std::ranges::find(kDrawStages, stage) - kDrawStages.begin();
}

struct DrawState {
    std::shared_ptr<RenderTargets> targets;
    std::shared_ptr<const RenderState> fixed;
    std::array<std::shared_ptr<const Bindings>, kDrawStages.size()> bindings;

    const Bindings& BindingsFor(ZRLStage stage) const { return *bindings[IndexOf(stage)]; }
};

// Indices beyond the length, or of no buffer, read as zero.
struct IndexBuffer {
    ZRLIndexType type;
    ZRLGPUAddress address;
    uint64_t length;
};

struct DrawCall {
    ZRLPrimitiveType primitive;
    std::optional<IndexBuffer> indices;
    uint32_t first = 0, count = 0; // vertices or indices
    uint32_t instanceCount = 1, baseInstance = 0;
    int32_t baseVertex = 0;
};

struct MeshCall {
    UInt3 threadgroups, threadsPerObjectThreadgroup, threadsPerMeshThreadgroup;
};

void Draw(Execution&, const DrawState&, const DrawCall&);

// Threadgroups run in order, x fastest: stream output relies on it.
void Draw(Execution&, const DrawState&, const MeshCall&);

// Completes a call with the arguments at an address.
DrawCall WithArguments(Execution&, DrawCall, ZRLGPUAddress);
MeshCall WithArguments(Execution&, MeshCall, ZRLGPUAddress);

// The older generation's passes draw mesh threadgroups from indirect command buffers on the newest family only.
bool DrawsMeshesFromCommandBuffers();

void ExecuteDraws(Execution&, const DrawState&, const IndirectCommands&, ZRLRange, bool meshesAllowed);

} // namespace reference::gpu
