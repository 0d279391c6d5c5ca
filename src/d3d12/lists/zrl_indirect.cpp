// The work that is not a plain draw or dispatch: mesh dispatches, indirect execution, and predication.

#include "d3d12/lists/zrl_list.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/buffer.h"
#include "d3d12/command_signature.h"
#include "encoding/render_state.h"

namespace {

using D3D12::ExecuteIndirectFlag;

// Up to so many commands are cheaper to encode one by one than through an indirect command buffer.
constexpr UINT ICBBatchingCommandCountThreshold = 25;

// A GPU with mesh shaders may still draw none of them from an indirect command buffer.
bool CanUseMeshShadersInICBs(const VLMDevice& device) {
    static const bool can = device.GetZirelDevice()->supportsMeshShadersInICB();
    return can;
}

} // namespace

void D3D12GraphicsCommandListZRL::DispatchMesh(UINT x, UINT y, UINT z) {
    if (!x || !y || !z)
        return;
    PrepareDraw();
    Backing().Append<D3D12::DispatchMeshCommand>(x, y, z);
}

void D3D12GraphicsCommandListZRL::SetPredication(ID3D12Resource* buffer, UINT64 offset,
                                                 D3D12_PREDICATION_OP operation) {
    Backing().SetPredication(PredicateOf(buffer, offset), offset,
                             operation == D3D12_PREDICATION_OP_EQUAL_ZERO ? PredicateOp::EqualZero
                                                                          : PredicateOp::NotEqualZero);
}

void D3D12GraphicsCommandListZRL::ExecuteIndirect(ID3D12CommandSignature* given, UINT maxCommandCount,
                                                  ID3D12Resource* argumentBuffer, UINT64 argumentOffset,
                                                  ID3D12Resource* countBuffer, UINT64 countOffset) {
    const D3D12CommandSignature* signature = D3D12CommandSignature::FromInterface(given);
    const auto call =
        CheckIndirectCall(signature, maxCommandCount, argumentBuffer, argumentOffset, countBuffer, countOffset);
    if (!call)
        return;

    const bool graphics = signature->IsGraphics();
    const bool counted = countBuffer || Backing().IsPredicated();
    graphics ? PrepareDraw() : PrepareDispatch();
    if (signature->IsRays()) {
        // The commands' root arguments are not set: their dispatches see the list's. The encoder reports a missing
        // state object again, and dispatches nothing then.
        if (signature->Arguments().size() > 1 || countBuffer || !m_state.raytracingStateObject)
            VLM_UNSUPPORTED("Function not implemented: %s", __func__);
        DispatchRaysIndirect(*signature, *call);
        return;
    }

    VLMPipelineState* pipeline =
        graphics ? static_cast<VLMPipelineState*>(m_state.graphicsPipeline) : m_state.computePipeline;
    if (!pipeline || pipeline->IsNoOp())
        return;

    Flags<ExecuteIndirectFlag> flags;
    flags.Set(ExecuteIndirectFlag::Counted, counted);
    flags.Set(ExecuteIndirectFlag::RootArguments, signature->HasRootArguments());
    flags.Set(ExecuteIndirectFlag::VertexBuffers, signature->HasVertexBuffers());
    flags.Set(ExecuteIndirectFlag::IndexBuffer, signature->HasIndexBuffer());
    flags.Set(ExecuteIndirectFlag::Emulated, graphics && IsEmulated(*m_state.graphicsPipeline));
    if (!flags && call->maxCommandCount == 1 && RecordNativeIndirect(*signature, *call))
        return;

    if (signature->HasIndexBuffer() && graphics && m_state.graphicsPipeline->Static().streamOutput) {
        VLM_UNSUPPORTED("Function not implemented: %s", __func__);
        return;
    }
    const bool usesICB = (signature->HasIndexBuffer() || call->maxCommandCount > ICBBatchingCommandCountThreshold) &&
                         (!graphics || PrepareIndirectRenderVariant());
    // Only an indirect command buffer takes the commands' own index buffers, and this GPU draws none of a mesh
    // pipeline's from one: the commands are dropped, which the log tells once.
    if (signature->HasIndexBuffer() && !usesICB) {
        VLM_UNSUPPORTED("Function not implemented: %s", __func__);
        return;
    }

    Chain& batch = m_indirectBatches[size_t(graphics ? PipelineKind::Graphics : PipelineKind::Compute)];
    D3D12::ExecuteIndirectCommand& command = Backing().AllocateExecuteIndirect(batch, flags, usesICB);
    command.pipeline = pipeline;
    command.signature = &signature->Packed();
    command.maxCommandCount = call->maxCommandCount;
    command.predication = Backing().GetPredicationParams().gpuAddress;
    command.argumentBuffer = call->argumentBuffer;
    command.argumentOffset = call->argumentOffset;
    command.countBuffer = call->countBuffer;
    command.countOffset = call->countOffset;
    ResetStateSetBy(*signature);
}

// For a single command that the GPU can read as it stands.
bool D3D12GraphicsCommandListZRL::RecordNativeIndirect(const D3D12CommandSignature& signature,
                                                       const IndirectCall& call) {
    if (signature.Arguments().size() > 1)
        return false;
    switch (signature.Action()) {
    case D3D12_INDIRECT_ARGUMENT_TYPE_DRAW:
        Backing().Append<DrawInstancedIndirectCommand>(call.argumentBuffer, call.argumentOffset);
        return true;
    case D3D12_INDIRECT_ARGUMENT_TYPE_DRAW_INDEXED:
        Backing().Append<DrawIndexedInstancedIndirectCommand>(call.argumentBuffer, call.argumentOffset);
        return true;
    case D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH:
        Backing().Append<DispatchIndirectCommand>(call.argumentBuffer, call.argumentOffset);
        return true;
    default: return false;
    }
}

// Whether the graphics pipeline can draw from an indirect command buffer. A mesh pipeline takes long to build, so its
// variant for that is made here and not while a queue waits.
bool D3D12GraphicsCommandListZRL::PrepareIndirectRenderVariant() {
    VLMGraphicsPipelineState& pipeline = *m_state.graphicsPipeline;
    if (pipeline.Static().streamOutput)
        return false;
    if (!pipeline.IsEmulationMode())
        return true;
    if (!CanUseMeshShadersInICBs(OwningDevice()))
        return false;

    const Targets& targets = m_state.committedTargets;
    VLMAttachmentState attachments =
        DescribeTargets(std::span(targets.colors.values).first(targets.colors.count), targets.depthStencil);
    attachments.indirectCommandBuffers = true;
    pipeline.GetZirelPipelineState(attachments);
    return true;
}

void D3D12GraphicsCommandListZRL::ResetStateSetBy(const D3D12CommandSignature& signature) {
    constexpr D3D12_VERTEX_BUFFER_VIEW kNoVertices{};
    constexpr D3D12_INDEX_BUFFER_VIEW kNoIndices{};
    for (const uint32_t slot : signature.VertexBufferSlots())
        IASetVertexBuffers(slot, 1, &kNoVertices);
    if (signature.HasIndexBuffer())
        IASetIndexBuffer(&kNoIndices);
    ZeroRootArgumentsSetBy(signature);
}
