/*
 * Checks that stages and pipelines compiled by one run are found on disk by the next, and that
 * damaged, stale, taken or missing cache storage costs new conversions while pipelines are still
 * made. RunProgram makes two pipelines with a compiler of its own and returns the number of
 * conversions, so 0 means that all came from disk. The edit helpers rewrite single records between
 * such runs, when the compiler of the last run is gone. Tests that need fresh process state,
 * another user or a rival for a slot do that work in a child process.
 */
#include "files.h"
#include "pipeline_fixture.h"
#include "shaders/cache_slot.h"
#include "shaders/pipeline_stages_cache.h"
#include "shaders/stage_cache.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;

constexpr const char* kCacheFiles[] = {"bytecode_cache.bin", "rootsignature_cache.bin", "stage_cache.bin",
                                       "pipeline_cache.bin"};

// A compiler of the test's own stands for a run of the program: it opens the disk cache and is done with it when it
// dies.
struct DiskCache : PipelineFixture {
    // Pins the system version and GPU family, since both end up in what the tests compare: 1009 in
    // the Orvelle9 of the slot name, and 15.1.0 at the end of version.bin.
    static void SetUpTestSuite() { reference::SetProfile({.os = {15, 1, 0}, .gpuFamily = 1009}); }

    static std::string SlotBase() { return VLMCompiler::GetUserCachePath() + "ZRLGPUFamilyOrvelle9"; }
    static fs::path Slot(int number = 0) { return SlotBase() + "_" + std::to_string(number); }

    // Has two pipelines made, and tells how many conversions that took.
    uint64_t RunProgram() {
        const uint64_t before = reference::ConversionCount();
        VLMCompiler compiler(GPU());
        const FillRootSignature rootSignature(compiler);
        // Compute comes first, which makes its stage record 0 of stage_cache.bin and the graphics
        // pipeline record 1 of pipeline_cache.bin. EditStage and EditPipeline rely on this order.
        EXPECT_TRUE(compiler.CompileComputePipelineStages({rootSignature, BytecodeOf(shaders::kFillCS)}));
        EXPECT_TRUE(compiler.CompileGraphicsPipelineStages(TriangleDesc()));
        return reference::ConversionCount() - before;
    }

    // Changes the part of the given type at the start of one record's payload.
    template <class Part>
    static void EditRecord(const char* file, size_t record, const std::function<void(Part&)>& edit) {
        // The whole file is read and written back with one record changed. Asking for a record
        // that is not there throws from at().
        std::vector<FileBytes> payloads = ReadPayloads(Slot() / file);
        Part part = *ReadRecordPart<Part>(payloads.at(record));
        edit(part);
        WriteRecordPart(std::span(payloads[record]), part);
        WritePayloads(Slot() / file, payloads);
    }
    // Taking a std::function and not a bare lambda lets EditRecord deduce Part from its signature,
    // so callers can write auto& for the header.
    static void EditStage(const std::function<void(StageRecordHeader&)>& edit) {
        EditRecord("stage_cache.bin", 0, edit);
    }
    static void EditPipeline(const std::function<void(PipelineRecordHeader&)>& edit) {
        EditRecord("pipeline_cache.bin", 1, edit);
    }
};

TEST_F(DiskCache, SecondRunConvertsNothingAndBehavesTheSame) {
    const auto run = [&](bool isFirst) {
        // The first run gives IDs 1, 2 and 3 to paddings 4, 2 and 6. The second asks for padding 2
        // first and must still get 2, which only the disk can tell it, and the new padding 8 gets
        // 4, the next one free.
        if (isFirst)
            FillRootSignature(Compiler(), 4);
        const FillRootSignature rootSignature(Compiler(), 2);
        EXPECT_EQ(rootSignature.ID(), 2u);
        EXPECT_EQ(FillRootSignature(Compiler(), isFirst ? 6 : 8).ID(), isFirst ? 3u : 4u);

        VLMComputePipelineState fill(Device(), {rootSignature, BytecodeOf(shaders::kFillCS.DXBC())});
        EXPECT_THAT(Dispatch(fill, rootSignature, 40), ElementsAre(40, 41, 42, 43));
        for (const auto& desc : {TriangleDesc(), WithStreamOut(GeometryDesc()), TessellationDesc(), MeshDesc()})
            EXPECT_FALSE(VLMGraphicsPipelineState(Device(), desc).IsNoOp());

        EXPECT_EQ(reference::ConversionCount() != 0, isFirst);
        EXPECT_FALSE(log.Contains("Clearing shader cache"));
        reference::DrainAllQueues();
    };
    ExpectInChild([&] { run(true); });
    const FileBytes stages = ReadFile(Slot() / "stage_cache.bin"), pipelines = ReadFile(Slot() / "pipeline_cache.bin");
    ExpectInChild([&] { run(false); });
    // Everything the second run needs is on disk already, so both files must stay the same to the
    // byte. The root signature file is not compared, because padding 8 is new to it.
    EXPECT_TRUE(ReadFile(Slot() / "stage_cache.bin") == stages && ReadFile(Slot() / "pipeline_cache.bin") == pipelines);
}

