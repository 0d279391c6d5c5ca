// Graphs that run: records go from node to node on the GPU until none is left.

#include "work_graphs/graphs.h"

#include "support/captured_log.h"
#include "support/shaders.h"

namespace {

using namespace graphs;

class WorkGraphDispatch : public WorkGraphTest {
protected:
    // Total() after one dispatch of the graph of these shaders, with all that can be entry points.
    uint32_t Run(std::initializer_list<hlsl::Shader> shaders, const D3D12_DISPATCH_GRAPH_DESC& desc,
                 UINT64 backingSize = 4096) {
        StateObjectDescription description = Description(Library(shaders));
        const Graph graph = Create(description);
        if (!graph.object)
            return 0;
        Dispatch(graph.identifier, desc, backingSize);
        Submit();
        return ReadTotal();
    }

    template <class T>
    D3D12_GPU_VIRTUAL_ADDRESS Keep(const std::vector<T>& elements) {
        return m_kept.emplace_back(CreateUploadBuffer(elements))->GetGPUVirtualAddress();
    }

private:
    std::vector<AppRef<ID3D12Resource>> m_kept;
};
WORK_GRAPH_TEST_SUITE(WorkGraphDispatch);

const std::vector<Work> kRecords{{1}, {2}, {3}};
constexpr uint32_t kTotal = 8 * (1 + 2 + 3);

TEST_P(WorkGraphDispatch, RecordsFlowThroughEveryLaunchTypeIntoExactTotals) {
    EXPECT_EQ(Run({kEntry, kGather, kLeaf}, CPUInput(kRecords)), kTotal);
}

TEST_P(WorkGraphDispatch, ABroadcastingNodeTakesItsGridFromTheRecord) {
    const std::vector<GridWork> records{{{1, 1, 1}, 1}, {{4, 1, 1}, 10}, {{3, 1, 1}, 100}};
    D3D12_DISPATCH_GRAPH_DESC desc{.Mode = D3D12_DISPATCH_MODE_NODE_CPU_INPUT};
    desc.NodeCPUInput = {0, UINT(records.size()), records.data(), sizeof(GridWork)};
    EXPECT_EQ(Run({kGridEntry, kGather, kLeaf}, desc), 4u * (1 * 1 + 4 * 10 + 3 * 100));
}

// Each node's queue holds just what one dispatch of its feeders may write: 8 + 8 x 8 + 4 x 8 bytes, so records must
// wait for room again and again.
TEST_P(WorkGraphDispatch, BackingMemoryBarelyAboveTheMinimumLosesNothing) {
    const std::vector<Work> many(40, Work{1});
    EXPECT_EQ(Run({kEntry, kGather, kLeaf}, CPUInput(many), 8 + 64 + 32 + 8), 8u * 40);
}

TEST_P(WorkGraphDispatch, EveryInputModeGivesTheSameResult) {
    const D3D12_GPU_VIRTUAL_ADDRESS records = Keep(kRecords);
    const D3D12_NODE_CPU_INPUT cpuInput{0, UINT(kRecords.size()), kRecords.data(), sizeof(Work)};
    const D3D12_NODE_GPU_INPUT gpuInput{0, UINT(kRecords.size()), {records, sizeof(Work)}};

    D3D12_DISPATCH_GRAPH_DESC modes[4] = {{.Mode = D3D12_DISPATCH_MODE_NODE_CPU_INPUT},
                                          {.Mode = D3D12_DISPATCH_MODE_NODE_GPU_INPUT},
                                          {.Mode = D3D12_DISPATCH_MODE_MULTI_NODE_CPU_INPUT},
                                          {.Mode = D3D12_DISPATCH_MODE_MULTI_NODE_GPU_INPUT}};
    modes[0].NodeCPUInput = cpuInput;
    modes[1].NodeGPUInput = Keep(std::vector{gpuInput});
    modes[2].MultiNodeCPUInput = {1, &cpuInput, sizeof cpuInput};
    const std::vector inputs{gpuInput};
    const D3D12_MULTI_NODE_GPU_INPUT multi{1, {Keep(inputs), sizeof gpuInput}};
    modes[3].MultiNodeGPUInput = Keep(std::vector{multi});

    for (const D3D12_DISPATCH_GRAPH_DESC& desc : modes) {
        Upload(Total(), std::vector<uint32_t>(4, 0));
        EXPECT_EQ(Run({kEntry, kGather, kLeaf}, desc), kTotal) << "mode " << desc.Mode;
    }
}

TEST_P(WorkGraphDispatch, CPURecordsAreTakenWhenTheDispatchIsRecorded) {
    StateObjectDescription description = Description(Library({kEntry, kGather, kLeaf}));
    const Graph graph = Create(description);
    ASSERT_TRUE(graph.object);
    std::vector<Work> records = kRecords;
    Dispatch(graph.identifier, CPUInput(records));
    std::ranges::fill(records, Work{1000});
    Submit();
    EXPECT_EQ(ReadTotal(), kTotal);
}

TEST_P(WorkGraphDispatch, AStrideOfZeroRepeatsTheFirstRecord) {
    EXPECT_EQ(Run({kEntry, kGather, kLeaf}, CPUInput({{5}}, 0, 0)), 8u * 5);
    const std::vector<Work> one{{5}};
    D3D12_DISPATCH_GRAPH_DESC desc = CPUInput(one, 0, 0);
    desc.NodeCPUInput.NumRecords = 3;
    Upload(Total(), std::vector<uint32_t>(4, 0));
    EXPECT_EQ(Run({kEntry, kGather, kLeaf}, desc), 3u * 8 * 5);
}

TEST_P(WorkGraphDispatch, RecursionRunsEveryLevelOnce) {
    StateObjectDescription description = Description(Library({kRecurse}));
    const Graph graph = Create(description);
    ASSERT_TRUE(graph.object);
    EXPECT_EQ(Properties(graph.object.Get())->GetNumNodes(0), 1u);
    Dispatch(graph.identifier, CPUInput({{0}, {0}}));
    Submit();
    EXPECT_EQ(ReadTotal(), 2u * 4);
}

TEST_P(WorkGraphDispatch, ANodeArrayRoutesByIndexAndDropsRecordsForItsHole) {
    const std::vector<Work> records{{0}, {1}, {2}, {2}};
    StateObjectDescription description =
        Description(Library({kRouter, kSlot0, kSlot2}), u"graph", {{u"graphs.router", 0}});
    const Graph graph = Create(description);
    ASSERT_TRUE(graph.object);
    Dispatch(graph.identifier, CPUInput(records));
    Submit();
    EXPECT_EQ(ReadTotal(), 1u + 2 * 100);
}

TEST_P(WorkGraphDispatch, LocalRootArgumentsReachTheirNode) {
    const AppRef<ID3D12RootSignature> local =
        CreateRootSignature({RootConstants(1, 1)}, {}, D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
    StateObjectDescription description = Description(Library({kAddLocalA, kAddLocalB}));
    description.Local(local.Get());
    const Graph graph = Create(description);
    ASSERT_TRUE(graph.object);
    const AppRef<ID3D12WorkGraphProperties> properties = Properties(graph.object.Get());
    const UINT nodeB = properties->GetNodeIndex(0, {u"graphs.addLocalB", 0});
    const UINT row = properties->GetNodeLocalRootArgumentsTableIndex(0, nodeB);
    ASSERT_LT(row, 2u);

    std::vector<uint32_t> rows(2);
    rows[row] = 70;
    rows[1 - row] = 7;
    const D3D12_GPU_VIRTUAL_ADDRESS table = Keep(rows);
    Dispatch(graph.identifier, CPUInput({{0}}, properties->GetEntrypointIndex(0, {u"graphs.addLocalB", 0})), 4096,
             {table, rows.size() * sizeof(uint32_t), sizeof(uint32_t)});
    Submit();
    EXPECT_EQ(ReadTotal(), 70u);
}

TEST_P(WorkGraphDispatch, TwoGraphsOfOneProgramNameEachRunTheirOwn) {
    StateObjectDescription onceDesc = Description(Library({kAddOnce}));
    StateObjectDescription tenDesc = Description(Library({kAddTenTimes}));
    const Graph once = Create(onceDesc), ten = Create(tenDesc);
    ASSERT_TRUE(once.object && ten.object);
    EXPECT_NE(std::memcmp(&once.identifier, &ten.identifier, sizeof once.identifier), 0);

    Dispatch(once.identifier, CPUInput({{1}}));
    Submit();
    EXPECT_EQ(ReadTotal(), 1u);
    Dispatch(ten.identifier, CPUInput({{1}}));
    Submit();
    EXPECT_EQ(ReadTotal(), 11u);
}

// What cannot run is logged and leaves u0 alone; the dispatch after it in the list runs with its own pipeline.
TEST_P(WorkGraphDispatch, AGraphThatCannotRunWritesNothingAndSparesTheNextDispatch) {
    const AppRef<ID3D12PipelineState> count = CreateComputePipeline(RootSignature().Get(), shaders::kCountCS);
    struct Case {
        const char* name;
        const char* logged;
        UINT64 backingSize;
        UINT entry;
        bool destroy;
        D3D12_DISPATCH_MODE mode = D3D12_DISPATCH_MODE_NODE_CPU_INPUT;
    };
    const Case cases[] = {
        {"destroyed program", "does not correspond to a real work graph program", 4096, 0, true},
        {"too little backing memory", "Failed to reserve min size record storage", 16, 0, false},
        {"bad entry index", "is not one of the work graph's", 4096, 1, false},
        {"input in no buffer", "lookup for the graph's input", 4096, 0, false, D3D12_DISPATCH_MODE_NODE_GPU_INPUT},
        {"unknown mode", "Unknown dispatch mode", 4096, 0, false, D3D12_DISPATCH_MODE(7)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Upload(Total(), std::vector<uint32_t>(4, 0));
        StateObjectDescription description = Description(Library({kEntry, kGather, kLeaf}));
        Graph graph = Create(description);
        ASSERT_TRUE(graph.object);
        if (test.destroy)
            graph.object = nullptr;

        CapturedLog log;
        D3D12_DISPATCH_GRAPH_DESC desc = CPUInput(kRecords, test.entry);
        if (test.mode != D3D12_DISPATCH_MODE_NODE_CPU_INPUT) {
            desc = {.Mode = test.mode};
            desc.NodeGPUInput = 0x1000;
        }
        Dispatch(graph.identifier, desc, test.backingSize);
        List()->SetPipelineState(count.Get());
        List()->Dispatch(5, 1, 1);
        Submit();
        EXPECT_TRUE(log.Contains(test.logged));
        EXPECT_EQ(ReadTotal(), 5u);
    }
}

} // namespace
