/*
 * Records lists that draw and dispatch through ExecuteIndirect, then compares the words read back
 * from a row of pixels or a buffer with values worked out by hand. Argument buffers are filled on
 * the CPU through upload buffers or on the GPU by kWriteCommandsCS, and each is read through a
 * command signature whose arguments must stand in the order of the command struct's fields, with
 * the struct's size as stride. The number a command carries is tied to the pixel or word it
 * writes, so a skipped, repeated or misread command shows as a wrong word at a known place.
 */
#include "d3d12_lists/list_fixture.h"
#include "reference/os/control.h"
#include "support/captured_log.h"
#include "support/process.h"

using namespace hlsl;

namespace {

LIST_TEST_SUITE(Indirect);

// Sets one 32-bit value at offset 0 of root parameter 0, the constant from which the painting and
// filling shaders take their number.
constexpr D3D12_INDIRECT_ARGUMENT_DESC kNumber{.Type = D3D12_INDIRECT_ARGUMENT_TYPE_CONSTANT, .Constant = {0, 0, 1}};
// Sets the root unordered access view at parameter 1, the one kFillCS writes through.
constexpr D3D12_INDIRECT_ARGUMENT_DESC kOutput{.Type = D3D12_INDIRECT_ARGUMENT_TYPE_UNORDERED_ACCESS_VIEW,
                                               .UnorderedAccessView = {1}};
constexpr D3D12_INDIRECT_ARGUMENT_DESC kDraw{D3D12_INDIRECT_ARGUMENT_TYPE_DRAW},
    kDispatch{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH};

// Five 32-bit words, so 20 bytes without padding, laid out alike for the CPU and for the shader
// that writes it. The start vertex chooses the pixel: {7, {1, 1, 3, 0}} paints pixel 3 with 7.
struct PaintCommand {
    UINT number;
    D3D12_DRAW_ARGUMENTS draw;
};

// Command x paints pixel x with the constant plus x.
const Shader kWriteCommandsCS =
    ComputeShader("lists.writeCommandsCS", {1, 1, 1},
                  [](SV_DispatchThreadID id, ConstantBuffer<uint, 0> first, RWStructuredBuffer<PaintCommand, 0> out) {
                      out[id.x] = PaintCommand{first + id.x, {1, 1, id.x, 0}};
                  });

// Any barrier after which the arguments may be read lets the calls after it read what was written before it.
TEST_P(Indirect, ArgumentsWrittenEarlierInTheListAreTheOnesUsedEveryTimeItRuns) {
    const auto signature = CreateSignature({kNumber, kDraw}, sizeof(PaintCommand), NumberSignature());
    const auto commands = CreateUAVBuffer(kRowWidth * sizeof(PaintCommand));
    const FLOAT nine[] = {9, 0, 0, 0};
    const auto transition = [&](D3D12_RESOURCE_STATES state) {
        // The state is captured by value because the returned function outlives the call that made
        // it; the buffer outlives both and is taken by reference.
        return [=, &commands](ID3D12GraphicsCommandList10* list, bool toArguments) {
            Transition(list, commands.Get(), toArguments ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS : state,
                       toArguments ? state : D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
        };
    };
    const auto commonAccess = [&](ID3D12GraphicsCommandList10* list, bool toArguments) {
        const D3D12_BARRIER_ACCESS written = D3D12_BARRIER_ACCESS_UNORDERED_ACCESS;
        // The access goes from unordered access to common before the commands are read, and back
        // before the next dispatch writes them. Offset 0 with size UINT64_MAX covers the whole
        // buffer.
        const D3D12_BUFFER_BARRIER barrier{D3D12_BARRIER_SYNC_ALL,
                                           D3D12_BARRIER_SYNC_ALL,
                                           toArguments ? written : D3D12_BARRIER_ACCESS_COMMON,
                                           toArguments ? D3D12_BARRIER_ACCESS_COMMON : written,
                                           commands.Get(),
                                           0,
                                           UINT64_MAX};
        const D3D12_BARRIER_GROUP group{
            .Type = D3D12_BARRIER_TYPE_BUFFER, .NumBarriers = 1, .pBufferBarriers = &barrier};
        list->Barrier(1, &group);
    };
    const struct {
        const char* what;
        std::function<void(ID3D12GraphicsCommandList10*, bool toArguments)> barrier;
    } barriers[] = {
        {"generic read", transition(D3D12_RESOURCE_STATE_GENERIC_READ)},
        {"common state", transition(D3D12_RESOURCE_STATE_COMMON)},
        {"common access", commonAccess},
    };
    for (const auto& [what, barrier] : barriers)
        for (const UINT count : {1, 25, 26}) {
            SCOPED_TRACE(testing::Message() << what << ", " << count);
            const Target row = CreateTarget();
            const CommandList list = CreateList();
            // The row starts at 9 rather than 0, so that a pixel painted with 0 can be told from
            // one that was not painted.
            list->ClearRenderTargetView(row.View(), nine, 0, nullptr);
            BindTarget(list.Get(), row);
            PreparePainting(list.Get());
            PrepareCompute(list.Get(), kWriteCommandsCS, commands.Get());
            Paint(list.Get(), 5, 30);
            for (const UINT round : {0, 1}) {
                // Round 0 writes commands numbered from 100 and round 1 overwrites the same buffer
                // with commands numbered from 200. Had round 0 read its arguments too late, pixel
                // 0 would hold 200 instead of 100.
                list->SetComputeRoot32BitConstant(0, 100 + 100 * round, 0);
                list->Dispatch(kRowWidth, 1, 1);
                barrier(list.Get(), true);
                // Round 1 starts one command, 20 bytes, into the buffer, so it leaves pixel 0 as
                // round 0 painted it.
                list->ExecuteIndirect(signature.Get(), count, commands.Get(), round * sizeof(PaintCommand), nullptr, 0);
                barrier(list.Get(), false);
            }
            // ExecuteIndirect leaves the root constants its signature sets at zero, so this plain
            // draw puts 0 into pixel 31.
            list->DrawInstanced(1, 1, 31, 0);

            // For a count of 1 the row is 100, 201, then 9 up to pixel 29, then the 5 painted
            // before the indirect calls and the 0 drawn after them. For 26, round 1 covers pixels
            // 1 to 26 with 201 to 226.
            Words expected = Sequence(count + 1, 200u);
            expected[0] = 100;
            expected.resize(30, 9);
            expected.insert(expected.end(), {5, 0});
            Execute(list.Get());
            EXPECT_EQ(ReadBack(row.Get()), expected);

            // The second run finds the commands of the first run's round 1 in the buffer, so it
            // gives the same row only if the dispatches and barriers take effect again.
            Upload(row.Get(), Row({}));
            ID3D12CommandList* again = list.Get();
            Queue()->ExecuteCommandLists(1, &again);
            EXPECT_EQ(ReadBack(row.Get()), expected);
        }
}

TEST_P(Indirect, CountBufferAndPredicateLimitTheCommands) {
    // Arguments lie back to back in an argument buffer, so the 8-byte address must follow the
    // 4-byte number directly. Packed, the struct takes 4 + 8 + 12 = 24 bytes; with natural
    // alignment it would take 32.
    struct [[gnu::packed]] FillCommand {
        UINT number;
        D3D12_GPU_VIRTUAL_ADDRESS output;
        D3D12_DISPATCH_ARGUMENTS dispatch;
    };
    // The calls read their count at byte 4, which holds 3; the 0 in front of it would give no
    // commands if the offset were ignored.
    const auto filled = CreateUAVBuffer(kRowWidth * 4), countSource = CreateUploadBuffer(Words{0, 3}),
               count = CreateResource(BufferDesc(8));
    // Predicates are 64-bit values, hence the step of 8 bytes. With
    // D3D12_PREDICATION_OP_EQUAL_ZERO the value 0 skips the commands and the value 1 lets them
    // run.
    const auto predicates = CreateUploadBuffer(std::array<uint64_t, 2>{0, 1});
    std::vector<PaintCommand> paints;
    std::vector<FillCommand> fills;
    for (UINT x = 0; x < kRowWidth; ++x) {
        paints.push_back({x + 1, {1, 1, x, 0}});
        fills.push_back({x + 1, filled->GetGPUVirtualAddress() + 4 * x, {1, 1, 1}});
    }
    const auto paintBuffer = CreateUploadBuffer(paints), fillBuffer = CreateUploadBuffer(fills);
    const auto paint = CreateSignature({kNumber, kDraw}, sizeof(PaintCommand), NumberSignature());
    const auto fill = CreateSignature({kNumber, kOutput, kDispatch}, sizeof(FillCommand), NumberSignature());

    struct Case {
        UINT maxCount;
        bool counted;
        std::optional<UINT> predicate;
        UINT expected;
    };
    // With a count buffer the smaller of maxCount and 3 runs: 2 gives 2, and 1000 gives 3 although
    // the argument buffer holds just 32 commands. Without one, 33 commands would reach past the
    // end of that buffer, and none of them is expected to run.
    constexpr Case kCases[] = {{2, true, {}, 2},   {8, true, {}, 3},  {26, true, {}, 3}, {1000, true, 1, 3},
                               {8, true, 0, 0},    {1, false, 1, 1},  {1, false, 0, 0},  {26, false, 0, 0},
                               {26, false, 1, 26}, {0, false, {}, 0}, {33, false, {}, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(&c - kCases);
        Upload(filled.Get(), Row({}));
        // The count starts as 9 and becomes 3 through a copy in the same list, so a count read
        // before the list executes would run too many commands.
        Upload(count.Get(), Words{9, 9});
        const Target row = BeginPainting();
        PrepareCompute(List(), shaders::kFillCS, filled.Get());
        List()->CopyResource(count.Get(), countSource.Get());
        BufferBarrier(count.Get(), D3D12_BARRIER_SYNC_COPY, D3D12_BARRIER_ACCESS_COPY_DEST,
                      D3D12_BARRIER_SYNC_EXECUTE_INDIRECT, D3D12_BARRIER_ACCESS_INDIRECT_ARGUMENT);
        if (c.predicate)
            List()->SetPredication(predicates.Get(), 8 * *c.predicate, D3D12_PREDICATION_OP_EQUAL_ZERO);
        List()->ExecuteIndirect(paint.Get(), c.maxCount, paintBuffer.Get(), 0, c.counted ? count.Get() : nullptr, 4);
        // Each fill command points the view at its own word and dispatches one group, so command x
        // leaves x + 1 in word x and the buffer ends up like the row of pixels.
        List()->ExecuteIndirect(fill.Get(), c.maxCount, fillBuffer.Get(), 0, c.counted ? count.Get() : nullptr, 4);
        EXPECT_EQ(ReadBack(row.Get()), Row(Sequence(c.expected, 1u)));
        EXPECT_EQ(ReadBack(filled.Get()), Row(Sequence(c.expected, 1u)));
    }
}

// The pipeline that ClearState is given is the one the commands run with.
TEST_P(Indirect, APipelineGivenToClearStateServesTheCommands) {
    const auto signature = CreateSignature({kNumber, kDraw}, sizeof(PaintCommand), NumberSignature());
    const auto commands = CreateUploadBuffer(std::array<PaintCommand, 2>{{{7, {1, 1, 3, 0}}, {8, {1, 1, 4, 0}}}});
    const Target row = BeginPainting();
    // ClearState drops the bindings BeginPainting made, so the target, root signature, topology
    // and vertex buffer are set again below. The pipeline is deliberately not set again, which
    // leaves the argument of this call as its one source.
    List()->ClearState(PaintPipeline());
    BindTarget(List(), row);
    const D3D12_VERTEX_BUFFER_VIEW pixels = Pixels();
    List()->SetGraphicsRootSignature(NumberSignature());
    List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
    List()->IASetVertexBuffers(0, 1, &pixels);
    List()->ExecuteIndirect(signature.Get(), 2, commands.Get(), 0, nullptr, 0);
    EXPECT_EQ(ReadBack(row.Get()), Row({0, 0, 0, 7, 8}));
}

// Hands a point on unchanged. Adding it to the painting pipeline keeps the picture the same while
// the pipeline takes the emulated path.
const Shader kPassPointGS =
    GeometryShader("lists.passPointGS", {.input = Primitive::Point, .maxVertexCount = 1},
                   [](InArray<float4, "SV_Position"> in, Out<float4, "SV_Position"> position, PointStream stream) {
                       position = in[0];
                       stream.Append();
                   });

TEST_P(Indirect, CommandsBringTheirOwnVertexAndIndexBuffers) {
    struct [[gnu::packed]] Command {
        D3D12_INDEX_BUFFER_VIEW indices;
        D3D12_VERTEX_BUFFER_VIEW unread, vertices;
        UINT number;
        D3D12_DRAW_INDEXED_ARGUMENTS draw;
    };
    const auto indices = CreateUploadBuffer(Words{0, 0, 1});
    // The draws read the index at position 1. Here that is the second 16-bit half of word 0, so it
    // gives 0.
    const D3D12_INDEX_BUFFER_VIEW zeros{indices->GetGPUVirtualAddress(), 8, DXGI_FORMAT_R16_UINT};
    // Starting one word later, position 1 is the last word and gives 1. If the format were still
    // taken as 16-bit, it would give 0, so the format has to come from the command as well as the
    // address.
    const D3D12_INDEX_BUFFER_VIEW ones{zeros.BufferLocation + 4, 8, DXGI_FORMAT_R32_UINT};
    std::vector<Command> commands;
    // Slot 3 gets a view that starts at pixel 31 and slot 0 the one that starts at pixel x. A
    // command whose two views were swapped would miss its pixel.
    for (UINT x = 0; x < 26; ++x)
        commands.push_back({ones, Pixels(31), Pixels(x), x + 1, {1, 1, 1, 0, 0}});
    const auto buffer = CreateUploadBuffer(commands);

    const auto slot = [](UINT index) {
        return D3D12_INDIRECT_ARGUMENT_DESC{.Type = D3D12_INDIRECT_ARGUMENT_TYPE_VERTEX_BUFFER_VIEW,
                                            .VertexBuffer = {index}};
    };
    const D3D12_INDIRECT_ARGUMENT_DESC drawIndexed{D3D12_INDIRECT_ARGUMENT_TYPE_DRAW_INDEXED};
    const auto withIndices =
        CreateSignature({{D3D12_INDIRECT_ARGUMENT_TYPE_INDEX_BUFFER_VIEW}, slot(3), slot(0), kNumber, drawIndexed},
                        sizeof(Command), NumberSignature());
    // Leaves out the index buffer but keeps the full stride, so the same argument buffer serves
    // both signatures. The call then starts 16 bytes in, at the first vertex buffer view of
    // command 0.
    const auto withoutIndices =
        CreateSignature({slot(3), slot(0), kNumber, drawIndexed}, sizeof(Command), NumberSignature());
    auto emulated = PaintDesc();
    emulated.GS = kPassPointGS;

    enum class Kind { BoundIndices, OwnIndices, Emulated };
    for (const UINT count : {2, 26}) {
        for (const Kind kind : {Kind::BoundIndices, Kind::OwnIndices, Kind::Emulated}) {
            SCOPED_TRACE(testing::Message() << count << " commands of kind " << int(kind));
            const bool own = kind == Kind::OwnIndices;
            const Target row = BeginPainting();
            if (kind == Kind::Emulated)
                List()->SetPipelineState(CreateGraphicsPipeline(emulated).Get());
            List()->IASetIndexBuffer(&zeros);
            List()->ExecuteIndirect((own ? withIndices : withoutIndices).Get(), count, buffer.Get(),
                                    own ? 0 : sizeof zeros, nullptr, 0);
            // The indirect call does not leave its vertex buffer and constant bound, so painting
            // is prepared afresh before the list goes on to pixel 31.
            PreparePainting(List());
            Paint(List(), 77, 31);

            // With the bound indices command x paints pixel x with x + 1, giving 1, 2 for two
            // commands. With its own indices it reads index 1 and paints pixel x + 1 instead,
            // giving 0, 1, 2.
            Words expected = Row(Sequence(count + own, own ? 0u : 1u));
            expected.back() = 77;
            EXPECT_EQ(ReadBack(row.Get()), expected);
        }
    }
}

// Only the direct path asks whether the GPU draws mesh threadgroups from an indirect command buffer.
using DirectIndirect = ListTest;
INSTANTIATE_TEST_SUITE_P(, DirectIndirect, testing::Values(D3D12Variant{false, false}, D3D12Variant{false, true}),
                         testing::PrintToStringParamName());

// On a GPU with mesh shaders that draws none from an indirect command buffer, an emulated pipeline's commands are
// drawn one by one, and those that bring their own index buffer, which only such a buffer takes, are not drawn: the
// log says so once.
TEST_P(DirectIndirect, MeshPipelinesTakeIndirectCommandBuffersOnlyWhereTheGPUDrawsMeshesFromThem) {
    struct [[gnu::packed]] Command {
        D3D12_INDEX_BUFFER_VIEW indices;
        UINT number;
        D3D12_DRAW_INDEXED_ARGUMENTS draw;
    };
    constexpr UINT kCommands = 26; // more than are encoded one by one where a buffer can take them
    const D3D12_INDIRECT_ARGUMENT_DESC drawIndexed{D3D12_INDIRECT_ARGUMENT_TYPE_DRAW_INDEXED};
    for (const uint32_t family : {1009u, 1010u}) {
        SCOPED_TRACE(family);
        ExpectInChild([&] {
            // The profile is set before the first resource of this run is created, and each family
            // gets a child run of its own.
            reference::SetProfile({.gpuFamily = family});
            const bool meshesFromBuffers = family >= 1010;
            const auto indices = CreateUploadBuffer(Words{0, 0, 1});
            const D3D12_INDEX_BUFFER_VIEW zeros{indices->GetGPUVirtualAddress(), 8, DXGI_FORMAT_R32_UINT};
            // The third word alone, 1, while the view before it covers the two zeros. Each draw
            // adds x to the index as its base vertex, so command x lands on pixel x or x + 1.
            const D3D12_INDEX_BUFFER_VIEW ones{zeros.BufferLocation + 8, 4, DXGI_FORMAT_R32_UINT};
            std::vector<Command> commands;
            for (UINT x = 0; x < kCommands; ++x)
                commands.push_back({ones, x + 1, {1, 1, 0, INT(x), 0}});
            const auto buffer = CreateUploadBuffer(commands);
            const auto withIndices =
                CreateSignature({{D3D12_INDIRECT_ARGUMENT_TYPE_INDEX_BUFFER_VIEW}, kNumber, drawIndexed},
                                sizeof(Command), NumberSignature());
            const auto withoutIndices = CreateSignature({kNumber, drawIndexed}, sizeof(Command), NumberSignature());
            auto desc = PaintDesc();
            desc.GS = kPassPointGS;
            const auto emulated = CreateGraphicsPipeline(desc);

            // Captures from here across both passes of the loop, so the count at the end also
            // shows that the pass with the bound index buffer reported nothing.
            const CapturedLog log;
            for (const bool own : {false, true}) {
                SCOPED_TRACE(own ? "own index buffers" : "the bound index buffer");
                const Target row = BeginPainting();
                List()->SetPipelineState(emulated.Get());
                List()->IASetIndexBuffer(&zeros);
                List()->ExecuteIndirect((own ? withIndices : withoutIndices).Get(), kCommands, buffer.Get(),
                                        own ? 0 : sizeof zeros, nullptr, 0);
                PreparePainting(List());
                Paint(List(), 77, 31);
                // Empties the log, so that the count taken after ReadBack covers just the events
                // from here on.
                reference::TakeGpuLog();

                // Command x draws the pixel of its index, 0 or 1, plus x.
                const bool drawn = !own || meshesFromBuffers;
                // With the commands drawn, the row starts 1 to 26 for the bound indices or 0 to 26
                // for their own. Where they are not drawn it stays 0, and the 77 painted
                // afterwards must still arrive.
                Words expected = Row(drawn ? Sequence(kCommands + own, own ? 0u : 1u) : Words{});
                expected.back() = 77;
                EXPECT_EQ(ReadBack(row.Get()), expected);
                EXPECT_EQ(Count(reference::TakeGpuLog(), reference::GpuEvent::ExecuteCommands),
                          meshesFromBuffers ? 1u : 0u);
            }
            EXPECT_EQ(TakeReportKinds(), std::vector<reference::ReportKind>{});
            EXPECT_EQ(log.Count("Unsupported: Function not implemented: ExecuteIndirect"), meshesFromBuffers ? 0u : 1u);
        });
    }
}

TEST_P(Indirect, AHugeRecordingGivesWhatASmallOneDoes) {
    RunAsProgramWithImmediateWrites();
    const auto heap = CreateQueryHeap(4);
    // Command i paints i + 1 pixels with i + 1, starting at 0, 1, 3 and 6, so the four runs of
    // pixels touch without overlapping and their lengths are the sample counts the queries must
    // return.
    const auto paints = CreateUploadBuffer(
        std::array<PaintCommand, 4>{{{1, {1, 1, 0, 0}}, {2, {2, 1, 1, 0}}, {3, {3, 1, 3, 0}}, {4, {4, 1, 6, 0}}}});
    const auto fills = CreateUploadBuffer(Words{10, 1, 1, 1, 20, 1, 1, 1, 30, 1, 1, 1, 40, 1, 1, 1});
    const auto paint = CreateSignature({kNumber, kDraw}, sizeof(PaintCommand), NumberSignature());
    const auto fill = CreateSignature({kNumber, kDispatch}, 16, NumberSignature());
    const D3D12_VIEWPORT whole{0, 0, kRowWidth, 1, 0, 1};
    const std::vector wide(16, whole), narrow(16, D3D12_VIEWPORT{0, 0, 1, 1, 0, 1});

    // Each round of padding takes 800 bytes.
    for (const UINT padding : {1, 3000}) {
        // Padding of 1 records about 3,200 bytes of viewports over the four steps, and 3000 about
        // 9.6 million. Each round ends with the wide viewports, so the draws cover the same pixels
        // either way.
        SCOPED_TRACE(padding);
        const auto filled = CreateUAVBuffer(16), results = CreateResource(BufferDesc(40));
        // The markers write 32 bits, but the results are read as 64-bit values, so the upper half
        // of the last one has to start as zero.
        Upload(results.Get(), Words(10));
        const Target row = BeginPainting();
        PrepareCompute(List(), shaders::kFillCS, filled.Get());
        // Both marks write the same word at byte 32, behind the four 8-byte query results. The
        // final 2 shows that the mark recorded last was also written last.
        const auto mark = [&](UINT value) {
            const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER write{results->GetGPUVirtualAddress() + 32, value};
            const D3D12_WRITEBUFFERIMMEDIATE_MODE mode = D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_OUT;
            List()->WriteBufferImmediate(1, &write, &mode);
        };
        mark(1);
        for (UINT i = 0; i < 4; ++i) {
            for (UINT round = 0; round < padding; ++round) {
                List()->RSSetViewports(16, narrow.data());
                List()->RSSetViewports(16, wide.data());
            }
            List()->BeginQuery(heap.Get(), D3D12_QUERY_TYPE_OCCLUSION, i);
            List()->ExecuteIndirect(paint.Get(), 1, paints.Get(), i * sizeof(PaintCommand), nullptr, 0);
            List()->EndQuery(heap.Get(), D3D12_QUERY_TYPE_OCCLUSION, i);
            List()->ResolveQueryData(heap.Get(), D3D12_QUERY_TYPE_OCCLUSION, i, 1, results.Get(), 8 * i);
            // This signature carries no view, so the output word is bound directly: step i writes
            // its number into word i.
            List()->SetComputeRootUnorderedAccessView(1, filled->GetGPUVirtualAddress() + 4 * i);
            List()->ExecuteIndirect(fill.Get(), 1, fills.Get(), 16 * i, nullptr, 0);
        }
        mark(2);
        EXPECT_EQ(ReadBack(row.Get()), Row({1, 2, 2, 3, 3, 3, 4, 4, 4, 4}));
        EXPECT_EQ(ReadBack(filled.Get()), (Words{10, 20, 30, 40}));
        EXPECT_THAT(ReadBack<uint64_t>(results.Get()), testing::ElementsAre(1, 2, 3, 4, 2));
    }
}

} // namespace
