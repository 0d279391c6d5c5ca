/*
 * Draws points, lines, triangles and patches through D3D12 pipelines and compares the pixels or
 * primitive counts read back with expected tables. Most tests build a description with
 * PositionDesc and hand it to Draw, which makes the pipeline, records one draw into a fresh row
 * and returns the row's words. Cases with indices run once with 16-bit and once with 32-bit
 * indices, cases without them once. The last test records its draws itself, because it counts
 * geometry shader invocations in a buffer instead of looking at pixels.
 */
#include "d3d12_lists/list_fixture.h"
#include "d3d12_lists/pipeline_stream.h"

#include "support/topologies.h"

namespace {

using namespace topologies;

// Patches have no Shape of their own, so the tessellation test passes the patch type to
// PositionDesc directly.
constexpr D3D12_PRIMITIVE_TOPOLOGY_TYPE TypeOf(Shape shape) {
    switch (shape) {
    case Shape::Points: return D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
    case Shape::Lines: return D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
    case Shape::Triangles: return D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    }
    return D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED;
}

// Primitives as a program draws them, each topology into a row of its own, with a pipeline of its topology type and
// of the cut value of its indices.
class Topologies : public ListTest {
protected:
    // The cut value given here lasts only for draws without indices, since Draw replaces it for
    // indexed ones.
    D3D12_GRAPHICS_PIPELINE_STATE_DESC PositionDesc(D3D12_PRIMITIVE_TOPOLOGY_TYPE type,
                                                    D3D12_INDEX_BUFFER_STRIP_CUT_VALUE cut,
                                                    const hlsl::Shader& pixelShader) {
        // Static because the description keeps a pointer to this element, which is read after the
        // function has returned.
        static constexpr D3D12_INPUT_ELEMENT_DESC kPosition{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT};
        auto desc = GraphicsPipelineDesc(NumberSignature(), shaders::kPositionVS, pixelShader, DXGI_FORMAT_R32_UINT);
        desc.InputLayout = {&kPosition, 1};
        desc.PrimitiveTopologyType = type;
        desc.IBStripCutValue = cut;
        return desc;
    }

