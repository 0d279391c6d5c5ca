#pragma once

// Draws rectangles of chosen depth, facing and place into a colour target and a depth-stencil target, and reads back
// what the targets hold. The colour target holds the number of the draw that last wrote each pixel.

#include "d3d12_lists/list_fixture.h"
#include "support/depth_stencil_rules.h"

class DepthStencilTest : public ListTest {
protected:
    using float4 = hlsl::float4;

    // A pipeline of the number painter that draws triangles with positions from the vertex buffer, tests depth with
    // the function and writes it, and culls nothing.
    D3D12_GRAPHICS_PIPELINE_STATE_DESC DepthDesc(DXGI_FORMAT depthFormat,
                                                 D3D12_COMPARISON_FUNC function = D3D12_COMPARISON_FUNC_ALWAYS) {
        static constexpr D3D12_INPUT_ELEMENT_DESC kPosition{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT};
        auto desc = GraphicsPipelineDesc(NumberSignature(), shaders::kPositionVS, kNumberPS, DXGI_FORMAT_R32_UINT);
        desc.InputLayout = {&kPosition, 1};
        desc.DSVFormat = depthFormat;
        desc.DepthStencilState.DepthEnable = TRUE;
        desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
        desc.DepthStencilState.DepthFunc = function;
        return desc;
    }

    // How a test's pipelines are made: from a description, or from a stream of subobjects that holds the same, with
    // the rasterizer and blend states and the depth-stencil state as a DEPTH_STENCIL or a DEPTH_STENCIL1 subobject.
    // A stream without states leaves all three out, and their defaults are then Direct3D's.
    enum class PipelineForm { Description, Stream, StreamWithDepthStencil1, StreamWithoutStates };

    // In the form that ForEachPipelineForm has reached.
    AppRef<ID3D12PipelineState> CreatePipeline(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc) {
        return m_form == PipelineForm::Description ? CreateGraphicsPipeline(desc) : CreateStreamPipeline(desc, m_form);
    }

