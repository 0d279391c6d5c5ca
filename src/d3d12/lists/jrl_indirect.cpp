/*
 * Turns one ExecuteIndirect call into layer commands that take their arguments from a GPU buffer.
 * Once the call is checked, the signature's kind sends it to a draw, a compute dispatch or a ray
 * dispatch. Draws and compute dispatches first ask the signature for its layer form, because the
 * answer also says whether the commands go through an indirect command buffer, and that picks the
 * pipeline variant to set. After the commands are recorded, the root arguments and vertex buffers
 * that they set are cleared from the list's state.
 */
#include "d3d12/lists/jrl_list.h"

#include "boundary/log.h"
#include "d3d12/command_signature_jrl.h"
#include "encoding/render_state.h"

void D3D12GraphicsCommandListJRL::ExecuteIndirect(ID3D12CommandSignature* given, UINT maxCommandCount,
                                                  ID3D12Resource* argumentBuffer, UINT64 argumentOffset,
                                                  ID3D12Resource* countBuffer, UINT64 countOffset) {
    D3D12CommandSignatureJRL* signature = D3D12CommandSignatureJRL::FromInterface(given);
    // The code below uses the signature and the call's addresses without testing them again, so it
    // relies on this check. A maximum of 0 leaves before any state is sent or counted.
    const auto call =
        CheckIndirectCall(signature, maxCommandCount, argumentBuffer, argumentOffset, countBuffer, countOffset);
    if (!call || maxCommandCount == 0)
        return;

    if (signature->IsGraphics()) {
        DrawIndirect(*signature, *call);
    } else if (!signature->IsRays()) {
        DispatchIndirect(*signature, *call);
    } else {
        // The commands' root arguments are not set: their dispatches see the list's. Without a state object the
        // dispatch reports again and does nothing.
        if (signature->Arguments().size() > 1 || countBuffer || !m_state.raytracingPipeline)
            VLM_UNSUPPORTED("ExecuteIndirect with DispatchRays type and Root Arguments, Count Buffer or Predication is "
                            "not supported");
        DispatchRaysIndirect(*signature, *call);
    }
}

void D3D12GraphicsCommandListJRL::DispatchIndirect(D3D12CommandSignatureJRL& signature, const IndirectCall& call) {
    const auto [layerSignature, usesICB] = signature.GetJRLSignature(false, call.maxCommandCount, false, 0);
    // Must follow GetJRLSignature, since usesICB decides the pipeline variant. On null the call is
    // dropped uncounted.
    const VLMComputePipelineState* pipeline = SetComputeState(usesICB);
    if (!pipeline)
        return;
    Root(PipelineKind::Compute).MarkUsed();
    // Counted before the layer signature is tested, so a call without one still shows in the
    // statistics.
    CountIndirect(*pipeline, VLMStat::Dispatches, usesICB, call.maxCommandCount);
    if (!layerSignature)
        return;

    JRO().executeIndirectWithSignature(layerSignature, call.ArgumentAddress(), call.CountAddress(),
                                       call.maxCommandCount);
    ResetStateSetBy(signature);
}

