/*
 * Draws points through pipelines that differ in their input layout and compares the unsigned words
 * their pixel shaders store with the expected tables of vertex_input. A test begins a row of
 * targets, binds vertex buffers, then sets a pipeline and draws for each case, and reads the row
 * back once the cases are recorded. Where each case has a pixel of its own, DrawIntoPixel must
 * come before the draw, because it is the viewport and not the vertex that chooses the pixel.
 * Pipelines are made from a plain description or from a stream, and both must behave alike.
 */
#include "d3d12_lists/list_fixture.h"
#include "d3d12_lists/pipeline_stream.h"

#include "support/vertex_input.h"

namespace {

using namespace vertex_input;

// Turns the shared element tables into Direct3D's descriptions, in the same order. The semantic
// names are carried over as pointers, so the strings must outlive the result.
std::vector<D3D12_INPUT_ELEMENT_DESC> Describe(std::span<const Element> elements) {
    std::vector<D3D12_INPUT_ELEMENT_DESC> descs;
    for (const Element& element : elements) {
        descs.push_back({element.semantic, element.semanticIndex, element.format, element.slot, element.offset,
                         element.perInstance ? D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA
                                             : D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
                         element.stepRate});
    }
    return descs;
}

// Points into rows of unsigned targets, each pipeline with its own input layout.
class InputLayouts : public ListTest {
protected:
    // From a description, or from a stream of its subobjects.
    AppRef<ID3D12PipelineState> CreatePointPipeline(std::span<const D3D12_INPUT_ELEMENT_DESC> elements,
                                                    const hlsl::Shader& vertexShader, const hlsl::Shader& pixelShader,
                                                    UINT targets = 1, bool fromStream = false) {
        auto desc = GraphicsPipelineDesc(NumberSignature(), vertexShader, pixelShader, kTargetFormat);
        // The layout refers to the caller's elements without copying them. They need to last
        // through the creation call, which a temporary passed as the argument does.
        desc.InputLayout = {elements.data(), UINT(elements.size())};
        desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
        desc.NumRenderTargets = targets;
        // The pipeline writes `targets` outputs of one format. The array holds eight formats, so
        // `targets` may be at most 8.
        for (UINT i = 0; i < targets; ++i)
            desc.RTVFormats[i] = kTargetFormat;
        if (fromStream)
            return Create<ID3D12PipelineState>(&ID3D12Device2::CreatePipelineState, PipelineStream(desc).Desc());
        return CreateGraphicsPipeline(desc);
    }

    // Targets of four unsigned words, `width` pixels wide, bound with a viewport over all of them.
    std::vector<Target> BeginRow(UINT width, UINT count = 1) {
        std::vector<Target> targets;
        std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> views;
        for (UINT i = 0; i < count; ++i) {
            targets.push_back(CreateTarget(kTargetFormat, width));
            views.push_back(targets.back().View());
        }
        // BindTarget comes first for its viewport, which fits the other targets too because they
        // share one width. Its single target is then replaced by the whole set.
        BindTarget(List(), targets.front());
        // FALSE says that the handles are separate descriptors rather than the start of one
        // contiguous range, since each target brings its own view.
        List()->OMSetRenderTargets(count, views.data(), FALSE, nullptr);
        List()->SetGraphicsRootSignature(NumberSignature());
        List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
        return targets;
    }

    // Shrinks the viewport to the single pixel x, so a point inside clip space lands there
    // wherever its shader places it. It draws nothing itself and holds for the draws after it
    // until the viewport is set again.
    void DrawIntoPixel(UINT x) {
        const D3D12_VIEWPORT viewport{FLOAT(x), 0, 1, 1, 0, 1};
        List()->RSSetViewports(1, &viewport);
    }