    // Draws the case with a pipeline of this description, made from it or from a stream of its subobjects, with its
    // indices of this type when it has any.
    template <class Index>
    Words Draw(const TopologyCase& topologyCase, D3D12_GRAPHICS_PIPELINE_STATE_DESC desc, bool fromStream = false) {
        const bool indexed = !topologyCase.indices.empty();
        if (indexed) {
            // The cut value has to match the index width: a 16-bit strip is cut at 0xFFFF, which
            // is an ordinary index among 32-bit ones. The description is a copy, so a caller can
            // pass the same one for both widths.
            desc.IBStripCutValue = sizeof(Index) == 2 ? D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF
                                                      : D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFFFFFF;
        }
        // The temporary PipelineStream lives to the end of this full expression, so the stream
        // that Desc() describes is still there during the creation call.
        const auto pipeline =
            fromStream ? Create<ID3D12PipelineState>(&ID3D12Device2::CreatePipelineState, PipelineStream(desc).Desc())
                       : CreateGraphicsPipeline(desc);
        const Target row = CreateTarget(DXGI_FORMAT_R32_UINT, kRow);
        BindTarget(List(), row);
        List()->SetGraphicsRootSignature(NumberSignature());
        // A pipeline from a stream is set after the topology, one from a description before it.
        if (fromStream)
            List()->IASetPrimitiveTopology(topologyCase.topology);
        List()->SetPipelineState(pipeline.Get());
        if (!fromStream)
            List()->IASetPrimitiveTopology(topologyCase.topology);

        // The view below holds a bare GPU address and no reference, so this buffer has to outlive
        // the draw. As a local it is released only after ReadBack has produced the result.
        const auto vertices = CreateUploadBuffer(ClipPositions(*topologyCase.vertices));
        // One float4 takes 16 bytes, so three vertices give a view of 48 bytes with a stride of
        // 16.
        const D3D12_VERTEX_BUFFER_VIEW vertexView{vertices->GetGPUVirtualAddress(),
                                                  UINT(topologyCase.vertices->size() * sizeof(hlsl::float4)),
                                                  sizeof(hlsl::float4)};
        List()->IASetVertexBuffers(0, 1, &vertexView);
        if (!indexed) {
            List()->DrawInstanced(UINT(topologyCase.vertices->size()), 1, 0, 0);
            return ReadBack(row.Get());
        }
        const std::vector indices = IndicesOf<Index>(topologyCase);
        const auto buffer = CreateUploadBuffer(indices);
        const D3D12_INDEX_BUFFER_VIEW indexView{buffer->GetGPUVirtualAddress(), UINT(indices.size() * sizeof(Index)),
                                                sizeof(Index) == 2 ? DXGI_FORMAT_R16_UINT : DXGI_FORMAT_R32_UINT};
        List()->IASetIndexBuffer(&indexView);
        List()->DrawIndexedInstanced(UINT(indices.size()), 1, 0, 0, 0);
        return ReadBack(row.Get());
    }
};

INSTANTIATE_D3D12_TEST_SUITE(Topologies);

TEST_P(Topologies, EachTopologyAssemblesThePrimitivesOfDirect3D) {
    for (const TopologyCase& topologyCase : TopologyCases()) {
        const auto desc =
            PositionDesc(TypeOf(topologyCase.shape), D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED, kPrimitiveIDPS);
        // Without indices the Index type has no effect on the draw, so one width is enough for
        // those cases.
        EXPECT_EQ(Draw<uint16_t>(topologyCase, desc), RowOf(topologyCase.pixels)) << topologyCase.name;
        if (!topologyCase.indices.empty()) {
            EXPECT_EQ(Draw<uint32_t>(topologyCase, desc), RowOf(topologyCase.pixels))
                << topologyCase.name << ", 32 bits";
        }
    }
}

// The geometry shader runs on the GPU in a pipeline of its own, which assembles primitives and cuts strips at the
// pipeline's cut value as the plain one does. Pipelines from streams take the topology type and the cut value from
// subobjects of their own.
TEST_P(Topologies, PrimitivesReachAGeometryShaderAsTheTopologyAssemblesThem) {
    for (const bool fromStream : {false, true}) {
        for (const TopologyCase& topologyCase : TopologyCases()) {
            auto desc =
                PositionDesc(TypeOf(topologyCase.shape), D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED, kCoveragePS);
            desc.GS = PassingGSFor(topologyCase);
            const std::vector covered = RowOf(CoverageOf(topologyCase));
            EXPECT_EQ(Draw<uint16_t>(topologyCase, desc, fromStream), covered)
                << topologyCase.name << (fromStream ? ", from a stream" : "");
            if (!topologyCase.indices.empty()) {
                EXPECT_EQ(Draw<uint32_t>(topologyCase, desc, fromStream), covered)
                    << topologyCase.name << ", 32 bits" << (fromStream ? ", from a stream" : "");
            }
        }
    }
}

TEST_P(Topologies, APatchListIsTessellatedPatchByPatch) {
    auto desc =
        PositionDesc(D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED, kCoveragePS);
    desc.HS = shaders::kTriangleHS;
    desc.DS = shaders::kTriangleDS;
    // The index list is empty, so Draw takes the non-indexed path and leaves the cut value
    // disabled. The expected row has columns 0, 1 and 10 to 15 covered.
    const TopologyCase patches{
        "patch list", D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST, Shape::Triangles, &kCorners,
        {},           {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}};
    EXPECT_EQ(Draw<uint16_t>(patches, desc), RowOf(patches.pixels));
}

TEST_P(Topologies, EachPrimitiveOfALongDrawReachesTheGeometryShaderOnce) {
    const auto signature = CreateRootSignature({RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 1)});
    const auto counts = CreateUAVBuffer(4 * std::size(kPrimitiveCounts));
    // Parentheses make this one zero word per case, so that each count starts from 0; braces would
    // make a single word holding the number of cases.
    Upload(counts.Get(), Words(std::size(kPrimitiveCounts)));
    const Target row = CreateTarget(DXGI_FORMAT_R32_UINT, 1);
    BindTarget(List(), row);
    List()->SetGraphicsRootSignature(signature.Get());

    // A command list takes no reference to the pipelines set on it, so the vector keeps each one
    // alive until the counts have been read back.
    std::vector<AppRef<ID3D12PipelineState>> pipelines;
    Words expected;
    for (UINT index = 0; index < std::size(kPrimitiveCounts); ++index) {
        const PrimitiveCount& count = kPrimitiveCounts[index];
        auto desc = GraphicsPipelineDesc(signature.Get(), kNoInputVS, kCountingPS, DXGI_FORMAT_R32_UINT);
        desc.GS = CountingGSFor(count);
        desc.PrimitiveTopologyType = TypeOf(count.shape);
        pipelines.push_back(CreateGraphicsPipeline(desc));
        List()->SetPipelineState(pipelines.back().Get());
        // Each draw counts in its own word: index 2 binds the address 8 bytes in. As no two draws
        // touch the same word, they need no barrier between them.
        List()->SetGraphicsRootUnorderedAccessView(0, counts->GetGPUVirtualAddress() + 4 * index);
        List()->IASetPrimitiveTopology(count.topology);
        List()->DrawInstanced(kLongDrawVertices, 1, 0, 0);
        // Pushed in the order of the table, so that expected[index] lines up with the word bound
        // for that draw.
        expected.push_back(count.primitives);
    }
    EXPECT_EQ(ReadBack(counts.Get()), expected);
}

} // namespace
