// Graphs that run: records go from node to node on the GPU until none is left.

#include "work_graphs/graphs.h"

#include "support/captured_log.h"
#include "support/shaders.h"

namespace {

using namespace graphs;

// Runs small graphs on the GPU and compares the sum they leave in u0[0] with one worked out by
// hand. Run() covers the plain case of building a graph, dispatching it, submitting the list and
// reading the sum; tests that must change something between those steps spell them out. A dispatch
// never clears the sum, so a test with several dispatches either uploads zeros first or expects
// the running total. Input that the GPU reads by address stays in buffers held until the test
// ends.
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

    // The address holds no reference, while the GPU reads the buffer only when the submitted list
    // runs; the reference in m_kept bridges that time. Growth of the vector moves references, not
    // buffers, so earlier addresses stay valid.
    template <class T>
    D3D12_GPU_VIRTUAL_ADDRESS Keep(const std::vector<T>& elements) {
        return m_kept.emplace_back(CreateUploadBuffer(elements))->GetGPUVirtualAddress();
    }

private:
    std::vector<AppRef<ID3D12Resource>> m_kept;
};
WORK_GRAPH_TEST_SUITE(WorkGraphDispatch);

const std::vector<Work> kRecords{{1}, {2}, {3}};
// The 2 groups of 4 threads in kEntry each pass a record on, so it counts 8 times: 8 x 6 = 48.
constexpr uint32_t kTotal = 8 * (1 + 2 + 3);

TEST_P(WorkGraphDispatch, RecordsFlowThroughEveryLaunchTypeIntoExactTotals) {
    EXPECT_EQ(Run({kEntry, kGather, kLeaf}, CPUInput(kRecords)), kTotal);
}

// The dispatch keeps the root arguments that it was recorded with.
TEST_P(WorkGraphDispatch, RootArgumentsSetAfterTheDispatchAreNotItsOwn) {
    StateObjectDescription description = Description(Library({kEntry, kGather, kLeaf}));
    const Graph graph = Create(description);
    ASSERT_TRUE(graph.object);
    Dispatch(graph.identifier, CPUInput(kRecords));
    const auto later = CreateUAVBuffer(16);
    // u0 now points elsewhere, though the graph has not run yet. Were the arguments read at
    // execution, the 48 would land in this buffer and Total() would stay 0, so the test checks
    // both.
    List()->SetComputeRootUnorderedAccessView(0, later->GetGPUVirtualAddress());
    Submit();
    EXPECT_EQ(ReadTotal(), kTotal);
    EXPECT_EQ(ReadBack(later.Get())[0], 0u);
}

TEST_P(WorkGraphDispatch, ABroadcastingNodeTakesItsGridFromTheRecord) {
    // Groups times 4 threads times value: 1 x 4 x 1 = 4, 4 x 4 x 10 = 160 and 3 x 4 x 100 = 1200,
    // together 1364. A grid fixed for all three would give a multiple of 444.
    const std::vector<GridWork> records{{{1, 1, 1}, 1}, {{4, 1, 1}, 10}, {{3, 1, 1}, 100}};
    D3D12_DISPATCH_GRAPH_DESC desc{.Mode = D3D12_DISPATCH_MODE_NODE_CPU_INPUT};
    desc.NodeCPUInput = {0, UINT(records.size()), records.data(), sizeof(GridWork)};
    EXPECT_EQ(Run({kGridEntry, kGather, kLeaf}, desc), 4u * (1 * 1 + 4 * 10 + 3 * 100));
}

// Each node's queue holds just what one dispatch of its feeders may write: 8 + 8 x 8 + 4 x 8 bytes, so records must
// wait for room again and again.
TEST_P(WorkGraphDispatch, BackingMemoryBarelyAboveTheMinimumLosesNothing) {
    const std::vector<Work> many(40, Work{1});
    // The 40 records turn into 320 for kGather and 320 for kLeaf, 1280 bytes of values each time,
    // against 112 bytes of backing memory in all. A record lost or run twice shifts the sum from
    // 320.
    EXPECT_EQ(Run({kEntry, kGather, kLeaf}, CPUInput(many), 8 + 64 + 32 + 8), 8u * 40);
}

