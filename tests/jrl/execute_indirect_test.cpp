/*
 * Tests signatures, which say how the words of a GPU buffer turn into draws, dispatches and
 * changed bindings, and the calls that run such commands. The first tests hand over broken
 * argument lists and compare the errors. Most others take one path: Signature builds a signature,
 * SetShader binds a shader that appends what it sees to seen, executeIndirectWithSignature reads
 * commands laid out by hand in a buffer, and seen is compared after Submit. Nothing is appended
 * until the GPU runs, so seen must not be read sooner, and tests that loop empty it between
 * rounds.
 */
#include "jrl/jrl_fixture.h"
#include "zirel/helper_arguments.h"

namespace {

using namespace scope;
using Mode = JRLExecuteIndirectExecutionMode;
using Point = JRLBindPoint;
using Arguments = std::vector<JROExecuteIndirectArgumentDescriptor>;

constexpr JROExecuteIndirectArgumentDrawDescriptor kDraw;
constexpr JROExecuteIndirectArgumentDrawIndexedDescriptor kDrawIndexed;
constexpr JROExecuteIndirectArgumentDispatchDescriptor kDispatch;
constexpr JROExecuteIndirectArgumentPipelineStateDescriptor kPipelineState;
using DrawMesh = JROExecuteIndirectArgumentDrawMeshDescriptor;
using IndexBuffer = JROExecuteIndirectArgumentIndexBufferDescriptor;
using BufferArgument = JROExecuteIndirectArgumentBufferDescriptor;
using Constants = JROExecuteIndirectArgumentInlineConstantsDescriptor;
using Snapshot = JROExecuteIndirectArgumentArgumentBufferSnapshotDescriptor;
using Update = JROExecuteIndirectArgumentArgumentBufferUpdateDescriptor;
using Binding = JROExecuteIndirectArgumentArgumentBufferBindingDescriptor;

class Signatures : public JRLTest {
public:
    // The slot is the buffer index at which the conversion function finds its own parameters. The
    // signature may not set that slot itself, and it must stay below the binding limit; the table
    // of refusals tries 31 for this.
    JROExecuteIndirectUserConversion Conversion(const char* name, uint32_t slot = 5) {
        return {
            JRLExecuteIndirectFunctionType::Library, {device->newLibraryWithFile("default.zirellib"), name}, 16, slot};
    }
    JROExecuteIndirectUserConversion ToMeshes(uint32_t slot = 5) {
        return Conversion("JRL_convertDrawPrimitivesToDrawMeshes", slot);
    }
    JROExecuteIndirectUserConversion ToIndexBuffer() { return Conversion("JRL_convertIndexBufferArguments"); }
};

TEST_F(Signatures, EachBrokenRuleHasItsCodeAndMessage) {
    // Identifier 0, bound at slot 2 of the vertex stage, 4 words long. Update{0, 3, 2} would thus
    // end at word 5 and is refused.
    const Snapshot snapshot{0, 2, Point::Vertex, 4};
    // The mode and stride come last with defaults, so that a row gives them only where they
    // matter. In the first row two constants take 8 bytes and the draw 16, one more in total than
    // the stride of 23. Rows that break a rule about order or repetition consist of otherwise
    // usable arguments, so a new check placed earlier in the validation may change which code they
    // report.
    const struct {
        Arguments arguments;
        int64_t code;
        const char* message;
        Mode mode = Mode::IndirectCommandBuffer;
        uint32_t stride = 256;
    } cases[] = {
        {{Constants{0, Point::Vertex, 2}, kDraw},
         0,
         "The stride must be equal or greater than the total amount of bytes consumed by the arguments",
         Mode::Direct,
         23},
        {{}, 1, "Commands can only appear last"},
        {{kDraw, BufferArgument{0}}, 1, "Commands can only appear last"},
        {{kDraw, kDraw}, 1, "Commands can only appear last"},
        {{DrawMesh{{JRLExecuteIndirectFunctionType::Library}}},
         2,
         "User conversion function can't be null if a user conversion function type is specified"},
        {{DrawMesh{ToMeshes(31)}}, 2, "User parameter slot must be less than JRLMaxBufferBindingCount"},
        {{Constants{5, Point::Object}, DrawMesh{ToMeshes()}}, 2, "Slot can only appear once in the signature"},
        {{DrawMesh{Conversion("missing")}}, 2, "User conversion function library must contain missing"},
        {{IndexBuffer(), kDraw}, 5, "Argument is only valid for DrawIndexed commands"},
        {{Constants{5, Point::Vertex}, IndexBuffer{ToIndexBuffer()}, kDrawIndexed},
         5,
         "User parameter slot can only appear once in the signature"},
        {{IndexBuffer(), IndexBuffer(), kDrawIndexed}, 5, "Argument can only be specified once"},
        {{IndexBuffer(), kDrawIndexed}, 5, "Argument requires IndirectCommandBuffer execution mode", Mode::Direct},
        {{BufferArgument(), kDraw}, 6, "Slot must be less than JRLMaxBufferBindingCount"},
        {{BufferArgument{0, Point::Fragment}, kDispatch},
         6,
         "Bind points must be Compute for Dispatch and DispatchThreads commands"},
        {{BufferArgument{0, Point::Mesh}, kDraw},
         6,
         "Bind points can only be Vertex and Fragment for Draw and DrawIndexed commands"},
        {{BufferArgument{3, Point::Vertex}, BufferArgument{3, Point::Vertex}, kDraw},
         6,
         "Slot can only appear once in the signature"},
        {{BufferArgument{0, Point::Vertex}, kDraw},
         6,
         "Argument requires IndirectCommandBuffer execution mode",
         Mode::Direct},
        {{Constants{0, Point::Fragment}, kDispatch},
         7,
         "Bind point must be Compute for Dispatch and DispatchThreads commands"},
        {{Constants{0, Point::Vertex}, DrawMesh()},
         7,
         "Bind points can only be Object, Mesh and Fragment for DrawMesh commands"},
        {{kPipelineState, kPipelineState, kDraw}, 8, "Argument can only be specified once"},
        {{Snapshot{0, 2, Point::Vertex | Point::Fragment, 4}, kDraw},
         9,
         "Bind point can only be either Vertex or Fragment for Draw and DrawIndexed commands"},
        {{snapshot, DrawMesh()}, 9, "Bind point can only be either Object, Mesh or Fragment for DrawMesh commands"},
        {{snapshot, snapshot, kDraw}, 9, "Argument identifier must be unique"},
        {{Snapshot{0, 2, Point::Vertex, 0}, kDraw}, 9, "Argument must specify a non-zero snapshot size"},
        {{Snapshot{0, 2, Point::Vertex, 1 << 16}, kDraw}, 9, "Argument is too large"},
        {{snapshot, Update{0, 0, 0}, kDraw}, 10, "Argument must specify a non-zero snapshot size"},
        {{Update{0, 0, 1}, snapshot, kDraw},
         10,
         "Argument identifier must refer to a previous ArgumentBufferUpdate command"},
        {{snapshot, Update{0, 3, 2}, kDraw}, 10, "Argument must lie within its snapshot"},
        {{Binding{1, 2, Point::Vertex}, kDraw},
         10,
         "Argument identifier must refer to a previous ArgumentBufferUpdate command"},
        {{snapshot, Binding(), kDraw}, 11, "Slot must be less than JRLMaxBufferBindingCount"},
    };
    // A refusal must return null and also fill in the domain, code and description of the error.
    // The message is printed with a wrong code, as that alone would not tell which row failed.
    for (const auto& refused : cases) {
        PKError error;
        EXPECT_EQ(context->newExecuteIndirectSignature(refused.arguments, refused.mode, refused.stride, &error),
                  nullptr);
        EXPECT_EQ(error.domain, "JROContextErrorDomain");
        EXPECT_EQ(error.code, refused.code) << refused.message;
        EXPECT_EQ(error.description, refused.message);
    }
}

// The first call fails for want of a pipeline and the second, with the same arguments, succeeds. A
// failed setup must therefore not be remembered by the context.
TEST_F(Signatures, OneWithoutItsSetupPipelineIsRefused) {
    FailNextPipelines();
    EXPECT_EQ(context->newExecuteIndirectSignature(Arguments{kDraw}, Mode::Direct, 16), nullptr);
    EXPECT_NE(context->newExecuteIndirectSignature(Arguments{kDraw}, Mode::Direct, 16), nullptr);
}

// Draws are of points, and each vertex or thread notes what it sees.
class Execution : public Signatures, public testing::WithParamInterface<Mode> {
public:
    // Keeps the signature for the rest of the test and hands out a bare pointer. The default mode
    // is read from the test parameter at the call, so tests without a parameter have to pass a
    // mode.
    JROExecuteIndirectSignature* Signature(const Arguments& arguments, uint32_t stride, Mode mode = GetParam()) {
        return m_signatures.emplace_back(context->newExecuteIndirectSignature(arguments, mode, stride)).Get();
    }

