/*
 * Paints columns of a one-row target through recorded draws and checks which cells changed and to
 * what value, so a wrong start, constant, scissor or pipeline shows as a wrong cell. The log that
 * Run returns is counted where cells cannot tell, as for render passes and barriers. The query
 * cases treat painted cells as samples: they are recorded between the begin and end of a query,
 * and the counts are resolved into buffers or read from the slot itself. The TEST_P cases share
 * the target that DrawTest makes, while the Direct3D 11 and dispatch cases build what they need on
 * the plain fixture.
 */
#include "core/query_heap.h"
#include "encoding_fixture.h"

namespace {

class DrawTest : public OnEachMachine {
protected:
    TestTexture& target = NewTarget();
};
ON_EACH_MACHINE(DrawTest);

TEST_P(DrawTest, IndexedDrawAppliesItsStartsAndEachDrawKeepsItsConstants) {
    TestList& list = NewPaintingList(target);
    // The base vertex moves every vertex to an entry of 2, and the start index to the indices of the fourth column.
    Words offsets(40, 2);
    offsets[18] = 0;
    TestBuffer& vertices = NewBuffer(offsets);
    list.AppendAll<IASetVertexBuffersCommand>({{vertices.Gpu()->gpuAddress(), 160, 4}}, 0u);
    TestBuffer& indices = NewBuffer(std::vector<uint16_t>{0, 0, 0, 0, 0, 18, 19, 20, 21, 22, 23});
    // The address and the last argument both skip two 16-bit indices, so start index 3 means
    // element 5, which is 18. Indices 18 to 23 make column 3, which the offset of 2 and the draw's
    // own shift turn into 5 and then 6. Entry 18 is 0, so a base vertex left out would show.
    list.Append<IASetIndexBufferCommand>(indices.Gpu(), indices.Gpu()->gpuAddress() + 4, DXGI_FORMAT_R16_UINT,
                                         uint64_t{4});
    for (uint32_t draw = 0; draw < 2; ++draw) {
        // New constants must neither end the pass nor reach back to the first draw, which keeps
        // its 10.
        list.SetGraphicsRoot({10 + draw, draw});
        list.DrawIndexedInstanced(6, 1, 3, 1, 0);
    }
    EXPECT_EQ(Count(Run(list), GpuEvent::RenderPass), 1u);
    EXPECT_EQ(Read(target), Row({0, 0, 0, 0, 0, 10, 11}));
}

TEST_P(DrawTest, ScissorsAreCutToTheViewportAndThePass) {
    TestList& list = NewPaintingList(target);
    // The first rectangle is cut to columns 0 and 1. The others come out empty: one has its left
    // edge past its right, and two lie beside the target. Negative edges must be cut while still
    // signed, as they would be huge unsigned numbers.
    for (const RECT& scissor :
         {RECT{-9, -9, 2, 99}, RECT{4, 0, 3, 1}, RECT{99, 0, 200, 1}, RECT{INT32_MIN, 0, -1, 1}}) {
        list.AppendAll<RSSetScissorRectsCommand>({scissor});
        list.Paint(1, 0, kColumns);
    }
    Run(list);
    EXPECT_EQ(Read(target), Row({1, 1}));
}

TEST_P(DrawTest, WorkWithoutAFittingPipelineIsDropped) {
    TestList& list = NewList();
    list.SetTargets({AttachmentOf(target)});
    list.DrawInstanced(3, 1, 0, 0);
    list.Dispatch(1, 1, 1);
    list.Append<D3D12::DispatchMeshCommand>(1u, 1u, 1u);
    list.SetPipeline(Pipelines().Graphics());
    list.Append<D3D12::DispatchMeshCommand>(1u, 1u, 1u);
    // Four words of arguments from byte 4 would end at byte 20 of 16, so this draw is dropped
    // although its pipeline fits.
    list.Append<DrawInstancedIndirectCommand>(NewBuffer({6, 1, 0, 0}).Gpu(), uint64_t{4});
    list.SetPipeline(Pipelines().Graphics(MeshDesc()));
    list.DrawInstanced(3, 1, 0, 0);
    EXPECT_EQ(Count(Run(list), GpuEvent::RenderPass), 0u);
}

TEST_P(DrawTest, GeometryPipelineTakesOverTheRootArgumentsOfAnOrdinaryOne) {
    TestList& list = NewPaintingList(target);
    // The value 4 and shift 1 set here serve the next pipeline too, whose three points land in
    // columns 1 to 3.
    list.Paint(4, 1);
    list.SetPipeline(Pipelines().Graphics(TestPipelines::PointDesc()));
    list.DrawInstanced(3, 1, 0, 0);
    list.SetGraphicsRoot({5, 5});
    list.Append<DrawInstancedIndirectCommand>(NewBuffer({0, 3, 1, 0, 0}).Gpu(), uint64_t{4});
    TestBuffer& indices = NewBuffer({9, 4, 6});
    list.Append<IASetIndexBufferCommand>(indices.Gpu(), indices.Gpu()->gpuAddress(), DXGI_FORMAT_R32_UINT);
    // Start index 1 picks index 4, and the start of 2 in the indirect draw picks 6. With the shift
    // of 5 they become columns 9 and 11.
    list.DrawIndexedInstanced(1, 1, 1, 0, 0);
    list.Append<DrawIndexedInstancedIndirectCommand>(NewBuffer({1, 1, 2, 0, 0}).Gpu());
    Run(list);
    EXPECT_EQ(Read(target), Row({0, 4, 4, 4, 0, 5, 5, 5, 0, 5, 0, 5}));
}

TEST_P(DrawTest, MeshAndTessellationPipelines) {
    VLMGraphicsPipelineStateDesc mesh = MeshDesc(), tessellation = TessellationDesc();
    for (VLMGraphicsPipelineStateDesc* desc : {&mesh, &tessellation}) {
        desc->pixelShader = BytecodeOf(shaders::kValuePS);
        desc->rtvFormats[0] = DXGI_FORMAT_R32_UINT;
    }
    // One triangle that reaches past clip space and so covers the whole target, leaving the
    // scissor to decide which columns it fills.
    TestBuffer& corners = NewBuffer(std::vector<float>{-1, 1, 0, 1, 3, 1, 0, 1, -1, -3, 0, 1});

    TestList& list = NewPaintingList(target, Pipelines().Graphics(std::move(mesh)));
    list.AppendAll<RSSetScissorRectsCommand>({{0, 0, 2, 1}});
    list.SetGraphicsRoot({3});
    list.Append<D3D12::DispatchMeshCommand>(1u, 1u, 1u);
    list.AppendAll<RSSetScissorRectsCommand>({{3, 0, 4, 1}});
    list.SetPipeline(Pipelines().Graphics(std::move(tessellation)));
    list.AppendAll<IASetVertexBuffersCommand>({{corners.Gpu()->gpuAddress(), 48, 16}}, 0u);
    list.DrawInstanced(3, 1, 0, 0);
    Run(list);
    EXPECT_EQ(Read(target), Row({3, 3, 0, 3}));
}

TEST_P(DrawTest, StreamOutputRestartsAppendsAndEndsWithItsSubmission) {
    VLMGraphicsPipelineStateDesc desc = TestPipelines::PointDesc();
    desc.geometryShader = desc.pixelShader = {};
    desc.streamOut = {.entries = {{.componentCount = 1}, {.componentCount = 1, .outputSlot = 1}},
                      .entryCount = 2,
                      .rasterizedStream = VLMStreamOutDesc::kNoRasterizedStream,
                      .semanticNames = {"SV_Position", "SV_Position"}};
    VLMGraphicsPipelineState* const pipeline = Pipelines().Graphics(std::move(desc));
    TestBuffer &first = NewBuffer(std::vector<float>(8)), &second = NewBuffer(std::vector<float>(8));
    TestBuffer& filled = NewBuffer({12, 12});

    // Each call is a submission of its own, whose two draws stream the values column and column +
    // 1. The place to append at therefore has to survive in filled, as a count of bytes. With no
    // reset given, no targets are bound and nothing may be streamed.
    const auto stream = [&](uint32_t column, std::optional<std::array<bool, 2>> reset, bool indirect) {
        TestList& list = NewPaintingList(target);
        if (reset)
            list.AppendAll<SOSetTargetsCommand>({{first.Gpu(), 4, 28, filled.Gpu(), 0, (*reset)[0]},
                                                 {second.Gpu(), 0, 32, filled.Gpu(), 4, (*reset)[1]}},
                                                0u);
        list.Paint(1, 0);
        list.SetPipeline(pipeline);
        for (uint32_t draw = 0; draw < 2; ++draw) {
            list.SetGraphicsRoot({0, column + draw}, D3D12_ROOT_SIGNATURE_FLAG_DENY_AMPLIFICATION_SHADER_ROOT_ACCESS);
            if (indirect)
                list.Append<DrawInstancedIndirectCommand>(NewBuffer({1, 1, 0, 0}).Gpu());
            else
                list.DrawInstanced(1, 1, 0, 0);
        }
        Run(list);
    };
    // Both counts go to 8 and then 16. The third call takes first on to 24 but restarts second,
    // whose 1 and 2 become 5 and 6 while 3 and 4 remain. The initial 12 must not matter to a
    // reset.
    stream(1, std::array{true, true}, true);
    stream(3, std::array{false, false}, false);
    stream(5, std::array{false, true}, false);
    stream(7, std::nullopt, false);
    EXPECT_THAT(Read<float>(first), ElementsAre(0, 1, 2, 3, 4, 5, 6, 0));
    EXPECT_THAT(Read<float>(second), ElementsAre(5, 6, 3, 4, 0, 0, 0, 0));
    EXPECT_THAT(Read(filled), ElementsAre(24, 8));
}

TEST_P(DrawTest, PredicateWrittenEarlierInTheListDecides) {
    constexpr uint32_t kDraws = 300;
    for (PredicateOp operation : {PredicateOp::EqualZero, PredicateOp::NotEqualZero}) {
        TestBuffer &predicate = NewBuffer(Words(4)), &sums = NewBuffer(Words(kDraws));
        TestList& list = NewPaintingList(target);
        // Only the high half of the 64 bits is set.
        list.Copy(predicate.Gpu(), 12, NewBuffer({1}).Gpu(), 0, 4);
        list.Transition(predicate, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PREDICATION);
        // The operation names the case in which work is skipped. The value is not zero, so
        // EqualZero lets the work run and NotEqualZero skips it; reading just the low half would
        // swap the two.
        list.SetPredication(&predicate, 8, operation);
        list.SetPipeline(Pipelines().Compute(shaders::kAddCS));
        for (uint32_t i = 0; i < kDraws; ++i) {
            list.Paint(i, i % kColumns);
            // The dispatches at 0, 100 and 200 add 1 to a hundred words apiece, so a sum of 2
            // would mean overlapping work.
            if (i % 100 == 0) {
                list.SetComputeRoot({1, i, sums.Gpu()->gpuAddress()});
                list.Dispatch(100, 1, 1);
            }
        }
        list.SetPredication(nullptr, 0, operation);
        list.Paint(1, 0);
        Run(list);

        const bool runs = operation == PredicateOp::EqualZero;
        Words expected(kColumns);
        for (uint32_t i = 0; runs && i < kDraws; ++i)
            expected[i % kColumns] = i;
        expected[0] = 1;
        EXPECT_EQ(Read(target), expected);
        EXPECT_EQ(Read(sums), Words(kDraws, runs));
    }
}

class QueryTest : public DrawTest {
protected:
    using Results = std::vector<uint64_t>;
    static constexpr auto kCounting = D3D12_QUERY_TYPE_OCCLUSION, kBinary = D3D12_QUERY_TYPE_BINARY_OCCLUSION;

