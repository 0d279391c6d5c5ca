/*
 * Checks how the compiler caches converted shader stages: what makes two requests the same, and
 * what happens when they come at once, fail, or follow a clear. Most tests compile through the
 * fixture's compiler or its stage cache, then compare the returned pointers, since an equal
 * pointer means a shared result. The reference converter supplies the other evidence: it counts
 * conversions, and an observer called during a conversion can hold it up or record its ID. The
 * observers capture locals of the test by reference, so those locals must outlive the conversions.
 */
#include "pipeline_fixture.h"
#include "reference/converter/container_builder.h"
#include "shaders/node_library.h"
#include "shaders/pipeline_stages_cache.h"
#include "shaders/stage_cache.h"
#include "support/process.h"

#include <latch>
#include <thread>

namespace {

using namespace hlsl;
using testing::Each;
using testing::ElementsAre;

// The cache belongs to the fixture's compiler, so stages compiled through Compiler() and through
// Cache() meet in the same place.
struct StageCache : PipelineFixture {
    VLMStageCache& Cache() { return Compiler().StageCache(); }
};

// Hands over the bytes without FromContainer, and the digest then follows from their content. The
// cast is needed because braces do not allow narrowing from size_t.
VLMShaderBytecode LibraryOf(const std::vector<std::byte>& bytes) {
    return {bytes.data(), uint32_t(bytes.size())};
}

TEST(CompilerOptions, FollowTheFamilyTheOSAndTheEnvironment) {
    const struct {
        uint32_t family;
        PKOperatingSystemVersion os;
        const char *variable, *value;
        uint32_t flags;
        // Both depend on the family and the OS together. Family 1009 has both on 14.4 and neither
        // on 14.3, while 1008 on 14.4 has detection without yield.
        bool yield, detection;
    } cases[] = {
        {1009, {14, 4}, "VLM_LOD_BIAS", "1", 0x7BF, true, true},
        {1010, {27, 0}, "VLM_LOD_BIAS", "1", 0x697, true, true},
        {1009, {14, 3}, "VLM_BOUNDS_CHECK", "yes", 0x7BE, false, false},
        {1008, {14, 4}, "VLM_FORCE_RTZ_TEXWRITE", "2", 0x7FF, false, true},
        {1007, {15, 0}, "VLM_SAMPLE_NAN_TO_ZERO", "0", 0x79F, false, false},
    };
    for (const auto& expected : cases) {
        // A child process keeps the profile and the environment variable of one row from reaching
        // the next row or another test.
        ExpectInChild([&] {
            // The profile and the variable must be in place before the compiler is built, since
            // its family is expected to come from the profile.
            reference::SetProfile({expected.os, expected.family});
            setenv(expected.variable, expected.value, 1);
            const VLMCompiler compiler(*ZRLCopyAllDevices().front());
            EXPECT_EQ(compiler.GPUFamily(), expected.family);

            // The first call, with null, only asks for the size; the second fills the buffer.
            std::vector<uint8_t> version(compiler.WriteVersion(nullptr));
            compiler.WriteVersion(version.data());
            // These are bytes 32 to 63 of the version. The yield bytes therefore lie at 52 to 57,
            // and the detection byte at 58 is followed by five ones that end the range.
            const std::span<const uint8_t> bytes = std::span(version).subspan(32, 32);
            const std::array<uint8_t, 6> yield{1, 3, 128, 0, 0, 8};
            // Without yield the same six bytes must be zero, which is what the value-initialized
            // array stands for.
            EXPECT_THAT(bytes.subspan(20, 6), testing::ElementsAreArray(expected.yield ? yield : decltype(yield){}));
            EXPECT_THAT(bytes.subspan(26), ElementsAre(expected.detection, 1, 1, 1, 1, 1));
            EXPECT_EQ(VLMCompilerOptions::ForThisProcess(expected.family).CompatibilityFlags().ToBits(),
                      expected.flags);
        });
    }
}

TEST_F(StageCache, ManyThreadsShareOneConversionAndOneLibrary) {
    constexpr int kThreads = 16;
    VLMStageCache& cache = Cache();
    std::latch asking(kThreads);
    // Holds the one conversion until all 16 threads are about to ask, so the others cannot all
    // arrive after it has ended.
    reference::SetConversionObserver([&](auto) { asking.wait(); });

    // Sized beforehand, so each thread writes only its own slot and no lock is needed.
    std::vector<const VLMStageResult*> results(kThreads);
    std::vector<Ref<ZRLLibrary>> libraries(kThreads);
    std::vector<std::jthread> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&, index] {
            // Must come before the compile call. The converting thread waits for the latch too,
            // and would wait forever if it had not yet counted itself.
            asking.count_down();
            results[index] = cache.CompileCompute(BytecodeOf(shaders::kFillCS), {});
            libraries[index] = results[index]->GetAndRetainLibrary(GPU());
        });
    }
    // Destroying the jthreads joins them, so the results are complete before they are read.
    threads.clear();

    EXPECT_EQ(reference::ConversionCount(), 1u);
    EXPECT_EQ(results[0]->index, 1u);
    EXPECT_TRUE(libraries[0]);
    EXPECT_THAT(results, Each(results[0]));
    EXPECT_THAT(libraries, Each(libraries[0]));
}

