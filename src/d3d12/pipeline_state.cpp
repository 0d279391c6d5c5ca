/*
 * Makes pipeline state objects from graphics, compute and stream descriptions. The device's create
 * methods check their pointers, convert the description to the shared form and hand it to
 * CreatePipeline, which refuses an empty one. There the type held by the variant picks the
 * constructor, and with it the kind of core pipeline that the object owns.
 */
#include "d3d12/pipeline_state.h"

#include "boundary/blob.h"
#include "d3d12/device.h"
#include "d3d12/pipeline_description.h"
#include "shaders/compute_pipeline_state.h"
#include "shaders/graphics_pipeline_state.h"

namespace {

// Empty: compiled stages are kept in the disk cache, so the program has nothing to store.
class D3D12PipelineBlob final : public D3D12Blob {};

HRESULT CreatePipeline(D3D12Device& device, const std::optional<D3D12PipelineDescription>& description, REFIID id,
                       void** pipeline) {
    if (!description)
        return Refuse(pipeline);
    // A stream may turn out to be graphics or compute, so the constructor is chosen here, at run
    // time.
    return std::visit([&](const auto& desc) { return CreateObject<D3D12PipelineState>(id, pipeline, device, desc); },
                      *description);
}

} // namespace

D3D12PipelineState::D3D12PipelineState(D3D12Device& device, const VLMGraphicsPipelineStateDesc& desc)
    : D3D12ChildObject(device), m_pipeline(std::make_unique<VLMGraphicsPipelineState>(&device, desc)) {}

D3D12PipelineState::D3D12PipelineState(D3D12Device& device, const VLMComputePipelineStateDesc& desc)
    : D3D12ChildObject(device), m_pipeline(std::make_unique<VLMComputePipelineState>(&device, desc)) {}

HRESULT D3D12PipelineState::GetCachedBlob(ID3DBlob** blob) {
    // A null pointer is accepted and leaves nothing to do.
    return blob ? CreateObject<D3D12PipelineBlob>(IID_PPV_ARGS(blob)) : S_OK;
}

HRESULT D3D12Device::CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID id,
                                                 void** pipeline) {
    // The typed calls fail with E_FAIL for a null pointer; a description that cannot be converted
    // gets the default result of Refuse.
    if (!desc || !pipeline)
        return Refuse(pipeline, E_FAIL);
    return CreatePipeline(*this, D3D12ToVLMGraphicsPipelineStateDesc(*desc), id, pipeline);
}

HRESULT D3D12Device::CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID id,
                                                void** pipeline) {
    if (!desc || !pipeline)
        return Refuse(pipeline, E_FAIL);
    return CreatePipeline(*this, D3D12ToVLMComputePipelineStateDesc(*desc), id, pipeline);
}

HRESULT D3D12Device::CreatePipelineState(const D3D12_PIPELINE_STATE_STREAM_DESC* desc, REFIID id, void** pipeline) {
    if (!desc || !pipeline)
        return Refuse(pipeline);
    return CreatePipeline(*this, D3D12StreamToVLMPipelineStateDesc(*desc), id, pipeline);
}
