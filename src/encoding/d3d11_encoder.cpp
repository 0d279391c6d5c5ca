/*
 * Keeps the state that Direct3D 11 commands set and binds each stage's argument table from it. The
 * Encode functions only store values in the render or compute state and mark them dirty; the
 * SetRender and SetCompute overrides later read that state and bind it to the open pass. The three
 * encoder getters add the barriers between copies and other work, and then hand over to the base
 * class. They have to do so in that order, because the barrier depends on which pass is still
 * open.
 */
#include "encoding/d3d11_encoder.h"

#include "encoding/decoders.h"

namespace {

// Shaders expect something at the indices of the descriptor heaps, which Direct3D 11 does not have.
constexpr uint64_t kNoHeap = 0;

struct ArgumentSlot {
    ZRLStage stage;
    uint32_t index;
};

// By D3DShaderStage.
constexpr ArgumentSlot kEmulatedSlots[] = {
    {ZRLStage::Object, binding::kArguments},           {ZRLStage::Object, binding::kTessellationArguments},
    {ZRLStage::Mesh, binding::kTessellationArguments}, {ZRLStage::Mesh, binding::kArguments},
    {ZRLStage::Fragment, binding::kArguments},
};

// A stage without reflection, or whose shader reads no arguments, needs no table, and its slot is
// left alone.
bool HasArguments(const IRShaderReflection* reflection) {
    return reflection && reflection->argumentEntryCount != 0;
}

} // namespace

// The tables are cleared whatever the two flags say, so a buffer set before the reset is not bound
// after it.
void D3D11RenderState::Reset(bool keepTargets, bool keepQuerySlices) {
    RenderState::Reset(keepTargets, keepQuerySlices);
    arguments = {};
}

void D3D11ComputeState::Reset() {
    ComputeState::Reset();
    arguments = {};
}

// The state objects made here are what make the static_casts in GetRenderState and GetComputeState
// valid, so their types have to match.
D3D11CommandEncoder::D3D11CommandEncoder(VLMCommandQueue& queue)
    : VLMCommandEncoder(queue, std::make_unique<D3D11RenderState>(), std::make_unique<D3D11ComputeState>()) {}

// Does nothing unless a blit pass is open.
void D3D11CommandEncoder::OrderBehindCopies() {
    if (OpenPass() == EncoderType::Blit)
        EnqueueInternalBarrier(StageType::Blit, StagesAhead());
}

ZRLRenderCommandEncoder& D3D11CommandEncoder::GetRenderEncoder(bool skipResidency, ResourceUsage vertexUsage,
                                                               ResourceUsage fragmentUsage) {
    OrderBehindCopies();
    return VLMCommandEncoder::GetRenderEncoder(skipResidency, vertexUsage, fragmentUsage);
}

ZRLComputeCommandEncoder& D3D11CommandEncoder::GetComputeEncoder(bool skipResidency, ResourceUsage usage) {
    OrderBehindCopies();
    return VLMCommandEncoder::GetComputeEncoder(skipResidency, usage);
}

// The stages to wait for are those of the open render or compute pass, so they are read before the
// base class can end it. If a blit pass or none is open, no barrier is added.
ZRLBlitCommandEncoder& D3D11CommandEncoder::GetBlitEncoder(std::span<const Subresource> touched) {
    if (OpenPass().Without(EncoderType::Blit))
        EnqueueInternalBarrier(StagesUsed(), StageType::Blit);
    return VLMCommandEncoder::GetBlitEncoder(touched);
}

void D3D11CommandEncoder::SetRenderBindings() {
    const D3D11RenderState& state = GetRenderState();
    if (!state.pipeline)
        return;
    for (size_t i = 0; i < state.arguments.size(); ++i) {
        const auto stage = D3DShaderStage(i);
        if (!state.pipeline->HasStage(stage) || !HasArguments(state.pipeline->GetReflection(stage)))
            continue;
        // The pixel stage has the same slot in both kinds of pipeline. The others use the table
        // only when the pipeline is emulated: entry 0 then goes to the Object stage, and otherwise
        // to Vertex. Two entries share Object and two share Mesh, which is why their indices
        // differ.
        const ArgumentSlot slot = stage == D3DShaderStage::Pixel || IsEmulated(*state.pipeline)
                                      ? kEmulatedSlots[i]
                                      : ArgumentSlot{ZRLStage::Vertex, binding::kArguments};
        BindRenderBuffer(slot.stage, state.arguments[i].buffer, state.arguments[i].offset, slot.index);
    }
}

void D3D11CommandEncoder::SetRenderDescHeaps() {
    for (ZRLStage stage : Each(GetRenderState().PipelineStages())) {
        for (uint32_t index : {binding::kResourceHeap, binding::kSamplerHeap})
            RenderPass().setBytes(stage, &kNoHeap, sizeof kNoHeap, index);
    }
}

void D3D11CommandEncoder::SetComputeBindings() {
    const D3D11ComputeState& state = GetComputeState();
    if (state.pipeline && HasArguments(state.pipeline->GetReflection()))
        BindComputeArguments(state.arguments.buffer, state.arguments.offset);
}

void D3D11CommandEncoder::SetComputeDescHeaps() {
    for (uint32_t index : {binding::kResourceHeap, binding::kSamplerHeap})
        ComputePass().setBytes(&kNoHeap, sizeof kNoHeap, index);
}

// The render tables end at Pixel, so the comparison keeps the index within the array, and any
// other stage is ignored.
void EncodeSetStageArguments(D3D11CommandEncoder& encoder, const D3D11::SetStageArgumentsCommand& command) {
    if (command.stage == D3DShaderStage::Compute) {
        encoder.GetComputeState().arguments = {command.buffer, command.offset};
        encoder.GetComputeState().dirty |= ComputeDirty::Bindings;
    } else if (command.stage <= D3DShaderStage::Pixel) {
        encoder.GetRenderState().arguments[size_t(command.stage)] = {command.buffer, command.offset};
        encoder.GetRenderState().dirty |= RenderDirty::Bindings;
    }
}

void EncodeSetVertexBuffers(D3D11CommandEncoder& encoder, const D3D11::SetVertexBuffersCommand& command) {
    RenderState& state = encoder.GetRenderState();
    uint32_t slots = command.slotMask;
    // Entries are packed in the order of the set bits, lowest first. A mask of 0b1010 has two: the
    // first goes to slot 1 and leaves 0b1000, the second to slot 3 and leaves 0. The count is
    // taken once, before the loop starts clearing bits.
    for (const VertexBufferEntry& entry : Elements(command, std::popcount(slots))) {
        state.vertexBuffers[std::countr_zero(slots)] = entry;
        slots &= slots - 1;
    }
    state.dirty |= RenderDirty::VertexBuffers;
}

void EncodeRSSetState(D3D11CommandEncoder& encoder, const D3D11::RSSetStateCommand& command) {
    RenderState& state = encoder.GetRenderState();
    state.rasterizer = command.values;
    state.dirty |= RenderDirty::Rasterizer;
}

void EncodeOMSetDepthStencilState(D3D11CommandEncoder& encoder, const D3D11::OMSetDepthStencilStateCommand& command) {
    RenderState& state = encoder.GetRenderState();
    state.depthStencilState = command.state;
    state.dirty |= RenderDirty::DepthStencil;
    // The exchange stores the new flag and returns the old one, so the depth bounds are marked
    // dirty only when the test is switched on or off.
    if (std::exchange(state.depthBoundsTest, command.depthBoundsTest) != command.depthBoundsTest)
        state.dirty |= RenderDirty::DepthBounds;
}