// Neither conversion can end before the other has begun.
TEST_F(StageCache, DifferentKeysConvertAtTheSameTime) {
    VLMCompiler& compiler = Compiler();
    std::latch converting(2);
    // If one lock covered both conversions, the first would wait here for a second that could not
    // start, and the test would hang rather than fail.
    reference::SetConversionObserver([&](auto) { converting.arrive_and_wait(); });

    // Declared after the latch, so it is joined before the latch is destroyed.
    const std::jthread other(
        [&] { EXPECT_TRUE(compiler.CompileComputePipelineStages({{}, BytecodeOf(shaders::kFillCS)})); });
    EXPECT_TRUE(compiler.CompileComputePipelineStages({{}, BytecodeOf(shaders::kCopyCS)}));
}

TEST_F(StageCache, FailureIsLoggedOnceAndNotRetried) {
    const char garbage[] = "no container at all";
    std::vector<std::byte> unknownDXBC =
        converter::ContainerBuilder().AddProgram(ShaderBytecodeKind::DXBC, DXILShaderKind::Compute).Build();
    const std::pair<VLMShaderBytecode, const char*> cases[] = {
        {VLMShaderBytecode::FromContainer(garbage, sizeof garbage), "Failed to compile stage Compute - error:1, "},
        {BytecodeOf(shaders::kRedPS), "Shader stage: 2 does not match expected stage: 8"},
        {{}, "Failed to compile stage Compute"},
        {BytecodeOf(Bytecode(unknownDXBC)), "Failed to compile stage Compute"},
    };
    for (const auto& [bytecode, message] : cases) {
        // Counted anew for each row, because the rows share text: the message of the last two is
        // also the start of the first row's.
        const size_t reports = log.Count(message);
        EXPECT_FALSE(Cache().CompileCompute(bytecode, {}));
        // Taken after the first attempt, so it does not matter whether that attempt got as far as
        // a conversion. Only the second must add none.
        const uint64_t conversions = reference::ConversionCount();
        EXPECT_FALSE(Cache().CompileCompute(bytecode, {}));
        EXPECT_EQ(reference::ConversionCount(), conversions);
        EXPECT_EQ(log.Count(message), reports + 1) << message;
    }
}

