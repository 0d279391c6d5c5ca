/*
 * Records indirect draws, dispatches and ray dispatches by hand and checks their effect on a
 * target or buffer. Execute works out the mode and flags of a call and appends the record to the
 * chain of its list; the decoding happens later, when the list is run. In the graphics tests the
 * root column is added to the column that a command selects, so each call can be given its own
 * stretch of the target row. The tests take in both sides of the limit for direct commands, normal
 * and emulated pipelines, and calls that exceed their buffers.
 */
#include "encoding/packed_command_signature.h"
#include "encoding_fixture.h"

namespace {

using Flag = D3D12::ExecuteIndirectFlag;
using enum IndirectCommandType;

// The limit is inclusive: 25 commands are encoded directly, while 26 ask for an indirect command
// buffer. The tests use both numbers.
constexpr uint32_t kMostDirectCommands = 25;

// Packing keeps the fields back to back, as the signature describes them by byte offset and by
// total size as the stride.
struct [[gnu::packed]] PaintCommand {
    VertexBufferEntry column;
    uint32_t value;
    ZRLDrawPrimitivesIndirectArguments draw;
};

struct [[gnu::packed]] IndexedCommand {
    D3D12_INDEX_BUFFER_VIEW indices;
    ZRLDrawIndexedPrimitivesIndirectArguments draw;
};

// Without packing, the address could be aligned to 8 bytes; here it follows the 4-byte column
// directly, at offset 4.
struct [[gnu::packed]] AddCommand {
    uint32_t column;
    ZRLGPUAddress output;
    ZRLDispatchThreadgroupsIndirectArguments dispatch;
};

const PackedCommandSignature kDraw{16, 0, 0, true, {{Draw}}};
// Each command replaces the vertex buffer and one root constant, the value. The root column is not
// in the signature, so it keeps what the list has set.
const PackedCommandSignature kPaint{sizeof(PaintCommand),
                                    offsetof(PaintCommand, draw),
                                    sizeof(RootValues),
                                    true,
                                    {{VertexBufferView}, {Constant, 1, offsetof(RootValues, value)}, {Draw}}};
const PackedCommandSignature kIndexed{
    sizeof(IndexedCommand), offsetof(IndexedCommand, draw), 0, true, {{IndexBufferView}, {DrawIndexed}}};
// Replaces the column and the output address but not the value, so the amount to add comes from
// the list's root arguments.
const PackedCommandSignature kAdd{
    sizeof(AddCommand),
    offsetof(AddCommand, dispatch),
    sizeof(RootValues),
    false,
    {{Constant, 1, offsetof(RootValues, column)}, {UnorderedAccessView, 0, offsetof(RootValues, output)}, {Dispatch}}};

class ExecuteIndirectTest : public OnEachMachine {
protected:
    // Whether a list gives a mesh pipeline's commands to an indirect command buffer on this GPU.
    bool MeshesFromCommandBuffers() { return Device().GetZirelDevice()->supportsMeshShadersInICB(); }