// A program that claims more backing memory than its buffer has gets the queues of what there is.
TEST_P(WorkGraphDispatch, BackingMemoryIsCutAtTheEndOfItsBuffer) {
    StateObjectDescription description = Description(Library({kEntry, kGather, kLeaf}));
    const Graph graph = Create(description);
    ASSERT_TRUE(graph.object);
    Dispatch(graph.identifier, CPUInput(kRecords), 4096, {}, UINT64(1) << 30);
    Submit();
    EXPECT_EQ(ReadTotal(), kTotal);
}

TEST_P(WorkGraphDispatch, RecordsForAnOutputThatReachesNoNodeAreDropped) {
    EXPECT_EQ(Run({kAddToNowhere}, CPUInput(kRecords)), 1u + 2 + 3);
}

// The graph leaves the pass to the dispatch after it, which sets its own pipeline and arguments again.
TEST_P(WorkGraphDispatch, TheDispatchAfterAGraphRunsWithItsOwnPipeline) {
    const AppRef<ID3D12PipelineState> count = CreateComputePipeline(RootSignature().Get(), shaders::kCountCS);
    StateObjectDescription description = Description(Library({kEntry, kGather, kLeaf}));
    const Graph graph = Create(description);
    ASSERT_TRUE(graph.object);
    Dispatch(graph.identifier, CPUInput(kRecords));
    UAVBarrier(List(), Total());
    // Only the pipeline is set again. The root signature and u0 are still those that Dispatch()
    // bound, which works because count was made with the same root signature.
    List()->SetPipelineState(count.Get());
    List()->Dispatch(5, 1, 1);
    Submit();
    EXPECT_EQ(ReadTotal(), kTotal + 5);
}

TEST_P(WorkGraphDispatch, EveryInputModeGivesTheSameResult) {
    const D3D12_GPU_VIRTUAL_ADDRESS records = Keep(kRecords);
    const D3D12_NODE_CPU_INPUT cpuInput{0, UINT(kRecords.size()), kRecords.data(), sizeof(Work)};
    const D3D12_NODE_GPU_INPUT gpuInput{0, UINT(kRecords.size()), {records, sizeof(Work)}};

    D3D12_DISPATCH_GRAPH_DESC modes[5] = {{.Mode = D3D12_DISPATCH_MODE_NODE_CPU_INPUT},
                                          {.Mode = D3D12_DISPATCH_MODE_NODE_GPU_INPUT},
                                          {.Mode = D3D12_DISPATCH_MODE_MULTI_NODE_CPU_INPUT},
                                          {.Mode = D3D12_DISPATCH_MODE_MULTI_NODE_GPU_INPUT}};
    modes[0].NodeCPUInput = cpuInput;
    modes[1].NodeGPUInput = Keep(std::vector{gpuInput});
    modes[2].MultiNodeCPUInput = {1, &cpuInput, sizeof cpuInput};
    // Three copies of one input, of which multi names just the first. In modes[4] the count says
    // 3, and honouring it would give 3 x 48 = 144 instead of 48.
    const std::vector inputs{gpuInput, gpuInput, gpuInput};
    const D3D12_MULTI_NODE_GPU_INPUT multi{1, {Keep(inputs), sizeof gpuInput}};
    modes[3].MultiNodeGPUInput = Keep(std::vector{multi});
    // There is room for one input for each entry point, whatever count the GPU gives.
    modes[4] = modes[3];
    const D3D12_MULTI_NODE_GPU_INPUT tooMany{UINT(inputs.size()), multi.NodeInputs};
    modes[4].MultiNodeGPUInput = Keep(std::vector{tooMany});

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
    // The description holds only a pointer to these records. If they were read at submission or
    // later, the sum would be 8 x 3000 = 24000.
    std::ranges::fill(records, Work{1000});
    Submit();
    EXPECT_EQ(ReadTotal(), kTotal);
}