TEST_F(StageCache, ShaderIDSpellsOutTheKey) {
    std::vector<std::string> ids;
    reference::SetConversionObserver([&](std::string_view id) { ids.emplace_back(id); });

    // A digest given by hand makes the start of the ID predictable: 11 and 22 appear in it as
    // decimal digits, and the size ends the head.
    const VLMShaderBytecode shader(shaders::kPositionVS.data(), shaders::kPositionVS.size(), {11, 22});
    const std::string head = "811220" + std::to_string(shader.size);
    Cache().CompileVertex(shader, {}, {.stripCut = IRStripCutIndex::Index32});
    Cache().CompileVertex(shader, {}, {.pointTopology = true, .renderTargetIndexID = 0});
    // The fields are joined without separators. The first tail reads 0, 2, 0, 4294967295,
    // 4294967295, 0, 0, where the 2 is the strip cut. In the second, the point topology turns the
    // third field into 1, and a render target index ID of 0 replaces the second 4294967295, so
    // zero is distinct from unset.
    EXPECT_THAT(ids, ElementsAre(head + "0204294967295429496729500", head + "0014294967295000"));
}

TEST_F(StageCache, BytesThatAreNoSignedContainerAreToldApartByTheirContent) {
    const char first[] = "root signature A", second[] = "root signature B";
    // IDs count up from 1 in order of first sight, and known bytes get their old ID back. The two
    // strings differ in a single letter.
    EXPECT_EQ(Compiler().GetRootSignatureID(first, sizeof first), 1u);
    EXPECT_EQ(Compiler().GetRootSignatureID(second, sizeof second), 2u);
    EXPECT_EQ(Compiler().GetRootSignatureID(first, sizeof first), 1u);

    const auto unsignedDigest = [](std::byte content) {
        auto container = converter::ContainerBuilder().AddPart(DXILFourCC("PRIV"), {&content, 1}).Build();
        // Bytes 4 to 19 of a container hold its digest. With them zeroed, the two containers can
        // be told apart only by the one byte of content.
        std::fill_n(&container[4], 16, std::byte(0));
        return BytecodeOf(Bytecode(container)).digest;
    };
    EXPECT_NE(unsignedDigest(std::byte(1)), unsignedDigest(std::byte(2)));
    EXPECT_NE(VLMShaderBytecode::FromContainer(first, sizeof first).digest,
              VLMShaderBytecode::FromContainer(second, sizeof second).digest);
}

TEST_F(StageCache, DescriptionsShareStagesUnlessTheConversionDiffers) {
    using Desc = VLMGraphicsPipelineStateDesc;
    // Each row makes one change to the base description and says which results must then be new
    // objects. The mask rows show the rule: with one sample only bit 0 counts, so mask 1 equals
    // the base's full mask, but with four samples mask 5 leaves out samples 1 and 3 and needs
    // another fragment function.
    const struct {
        const char* what;
        void (*change)(Desc&);
        bool newSet, newVertex, newFragment, newStageIn;
    } cases[] = {
        {"blending", [](Desc& d) { d.blend.renderTargets[0].blendEnable = true; }, false, false, false, false},
        {"unused mask bits", [](Desc& d) { d.sampleMask = 1; }, false, false, false, false},
        {"sample mask", [](Desc& d) { d.sampleCount = 4, d.sampleMask = 5; }, true, false, true, false},
        {"integer target", [](Desc& d) { d.rtvFormats[0] = DXGI_FORMAT_R32_UINT; }, true, false, true, false},
        {"float target", [](Desc& d) { d.rtvFormats[0] = DXGI_FORMAT_R32_FLOAT; }, true, false, true, false},
        {"depth", [](Desc& d) { d.depthStencil.depthEnable = true, d.dsvFormat = DXGI_FORMAT_D32_FLOAT; }, true, false,
         true, false},
        {"second source",
         [](Desc& d) { d.blend.renderTargets[0] = {.blendEnable = true, .destBlendAlpha = VLMBlend::Src1Alpha}; }, true,
         false, true, false},
        {"points", [](Desc& d) { d.primitiveTopologyType = VLMPrimitiveTopologyType::Point; }, true, true, false,
         false},
        {"strip cut", [](Desc& d) { d.ibStripCutValue = VLMStripCutValue::Max16Bit; }, true, true, false, false},
        {"input layout", [](Desc& d) { AddInput(d, "NORMAL"); }, true, false, false, true},
        {"stream output", [](Desc& d) { d = WithStreamOut(d); }, true, true, false, false},
    };

    VLMCompiler& compiler = Compiler();
    const PipelineStagesCacheValue& base = *compiler.CompileGraphicsPipelineStages(TriangleDesc());
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.what);
        // Starts afresh, so the changes of earlier rows do not add up.
        Desc desc = TriangleDesc();
        expected.change(desc);
        const PipelineStagesCacheValue* stages = compiler.CompileGraphicsPipelineStages(desc);
        ASSERT_TRUE(stages);
        // Comparing the inequality with the flag checks both directions: a needless new object
        // fails as surely as a wrongly shared one.
        EXPECT_EQ(stages != &base, expected.newSet);
        EXPECT_EQ(stages->vertex != base.vertex, expected.newVertex);
        EXPECT_EQ(stages->fragment != base.fragment, expected.newFragment);
        EXPECT_EQ(stages->stageIn != base.stageIn, expected.newStageIn);
    }
}