    // As a Direct3D 12 list records the call.
    void Execute(TestList& list, VLMPipelineState* pipeline, const PackedCommandSignature& signature, uint32_t maxCount,
                 TestBuffer& arguments, TestBuffer* count = nullptr) {
        // Only the first entry is looked at, so a signature that changes a vertex or index buffer
        // must name that change first.
        const bool indexBuffers = signature.packed[0].type == IndexBufferView;
        // The signature is tested before the cast, because a compute pipeline is no graphics
        // pipeline and the ray test passes null.
        const bool meshStages =
            signature.isGraphics && static_cast<VLMGraphicsPipelineState*>(pipeline)->IsEmulationMode();
        // An index buffer change asks for an indirect command buffer even for a single command. A
        // mesh pipeline gets one only where the GPU supports that, and otherwise is encoded
        // directly whatever the count.
        const bool usesICB =
            (maxCount > kMostDirectCommands || indexBuffers) && (!meshStages || MeshesFromCommandBuffers());
        // Direct encoding does not cover commands that bring their own index buffer, so such a
        // call leaves no record and draws nothing.
        if (indexBuffers && !usesICB)
            return;

        Flags<Flag> flags;
        // A predicated call counts as counted even without a count buffer, since predication can
        // also bring its number of commands to zero.
        flags.Set(Flag::Counted, count || list.IsPredicated());
        flags.Set(Flag::RootArguments, signature.rootArgumentSize != 0);
        flags.Set(Flag::VertexBuffers, signature.packed[0].type == VertexBufferView);
        flags.Set(Flag::IndexBuffer, indexBuffers);
        flags.Set(Flag::Emulated,
                  signature.isGraphics && IsEmulated(*static_cast<VLMGraphicsPipelineState*>(pipeline)));

        const ZRLGPUAddress predication = list.GetPredicationParams().gpuAddress;
        // The map entry starts empty on a list's first call and carries the chain on to its later
        // ones. Keying by address works because the fixture keeps every list alive, so no address
        // is used twice within a test.
        auto& command = list.AllocateExecuteIndirect(m_batches[&list], flags, usesICB);
        command.pipeline = pipeline;
        command.signature = &signature;
        command.maxCommandCount = maxCount;
        command.predication = predication;
        command.argumentBuffer = arguments.Gpu();
        command.countBuffer = count ? count->Gpu() : nullptr;
        command.argumentOffset = command.countOffset = 0;
    }

    // Command i paints column i with firstValue + i.
    std::vector<PaintCommand> PaintCommands(uint32_t count, uint32_t firstValue, uint32_t verticesPerColumn) {
        // The buffer address moves on by one 4-byte word per command. With firstValue 100, command
        // 2 points at word 2, which holds 2, and carries the value 102.
        std::vector<PaintCommand> commands;
        for (uint32_t i = 0; i < count; ++i)
            commands.push_back(
                {{m_columns.Gpu()->gpuAddress() + i * 4, 4, 0}, firstValue + i, {verticesPerColumn, 1, 0, 0}});
        return commands;
    }