// Leaves `garbage` in the stack below the caller, where the frames of its next calls will lie.
[[gnu::noinline]] void FillStack(uint8_t garbage) {
    // The bytes stay in memory after the return, below the caller's frame. noinline keeps this
    // frame apart from the caller's, so that it is really released.
    std::array<uint8_t, 256 * 1024> bytes;
    std::memset(bytes.data(), garbage, bytes.size());
    // Claims to read the buffer; without it the memset could be dropped as a store that nothing
    // uses.
    asm volatile("" : : "r"(bytes.data()) : "memory");
}

// Keys reach the files as the bytes they are made of. Whatever the memory held where they were made, the same stages
// and pipelines leave the same files. Each key is made straight after the stack has been filled.
TEST_F(DiskCache, KeysLeaveNoUnsetBytesInTheFiles) {
    // 0xA5 and 0x5A are complements, so a bit that leaks from the stack differs from the 0x00 run
    // in one of the two. The 0x00 run is the one the others are compared with.
    constexpr uint8_t kGarbage[] = {0x00, 0xA5, 0x5A};
    const auto saved = [](const char* file, uint8_t garbage) {
        return TestDirectory() / (std::to_string(garbage) + file);
    };
    // Without a fake stack for each frame, a frame lies where the filling was.
    setenv("ASAN_OPTIONS", "detect_stack_use_after_return=0", 1);
    for (const uint8_t garbage : kGarbage) {
        ExpectInChild([&] {
            // A stage found on disk would not be made and recorded again, so each round has to
            // start with no slot.
            fs::remove_all(Slot());
            VLMCompiler compiler(GPU());
            VLMStageCache& stages = compiler.StageCache();
            const VLMGraphicsPipelineStateDesc descs[] = {TriangleDesc(), WithStreamOut(GeometryDesc()),
                                                          TessellationDesc(), MeshDesc()};
            const auto& [triangle, geometry, tessellation, mesh] = descs;
            constexpr auto kStripCut = IRStripCutIndex::Index32;
            const std::function<const VLMStageResult*()> conversions[] = {
                [&] { return stages.CompileCompute(BytecodeOf(shaders::kFillCS), {}); },
                [&] {
                    return stages.CompileVertex(triangle.vertexShader, {},
                                                {.streamOut = true, .stripCut = kStripCut, .tessellation = true});
                },
                [&] { return stages.CompileFragment(triangle.pixelShader, {}, {.integerTargets = 2}); },
                [&] { return stages.CompileGeometry(geometry.geometryShader, {}, true, true, kStripCut); },
                [&] { return stages.CompileHull(tessellation.hullShader, {}, true, kStripCut); },
                [&] {
                    return stages.CompileDomain(tessellation.domainShader, {}, true, kStripCut,
                                                IRTessellatorOutputPrimitive::Line, true);
                },
                [&] { return stages.CompileMesh(mesh.meshShader, {}); },
            };
            for (const auto& convert : conversions) {
                FillStack(garbage);
                EXPECT_TRUE(convert());
            }
            for (const VLMGraphicsPipelineStateDesc& desc : descs) {
                FillStack(garbage);
                EXPECT_TRUE(compiler.CompileGraphicsPipelineStages(desc));
            }
            reference::DrainAllQueues();
            for (const char* file : {"stage_cache.bin", "pipeline_cache.bin"})
                fs::copy_file(Slot() / file, saved(file, garbage));
        });
    }
    for (const char* file : {"stage_cache.bin", "pipeline_cache.bin"}) {
        SCOPED_TRACE(file);
        // Files without records would be equal too, so this makes sure that there is something to
        // compare.
        EXPECT_GE(ReadPayloads(saved(file, 0)).size(), 4u);
        for (const uint8_t garbage : kGarbage)
            EXPECT_TRUE(ReadFile(saved(file, garbage)) == ReadFile(saved(file, 0))) << "after " << int(garbage);
    }
}

