#pragma once

#include "d3d12/device_child.h"
#include "shaders/pipeline_state.h"

#include <memory>

struct VLMComputePipelineStateDesc;
struct VLMGraphicsPipelineStateDesc;

// Compiled on the thread that makes it. One that cannot be built is handed out all the same, and does nothing.
class D3D12PipelineState final : public D3D12ChildObject<D3D12PipelineState, ID3D12PipelineState, ID3D12Pageable> {
public:
    D3D12PipelineState(D3D12Device&, const VLMGraphicsPipelineStateDesc&);
    D3D12PipelineState(D3D12Device&, const VLMComputePipelineStateDesc&);

    // A VLMGraphicsPipelineState or a VLMComputePipelineState, as its GetType() says.
    VLMPipelineState& Pipeline() const { return *m_pipeline; }

    HRESULT GetCachedBlob(ID3DBlob** blob);

private:
    std::unique_ptr<VLMPipelineState> m_pipeline;
};