    // Binds a shader that appends the result of look for its thread or vertex number. The graphics
    // case also sets a new target, which begins another render pass. The two cases set separate
    // pipelines, so a test may call this once for each and then mix draws and dispatches.
    void SetShader(bool compute, std::function<Values(ShaderContext&, uint32_t thread)> look) {
        if (compute) {
            return list->setComputePipelineState(Kernel([=, this](ShaderContext& gpu, const ThreadInput& thread) {
                                                     seen.push_back(look(gpu, thread.positionInGrid[0]));
                                                 }),
                                                 kOne);
        }
        SetTargets(Target());
        list->setPrimitiveTopology(ZRLPrimitiveType::Point);
        list->setRenderPipelineState(
            Pipeline([](auto&...) {}, [=, this](ShaderContext& gpu, const VertexInput& vertex,
                                                VertexOutput&) { seen.push_back(look(gpu, vertex.vertexID)); }),
            1);
    }

    static Values ThreadAlone(ShaderContext&, uint32_t thread) { return {thread}; }

    // One group of one thread, or one point from vertex 0; either way the shader appends a single
    // entry for thread 0.
    void RunOneThread(bool compute) {
        compute ? list->dispatchThreadgroups(kOne) : list->drawPrimitivesWithVertexStart(0, 1, 1, 0);
    }