    // Only a DEPTH_STENCIL1 subobject can turn the depth-bounds test on.
    AppRef<ID3D12PipelineState> CreateStreamPipeline(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, PipelineForm form,
                                                     BOOL depthBoundsTest = FALSE) {
        const D3D12_DEPTH_STENCIL_DESC& depth = desc.DepthStencilState;
        const D3D12_DEPTH_STENCIL_DESC1 depth1{depth.DepthEnable,   depth.DepthWriteMask,  depth.DepthFunc,
                                               depth.StencilEnable, depth.StencilReadMask, depth.StencilWriteMask,
                                               depth.FrontFace,     depth.BackFace,        depthBoundsTest};
        D3D12_RT_FORMAT_ARRAY formats{{}, desc.NumRenderTargets};
        std::copy_n(desc.RTVFormats, 8, formats.RTFormats);
        std::vector<std::byte> stream;
        const auto add = [&]<class Payload>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE type, const Payload& payload) {
            const struct alignas(void*) {
                D3D12_PIPELINE_STATE_SUBOBJECT_TYPE type;
                Payload payload;
            } subobject{type, payload};
            const auto bytes = std::as_bytes(std::span(&subobject, 1));
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        };
        add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_ROOT_SIGNATURE, desc.pRootSignature);
        add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VS, desc.VS);
        add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS, desc.PS);
        if (desc.GS.pShaderBytecode)
            add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_GS, desc.GS);
        add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_INPUT_LAYOUT, desc.InputLayout);
        add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PRIMITIVE_TOPOLOGY, desc.PrimitiveTopologyType);
        add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RENDER_TARGET_FORMATS, formats);
        add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL_FORMAT, desc.DSVFormat);
        if (form != PipelineForm::StreamWithoutStates) {
            add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_BLEND, desc.BlendState);
            add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RASTERIZER, desc.RasterizerState);
        }
        if (form == PipelineForm::Stream)
            add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL, depth);
        else if (form == PipelineForm::StreamWithDepthStencil1)
            add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL1, depth1);
        add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_DESC, desc.SampleDesc);
        add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_MASK, desc.SampleMask);
        const D3D12_PIPELINE_STATE_STREAM_DESC streamDesc{stream.size(), stream.data()};
        return Create<ID3D12PipelineState>(&ID3D12Device2::CreatePipelineState, &streamDesc);
    }

    // Held until the test ends, since a list that draws with a pipeline needs it until the list has run.
    ID3D12PipelineState* Keep(AppRef<ID3D12PipelineState> pipeline) {
        return m_pipelines.emplace_back(std::move(pipeline)).Get();
    }

    // Runs the scenario with pipelines from descriptions, then from streams with either depth-stencil subobject.
    template <class Scenario>
    void ForEachPipelineForm(const Scenario& scenario) {
        for (const PipelineForm form :
             {PipelineForm::Description, PipelineForm::Stream, PipelineForm::StreamWithDepthStencil1}) {
            SCOPED_TRACE(form == PipelineForm::Description ? "pipelines from descriptions"
                         : form == PipelineForm::Stream    ? "pipelines from streams with DEPTH_STENCIL"
                                                           : "pipelines from streams with DEPTH_STENCIL1");
            m_form = form;
            scenario();
        }
        m_form = PipelineForm::Description;
    }

    // Into a colour target of its own, over all of the depth target.
    void DrawDepth(const Target& depth, ID3D12PipelineState* pipeline, const std::vector<float4>& vertices) {
        const D3D12_RESOURCE_DESC desc = DescOf(depth.Get());
        m_colours.push_back(CreateTarget(DXGI_FORMAT_R32_UINT, UINT(desc.Width), desc.Height));
        BindTarget(List(), m_colours.back(), &depth);
        Draw(pipeline, vertices);
    }

    // With the targets, viewport and scissor that are set. Binds all of the vertices, and draws the first `count`.
    void Draw(ID3D12PipelineState* pipeline, const std::vector<float4>& vertices, UINT number = 1,
              UINT count = UINT_MAX) {
        Record(List(), pipeline, vertices, number, count);
    }

    // The same, into a list or a bundle.
    void Record(ID3D12GraphicsCommandList* list, ID3D12PipelineState* pipeline, const std::vector<float4>& vertices,
                UINT number = 1, UINT count = UINT_MAX) {
        m_vertexBuffers.push_back(CreateUploadBuffer(vertices));
        const D3D12_VERTEX_BUFFER_VIEW view{m_vertexBuffers.back()->GetGPUVirtualAddress(),
                                            UINT(vertices.size() * sizeof(float4)), sizeof(float4)};
        list->SetGraphicsRootSignature(NumberSignature());
        list->SetPipelineState(pipeline);
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        list->IASetVertexBuffers(0, 1, &view);
        list->SetGraphicsRoot32BitConstant(0, number, 0);
        list->DrawInstanced(std::min(count, UINT(vertices.size())), 1, 0, 0);
    }

    // The depth of each pixel, row after row.
    std::vector<double> ReadDepth(const Target& target, const depth_stencil_rules::DepthFormat& format) {
        std::vector<double> depths;
        if (format.unormBits == 16) {
            for (uint16_t value : ReadBack<uint16_t>(target.Get()))
                depths.push_back(value / 65535.0);
        } else if (format.unormBits == 24) {
            for (uint32_t value : ReadBack<uint32_t>(target.Get()))
                depths.push_back((value & 0xFFFFFF) / double(0xFFFFFF));
        } else {
            for (float value : ReadBack<float>(target.Get()))
                depths.push_back(value);
        }
        return depths;
    }

    // From the second plane of a D24S8 or D32S8 target.
    std::vector<uint8_t> ReadStencil(const Target& target) { return ReadBack<uint8_t>(target.Get(), 1); }

    // Sets one viewport and its scissor.
    static void SetViewport(ID3D12GraphicsCommandList* list, const D3D12_VIEWPORT& viewport) {
        const D3D12_RECT scissor{LONG(viewport.TopLeftX), LONG(viewport.TopLeftY),
                                 LONG(viewport.TopLeftX + viewport.Width), LONG(viewport.TopLeftY + viewport.Height)};
        list->RSSetViewports(1, &viewport);
        list->RSSetScissorRects(1, &scissor);
    }

private:
    PipelineForm m_form = PipelineForm::Description;
    std::vector<AppRef<ID3D12PipelineState>> m_pipelines;
    std::vector<Target> m_colours;
    std::vector<AppRef<ID3D12Resource>> m_vertexBuffers;
};

#define DEPTH_STENCIL_TEST_SUITE(Suite)                                                                                \
    using Suite = DepthStencilTest;                                                                                    \
    INSTANTIATE_D3D12_TEST_SUITE(Suite)
