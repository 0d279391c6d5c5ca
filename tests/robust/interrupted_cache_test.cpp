// A program killed while it writes its shader cache leaves files that the next run reads and writes on correctly.

#include "d3d12_lists/list_fixture.h"
#include "reference/converter/control.h"
#include "reference/os/control.h"
#include "shaders/cache_file.h"
#include "support/process.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every pipeline has a root signature of its own, and so new records in every cache file.
constexpr UINT kConstantCounts = 56; // leaves room for two root views
constexpr UINT kExtraParameters = 3; // none, a shader resource view, a constant buffer view
constexpr UINT kPipelineCount = kConstantCounts * kExtraParameters;
constexpr UINT kRounds = 12;

class InterruptedCache : public D3D12Fixture {
protected:
    // Each pipeline fills its words with its own number. With `killAfter`, the process dies by SIGKILL once the
    // cache holds the records of that many.
    void MakePipelines(std::optional<UINT> killAfter) {
        const AppRef<ID3D12Resource> output = CreateUAVBuffer(4 * sizeof(uint32_t));
        for (UINT index = 0; index < kPipelineCount; ++index) {
            if (index == killAfter) {
                reference::DrainAllQueues();
                raise(SIGKILL);
            }
            std::vector parameters{RootConstants(0, 1 + index % kConstantCounts),
                                   RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)};
            if (const UINT extra = index / kConstantCounts; extra != 0)
                parameters.push_back(
                    RootView(extra == 1 ? D3D12_ROOT_PARAMETER_TYPE_SRV : D3D12_ROOT_PARAMETER_TYPE_CBV, 1));
            const auto signature = CreateRootSignature(parameters);
            const auto pipeline = CreateComputePipeline(signature.Get(), shaders::kFillCS);
            List()->SetComputeRootSignature(signature.Get());
            List()->SetPipelineState(pipeline.Get());
            List()->SetComputeRoot32BitConstant(0, 1000 * index, 0);
            List()->SetComputeRootUnorderedAccessView(1, output->GetGPUVirtualAddress());
            List()->Dispatch(4, 1, 1);
            EXPECT_EQ(ReadBack(output.Get()), Sequence(4, 1000 * index)) << "pipeline " << index;
        }
        reference::DrainAllQueues();
    }

    // Runs the program in a process of its own, which exits 0 when it saw what it should.
    static pid_t StartRun(InterruptedCache& test, bool expectNoConversion, std::optional<UINT> killAfter = {}) {
        const pid_t child = fork();
        if (child != 0)
            return child;
        test.Submit(); // the device, its queue and its list convert what they need once per run
        const uint64_t conversions = reference::ConversionCount();
        test.MakePipelines(killAfter);
        if (expectNoConversion) {
            EXPECT_EQ(reference::ConversionCount(), conversions) << "the cache was not used";
        }
        std::fflush(stdout);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }

    static void ExpectRunSucceeds(InterruptedCache& test, bool expectNoConversion, const char* what) {
        int status = 0;
        ASSERT_GT(waitpid(StartRun(test, expectNoConversion), &status, 0), 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what << " failed with status " << status;
    }

    // The stage cache's file, or nothing.
    static fs::path StageCacheFile(const fs::path& caches) {
        std::error_code error;
        for (fs::recursive_directory_iterator entry(caches, error), end; !error && entry != end;
             entry.increment(error)) {
            if (entry->path().filename() == "stage_cache.bin")
                return entry->path();
        }
        return {};
    }

    // How far the stage cache's complete records reach, past its header; 0 without a file.
    static uint64_t CommittedStages(const fs::path& caches) {
        const fs::path file = StageCacheFile(caches);
        if (file.empty())
            return 0;
        VLMCacheFile::Header header{};
        std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(&header), sizeof header);
        return header.committedEnd > sizeof header ? header.committedEnd - sizeof header : 0;
    }
};

// Nothing of the library may exist in this process before it forks, so every run makes its own device. Odd rounds kill
// a run from outside at a point in its time, wherever it is; even rounds let it kill itself at a point in its work, so
// that some kills surely leave the cache part written however fast the machine runs.
TEST_F(InterruptedCache, RunAfterAKillIsCorrectAndLeavesACacheThatServesTheOneAfter) {
    const fs::path caches = TestDirectory() / "cache";
    const Clock::time_point coldStart = Clock::now();
    ExpectRunSucceeds(*this, false, "a first run");
    const Clock::duration coldRun = Clock::now() - coldStart;
    const uint64_t allStages = CommittedStages(caches);
    ASSERT_GT(allStages, 0u);

    UINT killedAmidRecords = 0;
    for (UINT round = 1; round <= kRounds; ++round) {
        const bool timed = round % 2 == 1;
        const UINT pipelines = kPipelineCount * round / (kRounds + 1);
        SCOPED_TRACE(timed ? "killed after " + std::to_string(round) + "/" + std::to_string(kRounds + 1) +
                                 " of a first run"
                           : "killed after " + std::to_string(pipelines) + " pipelines");
        fs::remove_all(caches);
        const pid_t writer = StartRun(*this, false, timed ? std::nullopt : std::optional(pipelines));
        if (timed) {
            std::this_thread::sleep_for(coldRun * round / (kRounds + 1));
            kill(writer, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        if (!timed) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        }
        const uint64_t stages = CommittedStages(caches);
        killedAmidRecords += stages != 0 && stages < allStages;

        ExpectRunSucceeds(*this, false, "the run after the kill");
        ExpectRunSucceeds(*this, true, "the run after that");
        if (HasFailure())
            return;
    }
    EXPECT_GT(killedAmidRecords, 0u) << "no kill fell among the cache's writes";
}

// A run may stop at any store of a record's commit. Wherever that is, the records before it must serve the next run.
// The stop is made certain here: after the payload, the page of the record's trailer turns read-only, so that the
// process ends where End writes the trailer, with the record's size and checksum on pages of their own.
TEST_F(InterruptedCache, AStopAmidARecordsCommitLeavesTheRecordsBeforeItServing) {
    constexpr int kStopped = 42;
    const fs::path caches = TestDirectory() / "cache";
    ExpectRunSucceeds(*this, false, "a first run");
    const fs::path stages = StageCacheFile(caches);
    const uint64_t committed = CommittedStages(caches);
    ASSERT_GT(committed, 0u);

    const pid_t writer = fork();
    if (writer == 0) {
        std::signal(SIGSEGV, [](int) { _exit(kStopped); });
        std::signal(SIGBUS, [](int) { _exit(kStopped); });
        const auto page = size_t(sysconf(_SC_PAGESIZE));
        VLMCacheFile file;
        if (!file.Load(stages.string(), "Rejected", [](std::span<const std::byte>) { return true; }))
            _exit(1);
        const std::span<std::byte> payload = file.Begin(2 * page);
        if (payload.empty())
            _exit(1);
        std::ranges::fill(payload, std::byte{7});
        const uintptr_t trailer = uintptr_t(payload.data() + payload.size());
        if (mprotect(reinterpret_cast<void*>(trailer & ~(page - 1)), page, PROT_READ) != 0)
            _exit(1);
        file.End();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kStopped) << "status " << status;

    EXPECT_EQ(CommittedStages(caches), committed) << "the stopped record was committed";
    ExpectRunSucceeds(*this, true, "the run after the stop");
}

} // namespace