    static constexpr DXGI_FORMAT kTargetFormat = DXGI_FORMAT_R32G32B32A32_UINT;
};

INSTANTIATE_D3D12_TEST_SUITE(InputLayouts);

// Every other pipeline comes from a stream.
TEST_P(InputLayouts, EveryVertexFormatReachesTheShaderAsDirect3DReadsIt) {
    const UINT width = UINT(FormatRows().size());
    const Target row = BeginRow(width).front();
    const auto vertices = CreateUploadBuffer(FormatRowVertices());
    const D3D12_VERTEX_BUFFER_VIEW view{vertices->GetGPUVirtualAddress(), UINT(FormatRowVertices().size()),
                                        kElementStride};
    List()->IASetVertexBuffers(0, 1, &view);

    std::vector<AppRef<ID3D12PipelineState>> pipelines;
    for (UINT index = 0; index < width; ++index) {
        // The fields left out are zero: slot 0, offset 0, per-vertex data and no step rate. So the
        // format is the one thing that changes from one pipeline to the next.
        const D3D12_INPUT_ELEMENT_DESC element{"ELEMENT", 0, FormatRows()[index].format};
        // Kept in a vector so that the pipelines are still alive when ReadBack has the recorded
        // draws executed.
        pipelines.push_back(CreatePointPipeline({&element, 1}, kElementBitsVS, kElementBitsPS, 1, index % 2 == 1));
        List()->SetPipelineState(pipelines.back().Get());
        DrawIntoPixel(index);
        // Starts at vertex `index`, so format number 5 reads the bytes that begin at 5 *
        // kElementStride.
        List()->DrawInstanced(1, 1, index, 0);
    }

    const Words pixels = ReadBack(row.Get());
    // The loop below takes four words for each format from this vector, so a shorter result must
    // end the test here.
    ASSERT_EQ(pixels.size(), width * 4);
    for (UINT index = 0; index < width; ++index)
        EXPECT_TRUE(SawComponents(FormatRows()[index], std::span(pixels).subspan(index * 4).first<4>()));
}

// Through a bundle too, which sets the pipeline, the vertex buffers and the topology itself.
TEST_P(InputLayouts, ElementsComeFromTheirSlotOffsetAndInstance) {
    const auto descs = Describe(kShapeElements);
    const auto pipeline = CreatePointPipeline(descs, kShapeVS, kShapePS, 2);
    constexpr UINT kSlots = 6;
    std::vector<AppRef<ID3D12Resource>> buffers;
    // Slots that ShapeBuffers does not name keep a view of zeros, and a slot number must stay
    // below kSlots.
    std::array<D3D12_VERTEX_BUFFER_VIEW, kSlots> views{};
    for (const SlotBuffer& slot : ShapeBuffers()) {
        buffers.push_back(CreateUploadBuffer(slot.words));
        const UINT size = UINT(slot.words.size() * sizeof(uint32_t));
        // The view starts slot.offset bytes into the buffer and is shortened by as much, so it
        // still ends where the data ends.
        views[slot.slot] = {buffers.back()->GetGPUVirtualAddress() + slot.offset, size - slot.offset, slot.stride};
    }
    // Records the same calls into the list or into a bundle. The targets and the viewport are not
    // set here, since a bundle takes them from the list that runs it.
    const auto record = [&](ID3D12GraphicsCommandList* list) {
        list->SetGraphicsRootSignature(NumberSignature());
        list->SetPipelineState(pipeline.Get());
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
        // Slot 0 in a call of its own, the others after it.
        list->IASetVertexBuffers(0, 1, views.data());
        list->IASetVertexBuffers(1, kSlots - 1, views.data() + 1);
        for (const ShapeDraw& draw : kShapeDraws)
            list->DrawInstanced(draw.vertices, draw.instances, draw.firstVertex, draw.firstInstance);
    };

    const auto expected = ExpectedShapeTargets();
    for (const bool bundled : {false, true}) {
        const std::vector targets = BeginRow(kShapeRow, 2);
        if (bundled) {
            const auto allocator =
                Create<ID3D12CommandAllocator>(&ID3D12Device::CreateCommandAllocator, D3D12_COMMAND_LIST_TYPE_BUNDLE);
            const auto bundle = Create<ID3D12GraphicsCommandList>(
                &ID3D12Device::CreateCommandList, 0, D3D12_COMMAND_LIST_TYPE_BUNDLE, allocator.Get(), nullptr);
            record(bundle.Get());
            // A bundle is open when created and has to be closed before a list can execute it.
            ASSERT_OK(bundle->Close());
            List()->ExecuteBundle(bundle.Get());
        } else {
            record(List());
        }
        // The two targets are checked apart, so a failure tells whether per-vertex or per-instance
        // stepping went wrong.
        EXPECT_EQ(ReadBack(targets[0].Get()), expected[0]) << "per-vertex elements, bundled " << bundled;
        EXPECT_EQ(ReadBack(targets[1].Get()), expected[1]) << "per-instance elements, bundled " << bundled;
    }
}

// Pipelines whose layouts differ in one field each draw with their own elements, though they share their shaders.
TEST_P(InputLayouts, LayoutsThatDifferInOneFieldMakePipelinesThatDrawDifferently) {
    const UINT width = UINT(std::size(kLayoutCases));
    const Target row = BeginRow(width).front();
    const auto first = CreateUploadBuffer(ThreeElementsSlot(0)), second = CreateUploadBuffer(ThreeElementsSlot(1));
    // The size comes from slot 0's data and serves both views, so the data for the two slots must
    // be equally long.
    const UINT size = UINT(ThreeElementsSlot(0).size() * sizeof(uint32_t));
    const D3D12_VERTEX_BUFFER_VIEW views[] = {{first->GetGPUVirtualAddress(), size, kThreeElementsStride},
                                              {second->GetGPUVirtualAddress(), size, kThreeElementsStride}};
    List()->IASetVertexBuffers(0, 2, views);

    // Half the pipelines from streams.
    std::vector<AppRef<ID3D12PipelineState>> pipelines;
    for (UINT index = 0; index < width; ++index) {
        // The shaders, the target format and the draw are the same for each case, so a pipeline
        // wrongly shared between two layouts would show up as the other case's values.
        pipelines.push_back(CreatePointPipeline(Describe(kLayoutCases[index].elements), kThreeElementsVS,
                                                kElementBitsPS, 1, index % 2 == 1));
        List()->SetPipelineState(pipelines.back().Get());
        DrawIntoPixel(index);
        const ShapeDraw& draw = kThreeElementsDraw;
        List()->DrawInstanced(draw.vertices, draw.instances, draw.firstVertex, draw.firstInstance);
    }

    const Words pixels = ReadBack(row.Get());
    for (UINT index = 0; index < width; ++index) {
        const auto& seen = kLayoutCases[index].seen;
        // A pixel has four words, and the three elements fill the first three; the fourth is not
        // compared. Case 2, for example, is checked against words 8 to 10.
        EXPECT_EQ(Words(pixels.begin() + index * 4, pixels.begin() + index * 4 + 3), Words(seen.begin(), seen.end()))
            << kLayoutCases[index].change;
    }
}

// A slot bound again with one field of its view changed draws from the new view.
TEST_P(InputLayouts, ASlotBoundAgainWithOneFieldChangedDrawsFromTheNewView) {
    const UINT width = UINT(std::size(kRebindCases));
    const Target row = BeginRow(width).front();
    const std::vector words = ThreeElementsSlot(0);
    const auto buffer = CreateUploadBuffer(words);
    // One pipeline serves all the cases, so nothing but the vertex buffer view can change what is
    // drawn.
    const auto pipeline = CreatePointPipeline(Describe(std::array{kA0, kA1, kB0}), kThreeElementsVS, kElementBitsPS);
    List()->SetPipelineState(pipeline.Get());
    for (UINT index = 0; index < width; ++index) {
        const RebindCase& rebind = kRebindCases[index];
        // A case with 0 bytes takes everything from its offset to the end of the buffer. With 96
        // bytes of data and an offset of 8, for example, that would be 88.
        const UINT bytes = rebind.bytes ? rebind.bytes : UINT(words.size() * sizeof(uint32_t)) - rebind.offset;
        const D3D12_VERTEX_BUFFER_VIEW view{buffer->GetGPUVirtualAddress() + rebind.offset, bytes, rebind.stride};
        // The same buffer goes to the same slot each time, so a binding skipped because the
        // resource looks unchanged would repeat the pixel of the case before.
        List()->IASetVertexBuffers(0, 1, &view);
        DrawIntoPixel(index);
        const ShapeDraw& draw = kThreeElementsDraw;
        List()->DrawInstanced(draw.vertices, draw.instances, draw.firstVertex, draw.firstInstance);
    }

    const Words pixels = ReadBack(row.Get());
    for (UINT index = 0; index < width; ++index) {
        const auto& seen = kRebindCases[index].seen;
        EXPECT_EQ(Words(pixels.begin() + index * 4, pixels.begin() + index * 4 + 3), Words(seen.begin(), seen.end()))
            << kRebindCases[index].change;
    }
}

} // namespace
