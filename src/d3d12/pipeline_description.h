#pragma once

// From Direct3D 12's descriptions of a pipeline to the shared ones. The results borrow the program's bytecode, semantic
// names and root signature. A description with more elements than a pipeline can have gives nothing.

#include "shaders/pipeline_desc.h"

#include <d3d12.h>

#include <optional>
#include <variant>

using D3D12PipelineDescription = std::variant<VLMGraphicsPipelineStateDesc, VLMComputePipelineStateDesc>;

VLMShaderBytecode D3D12ToVLMBytecode(const D3D12_SHADER_BYTECODE&);

std::optional<D3D12PipelineDescription> D3D12ToVLMGraphicsPipelineStateDesc(const D3D12_GRAPHICS_PIPELINE_STATE_DESC&);
VLMComputePipelineStateDesc D3D12ToVLMComputePipelineStateDesc(const D3D12_COMPUTE_PIPELINE_STATE_DESC&);

// Also nothing for a stream that is malformed, or whose shaders make up no pipeline.
std::optional<D3D12PipelineDescription> D3D12StreamToVLMPipelineStateDesc(const D3D12_PIPELINE_STATE_STREAM_DESC&);