TEST_F(DiskCache, FirstRunLeavesItsVersionAndEmptyFilesInAPrivateDirectory) {
    const VLMCompiler compiler(GPU());
    for (const char* file : kCacheFiles)
        EXPECT_EQ(fs::file_size(Slot() / file), 24u);
    EXPECT_EQ(fs::status(VLMCompiler::GetUserCachePath()).permissions(), fs::perms::owner_all);

    FileBytes version = ReadFile(Slot() / "version.bin");
    EXPECT_TRUE(compiler.CheckVersion(version.data(), version.size()));
    EXPECT_FALSE(compiler.CheckVersion(version.data(), version.size() - 1));
    // The text begins at byte 76 and has 26 characters, which makes the 102 bytes that the damage
    // test expects of this file.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&version[76]), version.size() - 76), "zir64-orvelle-halvex15.1.0");
    // Turns the last character from 0 into 1, so the file would name system 15.1.1.
    version.back() ^= std::byte(1);
    EXPECT_FALSE(compiler.CheckVersion(version.data(), version.size()));
}

TEST_F(DiskCache, DXBCIsTranslatedOnceAcrossRuns) {
    // Each padding makes a root signature of its own, so the same shader is converted twice and
    // leaves 2 stage records. Its translation from DXBC does not depend on the root signature and
    // is stored once.
    for (uint32_t padding : {2, 4}) {
        VLMCompiler compiler(GPU());
        const FillRootSignature rootSignature(compiler, padding);
        EXPECT_TRUE(compiler.CompileComputePipelineStages({rootSignature, BytecodeOf(shaders::kFillCS.DXBC())}));
    }
    EXPECT_EQ(ReadPayloads(Slot() / "stage_cache.bin").size(), 2u);
    EXPECT_EQ(ReadPayloads(Slot() / "bytecode_cache.bin").size(), 1u);
}