TEST_P(WorkGraphDispatch, AStrideOfZeroRepeatsTheFirstRecord) {
    EXPECT_EQ(Run({kEntry, kGather, kLeaf}, CPUInput({{5}}, 0, 0)), 8u * 5);
    const std::vector<Work> one{{5}};
    D3D12_DISPATCH_GRAPH_DESC desc = CPUInput(one, 0, 0);
    // Claims 3 records while the vector holds one, so only a stride of 0 keeps every read inside
    // it. Each of the 3 brings the same 5: 3 x 8 x 5 = 120.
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
    // Two records, each adding 1 at 4 levels, make 8. kRecurse emits at the last level as well, so
    // 8 also shows that this record goes nowhere.
    EXPECT_EQ(ReadTotal(), 2u * 4);
}

TEST_P(WorkGraphDispatch, ANodeArrayRoutesByIndexAndDropsRecordsForItsHole) {
    // The value is the index in the array. With slots adding 1, 10 and 100, a hole at 1 gives 1 +
    // 0 + 200 = 201, and a hole at 0 gives 0 + 10 + 200 = 210.
    const std::vector<Work> records{{0}, {1}, {2}, {2}};
    struct Case {
        const char* hole;
        std::vector<std::byte> library;
        uint32_t total;
    };
    const Case cases[] = {{"at 1", Library({kRouter, kSlot0, kSlot2}), 1 + 2 * 100},
                          {"at 0", Library({kRouter, kSlot1, kSlot2}), 10 + 2 * 100}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.hole);
        Upload(Total(), std::vector<uint32_t>(4, 0));
        StateObjectDescription description = Description(test.library, u"graph", {{u"graphs.router", 0}});
        const Graph graph = Create(description);
        ASSERT_TRUE(graph.object);
        Dispatch(graph.identifier, CPUInput(records));
        Submit();
        EXPECT_EQ(ReadTotal(), test.total);
    }
}