    // The work is called at once, between recording the begin and the end, so it may capture
    // locals by reference.
    void Query(VLMQueryHeap& heap, uint32_t index, D3D12_QUERY_TYPE type, const std::function<void()>& work) {
        list.MarkHasQueries();
        list.Append<OcclusionQueryCommand>(&heap, index, type, true);
        work();
        list.Append<OcclusionQueryCommand>(&heap, index, type, false);
    }

    TestBuffer& Resolve(VLMQueryHeap& heap, uint32_t first, uint32_t count, D3D12_QUERY_TYPE type) {
        // The 99 tells a resolve that was dropped from a count of zero.
        TestBuffer& results = NewBuffer(Results(count, 99));
        list.Append<ResolveOcclusionQueryCommand>(&heap, first, count, type, results.Gpu());
        return results;
    }

    // Six samples.
    void PaintInThreePasses() {
        // Changing the target ends a pass, so 1 + 2 + 3 samples are counted in three parts.
        for (uint32_t pass = 0; pass < 3; ++pass) {
            list.SetTargets({AttachmentOf(pass % 2 ? other : target)});
            list.Paint(1, 0, pass + 1);
        }
    }

    TestTexture& other = NewTarget();
    TestList& list = NewPaintingList(target);
};
ON_EACH_MACHINE(QueryTest);

TEST_P(QueryTest, SlicesOfSeveralPassesAreSummed) {
    VLMQueryHeap& heap = Keep(Device().New<VLMQueryHeap>(4));
    Query(heap, 0, kCounting, [&] { PaintInThreePasses(); });
    list.Paint(1, 0, 9);
    Query(heap, 1, kCounting, [] {});
    Query(heap, 2, kCounting, [&] { list.Paint(1, 0, 9); });
    // Using slot 2 again replaces its 9 with 4 instead of adding to it.
    Query(heap, 2, kCounting, [&] { list.Paint(1, 0, 4); });
    Query(heap, 3, kBinary, [&] { PaintInThreePasses(); });
    TestBuffer &counts = Resolve(heap, 0, 3, kCounting), &again = Resolve(heap, 0, 3, kCounting);
    // The heap has no slot 4, so the second range is dropped whole and even slot 3 is not written.
    TestBuffer &binary = Resolve(heap, 3, 1, kBinary), &outside = Resolve(heap, 3, 2, kCounting);
    Run(list);
    EXPECT_THAT(Read<uint64_t>(counts), ElementsAre(6, 0, 4));
    EXPECT_THAT(Read<uint64_t>(again), ElementsAre(6, 0, 4));
    EXPECT_THAT(Read<uint64_t>(binary), ElementsAre(1));
    EXPECT_THAT(Read<uint64_t>(outside), ElementsAre(99, 99));
}

TEST_P(QueryTest, QueryOutlastsClearStateAndIsSummedAtTheEndOfItsSubmission) {
    VLMQueryHeap& heap = Keep(Device().New<VLMQueryHeap>(1));
    Query(heap, 0, kCounting, [&] {
        PaintInThreePasses();
        list.Append<ClearStateCommand>(Pipelines().Graphics(), true);
        // ClearState drops the targets, so they are set again inside the open query, which goes on
        // from 6 to 10.
        list.SetTargets({AttachmentOf(target)});
        list.Paint(1, 0, 4);
    });
    Run(list);
    // No resolve is recorded, so the sum must already be in the slot's own buffer when Run
    // returns.
    const QuerySlot slot = *QuerySlot::Of({&heap, 0}, 0);
    EXPECT_EQ(ValuesOf<uint64_t>(reference::ReadBuffer(*slot.buffer))[slot.offset / 8], 10u);
}

TEST_P(QueryTest, ResolveCrossesFromOneSlotBufferIntoTheNext) {
    const auto perBuffer = uint32_t(Device().GetZirelDevice()->maxVisibilityQueryOffset() / 8);
    VLMQueryHeap& heap = Keep(Device().New<VLMQueryHeap>(perBuffer + 3));
    // The five queries run from two slots before perBuffer to the last slot of the heap, and their
    // different counts would expose a slot read from the wrong place.
    for (uint32_t i = 0; i < 5; ++i)
        Query(heap, perBuffer - 2 + i, kCounting, [&] { list.Paint(1, 0, i + 1); });
    TestBuffer& results = Resolve(heap, perBuffer - 2, 5, kCounting);
    Run(list);
    EXPECT_THAT(Read<uint64_t>(results), ElementsAre(1, 2, 3, 4, 5));
}

using D3D11DrawTest = EncodingFixture;

// The scene of IndexedDrawAppliesItsStartsAndEachDrawKeepsItsConstants, with what a Direct3D 11 context binds.
TEST_F(D3D11DrawTest, IndexedDrawAppliesItsStartsAndEachDrawKeepsItsConstants) {
    api = VLMDevice::API::D3D11;
    TestTexture& target = NewTarget();
    // The list is given a pointer to this local, which therefore has to live until Run is done.
    VLMGraphicsPipelineState pipeline(&Device(), TestPipelines::ColumnDesc());
    TestList& list = NewList();
    list.Clear(AttachmentOf(target), 0);
    list.SetTargets({AttachmentOf(target)});
    list.SetPipeline(&pipeline);

    Words offsets(40, 2);
    offsets[18] = 0;
    TestBuffer& vertices = NewBuffer(offsets);
    auto& slot0 = list.AppendWithElements<D3D11::SetVertexBuffersCommand>(1, 1u << 0);
    Elements(slot0, 1)[0] = {vertices.Gpu()->gpuAddress(), 160, 4};
    TestBuffer& indices = NewBuffer(std::vector<uint16_t>{0, 0, 0, 0, 0, 18, 19, 20, 21, 22, 23});
    list.Append<IASetIndexBufferCommand>(indices.Gpu(), indices.Gpu()->gpuAddress() + 4, DXGI_FORMAT_R16_UINT,
                                         uint64_t{4});
    for (uint32_t draw = 0; draw < 2; ++draw) {
        TestBuffer& paint = NewBuffer({10 + draw, draw});
        // A fresh table for each draw keeps the second from overwriting the arguments of the first
        // before they are used.
        const TransientAllocation table = list.AllocateTransientMemory(sizeof(ABEntry));
        ABEncoder::SetBuffer(*table.As<ABEntry>(), paint.Gpu()->gpuAddress(), 8);
        for (D3DShaderStage stage : {D3DShaderStage::Vertex, D3DShaderStage::Pixel})
            list.Append<D3D11::SetStageArgumentsCommand>(stage, table.buffer, table.offset);
        list.DrawIndexedInstanced(6, 1, 3, 1, 0);
    }
    EXPECT_EQ(Count(Run(list), GpuEvent::RenderPass), 1u);
    EXPECT_EQ(Read(target), Row({0, 0, 0, 0, 0, 10, 11}));
}

using DispatchTest = EncodingFixture;

TEST_F(DispatchTest, ShadersThatAreKnownToMisbehaveGetTheirWorkarounds) {
    using namespace hlsl;
    const Shader persistent =
        ComputeShader("encoding.persistent", {1, 1, 1}, [](DetectedAs<IRComputeShaderKind::PersistentThreads>) {});
    const Shader clear =
        ComputeShader("encoding.clear", {1, 1, 1}, [](DetectedAs<IRComputeShaderKind::ClearWithoutBarrier>) {});
    reference::SetExecutablePath("/games/ff7rebirth_.exe");
    TestList& list = NewList();
    for (const Shader* shader : {&persistent, &clear}) {
        list.SetPipeline(Pipelines().Compute(*shader));
        list.Dispatch(2, 2, 2);
    }

    std::vector<ZRLSize> grids;
    const auto entries = Run(list);
    for (const reference::GpuLogEntry& entry : entries) {
        if (entry.event == GpuEvent::Dispatch)
            grids.push_back(entry.size);
    }
    // The first dispatch becomes 128 groups in a row instead of 2 by 2 by 2. The second keeps its
    // size, and the whole run logs one pass barrier.
    EXPECT_THAT(grids, ElementsAre(ZRLSize{128, 1, 1}, ZRLSize{2, 2, 2}));
    EXPECT_EQ(Count(entries, GpuEvent::PassBarrier), 1u);
}

} // namespace