TEST_F(StageCache, RasterizedStreamIsPartOfTheStreamOutFunction) {
    // A geometry shader is used because only that stage can write to streams other than 0.
    VLMGraphicsPipelineStateDesc desc = WithStreamOut(GeometryDesc());
    const VLMStageResult* firstStream = Compiler().CompileGraphicsPipelineStages(desc)->streamOut;
    desc.streamOut.rasterizedStream = 1;
    EXPECT_NE(Compiler().CompileGraphicsPipelineStages(desc)->streamOut, firstStream);
}

TEST_F(StageCache, LibrariesThatDifferOnlyAtTheirEndRunDifferentCode) {
    // None of the sizes is a multiple of 64, so the last byte lies in an unfinished block; 100,
    // for instance, is one whole block and 36 bytes.
    for (size_t size : {1, 63, 100}) {
        std::vector<std::byte> library(size);
        const VLMDigest before = LibraryOf(library).digest;
        library.back() = std::byte(1);
        EXPECT_NE(LibraryOf(library).digest, before) << size;
    }

    // Unsigned, and padded so that the shader's name lies in an unfinished block of 64 bytes.
    const auto libraryOf = [](const Shader& shader) {
        const auto build = [&](size_t padding) {
            return converter::ContainerBuilder()
                .AddProgram(ShaderBytecodeKind::DXIL, DXILShaderKind::Library)
                .AddPart(DXILFourCC("PRIV"), std::vector<std::byte>(padding))
                .NameShaders({{shader.Definition().name, DXILShaderKind::Compute, shader.Definition().fingerprint}})
                .Build();
        };
        // Brings the size to 60 past a multiple of 64. If the unpadded library took 200 bytes, 200
        // % 64 is 8, the padding 52 and the total 252, or three blocks and 60 bytes.
        std::vector<std::byte> library = build(60 - build(0).size() % 64);
        std::fill_n(&library[4], 16, std::byte(0));
        return library;
    };
    const auto one = libraryOf(ComputeShader("write1", {1, 1, 1}, [](RWStructuredBuffer<uint, 0> out) { out[0] = 1; }));
    const auto two = libraryOf(ComputeShader("write2", {1, 1, 1}, [](RWStructuredBuffer<uint, 0> out) { out[0] = 2; }));
    // Makes sure that the case is the intended one: all whole blocks are equal, so the difference
    // lies in the tail.
    ASSERT_TRUE(std::equal(one.begin(), one.end() - one.size() % 64, two.begin()));

    const FillRootSignature rootSignature(Compiler());
    VLMComputePipelineState first(Device(), {rootSignature, LibraryOf(one)}),
        second(Device(), {rootSignature, LibraryOf(two)});
    // Each shader writes its own number whatever the constant is, so a library taken for the other
    // shows in the buffer.
    EXPECT_EQ(Dispatch(first, rootSignature, 0)[0], 1u);
    EXPECT_EQ(Dispatch(second, rootSignature, 0)[0], 2u);
}

