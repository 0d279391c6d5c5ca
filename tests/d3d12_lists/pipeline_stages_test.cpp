/*
 * Checks that a pipeline draws with the shaders, root signature and depth format it was made with,
 * even when another pipeline shares part of them. The tests draw single points with no vertex
 * buffer bound. Where several draws share a row, a viewport one pixel wide gives each its own
 * column, so a wrong shader shows up as a wrong number in that column. The depth test instead
 * draws twice into one pixel and reads back the depth.
 */
#include "d3d12_lists/list_fixture.h"

#include "support/pipeline_stages.h"

namespace {

using namespace pipeline_stages;

LIST_TEST_SUITE(PipelineStages);

// Pipelines that differ from the one before in one shader share the conversions of the others, and each draws with
// its own shaders.
TEST_P(PipelineStages, EachPipelineDrawsWithItsOwnShaders) {
    const UINT width = UINT(kDraws.size());
    const Target row = CreateTarget(DXGI_FORMAT_R32_UINT, width);
    // The target and the scissor rectangle over the whole row stay in force; the viewport set here
    // is replaced before each draw.
    BindTarget(List(), row);
    List()->SetGraphicsRootSignature(NumberSignature());
    List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);

    // Holding them all means that a later pipeline is made while the earlier ones, with which it
    // shares shaders, still exist.
    std::vector<AppRef<ID3D12PipelineState>> pipelines;
    for (UINT index = 0; index < width; ++index) {
        const Draw& draw = kDraws[index];
        auto desc = GraphicsPipelineDesc(NumberSignature(), *draw.vertex, *draw.pixel, DXGI_FORMAT_R32_UINT);
        desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
        // A null pointer means that the draw has no geometry stage.
        if (draw.geometry)
            desc.GS = *draw.geometry;
        pipelines.push_back(CreateGraphicsPipeline(desc));
        List()->SetPipelineState(pipelines.back().Get());
        // For index 3, clip space maps onto x from 3 to 4, which is pixel 3 alone.
        const D3D12_VIEWPORT viewport{FLOAT(index), 0, 1, 1, 0, 1};
        List()->RSSetViewports(1, &viewport);
        List()->DrawInstanced(1, 1, 0, 0);
    }

    const Words pixels = ReadBack(row.Get());
    for (UINT index = 0; index < width; ++index)
        EXPECT_EQ(pixels[index], kDraws[index].number) << kDraws[index].change;
}

// Two root signatures that hold b0 in different parameters make two conversions of the same shader, each reading b0
// where its own root signature puts it.
TEST_P(PipelineStages, ShadersAreConvertedForTheRootSignatureOfTheirPipeline) {
    const auto first = CreateRootSignature({RootConstants(0, 1), RootConstants(1, 1)});
    const auto second = CreateRootSignature({RootConstants(1, 1), RootConstants(0, 1)});
    const Target row = CreateTarget(DXGI_FORMAT_R32_UINT, 2);
    BindTarget(List(), row);
    List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);

    const auto pipeline = [&](ID3D12RootSignature* signature) {
        // The leading :: takes the fixture's kNumberPS, which writes b0 into the pixel.
        auto desc = GraphicsPipelineDesc(signature, kTenVS, ::kNumberPS, DXGI_FORMAT_R32_UINT);
        desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
        return CreateGraphicsPipeline(desc);
    };
    const auto firstPipeline = pipeline(first.Get()), secondPipeline = pipeline(second.Get());
    const std::pair<ID3D12RootSignature*, ID3D12PipelineState*> draws[] = {{first.Get(), firstPipeline.Get()},
                                                                           {second.Get(), secondPipeline.Get()}};
    for (UINT index = 0; index < 2; ++index) {
        List()->SetGraphicsRootSignature(draws[index].first);
        List()->SetPipelineState(draws[index].second);
        // Both parameters are set to different values, so the pixel tells which one was read. The
        // first draw has 100 and 200 and reads parameter 0, giving 100; the second has 101 and 201
        // and reads parameter 1, giving 201. Reusing the first conversion for the second draw
        // would give 101.
        List()->SetGraphicsRoot32BitConstant(0, 100 + index, 0);
        List()->SetGraphicsRoot32BitConstant(1, 200 + index, 0);
        const D3D12_VIEWPORT viewport{FLOAT(index), 0, 1, 1, 0, 1};
        List()->RSSetViewports(1, &viewport);
        List()->DrawInstanced(1, 1, 0, 0);
    }
    EXPECT_EQ(ReadBack(row.Get()), (Words{100, 201}));
}

// Two pipelines that differ in their depth format alone: the one with a depth target takes its pixel shader's depth.
// The vertices lie at depth 0.5.
TEST_P(PipelineStages, APixelShadersDepthReachesTheDepthTargetOfItsPipeline) {
    auto desc = GraphicsPipelineDesc(NumberSignature(), kTenVS, kDepthPS, DXGI_FORMAT_R32_UINT);
    desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
    desc.DepthStencilState = {
        .DepthEnable = TRUE, .DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL, .DepthFunc = D3D12_COMPARISON_FUNC_LESS};
    // Made and drawn first, so that its conversion of kDepthPS already exists when the second
    // pipeline needs one. Were that one reused without its depth output, the target would hold the
    // vertices' 0.5.
    const auto withoutDepth = CreateGraphicsPipeline(desc);
    desc.DSVFormat = DXGI_FORMAT_D32_FLOAT;
    const auto withDepth = CreateGraphicsPipeline(desc);

    const Target colors = CreateTarget(DXGI_FORMAT_R32_UINT, 1);
    const Target depth = CreateDepthTarget(DXGI_FORMAT_D32_FLOAT, 1, 1);
    // Clearing to 1 lets a smaller depth pass the LESS comparison and be written.
    List()->ClearDepthStencilView(depth.View(), D3D12_CLEAR_FLAG_DEPTH, 1, 0, 0, nullptr);
    List()->SetGraphicsRootSignature(NumberSignature());
    List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
    BindTarget(List(), colors);
    List()->SetPipelineState(withoutDepth.Get());
    List()->DrawInstanced(1, 1, 0, 0);
    BindTarget(List(), colors, &depth);
    List()->SetPipelineState(withDepth.Get());
    List()->DrawInstanced(1, 1, 0, 0);
    EXPECT_EQ(ReadBack<float>(depth.Get()), (std::vector<float>{kShaderDepth}));
}

} // namespace