TEST_F(DiskCache, DamageCostsTheCacheAndNothingElse) {
    const fs::path stages = Slot() / "stage_cache.bin", version = Slot() / "version.bin";
    // Replaces all records by a single one of 5 bytes, too short to parse.
    const auto cutPayload = [](const char* file) { return [=] { WritePayloads(Slot() / file, {FileBytes(5)}); }; };
    // A file without records has 24 bytes, so 24 is where the first record begins.
    const char* const kBadStage = "Failed to parse stage cache, 24";
    const char* const kBadPipeline = "Failed to parse pipeline cache ";
    // Each row damages files that a good run has left and names the message which the next run
    // must log once. Some values aim at arithmetic: ~31ull is 32 short of 2 to the power of 64, so
    // adding 32 to that key length gives 0, and a bounds check that adds first could be passed by
    // the wrapped sum.
    const struct {
        const char* what;
        std::function<void()> damage;
        const char* message;
    } cases[] = {
        {"flipped byte", [&] { WriteAt(stages, 100, ~ReadAt<std::byte>(stages, 100)); }, kBadStage},
        {"cut file", [&] { fs::resize_file(stages, 300); }, "Shader cache corrupted"},
        {"huge committed end", [&] { WriteAt(stages, 8, 1ull << 40); }, "Shader cache corrupted"},
        {"directory for a file", [&] { fs::remove(stages), fs::create_directory(stages); }, "Shader cache corrupted"},
        {"huge index", [] { EditStage([](auto& s) { s.index = 0xFFFFFFF0; }); }, kBadStage},
        {"index 0", [] { EditStage([](auto& s) { s.index = 0; }); }, kBadStage},
        {"kind 9", [] { EditStage([](auto& s) { s.kind = IRShaderStage(9); }); }, kBadStage},
        {"another stage's reflection", [] { EditStage([](auto& s) { s.kind = IRShaderStage::Mesh; }); }, kBadStage},
        {"cut reflection", [] { EditStage([](auto& s) { s.reflection.size /= 2; }); }, kBadStage},
        {"no reflection", [] { EditStage([](auto& s) { s.reflection = {}; }); }, kBadStage},
        {"key size", [] { EditStage([](auto& s) { s.key.size = 16; }); }, kBadStage},
        {"part that wraps", [] { EditStage([](auto& s) { s.library.offset = ~7u; }); }, kBadStage},
        {"root signature lost", [] { WritePayloads(Slot() / "rootsignature_cache.bin", {}); }, kBadStage},
        {"short stage", cutPayload("stage_cache.bin"), kBadStage},
        {"short bytecode", cutPayload("bytecode_cache.bin"), "Failed to parse bytecode cache 24"},
        {"short root signature", cutPayload("rootsignature_cache.bin"), "Failed to parse root signature cache, 24"},
        {"short pipeline", cutPayload("pipeline_cache.bin"), kBadPipeline},
        {"key length", [] { EditPipeline([](auto& p) { p.keyLength = ~31ull; }); }, kBadPipeline},
        {"vertex stage lost", [] { EditPipeline([](auto& p) { p.vertex = 12; }); }, "Failed to find vertex 12"},
        {"stage-in lost", [] { EditPipeline([](auto& p) { p.stageIn = 2; }); }, "Failed to find stageIn 2"},
        {"empty version", [&] { fs::resize_file(version, 0); }, "Clearing shader cache"},
        {"short version", [&] { fs::resize_file(version, 101); }, "Cache version file size mismatch (101 vs 102)"},
        {"other settings", [] { setenv("VLM_LOD_BIAS", "0", 1); }, "Cache version file contents mismatch"},
    };

    const uint64_t conversions = RunProgram();
    for (const auto& [what, damage, message] : cases) {
        SCOPED_TRACE(what);
        damage();

        // The log keeps the lines of earlier cases, so only the differences count.
        const size_t reports = log.Count(message), clears = log.Count("Clearing shader cache");
        // The run after the damage converts as much as one without a cache, and the run after that
        // converts nothing, so the cache was rebuilt. Over both runs it is cleared once.
        EXPECT_EQ(RunProgram(), conversions);
        EXPECT_EQ(log.Count(message), reports + 1);
        EXPECT_EQ(RunProgram(), 0u);
        EXPECT_EQ(log.Count("Clearing shader cache"), clears + 1);
        for (const char* file : kCacheFiles)
            EXPECT_EQ(fs::file_size(Slot() / file), 65536u);
    }
    EXPECT_FALSE(log.Contains("disk shader cache disabled"));
}

TEST_F(DiskCache, IndicesThatFailedConversionsTookStayEmpty) {
    {
        VLMCompiler compiler(GPU());
        // The pixel shader cannot be converted as compute, yet it takes index 1, so the next
        // shader gets 2.
        EXPECT_FALSE(compiler.StageCache().CompileCompute(BytecodeOf(shaders::kRedPS), {}));
        EXPECT_EQ(compiler.StageCache().CompileCompute(BytecodeOf(shaders::kEmptyCS), {})->index, 2u);
    }
    VLMCompiler compiler(GPU());
    VLMStageCache& cache = compiler.StageCache();
    for (uint32_t index : {0, 1, 3})
        EXPECT_FALSE(cache.GetCachedResult(IRShaderStage::Compute, index));
    EXPECT_EQ(cache.GetCachedResult(IRShaderStage::Compute, 2),
              cache.CompileCompute(BytecodeOf(shaders::kEmptyCS), {}));
    // Numbering goes on after the highest index on disk and does not go back to the empty 1.
    EXPECT_EQ(cache.CompileCompute(BytecodeOf(shaders::kCountCS), {})->index, 3u);
}

TEST_F(DiskCache, PipelineThatCouldNotBeLoadedIsNotRecorded) {
    VLMGraphicsPipelineStateDesc hullAlone = TessellationDesc(), geometryAlone = GeometryDesc();
    hullAlone.domainShader = {};
    geometryAlone.vertexShader = {};
    // The second pass loads what the first recorded. A record that the loader refuses would clear
    // the cache, and the log would show it.
    for (int run = 0; run < 2; ++run) {
        VLMCompiler compiler(GPU());
        EXPECT_FALSE(compiler.CompileGraphicsPipelineStages(hullAlone)->hull);
        EXPECT_TRUE(compiler.CompileGraphicsPipelineStages(geometryAlone));
    }
    EXPECT_FALSE(log.Contains("Clearing shader cache"));
}