    // This initializer already creates the device. It runs after the constructor of OnEachMachine,
    // so the chosen profile still takes effect.
    TestTexture& target = NewTarget();

private:
    // Word i holds i, so the address of a word selects a column.
    TestBuffer& m_columns = NewBuffer(Sequence(kColumns, 0));
    std::map<TestList*, VLMCommandListZRL::ChainedCommandOffsets> m_batches;
};
ON_EACH_MACHINE(ExecuteIndirectTest);

TEST_P(ExecuteIndirectTest, BothModesPaintTheSameUpToTheCountAndCanBeExecutedAgain) {
    for (bool emulated : {false, true}) {
        for (uint32_t maxCount : {kMostDirectCommands, kMostDirectCommands + 1}) {
            SCOPED_TRACE(testing::Message() << maxCount << (emulated ? " emulated" : ""));
            const uint32_t vertices = emulated ? 1 : 6;
            auto* pipeline = Pipelines().Graphics(emulated ? TestPipelines::PointDesc() : TestPipelines::ColumnDesc());
            TestBuffer& arguments = NewBuffer(PaintCommands(maxCount, 100, vertices));
            // The count is 0 until the list itself copies the 3 in, so a count read too early
            // would draw nothing.
            TestBuffer &wanted = NewBuffer({3}), &count = NewBuffer({0});

            TestList& list = NewPaintingList(target, pipeline);
            list.Copy(count.Gpu(), 0, wanted.Gpu(), 0, 4);
            list.Transition(count, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT);
            // Value 7 and column 1. The three commands paint columns 1 to 3 with 100, 101 and 102;
            // the plain draw that follows must see these root values again and so overwrites
            // column 1 with 7.
            list.SetGraphicsRoot({7, 1});
            Execute(list, pipeline, kPaint, maxCount, arguments, &count);
            // With the root arguments and vertex buffers of before.
            list.DrawInstanced(vertices, 1, 0, 0);
            EXPECT_EQ(Count(Run(list), GpuEvent::ExecuteCommands),
                      maxCount > kMostDirectCommands && (!emulated || MeshesFromCommandBuffers()));
            EXPECT_EQ(Read(target), Row({0, 7, 101, 102}));

            std::ranges::copy(PaintCommands(maxCount, 200, vertices), arguments.Contents<PaintCommand>().begin());
            // Far above maxCount, so the count must be clamped. The same recording now paints
            // columns 1 to maxCount with 200 onwards, and column 1 again ends as 7. The new
            // arguments take effect because they are read when the list runs.
            wanted.Contents<uint32_t>()[0] = 1000;
            Run(list);
            Words expected = Sequence(maxCount + 1, 199);
            expected[0] = 0;
            expected[1] = 7;
            EXPECT_EQ(Read(target), Row(expected));
        }
    }
}

TEST_P(ExecuteIndirectTest, ChainMixesCountedUncountedAndPredicatedCalls) {
    for (bool emulated : {false, true}) {
        const uint32_t vertices = emulated ? 1 : 6;
        auto* pipeline = Pipelines().Graphics(emulated ? TestPipelines::PointDesc() : TestPipelines::ColumnDesc());
        // The two zero words form the 64-bit value that predication tests.
        TestBuffer &paints = NewBuffer(PaintCommands(3, 1, vertices)), &zero = NewBuffer(Words(2));
        TestBuffer& wide = NewBuffer(Sequence(2 * vertices, 0));
        const Words third = Sequence(vertices, 2 * vertices);
        TestBuffer& narrow = NewBuffer(std::vector<uint16_t>(third.begin(), third.end()));
        // With 6 vertices per column, the first command starts at index 6 of the wide buffer and
        // reads 6 to 11, which is column 1. The second reads 12 to 17 as 16-bit indices, which is
        // column 2. From root column 10 they land in columns 11 and 12.
        TestBuffer& indexed = NewBuffer(std::vector<IndexedCommand>{
            {{wide.Gpu()->gpuAddress(), 8 * vertices, DXGI_FORMAT_R32_UINT}, {vertices, 1, vertices, 0, 0}},
            {{narrow.Gpu()->gpuAddress(), 2 * vertices, DXGI_FORMAT_R16_UINT}, {vertices, 1, 0, 0, 0}}});

        TestList& list = NewPaintingList(target, pipeline);
        const auto executeAt = [&](uint32_t column, auto&&... arguments) {
            list.SetGraphicsRoot({9, column});
            Execute(list, pipeline, arguments...);
        };
        executeAt(0, kPaint, 3, paints);
        executeAt(3, kPaint, 3, paints, &NewBuffer({2}));
        // The operation names the condition for skipping. The buffer is zero, so this call leaves
        // columns 6 to 8 empty, while the one under NotEqualZero paints column 9.
        list.SetPredication(&zero, 0, PredicateOp::EqualZero);
        executeAt(6, kPaint, 3, paints);
        list.SetPredication(&zero, 0, PredicateOp::NotEqualZero);
        executeAt(9, kPaint, 1, paints);
        list.SetPredication(nullptr, 0, PredicateOp::EqualZero);
        executeAt(10, kIndexed, 2, indexed);
        // The first of the two draws has no vertices, so only the second paints, with the root
        // value 9 in column 13.
        executeAt(13, kDraw, 2, NewBuffer({0, 0, 0, 0, vertices, 1, 0, 0}));
        Run(list);
        // Commands that bring their own index buffer are not drawn where a mesh pipeline takes no command buffer.
        const uint32_t drawn = !emulated || MeshesFromCommandBuffers() ? 9 : 0;
        EXPECT_EQ(Read(target), Row({1, 2, 3, 1, 2, 0, 0, 0, 0, 1, 0, drawn, drawn, 9})) << emulated;
    }
}

TEST_P(ExecuteIndirectTest, DispatchesInBothModesAndAcrossACommit) {
    VLMComputePipelineState* const pipeline = Pipelines().Compute(shaders::kAddCS);
    for (uint32_t maxCount : {kMostDirectCommands, kMostDirectCommands + 1}) {
        TestBuffer& sums = NewBuffer(Words(kColumns));
        std::vector<AddCommand> commands;
        for (uint32_t i = 0; i < maxCount; ++i)
            commands.push_back({i, sums.Gpu()->gpuAddress(), {{1, 1, 1}}});
        TestBuffer& arguments = NewBuffer(commands);

        TestList& list = NewList();
        list.SetPipeline(pipeline);
        list.SetComputeRoot({.value = 1});
        Execute(list, pipeline, kAdd, maxCount, arguments);
        // Splits the work between two calls of the same chain. The second must still find its
        // pipeline, its arguments and the new value: 1 is added everywhere, then 10 to the first
        // two words, giving 11.
        list.Call([](VLMCommandEncoder& encoder) { encoder.Commit(true); });
        list.SetComputeRoot({.value = 10});
        Execute(list, pipeline, kAdd, maxCount, arguments, &NewBuffer({2}));
        Run(list);

        Words expected(maxCount, 1);
        expected[0] = expected[1] = 11;
        EXPECT_EQ(Read(sums), Row(expected));
    }
}

TEST_P(ExecuteIndirectTest, CallsThatDoNotFitTheirBuffersReadNothingOutside) {
    auto* pipeline = Pipelines().Graphics();
    TestBuffer& paints = NewBuffer(PaintCommands(2, 1, 6));
    TestList& list = NewPaintingList(target, pipeline);
    list.SetGraphicsRoot({});
    Execute(list, pipeline, kPaint, 0, paints);
    Execute(list, pipeline, kPaint, 3, paints);
    // Times any even stride, this wraps in 32 bits to a single stride, which would seem to fit the
    // buffer. The size must therefore be computed in wider arithmetic.
    Execute(list, pipeline, kPaint, 0x80000001, paints);
    // Two bytes cannot hold a 32-bit count, so this call is dropped as well.
    Execute(list, pipeline, kPaint, 2, paints, &NewBuffer(std::vector<uint16_t>{2}));
    list.SetGraphicsRoot({0, 4});
    // A counted call is cut down to the commands that fit instead of being dropped, so both
    // commands are drawn, in columns 4 and 5.
    Execute(list, pipeline, kPaint, UINT32_MAX, paints, &NewBuffer({UINT32_MAX}));
    Run(list);
    EXPECT_EQ(Read(target), Row({0, 0, 0, 0, 1, 2}));
}

// The raytracing layer decodes its own records of ray dispatches. This one notes what it is given.
std::vector<D3D12::DispatchRaysExecuteIndirectCommand> handedRays;
void NoteRays(VLMCommandEncoder&, const D3D12::DispatchRaysExecuteIndirectCommand& rays) {
    handedRays.push_back(rays);
}

TEST_P(ExecuteIndirectTest, RayCommandsGoToTheRaytracingLayerAllAtOnceUnlessTheyDoNotFit) {
    constexpr uint32_t kStride = 192, kCommands = 3;
    const PackedCommandSignature kRays{kStride, 0, 0, false, {{DispatchRays}}};
    EnterDecoders<NoteRays>();
    // The vector is global and the test runs once per machine, so records of the previous run have
    // to go.
    handedRays.clear();
    // The last command needs room for its arguments only, not for a full stride. Three commands
    // thus end at 2 * 192 = 384 bytes plus one set of arguments, and a fourth would start at 576.
    TestBuffer& arguments = NewBuffer(Words((kCommands - 1) * kStride / 4 + IndirectArgumentSize(DispatchRays) / 4));

    TestList& list = NewList();
    Execute(list, nullptr, kRays, kCommands, arguments);
    Execute(list, nullptr, kRays, 1, arguments);
    Execute(list, nullptr, kRays, kCommands + 1, arguments);
    Run(list);

    // Asserts rather than expects, since the loop below indexes both entries.
    ASSERT_EQ(handedRays.size(), 2u) << "the last call reaches beyond its buffer";
    for (const auto& [rays, count] : {std::pair{handedRays[0], kCommands}, {handedRays[1], 1u}}) {
        EXPECT_EQ(rays.count, count);
        EXPECT_EQ(rays.stride, kStride);
        EXPECT_EQ(rays.buffer, arguments.Gpu());
        EXPECT_EQ(rays.offset, 0u);
        EXPECT_EQ(rays.countBuffer, nullptr);
    }
}

} // namespace