void D3D12GraphicsCommandListJRL::DrawIndirect(D3D12CommandSignatureJRL& signature, const IndirectCall& call) {
    const VLMGraphicsPipelineState* pipeline = m_state.graphicsPipeline;
    // A mesh signature needs a mesh pipeline, and any other graphics signature a pipeline that is
    // not one; on a mismatch nothing is drawn.
    if (!pipeline || pipeline->IsNoOp() || pipeline->Static().applicationMeshPipeline != signature.IsMesh())
        return;

    const uint32_t slotCount = pipeline->Static().vertexBufferCount;
    const auto [layerSignature, usesICB] =
        signature.GetJRLSignature(IsEmulated(*pipeline), call.maxCommandCount, WritesStreamOutput(), slotCount);
    if (!SetRenderState(usesICB))
        return;
    RootArgumentBlock& root = Root(PipelineKind::Graphics);
    root.MarkUsed();
    CountIndirect(*pipeline, DrawStat(*pipeline), usesICB, call.maxCommandCount);
    if (!layerSignature)
        return;

    // The commands start from copies of what is bound: of the fragment stage's block, even if that stage is denied it,
    // and of a table with every slot that they set.
    if (signature.HasRootArguments())
        JRO().setAddress(root.Memory().gpuAddress, binding::kArguments, JRLBindPoint::Fragment);
    // The commands may set slots past those of the pipeline. With 2 pipeline slots and a command
    // that sets slot 4, max(2, 4 + 1) sends 5. The test also keeps std::ranges::max from an empty
    // range.
    if (signature.HasVertexBuffers())
        SetRenderVertexBuffers(std::max(slotCount, std::ranges::max(signature.VertexBufferSlots()) + 1));
    // A signature without indices passes None even while an index buffer is bound.
    if (IsEmulated(*pipeline))
        BindEmulationUniforms(signature.IsIndexed() ? m_state.indexFormat : IndexBufferFormat::None);

    if (WritesStreamOutput())
        StreamOutIndirect(layerSignature, signature.ByteStride(), call);
    else
        JRO().executeIndirectWithSignature(layerSignature, call.ArgumentAddress(), call.CountAddress(),
                                           call.maxCommandCount);
    ResetStateSetBy(signature);
}

// Each draw must know where the one before has stopped, so they go one by one, each with a count of 0 or 1.
void D3D12GraphicsCommandListJRL::StreamOutIndirect(JROExecuteIndirectSignature* signature, uint32_t stride,
                                                    const IndirectCall& call) {
    TransientAllocation counts;
    if (call.countBuffer) {
        // Keeps the byte size within 32 bits: at most 1,073,741,823 counts of 4 bytes. A larger
        // maximum, or no memory, drops the call, since drawing without the counts would ignore the
        // count buffer.
        if (call.maxCommandCount <= UINT32_MAX / sizeof(uint32_t))
            counts = Backing().AllocateTransientMemory(call.maxCommandCount * sizeof(uint32_t));
        if (!counts)
            return;
        JRO().setAddress(call.CountAddress(), helper::kFirstRenderIndex, JRLBindPoint::Vertex);
        JRO().setAddress(counts.gpuAddress, helper::kFirstRenderIndex + 1, JRLBindPoint::Vertex);
        // One thread for each possible command spreads the single count out. With a count of 2 and
        // a maximum of 4, the draws get 1, 1, 0 and 0.
        RunVertexHelper(Device().Helpers().RenderPipeline(Helper::unrollExecuteIndirectCounter), call.maxCommandCount);
    }
    // The 64-bit index keeps i * stride from wrapping. With a stride of 20, the third command
    // reads its arguments 40 bytes in and its count 8 bytes in. Without a count buffer the count
    // address is 0.
    for (uint64_t i = 0; i < call.maxCommandCount; ++i) {
        SnapshotStreamOutputCounters();
        JRO().executeIndirectWithSignature(signature, call.ArgumentAddress() + i * stride,
                                           counts ? counts.gpuAddress + i * sizeof(uint32_t) : 0, 1);
    }
}

// The commands of an indirect command buffer are not counted singly.
void D3D12GraphicsCommandListJRL::CountIndirect(const VLMPipelineState& pipeline, std::optional<VLMStat> stat,
                                                bool usesICB, uint32_t commandCount) {
    Count(usesICB ? VLMStat::ExecuteIndirectICBs : VLMStat::ExecuteIndirects);
    // The amount is the call's maximum. The real count is known only to the GPU, so the statistic
    // can exceed what runs.
    if (!usesICB)
        CountWork(pipeline, stat, commandCount);
}

// The index buffer stays.
void D3D12GraphicsCommandListJRL::ResetStateSetBy(const D3D12CommandSignatureJRL& signature) {
    ZeroRootArgumentsSetBy(signature);
    // The group is marked dirty so that the next draw sends the emptied slots in place of what the
    // commands left bound. A signature that sets no slot leaves the group as it was.
    for (const uint32_t slot : signature.VertexBufferSlots()) {
        m_state.vertexBuffers[slot] = {};
        m_state.renderDirty.Set(RenderGroup::VertexBuffers);
    }
}