TEST_F(StageCache, RayTracingExportsAndWrappersAreKeyedByAllTheirSettings) {
    const auto bytes = Library({ShaderOfKind(DXILShaderKind::Miss, "sky", {}, [] {}),
                                ShaderOfKind(DXILShaderKind::ClosestHit, "ground", {}, [] {})});
    const auto compileAll = [&](VLMCompiler& compiler) {
        VLMStageCache& cache = compiler.StageCache();
        // Made here because its ID comes from the compiler in use. It is passed once as the second
        // argument and once as the third, which must give different keys.
        const FillRootSignature root(compiler);
        // Nine calls but eight distinct results, because the callable mask does not change the
        // wrapper. The set drops the repeated pointer.
        return std::set{
            cache.CompileRTFunction(LibraryOf(bytes), {}, {}, {"sky"}, {}),
            cache.CompileRTFunction(LibraryOf(bytes), {}, {}, {"ground"}, {}),
            cache.CompileRTFunction(LibraryOf(bytes), root, {}, {"sky"}, {}),
            cache.CompileRTFunction(LibraryOf(bytes), {}, root, {"sky"}, {}),
            cache.CompileRTFunction(LibraryOf(bytes), {}, {}, {"sky"}, {.shared = {.maxRecursionDepth = 2}}),
            cache.CompileRTFunction(LibraryOf(bytes), {}, {}, {"sky"}, {.shared = {.enableDSA = true}}),
            cache.CompileIntersectionWrapperFunction({}),
            cache.CompileIntersectionWrapperFunction({.shared = {.callableMask = 1}}), // the same wrapper
            cache.CompileIntersectionWrapperFunction({.procedural = true}),
        };
    };
    {
        // This compiler is gone before the second one asks, so nothing can be shared through its
        // memory.
        VLMCompiler earlierRun(GPU());
        compileAll(earlierRun);
    }
    EXPECT_EQ(reference::ConversionCount(), 8u);
    const auto results = compileAll(Compiler());
    // Still eight: the second compiler found every result among those kept from the earlier run.
    EXPECT_EQ(reference::ConversionCount(), 8u);
    EXPECT_EQ(results.size(), 8u);
    // The size alone would not reveal one failed call, since a single null also counts as a
    // distinct element.
    ASSERT_FALSE(results.contains(nullptr));
    EXPECT_FALSE(Cache().CompileRTFunction(LibraryOf(bytes), {}, {}, {"absent"}, {}));
}