TEST_F(DiskCache, EachLiveProcessHasASlotUntilThereAreNone) {
    std::vector<std::unique_ptr<VLMCacheSlot>> held;
    // Does nothing in a child process, so that the slots are held by the parent alone and the
    // child meets them taken.
    const auto holdSlots = [&](size_t count) {
        while (!IsChildProcess() && held.size() < count)
            held.push_back(VLMCacheSlot::Claim(SlotBase()));
    };

    holdSlots(1);
    ExpectInChild([&] { RunProgram(); });
    EXPECT_FALSE(fs::exists(Slot(0) / "stage_cache.bin"));
    EXPECT_EQ(ReadPayloads(Slot(1) / "pipeline_cache.bin").size(), 2u);

    // Adds to the slot already held until there are 16, numbers 0 to 15. The child then gets none,
    // so it must work without a disk cache and not open a slot 16.
    holdSlots(16);
    ExpectInChild([&] {
        EXPECT_NE(RunProgram(), 0u);
        EXPECT_TRUE(log.Contains("Failed to open cache file, disk shader cache disabled"));
    });
    EXPECT_FALSE(fs::exists(Slot(16)));
}

TEST_F(DiskCache, SlotThatIsALinkIsPassedOver) {
    // Clearing a slot through the link would delete letters, which is not the cache's own. The run
    // has to leave the link alone and take slot 1.
    const fs::path elsewhere = TestDirectory() / "documents";
    fs::create_directories(elsewhere / "letters");
    fs::create_directory_symlink(elsewhere, Slot(0));
    RunProgram();
    EXPECT_TRUE(fs::exists(elsewhere / "letters"));
    EXPECT_TRUE(fs::exists(Slot(1) / "stage_cache.bin"));
}

TEST_F(DiskCache, StaleFilesThatCannotBeRemovedAreNeverRead) {
    ExpectInChild([&] {
        // Permissions do not bind the superuser.
        constexpr uid_t kNobody = 65534;
        if (geteuid() == 0) {
            ASSERT_TRUE(chown(TestDirectory().c_str(), kNobody, kNobody) == 0 && seteuid(kNobody) == 0);
        }
        const uint64_t conversions = RunProgram();
        setenv("VLM_LOD_BIAS", "0", 1);
        // Without write permission on the directory its files cannot be removed, but their
        // contents can still be changed.
        fs::permissions(Slot(), fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_EQ(RunProgram(), conversions);
        EXPECT_TRUE(log.Contains("Failed to remove cache subdir stage_cache.bin"));
        EXPECT_TRUE(log.Contains("disk shader cache disabled"));

        fs::permissions(Slot(), fs::perms::owner_write, fs::perm_options::add);
        // The old records are still there and still stale. Had the run before written a matching
        // version next to them, this one would take them as current and convert less.
        EXPECT_EQ(RunProgram(), conversions);
    });
}

TEST_F(DiskCache, ProgramNameCannotLeadOutOfTheCacheDirectory) {
    for (const char* executable : {"/games/..", "/games/.", "/games/"}) {
        reference::SetExecutablePath(executable);
        // If the name .. were used as it is, the path would resolve to a higher level and its
        // grandparent would no longer be cache/vlm. canonical also requires the directory to
        // exist.
        const fs::path directory = fs::canonical(VLMCompiler::GetUserCachePath());
        EXPECT_EQ(directory.parent_path().parent_path(), fs::canonical(TestDirectory() / "cache/vlm")) << executable;
    }
}

TEST_F(DiskCache, WithoutACacheDirectoryPipelinesStillWork) {
    // A plain file stands where the cache directory would go, so it cannot be created. The path is
    // then empty, and both runs convert because nothing is kept between them.
    std::ofstream(TestDirectory() / "cache") << "not a directory";
    EXPECT_EQ(VLMCompiler::GetUserCachePath(), "");
    EXPECT_NE(RunProgram(), 0u);
    EXPECT_NE(RunProgram(), 0u);
}

} // namespace
