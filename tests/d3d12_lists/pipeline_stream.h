/*
 * Packs a graphics pipeline description into one block of bytes, each part as a type followed by
 * its value, and describes that block as a pipeline state stream. The constructor does the packing
 * through Add, and Desc points at the result. The bytes and the stream description belong to the
 * object, so it must outlive the use of that pointer. Shader code, input elements and the root
 * signature are held as bare pointers, and must live as long.
 */
#pragma once

// A description's subobjects in a stream, as a program writes one, for scenarios that make their pipelines both ways.

#include <d3d12.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

class PipelineStream {
public:
    // Every subobject that the description holds; shader stages only where it has them.
    explicit PipelineStream(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc) {
        Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_ROOT_SIGNATURE, desc.pRootSignature);
        const std::pair<D3D12_PIPELINE_STATE_SUBOBJECT_TYPE, D3D12_SHADER_BYTECODE> stages[] = {
            {D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VS, desc.VS},
            {D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_HS, desc.HS},
            {D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DS, desc.DS},
            {D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_GS, desc.GS},
            {D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS, desc.PS}};
        for (const auto& [type, shader] : stages) {
            if (shader.BytecodeLength)
                Add(type, shader);
        }
        Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_BLEND, desc.BlendState);
        Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_MASK, desc.SampleMask);
        Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RASTERIZER, desc.RasterizerState);
        Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL, desc.DepthStencilState);
        Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_INPUT_LAYOUT, desc.InputLayout);
        Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_IB_STRIP_CUT_VALUE, desc.IBStripCutValue);
        Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PRIMITIVE_TOPOLOGY, desc.PrimitiveTopologyType);
        // The stream takes the count and the formats as one payload, where the description has two
        // fields. All eight formats are copied, used or not.
        D3D12_RT_FORMAT_ARRAY formats{.NumRenderTargets = desc.NumRenderTargets};
        std::ranges::copy(desc.RTVFormats, formats.RTFormats);
        Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RENDER_TARGET_FORMATS, formats);
        Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL_FORMAT, desc.DSVFormat);
        Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_DESC, desc.SampleDesc);
    }

    const D3D12_PIPELINE_STATE_STREAM_DESC* Desc() { return &(m_desc = {m_bytes.size(), m_bytes.data()}); }

private:
    template <class Payload>
    void Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE type, const Payload& payload) {
        // Direct3D expects each subobject to start at a multiple of the pointer size, and the
        // alignment also pads its end to one. With 8-byte pointers, a sample mask takes 4 + 4 = 8
        // bytes, and a sample description 4 + 8 = 12, padded to 16.
        const struct alignas(void*) {
            D3D12_PIPELINE_STATE_SUBOBJECT_TYPE type;
            Payload payload;
        } subobject{type, payload};
        const auto bytes = std::as_bytes(std::span(&subobject, 1));
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }

    std::vector<std::byte> m_bytes;
    D3D12_PIPELINE_STATE_STREAM_DESC m_desc;
};