TEST_F(StageCache, NodesAreConvertedAnewForAnotherGraph) {
    const auto bytes = Library({ShaderOfKind(DXILShaderKind::Node, "root", {1, 1, 1}, [] {}),
                                ShaderOfKind(DXILShaderKind::Node, "leaf", {1, 1, 1}, [] {})});
    const auto library = std::make_unique<NodeShaderDXILLibrary>(ShaderBytecode(bytes.data(), bytes.size()),
                                                                 NodeShaderDXILLibrary::Renames());
    NodeShaderDescriptors nodes;
    for (const char16_t* name : {u"root", u"leaf"})
        nodes.emplace_back(std::make_shared<NodeShaderDescriptor>())->nodeID = {0, name, name, name};
    VLMStageCache& cache = Cache();
    // Captures by reference, so each call sees the edits made to the nodes and the library since
    // the last one.
    const auto compile = [&] { return cache.CompileNodes({&library, 1}, nodes, {&nodes, 1}); };

    EXPECT_FALSE(cache.CompileNodes({}, nodes, {}));
    const VLMStageResult* first = compile();
    ASSERT_TRUE(first);
    // Compiling also writes to the descriptors: the leaf receives the library of the whole result.
    EXPECT_EQ(nodes[1]->libraryBinary->data, first->library.data);
    EXPECT_EQ(compile(), first);

    // The link is a plain pointer; the nodes vector keeps the leaf alive.
    nodes[0]->outputs.emplace_back().outputNodes = {nodes[1].get()};
    const VLMStageResult* linked = compile();
    EXPECT_NE(linked, first);

    UINT grid[] = {1, 1, 1};
    const D3D12_BROADCASTING_LAUNCH_OVERRIDES launch{.pDispatchGrid = grid};
    const D3D12_NODE node{.Shader = {u"root", D3D12_NODE_OVERRIDES_TYPE_BROADCASTING_LAUNCH, {&launch}}};
    const std::vector overridden{&node};
    library->overrides.nodes = &overridden;
    const VLMStageResult* withOverrides = compile();
    // Changes the grid in place while every pointer to it stays the same, so the key must cover
    // the values behind the pointers.
    grid[2] = 2;
    EXPECT_THAT(compile(), testing::Not(testing::AnyOf(linked, withOverrides)));

    nodes[0]->nodeID.functionName = u"absent";
    // Emptied first, so that the last check shows a failed compile leaves even the node with a
    // valid name without a library.
    nodes[1]->libraryBinary.reset();
    EXPECT_FALSE(compile());
    EXPECT_FALSE(nodes[1]->libraryBinary);
}

// A cache that is cleared, as a damaged disk cache is, forgets the stages of every kind and converts them again.
TEST_F(StageCache, ClearForgetsStagesOfEveryKind) {
    const auto bytes = Library({ShaderOfKind(DXILShaderKind::Node, "root", {1, 1, 1}, [] {})});
    const auto library = std::make_unique<NodeShaderDXILLibrary>(ShaderBytecode(bytes.data(), bytes.size()),
                                                                 NodeShaderDXILLibrary::Renames());
    NodeShaderDescriptors nodes;
    nodes.emplace_back(std::make_shared<NodeShaderDescriptor>())->nodeID = {0, u"root", u"root", u"root"};
    VLMStageCache& cache = Cache();

    const struct {
        const char* kind;
        std::function<const VLMStageResult*()> compile;
    } cases[] = {
        {"compute", [&] { return cache.CompileCompute(BytecodeOf(shaders::kEmptyCS), {}); }},
        {"node", [&] { return cache.CompileNodes({&library, 1}, nodes, {&nodes, 1}); }},
    };
    for (const auto& [kind, compile] : cases) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(compile());
        // Read after the first compile, so the repeat must add nothing and the compile after the
        // clear exactly one.
        const uint64_t conversions = reference::ConversionCount();
        ASSERT_TRUE(compile());
        EXPECT_EQ(reference::ConversionCount(), conversions);

        reference::DrainAllQueues(); // the records that are queued refer to the results
        // Results returned earlier must not be used after this, which is why the loop keeps no
        // pointer to them.
        cache.Clear();
        ASSERT_TRUE(compile());
        EXPECT_EQ(reference::ConversionCount(), conversions + 1);
    }
}

TEST_F(StageCache, EntryPointsAreListedForBothKindsOfBytecode) {
    const auto list = [](const Bytecode& bytes, ShaderBytecodeKind kind) {
        return getEntryPointsFromBytecode({bytes.data(), bytes.size(), kind});
    };
    const DXILEntryPoint entry{"stock.invertGS", DXILShaderKind::Geometry};
    EXPECT_THAT(list(shaders::kInvertGS, ShaderBytecodeKind::DXIL), ElementsAre(entry));
    EXPECT_THAT(list(shaders::kInvertGS.DXBC(), ShaderBytecodeKind::DXBC), ElementsAre(entry));
    // The kind is not guessed from the bytes: the same valid container yields nothing when its
    // kind is unstated.
    EXPECT_TRUE(list(shaders::kInvertGS, ShaderBytecodeKind::Unstated).empty());
}

} // namespace
