/*
 * Closes the immediate context's command list, submits it and opens the next with the same
 * bindings. Flush, Flush1, Signal, Wait and SubmitIfDue all end up in ExecuteCommandList, which
 * stamps the list with its submission number and calls BeginCommandList. That picks an idle list
 * from m_ring or makes one, resets the per-list counters and carries the bound state over. The
 * public entry points take the context lock; the helpers take none themselves.
 */
#include "d3d11/context/immediate_context.h"

#include "d3d11/fence.h"

void D3D11DeviceContext::Flush() {
    const auto lock = Lock();
    ExecuteCommandList(false);
}

void D3D11DeviceContext::Flush1(D3D11_CONTEXT_TYPE, HANDLE event) {
    const auto lock = Lock();
    if (event)
        VLM_UNSUPPORTED("ID3D11DeviceContext3::Flush1 with Event");
    ExecuteCommandList(false);
}

HRESULT D3D11DeviceContext::Signal(ID3D11Fence* fence, UINT64 value) {
    const auto lock = Lock();
    if (!fence)
        return E_INVALIDARG;
    // Work recorded so far must reach the queue first, or the fence could be signalled while that
    // work still sits in m_list.
    ExecuteCommandList(false);
    VLMCommandQueue::Signal(D3D11Fence::FromInterface(fence), value);
    return S_OK;
}

HRESULT D3D11DeviceContext::Wait(ID3D11Fence* fence, UINT64 value) {
    const auto lock = Lock();
    if (!fence)
        return E_INVALIDARG;
    // Submitted before the wait is queued, so only work recorded from here on is held back by the
    // fence.
    ExecuteCommandList(false);
    VLMCommandQueue::Wait(D3D11Fence::FromInterface(fence), value);
    return S_OK;
}

void D3D11DeviceContext::ExecuteCommandList(bool wait) {
    // A list that lacks memory it asked for names memory that the GPU cannot reach, so its work is dropped.
    VLMCommandList* const list = m_list;
    const uint64_t submission = ExecuteCommandLists(list->MemoryWasRefused() ? 0 : 1, &list);
    // Has to come before BeginCommandList, which replaces m_list.
    m_list->Stamp(submission);
    if (wait)
        WaitUntilSubmission(submission);
    BeginCommandList();
}

void D3D11DeviceContext::SubmitIfDue(EncoderType nextPass) {
    // A full list is cut only at a change of pass: with m_operationCount at kOperationsPerList and
    // the same pass again, nothing is submitted yet. A pending staging write needs no such change.
    const bool due = m_stagingWritePending || (m_lastPass != nextPass && m_operationCount >= kOperationsPerList);
    if (due && !m_occlusion.hasDrawn)
        ExecuteCommandList(false);
}

// For work other than a draw. `pass` is empty where the encoder makes passes of its own.
void D3D11DeviceContext::CountOperation(EncoderTypes pass) {
    ++m_operationCount;
    m_lastPass = pass;
    m_lastTargetsRecord = kNoOffset;
}

D3D11CommandList* D3D11DeviceContext::GetNextCommandList() {
    const uint64_t completed = CompletedSubmissionID();
    for (const InternalRef<D3D11CommandList>& list : m_ring) {
        // With completed at 6, a list last used by submission 7 is passed over; at 7 it may be
        // taken, since its own submission is then done.
        if (list->LastUse() <= completed && list->CanBeReset()) {
            list->Allocator()->Reset();
            list->Reset(list->Allocator());
            return list.Get();
        }
    }
    const auto allocator = MakeInternalRef<VLMCommandAllocator>(OwningDevice());
    return m_ring.emplace_back(MakeInternalRef<D3D11CommandList>(OwningDevice(), allocator.Get())).Get();
}

// Every submission is encoded from the default state, so the new list is told again all that is bound.
void D3D11DeviceContext::BeginCommandList() {
    m_list = GetNextCommandList();
    m_operationCount = 0;
    m_lastPass = {};
    m_lastTargetsRecord = kNoOffset;
    m_stagingWritePending = false;

    ForgetPushedState();
    CarryBindings();
    CarryFixedFunctionState();
    CarryQueries();
    CarryRenderTargets();
}

void D3D11DeviceContext::ForgetPushedState() {
    m_graphicsPipeline = nullptr;
    m_computePipeline = nullptr;
    for (Dirty state : {Dirty::GraphicsPipeline, Dirty::ComputePipeline, Dirty::DepthStencil, Dirty::ViewportScissor,
                        Dirty::IndexBuffer})
        m_dirty.Set(state);
    for (StageArguments& arguments : m_arguments)
        arguments.table = {};
    // Only occupied slots are marked, as an empty slot already matches the default state.
    m_vertexBuffers.dirty = m_bindings.vertexBuffers.Bound();
}

void D3D11DeviceContext::CarryBindings() {
    const auto stampAll = [this](const auto& table) {
        for (uint32_t slot : table.Bound())
            Stamp(*table[slot]);
    };
    for (const D3D11Bindings::Stage& stage : m_bindings.stages) {
        stampAll(stage.constantBuffers);
        stampAll(stage.shaderResources);
        stampAll(stage.unorderedAccessViews);
    }
    stampAll(m_bindings.vertexBuffers);
    if (m_bindings.indexBuffer.buffer)
        Stamp(*m_bindings.indexBuffer.buffer);

    stampAll(m_bindings.streamOutput);
    if (const auto& targets = m_bindings.streamOutput.Bound())
        WriteStreamOutputTargets(targets.Extent().End(), {});
}

void D3D11DeviceContext::CarryFixedFunctionState() {
    // An undefined topology needs no command, whereas the blend factor and stencil reference are
    // written whatever their values.
    if (m_bindings.topology != D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED)
        m_list->Append<IASetPrimitiveTopologyCommand>(m_bindings.topology);
    m_list->Append<OMSetBlendFactorCommand>(m_bindings.blendFactor);
    m_list->Append<OMSetStencilRefCommand>(m_bindings.stencilReference);
    WriteRasterizerState();
    if (m_depthBounds.enabled)
        m_list->Append<OMSetDepthBoundsCommand>(m_depthBounds.minimum, m_depthBounds.maximum);
}