    // Filled by the shaders in the order in which they run.
    std::vector<Values> seen;

private:
    // The list is given bare pointers, so the signatures have to outlive the replay.
    std::vector<Ref<JROExecuteIndirectSignature>> m_signatures;
};

// The signature copies the 9-word block at slot 2, overwrites two words of the copy for a command,
// and binds that copy in place of the block. The checks are that commands do not see one another's
// words and that the bindings made on the list are back once the call is over.
TEST_P(Execution, EachCommandGetsItsOwnSnapshotAndTheNextDrawItsOwnBindings) {
    constexpr uint32_t kMaxCount = 3, kBlockWords = 9;
    for (const bool compute : {false, true}) {
        const Point point = compute ? Point::Compute : Point::Vertex;
        // Snapshot and binding take no words from a command. The update takes 2 and writes them at
        // words 5 and 6 of the block, the constant takes 1 and the draw 4, which makes the stride
        // of 7 words.
        Arguments arguments{Snapshot{7, 2, point, kBlockWords}, Update{7, 5, 2}, Binding{7, 2, point},
                            Constants{4, point, 1}, kDraw};
        if (compute)
            arguments.back() = kDispatch;
        JROExecuteIndirectSignature* signature = Signature(arguments, 7 * sizeof(uint32_t));
        // The sixth word is 0 as a draw's first vertex, but has to be 1 as the depth of a
        // dispatch, hence compute. A dispatch takes only three words, and the last one is then
        // padding.
        Values commands;
        // Writes one command more than kMaxCount. With a count of 4, a missing limit would run it
        // and add an entry with 53.
        for (uint32_t index = 0; index <= kMaxCount; ++index)
            commands.insert(commands.end(), {50 + index, 60 + index, 70 + index, 1, 1, compute, 0});

        // The counts cover no commands, fewer than the maximum, exactly the maximum, and one above
        // it.
        for (const uint32_t count : {0, 2, 3, 4}) {
            SetShader(compute, [](ShaderContext& gpu, uint32_t) {
                const auto block = gpu.Argument<std::array<uint32_t, kBlockWords>>(2);
                return Values{gpu.Argument<uint32_t>(0), block[4], block[5], block[6], block[8],
                              gpu.Argument<uint32_t>(4)};
            });
            // Slot 0 is not named in the signature, so the commands must inherit the 99.
            list->setAddress(Address({99}), 0, point);
            list->setAddress(Address({0, 1, 2, 3, 4, 5, 6, 7, 8}), 2, point);
            list->setAddress(Address({40}), 4, point);
            list->executeIndirectWithSignature(signature, Address(commands), Address({count}), kMaxCount);
            // Runs with whatever the call left bound, and so shows whether slots 2 and 4 were
            // restored.
            RunOneThread(compute);
            Submit();

            std::vector<Values> expected;
            // Words 4 and 8 of the block lie on either side of the update and keep their values.
            // Command 1, for example, sees 99, 4, 51, 61, 8 and 71.
            for (uint32_t index = 0; index < std::min(count, kMaxCount); ++index)
                expected.push_back({99, 4, 50 + index, 60 + index, 8, 70 + index});
            expected.push_back({99, 4, 5, 6, 8, 40});
            EXPECT_EQ(std::exchange(seen, {}), expected) << "compute " << compute << ", count " << count;
        }
    }
}

// Both calls use one signature in one submission. If the commands of the second were read when
// those of the first are, it would find zeros in the buffer and draw nothing.
TEST_P(Execution, ACallSeesArgumentsThatWereWrittenSinceTheCallBefore) {
    JROExecuteIndirectSignature* signature = Signature({kDraw}, 16);
    ZRLBuffer* written = Buffer(4);
    SetShader(false, ThreadAlone);
    list->executeIndirectWithSignature(signature, Address({1, 1, 10, 0}), Address({1}), 1);
    // Adding one turns these words into 1, 1, 20 and 0, the last by wrapping around. The dispatch
    // sets a compute pipeline only, so the second call still draws with the shader set above.
    Increment(written, Buffer({0, 0, 19, ~0u}));
    list->resourceBarrier({kUnorderedAccess, kGenericRead}, written);
    list->executeIndirectWithSignature(signature, written->gpuAddress(), Address({1}), 1);
    Submit();
    EXPECT_THAT(seen, ElementsAre(Values{10}, Values{20}));
}

TEST_P(Execution, CallsInLaterPassesShareOneSetupAndStridesAreWide) {
    // A stride of 80,000 bytes does not fit in 16 bits.
    constexpr uint32_t kStrideWords = 20'000;
    JROExecuteIndirectSignature* signature = Signature({kDraw}, kStrideWords * sizeof(uint32_t));
    for (const uint32_t first : {10, 20}) {
        Values commands(2 * kStrideWords);
        std::ranges::copy(Values{1, 1, first}, commands.begin());
        std::ranges::copy(Values{1, 1, first + 1}, commands.begin() + kStrideWords);
        SetShader(false, ThreadAlone);
        // The second call reads a count of 9, which the maximum cuts to 2. SetShader has set a new
        // target by then, so the calls fall into two passes, as the encoder count confirms.
        list->executeIndirectWithSignature(signature, Address(commands), first == 10 ? Address({2}) : Address({9}), 2);
    }
    EXPECT_EQ(Submit().renderEncoderCount, 2u);
    EXPECT_THAT(seen, ElementsAre(Values{10}, Values{11}, Values{20}, Values{21}));
}

TEST_P(Execution, DrawsAreConvertedToMeshThreadgroups) {
    const Ref<ZRLLibrary> library =
        MakeLibrary({{"object", ObjectFunction([&](ShaderContext& gpu, const ThreadgroupInput& group, ObjectOutput&) {
                          // Only the first threadgroup of a grid reports, which gives one entry
                          // for a command whatever the size of its grid.
                          if (group.threadgroupPosition == UInt3{})
                              seen.push_back({group.threadgroupsPerGrid[0], group.threadgroupsPerGrid[1],
                                              gpu.Argument<uint32_t>(4)});
                      })},
                     {"mesh", MeshFunction([](auto&&...) {})}});
    ZRLMeshRenderPipelineDescriptor descriptor;
    descriptor.objectFunction = library->newFunctionWithName("object");
    descriptor.meshFunction = library->newFunctionWithName("mesh");
    descriptor.rasterizationEnabled = false;
    descriptor.supportIndirectCommandBuffers = true;
    list->setMeshPipelineState(Keep(device->newRenderPipelineStateWithMeshDescriptor(descriptor)), kOne, kOne, 1);

    // These are the parameters of the conversion, bound below at slot 5, the one that ToMeshes
    // names by default.
    const DrawPrimitivesUniforms uniforms{.primitiveType = ZRLPrimitiveType::TriangleStrip,
                                          .verticesPerObjectThreadgroup = 10};
    list->setBytes(&uniforms, sizeof uniforms, 5, Point::Object | Point::Mesh);
    // A count address of 0 means that the maximum of 2 commands runs. The second word of a command
    // becomes the height of the grid. The expected widths match a strip shared out by tens: 22 - 2
    // = 20 gives 2, and 23 - 2 = 21 gives 3 when rounded up.
    list->executeIndirectWithSignature(Signature({Constants{4, Point::Object | Point::Mesh}, DrawMesh{ToMeshes()}}, 16),
                                       Address({22, 3, 0, 0, 23, 1, 0, 0}), 0, 2);
    Submit();
    EXPECT_THAT(seen, ElementsAre(Values{2, 3, 22}, Values{3, 1, 23}));
}

TEST_P(Execution, APredicateWrittenOnTheGpuSkipsEveryKindOfWork) {
    for (const uint32_t value : {0, 1}) {
        // The predicate starts with the opposite value, so the outcome is right only if the fill
        // on the GPU has landed before the predicate is read.
        ZRLBuffer *predicate = Buffer(Values(2, !value)), *filled = Buffer(1);
        list->fillBuffer(predicate, {0, 8}, value);
        list->resourceBarrier({kUnorderedAccess, kIndirectArgument}, predicate);
        // Work is skipped while the 8 bytes are zero: a value of 0 drops everything recorded after
        // this, and 1 lets it run.
        list->setPredication(predicate->gpuAddress(), JROPredicationOperation::EqualZero);
        SetShader(false, ThreadAlone);
        SetShader(true, [](ShaderContext&, uint32_t thread) { return Values{100 + thread}; });
        // The indexed draw takes index 1 of this buffer, which is 7, and adds its base vertex of
        // -5, so it reports vertex 2.
        list->setIndexBuffer(Address({0, 7}), ZRLIndexType::UInt32, 8);

        list->drawPrimitivesWithVertexStart(1, 1, 1, 0);
        list->drawIndexedPrimitivesWithIndexCount(1, 1, 1, -5, 0);
        list->drawPrimitivesWithIndirectBuffer(Address({1, 1, 3, 0}));
        list->executeIndirectWithSignature(Signature({kDraw}, 16), Address({1, 1, 4, 0}), 0, 1);
        list->dispatchThreadgroups(kOne);
        list->dispatchThreads({2, 1, 1});
        // Fills obey the predicate too, which is why the buffer ends up holding the value itself.
        list->fillBuffer(filled, {0, 4}, 1);
        Submit();
        // Compared without regard to order, since no barriers order the draws against the
        // dispatches.
        const std::vector<Values> all{{1}, {2}, {3}, {4}, {100}, {100}, {101}};
        EXPECT_THAT(std::exchange(seen, {}), testing::UnorderedElementsAreArray(value ? all : std::vector<Values>()));
        EXPECT_THAT(Words(filled), Each(value));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Execution, testing::Values(Mode::Direct, Mode::IndirectCommandBuffer));

using CommandBufferMode = Execution;

// These tests have no parameter, so GetParam cannot be used and the mode is passed to Signature.
TEST_F(CommandBufferMode, CommandsBringTheirOwnIndexBufferAndBuffers) {
    constexpr uint32_t kR16Uint = 57, kR32Uint = 42;
    // Read as 16-bit indices the words are 1, 2, 3, 0, and as 32-bit ones 0x00020001 and 3. Index
    // 1 is therefore 2 or 3, and with the base vertex of 10 the shader sees 12 or 13.
    const ZRLGPUAddress indices = Address({0x0002'0001, 3});
    Values commands;
    // A command has 11 words, or 44 bytes: the address for slot 9, low word first, then the
    // address, size and format of the index buffer, then five words for the draw. The buffer at
    // slot 9 holds the format, which ties an entry in seen to its command.
    for (const uint32_t format : {kR16Uint, kR32Uint}) {
        const ZRLGPUAddress bound = Address({format});
        commands.insert(commands.end(), {uint32_t(bound), uint32_t(bound >> 32), uint32_t(indices),
                                         uint32_t(indices >> 32), 8, format, 1, 1, 1, 10, 0});
    }
    SetShader(false, [](ShaderContext& gpu, uint32_t vertex) { return Values{vertex, gpu.Argument<uint32_t>(9)}; });
    list->executeIndirectWithSignature(
        Signature({BufferArgument{9, Point::Vertex}, IndexBuffer{ToIndexBuffer()}, kDrawIndexed}, 44,
                  Mode::IndirectCommandBuffer),
        Address(commands), 0, 2);
    Submit();
    EXPECT_THAT(seen, ElementsAre(Values{12, kR16Uint}, Values{13, kR32Uint}));
}

TEST_F(CommandBufferMode, AnApplicationsCommandBufferIsCopiedResetAndExecuted) {
    constexpr auto kType = ZRLIndirectCommandType::ConcurrentDispatchThreads;
    ZRLIndirectCommandBuffer* commands = Keep(device->newIndirectCommandBufferWithDescriptor(
        {.commandTypes = kType, .inheritPipelineState = true, .inheritBuffers = true}, 4, {}));
    // The kernel, the copy, the reset and the executions all touch the same command buffer, so a
    // barrier is needed between these steps.
    const auto order = [&] { list->resourceBarrier({kAnyUse, kAnyUse}, commands); };
    list->setComputePipelineState(
        Kernel([&](ShaderContext& gpu, const ThreadInput& thread) {
            const uint32_t index = thread.positionInGrid[0];
            // Command 0 gets a grid of one thread and command 1 a grid of two, so the number of
            // entries tells which of them ran.
            gpu.WriteIndirectCommand(commands->gpuResourceID(), index,
                                     {.type = kType, .grid = {index + 1, 1, 1}, .threadsPerThreadgroup = {1, 1, 1}});
        }),
        kOne);
    list->dispatchThreads({2, 1, 1});
    order();
    // Commands 2 and 3 become copies of 0 and 1. This must come before the reset, which empties
    // command 1 but not its copy.
    list->copyIndirectCommandBuffer(commands, {0, 2}, commands, 2);
    order();
    list->resetCommandsInBuffer(commands, {1, 1});
    order();
    // The commands inherit their pipeline, so this one runs and not the kernel that wrote them.
    SetShader(true, ThreadAlone);
    list->executeCommands(JROICBPipelineType::Compute, commands, ZRLRange{0, 2});
    // The range is read from a buffer: one command from index 3, the copy with two threads. The
    // range before it gives thread 0 from command 0 and nothing from the reset command 1.
    list->executeCommands(JROICBPipelineType::Compute, commands, Address({3, 1}));
    Submit();
    EXPECT_THAT(seen, ElementsAre(Values{0}, Values{0}, Values{1}));
}

} // namespace
