// A GPU that refuses memory to a list that builds acceleration structures and asks their post-build answers: whichever
// of its allocations is refused, alone or with all after it, Close reports E_OUTOFMEMORY when the list lacks memory it
// recorded with, or else the command that needed it is lost while it is encoded. Nothing crashes or hangs, and the next
// list builds the same structures whole.

#include "core/capture.h"
#include "raytracing/scenes.h"

#include <chrono>
#include <thread>

namespace {

constexpr auto COMPACTED_SIZE = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE;
constexpr auto CURRENT_SIZE = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_CURRENT_SIZE;

// So many that their records need a buffer of their own, apart from the small requests of the list.
constexpr UINT kInstances = 600;
constexpr UINT kSize = 32;
constexpr uint32_t kEveryLater = 1000, kEnoughAllocations = 64;
constexpr auto kPatience = std::chrono::seconds(20);

using Answers = std::vector<UINT64>;

class RefusedAccelerationStructure : public RayMachineTest {
protected:
    // What the lists use is made before any refusal, as a program makes its buffers at start.
    void Prepare() {
        geometry = {TriangleGeometry(scene.Upload(Shapes::kLowerLeft), 3)};
        bottomInputs = scene.Bottom(geometry);
        const auto bottomInfo = scene.Prebuild(bottomInputs);
        bottom = scene.StructureBuffer(bottomInfo.ResultDataMaxSizeInBytes)->GetGPUVirtualAddress();
        bottomScratch = scene.Scratch(bottomInfo.ScratchDataSizeInBytes);
        for (UINT index = 0; index < kInstances; ++index)
            instances.push_back({bottom, {1, float(index % 4) * 8, float(index / 4 % 4) * 8, float(index + 1)}, index});
        topInputs = scene.Top(instances, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_COMPACTION);
        const auto topInfo = scene.Prebuild(topInputs);
        top = scene.StructureBuffer(topInfo.ResultDataMaxSizeInBytes)->GetGPUVirtualAddress();
        topScratch = scene.Scratch(topInfo.ScratchDataSizeInBytes);
        answers = CreateUAVBuffer(kAnswerCount * sizeof(UINT64));
    }

    // Both levels, each asking its compacted size, then the current size of both.
    void Record(ID3D12GraphicsCommandList4* list) const {
        const D3D12_GPU_VIRTUAL_ADDRESS at = answers->GetGPUVirtualAddress();
        const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC bottomDesc{bottom, bottomInputs, 0, bottomScratch},
            topDesc{top, topInputs, 0, topScratch};
        const PostbuildDesc bottomAsked{at, COMPACTED_SIZE};
        list->BuildRaytracingAccelerationStructure(&bottomDesc, 1, &bottomAsked);
        UAVBarrier(list);
        const std::array topAsked{PostbuildDesc{at + 8, COMPACTED_SIZE}, PostbuildDesc{at + 16, CURRENT_SIZE}};
        list->BuildRaytracingAccelerationStructure(&topDesc, UINT(topAsked.size()), topAsked.data());
        UAVBarrier(list);
        const PostbuildDesc current{at + 24, CURRENT_SIZE};
        const std::array sources{bottom, top};
        list->EmitRaytracingAccelerationStructurePostbuildInfo(&current, UINT(sources.size()), sources.data());
    }

    // A list of its own with every allocation granted, and the answers that it wrote.
    Answers RunWhole() {
        Upload(answers.Get(), Answers(kAnswerCount));
        const CommandList list = CreateList();
        Record(list.Get());
        EXPECT_OK(list->Close());
        RunToCompletion(list.Get());
        return ReadBack<UINT64>(answers.Get());
    }