// Each node reads the row of the table that its index names, however far apart the rows lie; the words between rows
// are decoys.
TEST_P(WorkGraphDispatch, LocalRootArgumentsReachTheirNode) {
    const AppRef<ID3D12RootSignature> local =
        CreateRootSignature({RootConstants(1, 1)}, {}, D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
    StateObjectDescription description = Description(Library({kAddLocalA, kAddLocalB}));
    description.Local(local.Get());
    const Graph graph = Create(description);
    ASSERT_TRUE(graph.object);
    const AppRef<ID3D12WorkGraphProperties> properties = Properties(graph.object.Get());
    for (const LPCWSTR node : {u"graphs.addLocalA", u"graphs.addLocalB"}) {
        const UINT row = properties->GetNodeLocalRootArgumentsTableIndex(0, properties->GetNodeIndex(0, {node, 0}));
        ASSERT_LT(row, 2u);
        for (const UINT stride : {4, 12, 32}) {
            SCOPED_TRACE(testing::Message() << "stride " << stride);
            // The stride is in bytes, the vector in words. With stride 12 the table has 6 words
            // and its rows start at words 0 and 3; a read of the other row gives 7, a read between
            // rows 1000. Stride 4 packs the rows, with no decoys.
            std::vector<uint32_t> rows(2 * stride / 4, 1000);
            rows[row * stride / 4] = 70;
            rows[(1 - row) * stride / 4] = 7;
            const D3D12_GPU_VIRTUAL_ADDRESS table = Keep(rows);
            Upload(Total(), std::vector<uint32_t>(4, 0));
            Dispatch(graph.identifier, CPUInput({{0}}, properties->GetEntrypointIndex(0, {node, 0})), 4096,
                     {table, rows.size() * sizeof(uint32_t), stride});
            Submit();
            EXPECT_EQ(ReadTotal(), 70u);
        }
    }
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
    // Nothing is cleared in between, so 1 + 10 = 11. Had the second dispatch run the first graph,
    // it would be 2.
    EXPECT_EQ(ReadTotal(), 11u);
}

// What cannot run is logged, or dropped by the GPU, and leaves u0 alone; the dispatch after it in the list runs with
// its own pipeline.
TEST_P(WorkGraphDispatch, AGraphThatCannotRunWritesNothingAndSparesTheNextDispatch) {
    const AppRef<ID3D12PipelineState> count = CreateComputePipeline(RootSignature().Get(), shaders::kCountCS);
    const auto gpuInput = [](D3D12_DISPATCH_MODE mode, D3D12_GPU_VIRTUAL_ADDRESS input) {
        D3D12_DISPATCH_GRAPH_DESC desc{.Mode = mode};
        desc.NodeGPUInput = input;
        return desc;
    };
    const D3D12_GPU_VIRTUAL_ADDRESS records = Keep(kRecords);
    const D3D12_NODE_GPU_INPUT noEntry{1, UINT(kRecords.size()), {records, sizeof(Work)}};
    D3D12_DISPATCH_GRAPH_DESC beyond4GiB = CPUInput(kRecords), beyond64Bits = CPUInput(kRecords);
    // 0x20000 records 0x10000 bytes apart span 8 GiB, though only three records lie behind the
    // pointer, so the size has to be judged before anything is copied.
    beyond4GiB.NodeCPUInput.NumRecords = 0x20000;
    beyond4GiB.NodeCPUInput.RecordStrideInBytes = 0x10000;
    // With 3 records the last would start at 2 x 2^63 = 2^64, which wraps to 0 in 64 bits and
    // would look like a small input to a plain product.
    beyond64Bits.NodeCPUInput.RecordStrideInBytes = UINT64(1) << 63;

    enum class Destroy { No, BeforeRecording, AfterRecording };
    struct Case {
        const char* name;
        const char* logged; // nothing for what the GPU drops
        D3D12_DISPATCH_GRAPH_DESC desc;
        UINT64 backingSize = 4096;
        Destroy destroy = Destroy::No;
    };
    // The order has an effect: the first case makes a backing buffer for 4096 bytes, and
    // Dispatch() keeps it for the case with 16, so there only the claimed size is too small.
    const Case cases[] = {
        {"program destroyed before recording", "does not correspond to a real work graph program", CPUInput(kRecords),
         4096, Destroy::BeforeRecording},
        {"program destroyed after recording", "does not correspond to a real work graph program", CPUInput(kRecords),
         4096, Destroy::AfterRecording},
        {"too little backing memory", "Failed to reserve min size record storage", CPUInput(kRecords), 16},
        {"bad entry index", "is not one of the work graph's", CPUInput(kRecords, 1)},
        {"bad entry index on the GPU", nullptr,
         gpuInput(D3D12_DISPATCH_MODE_NODE_GPU_INPUT, Keep(std::vector{noEntry}))},
        {"input in no buffer", "lookup for the graph's input", gpuInput(D3D12_DISPATCH_MODE_NODE_GPU_INPUT, 0x1000)},
        {"unknown mode", "Unknown dispatch mode", gpuInput(D3D12_DISPATCH_MODE(7), 0x1000)},
        {"input beyond 4 GiB", "does not fit", beyond4GiB},
        {"input beyond 64 bits", "does not fit", beyond64Bits},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Upload(Total(), std::vector<uint32_t>(4, 0));
        StateObjectDescription description = Description(Library({kEntry, kGather, kLeaf}));
        Graph graph = Create(description);
        ASSERT_TRUE(graph.object);
        if (test.destroy == Destroy::BeforeRecording)
            graph.object = nullptr;

        // Starts after Create() so that only the dispatch is captured, and lives past Submit()
        // because a program destroyed after recording can be missed only from then on.
        CapturedLog log;
        Dispatch(graph.identifier, test.desc, test.backingSize);
        if (test.destroy == Destroy::AfterRecording)
            graph.object = nullptr;
        List()->SetPipelineState(count.Get());
        List()->Dispatch(5, 1, 1);
        Submit();
        EXPECT_TRUE(!test.logged || log.Contains(test.logged));
        EXPECT_EQ(ReadTotal(), 5u);
    }
}

} // namespace