    // A wait that ends the test rather than the run when the GPU never gets there.
    void RunToCompletion(ID3D12GraphicsCommandList* list) {
        ID3D12CommandList* const lists[] = {list};
        Queue()->ExecuteCommandLists(1, lists);
        const AppRef<ID3D12Fence> fence = CreateFence();
        ASSERT_OK(Queue()->Signal(fence.Get(), 1));
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (fence->GetCompletedValue() < 1) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "The GPU never completed the list";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Refuses `count` allocations after the first `granted` of each list, until a list no longer makes that many.
    // Gives how many lists had a refusal.
    uint32_t Sweep(uint32_t count, const Answers& whole) {
        uint32_t granted = 0;
        for (; granted < kEnoughAllocations; ++granted) {
            SCOPED_TRACE(std::to_string(count) + " refused after " + std::to_string(granted));
            const CommandList list = CreateList();
            reference::FailNextAllocations(count, granted);
            Record(list.Get());
            const HRESULT closed = list->Close();
            const bool refusedWhileRecording = reference::AllocationsLeftToRefuse() != count;
            EXPECT_EQ(closed, refusedWhileRecording ? E_OUTOFMEMORY : S_OK);
            RunToCompletion(list.Get());
            const bool refused = reference::AllocationsLeftToRefuse() != count;
            reference::ResetGpuControls();
            EXPECT_THAT(TakeReportKinds(), testing::IsEmpty());
            if (!refused) {
                EXPECT_EQ(ReadBack<UINT64>(answers.Get()), whole) << "the list needed fewer allocations";
                break;
            }
            EXPECT_EQ(RunWhole(), whole);
            if (HasFailure())
                break;
        }
        return granted;
    }

    void RefuseEachAllocationInTurn() {
        Prepare();
        const Answers whole = RunWhole();
        ASSERT_EQ(whole.size(), kAnswerCount);
        for (const UINT64 answer : whole)
            ASSERT_GT(answer, 0u);

        EXPECT_GT(Sweep(1, whole), 0u);
        EXPECT_GT(Sweep(kEveryLater, whole), 0u);

        // The structures that the last list built are whole.
        const auto expected = ExpectedImage(instances, kSize, [](const InstanceOf&, float x, float y) {
            return Shapes::InLowerLeft(x, y) ? std::optional(0u) : std::nullopt;
        });
        EXPECT_EQ(tracer.Trace(top, kSize), expected);
    }

    static constexpr UINT kAnswerCount = 5;
    SceneBuilder scene{*this};
    ImageTracer tracer{*this};
    std::array<D3D12_RAYTRACING_GEOMETRY_DESC, 1> geometry;
    BuildInputs bottomInputs, topInputs;
    D3D12_GPU_VIRTUAL_ADDRESS bottom = 0, top = 0, bottomScratch = 0, topScratch = 0;
    std::vector<InstanceOf> instances;
    AppRef<ID3D12Resource> answers;
};
INSTANTIATE_RAY_MACHINE_SUITE(RefusedAccelerationStructure);

TEST_P(RefusedAccelerationStructure, IsReportedAtCloseOrLosesItsCommandAndTheNextListIsWhole) {
    RefuseEachAllocationInTurn();
}

// A trace of another GPU names scratch memory that this one lays out otherwise, so a build takes scratch of its own;
// without it the build does not run on the given address.
TEST_P(RefusedAccelerationStructure, OfScratchForATraceOfAnotherGPUIsReportedAtClose) {
    D3DSetRemapOffsets();
    RefuseEachAllocationInTurn();
}

// A build whose recording is refused memory leaves its destination as it was, the sizes that later updates take from
// it included: an update from it into another structure is as large as its header says. Only the JRL path takes
// memory after it has sized the structure: scratch of its own for a trace of another GPU, and the header's arguments.
TEST_P(RefusedAccelerationStructure, ABuildRefusedWhileRecordingLeavesItsDestinationsSizes) {
    D3DSetRemapOffsets();
    Prepare();
    const BuildInputs updatable =
        scene.Bottom(geometry, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE);
    BuildInputs update = updatable;
    update.Flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PERFORM_UPDATE;
    const auto info = scene.Prebuild(updatable);
    const D3D12_GPU_VIRTUAL_ADDRESS structure =
                                        scene.StructureBuffer(info.ResultDataMaxSizeInBytes)->GetGPUVirtualAddress(),
                                    updated =
                                        scene.StructureBuffer(info.ResultDataMaxSizeInBytes)->GetGPUVirtualAddress(),
                                    scratch = scene.Scratch(
                                        std::max(info.ScratchDataSizeInBytes, info.UpdateScratchDataSizeInBytes));
    const CommandList first = CreateList();
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC build{structure, updatable, 0, scratch};
    first->BuildRaytracingAccelerationStructure(&build, 0, nullptr);
    ASSERT_OK(first->Close());
    RunToCompletion(first.Get());

    // The current sizes of the structure and of an update from it.
    const auto currentSizes = [&] {
        const CommandList list = CreateList();
        const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc{updated, update, structure, scratch};
        list->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
        UAVBarrier(list.Get());
        const PostbuildDesc current{answers->GetGPUVirtualAddress(), CURRENT_SIZE};
        const std::array sources{structure, updated};
        list->EmitRaytracingAccelerationStructurePostbuildInfo(&current, UINT(sources.size()), sources.data());
        EXPECT_OK(list->Close());
        RunToCompletion(list.Get());
        const Answers sizes = ReadBack<UINT64>(answers.Get());
        return std::pair(sizes[0], sizes[1]);
    };
    const std::pair whole = currentSizes();
    ASSERT_GT(whole.first, 0u);
    ASSERT_EQ(whole.second, whole.first);

    // So many triangles that their scratch needs a buffer of its own.
    constexpr UINT kTriangles = 4096;
    std::vector<float> vertices;
    for (UINT index = 0; index < kTriangles; ++index)
        vertices.insert(vertices.end(), Shapes::kLowerLeft.begin(), Shapes::kLowerLeft.end());
    const std::array larger{TriangleGeometry(scene.Upload(vertices), 3 * kTriangles)};
    const BuildInputs largerInputs = scene.Bottom(larger);
    ASSERT_GT(scene.Prebuild(largerInputs).ResultDataMaxSizeInBytes, whole.first);

    uint32_t refusedLists = 0;
    for (uint32_t granted = 0; granted < kEnoughAllocations; ++granted) {
        SCOPED_TRACE("refused after " + std::to_string(granted));
        const CommandList list = CreateList();
        reference::FailNextAllocations(kEveryLater, granted);
        const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc{structure, largerInputs, 0, scratch};
        list->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
        const HRESULT closed = list->Close();
        reference::ResetGpuControls();
        if (closed == S_OK)
            break;
        EXPECT_EQ(closed, E_OUTOFMEMORY);
        EXPECT_EQ(currentSizes(), whole);
        ++refusedLists;
    }
    EXPECT_EQ(refusedLists != 0, UsesJRL());
    EXPECT_THAT(TakeReportKinds(), testing::IsEmpty());
}

// The direct path writes a build's header while it encodes the list. Refused the memory for that, it writes the header
// all the same, so that the structure is whole and an instance that names it hits it; the JRL path took the memory
// while it recorded.
TEST_P(RefusedAccelerationStructure, AHeaderRefusedItsMemoryWhileEncodingIsWrittenAllTheSame) {
    Prepare();
    const CommandList bottomList = CreateList();
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC bottomDesc{bottom, bottomInputs, 0, bottomScratch};
    bottomList->BuildRaytracingAccelerationStructure(&bottomDesc, 0, nullptr);
    ASSERT_OK(bottomList->Close());
    reference::FailNextAllocations(kEveryLater);
    RunToCompletion(bottomList.Get());
    const bool refused = reference::AllocationsLeftToRefuse() != kEveryLater;
    reference::ResetGpuControls();
    EXPECT_EQ(refused, !UsesJRL()) << "the direct path asks for the headers' memory while it encodes";
    EXPECT_THAT(TakeReportKinds(), testing::IsEmpty());

    const CommandList topList = CreateList();
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC topDesc{top, topInputs, 0, topScratch};
    topList->BuildRaytracingAccelerationStructure(&topDesc, 0, nullptr);
    ASSERT_OK(topList->Close());
    RunToCompletion(topList.Get());
    const auto expected = ExpectedImage(instances, kSize, [](const InstanceOf&, float x, float y) {
        return Shapes::InLowerLeft(x, y) ? std::optional(0u) : std::nullopt;
    });
    EXPECT_EQ(tracer.Trace(top, kSize), expected);
}

} // namespace
