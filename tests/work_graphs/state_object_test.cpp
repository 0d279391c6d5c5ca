// Work-graph state objects: what creation accepts, what their faces answer, and how nodes are scheduled.

#include "work_graphs/graphs.h"

#include "d3d12/state_objects/work_graph_state_object.h"
#include "reference/converter/container_builder.h"
#include "support/captured_log.h"

namespace {

using namespace graphs;

class WorkGraphStateObject : public WorkGraphTest {};
WORK_GRAPH_TEST_SUITE(WorkGraphStateObject);

TEST_P(WorkGraphStateObject, IsMadeThoughTheDeviceReportsNoTierAndHandsOutItsFaces) {
    D3D12_FEATURE_DATA_D3D12_OPTIONS21 options{};
    ASSERT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS21, &options, sizeof options));
    EXPECT_EQ(options.WorkGraphsTier, D3D12_WORK_GRAPHS_TIER_NOT_SUPPORTED);

    StateObjectDescription desc = Description(Library({kEntry, kGather, kLeaf}));
    const Graph graph = Create(desc);
    ASSERT_TRUE(graph.object);
    EXPECT_EQ(graph.identifier.OpaqueData[1] | graph.identifier.OpaqueData[2] | graph.identifier.OpaqueData[3], 0u);
    EXPECT_NE(graph.identifier.OpaqueData[0], 0u);

    // A face's reference is one on the state object.
    AppRef<ID3D12WorkGraphProperties> properties = Properties(graph.object.Get());
    ASSERT_TRUE(properties);
    const ULONG before = graph.object->AddRef() - 1;
    graph.object->Release();
    properties->AddRef();
    EXPECT_EQ(graph.object->AddRef(), before + 2);
    graph.object->Release();
    properties->Release();
    AppRef<ID3D12StateObject> back;
    EXPECT_OK(properties->QueryInterface(IID_PPV_ARGS(back.Put())));
    EXPECT_EQ(back.Get(), graph.object.Get());
}

TEST_P(WorkGraphStateObject, AnswersTheQueriesOfItsOneGraph) {
    StateObjectDescription desc = Description(Library({kEntry, kGather, kLeaf}));
    const Graph graph = Create(desc);
    ASSERT_TRUE(graph.object);
    const AppRef<ID3D12WorkGraphProperties> properties = Properties(graph.object.Get());
    ASSERT_TRUE(properties);

    EXPECT_EQ(properties->GetNumWorkGraphs(), 1u);
    EXPECT_EQ(std::u16string_view(properties->GetProgramName(0)), u"graph");
    EXPECT_EQ(properties->GetWorkGraphIndex(u"graph"), 0u);
    {
        CapturedLog log;
        EXPECT_EQ(properties->GetWorkGraphIndex(u"Graph"), 0xFFFFFFFFu);
        EXPECT_TRUE(log.Contains("unknown program name"));
    }
    EXPECT_EQ(properties->GetNumNodes(0), 3u);
    EXPECT_EQ(properties->GetNumNodes(1), 0u);
    EXPECT_EQ(properties->GetNumEntrypoints(1), 0u);
    EXPECT_EQ(properties->GetNodeLocalRootArgumentsTableIndex(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(properties->GetNodeIndex(1, {u"graphs.leaf", 0}), 0xFFFFFFFFu);

    // Flags 1 alone makes every node that no node feeds an entry point.
    ASSERT_EQ(properties->GetNumEntrypoints(0), 1u);
    const D3D12_NODE_ID entry = properties->GetEntrypointID(0, 0);
    EXPECT_EQ(std::u16string_view(entry.Name), u"graphs.entry");
    EXPECT_EQ(properties->GetEntrypointIndex(0, {u"graphs.entry", 0}), 0u);
    EXPECT_EQ(properties->GetEntrypointRecordSizeInBytes(0, 0), sizeof(Work));
    {
        CapturedLog log;
        EXPECT_EQ(properties->GetEntrypointID(0, 1).Name, nullptr);
        EXPECT_TRUE(log.Contains("No entry point found"));
    }
    for (UINT node = 0; node < 3; ++node) {
        const D3D12_NODE_ID id = properties->GetNodeID(0, node);
        ASSERT_TRUE(id.Name);
        EXPECT_EQ(properties->GetNodeIndex(0, id), node);
    }

    D3D12_WORK_GRAPH_MEMORY_REQUIREMENTS memory{};
    properties->GetWorkGraphMemoryRequirements(0, &memory);
    EXPECT_EQ(memory.MinSizeInBytes, 7516192768u);
    EXPECT_EQ(memory.SizeGranularityInBytes, 1024u);
    properties->GetWorkGraphMemoryRequirements(1, &memory);
    EXPECT_EQ(memory.MaxSizeInBytes, 0u);
}

TEST_P(WorkGraphStateObject, RenamesAndOverridesNameTheNodes) {
    const std::vector<D3D12_EXPORT_DESC> exports{{u"renamed", u"graphs.addOnce", D3D12_EXPORT_FLAG_NONE},
                                                 {u"graphs.addTenTimes", nullptr, D3D12_EXPORT_FLAG_NONE}};
    const D3D12_NODE_ID newName{u"overridden", 2};
    const D3D12_COMMON_COMPUTE_NODE_OVERRIDES overrides{.pNewName = &newName};
    D3D12_NODE node{.NodeType = D3D12_NODE_TYPE_SHADER};
    node.Shader = {u"graphs.addTenTimes", D3D12_NODE_OVERRIDES_TYPE_COMMON_COMPUTE};
    node.Shader.pCommonComputeNodeOverrides = &overrides;
    StateObjectDescription desc =
        Description(Library({kAddOnce, kAddTenTimes}), u"graph", {}, 0xFFFFFFFF, exports, {&node, 1});
    const Graph graph = Create(desc);
    ASSERT_TRUE(graph.object);
    const AppRef<ID3D12WorkGraphProperties> properties = Properties(graph.object.Get());
    EXPECT_EQ(properties->GetNodeIndex(0, {u"renamed", 0}), 0u);
    EXPECT_EQ(properties->GetNodeIndex(0, {u"overridden", 2}), 1u);
    const D3D12_NODE_ID overridden = properties->GetNodeID(0, 1);
    EXPECT_EQ(std::u16string_view(overridden.Name), u"overridden");
    EXPECT_EQ(overridden.ArrayIndex, 2u);

    // The renamed node runs under its new name.
    Dispatch(graph.identifier, CPUInput({{3}}, properties->GetEntrypointIndex(0, {u"renamed", 0})));
    Submit();
    EXPECT_EQ(ReadTotal(), 3u);
}

TEST_P(WorkGraphStateObject, ItsPropertyFacesAnswerIUnknownWithTheGraph) {
    StateObjectDescription desc = Description(Library({kAddOnce}));
    const Graph graph = Create(desc);
    ASSERT_TRUE(graph.object);
    const AppRef<IUnknown> unknown = QueryAs<IUnknown>(graph.object.Get());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(QueryAs<IUnknown>(Properties(graph.object.Get()).Get()), unknown);
    EXPECT_EQ(QueryAs<IUnknown>(QueryAs<ID3D12StateObjectProperties1>(graph.object.Get()).Get()), unknown);
}

// A graph has no shaders of its own to name: the shader queries answer nothing and say so once each, the three that
// answer as an error and then as a warning.
TEST_P(WorkGraphStateObject, ItsShaderQueriesAreReportedOnceEach) {
    StateObjectDescription desc = Description(Library({kAddOnce}));
    const Graph graph = Create(desc);
    ASSERT_TRUE(graph.object);
    AppRef<ID3D12StateObjectProperties1> properties;
    ASSERT_OK(graph.object->QueryInterface(IID_PPV_ARGS(properties.Put())));
    const CapturedLog log;
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(properties->GetShaderIdentifier(u"graphs.addOnce"), nullptr);
        EXPECT_EQ(properties->GetShaderStackSize(u"graphs.addOnce"), 0xFFFFFFFFu);
        EXPECT_EQ(properties->GetPipelineStackSize(), 0u);
        properties->SetPipelineStackSize(1024);
    }
    const std::string kClass = "D3D12ExecutableBaseStateObjectProperties::";
    std::vector<std::pair<OSLogType, std::string>> expected;
    for (const char* method : {"GetShaderIdentifier", "GetShaderStackSize", "GetPipelineStackSize"}) {
        expected.emplace_back(OSLogType::Error, "Unsupported API: " + kClass + method);
        expected.emplace_back(OSLogType::Default, "[WARNING] Unsupported API: " + kClass + method);
    }
    expected.emplace_back(OSLogType::Error, "Unsupported: " + kClass + "SetPipelineStackSize");
    std::vector<std::pair<OSLogType, std::string>> entries;
    for (const CapturedLog::Entry& entry : log.Entries())
        entries.emplace_back(entry.type, entry.message);
    EXPECT_EQ(entries, expected);
}

TEST_P(WorkGraphStateObject, ADestroyedGraphLeavesTheOlderOneOfItsNameFindable) {
    StateObjectDescription olderDesc = Description(Library({kAddOnce}));
    StateObjectDescription newerDesc = Description(Library({kAddTenTimes}));
    const Graph older = Create(olderDesc);
    Graph newer = Create(newerDesc);
    ASSERT_TRUE(older.object && newer.object);
    const auto identifier = [](ID3D12StateObject* object) {
        AppRef<ID3D12StateObjectProperties1> properties;
        EXPECT_OK(object->QueryInterface(IID_PPV_ARGS(properties.Put())));
        return properties->GetProgramIdentifier(u"graph");
    };
    const D3D12_PROGRAM_IDENTIFIER newest = identifier(newer.object.Get());
    EXPECT_EQ(D3D12ExecutableStateObject::GetMappingFromName(u"graph")->programIdentifier.OpaqueData[0],
              newest.OpaqueData[0]);
    newer.object = nullptr;
    EXPECT_FALSE(D3D12ExecutableStateObject::GetMappingFromIdentifier(newest));
    EXPECT_EQ(D3D12ExecutableStateObject::GetMappingFromName(u"graph")->programIdentifier.OpaqueData[0],
              older.identifier.OpaqueData[0]);
    EXPECT_FALSE(D3D12ExecutableStateObject::GetMappingFromIdentifier({}));
}

// Nodes and array indices up to 0xFFFFFF and recursion up to 32 levels; nodes that can be launched; no cycles; one
// graph; entry points that name nodes.
TEST_P(WorkGraphStateObject, RefusesWhatDirect3DDoesNotAllow) {
    static const Shader selfLoop =
        NodeShader("graphs.selfLoop", {.launch = NodeLaunchType::Thread, .outputs = {{.target = "graphs.selfLoop"}}},
                   {1, 1, 1}, [](ThreadNodeInputRecord<Work>, NodeRecordOutput<Work>) {});
    static const Shader ping =
        NodeShader("graphs.ping", {.launch = NodeLaunchType::Thread, .outputs = {{.target = "graphs.pong"}}}, {1, 1, 1},
                   [](ThreadNodeInputRecord<Work>, NodeRecordOutput<Work>) {});
    static const Shader pong =
        NodeShader("graphs.pong", {.launch = NodeLaunchType::Thread, .outputs = {{.target = "graphs.ping"}}}, {1, 1, 1},
                   [](ThreadNodeInputRecord<Work>, NodeRecordOutput<Work>) {});
    static const Shader noLaunch = NodeShader("graphs.noLaunch", {.launch = NodeLaunchType::Invalid}, {1, 1, 1},
                                              [](ThreadNodeInputRecord<Work>) {});
    static const Shader noGrid = NodeShader("graphs.noGrid", {.launch = NodeLaunchType::Broadcasting}, {1, 1, 1},
                                            [](DispatchNodeInputRecord<Work>) {});
    static const Shader tooDeep = NodeShader(
        "graphs.tooDeep",
        {.launch = NodeLaunchType::Thread, .maxRecursionDepth = 33, .outputs = {{.target = "graphs.tooDeep"}}},
        {1, 1, 1}, [](ThreadNodeInputRecord<Work>, NodeRecordOutput<Work>) {});
    static const Shader farIndex =
        NodeShader("graphs.farIndex", {.launch = NodeLaunchType::Thread, .arrayIndex = 0x1000000}, {1, 1, 1},
                   [](ThreadNodeInputRecord<Work>) {});
    StateObjectDescription deep = Description(Library({tooDeep}));
    StateObjectDescription far = Description(Library({farIndex}));
    // The program's own array index, in an override.
    const D3D12_NODE_ID farName{u"graphs.addOnce", 0xFFFFFFFF};
    const D3D12_COMMON_COMPUTE_NODE_OVERRIDES farOverrides{.pNewName = &farName};
    D3D12_NODE farNode{.NodeType = D3D12_NODE_TYPE_SHADER};
    farNode.Shader = {u"graphs.addOnce", D3D12_NODE_OVERRIDES_TYPE_COMMON_COMPUTE};
    farNode.Shader.pCommonComputeNodeOverrides = &farOverrides;
    StateObjectDescription farOverride =
        Description(Library({kAddOnce}), u"graph", {}, 0xFFFFFFFF, {}, std::span(&farNode, 1));
    StateObjectDescription noNode = Description(Library({kAddOnce}), u"graph", {{u"graphs.nothing", 0}});
    StateObjectDescription twoGraphs = Description(Library({kAddOnce}));
    const D3D12_WORK_GRAPH_DESC second{u"second", D3D12_WORK_GRAPH_FLAG_INCLUDE_ALL_AVAILABLE_NODES};
    twoGraphs.Add(D3D12_STATE_SUBOBJECT_TYPE_WORK_GRAPH, second);
    StateObjectDescription unparsed = Description(hlsl::Library({kAddOnce}), u"unparsed"); // without runtime data
    StateObjectDescription loop = Description(Library({kAddOnce, selfLoop}));
    StateObjectDescription cycle = Description(Library({kEntry, ping, pong}));
    StateObjectDescription unlaunchable = Description(Library({noLaunch}));
    StateObjectDescription gridless = Description(Library({noGrid}));

    for (StateObjectDescription* desc :
         {&deep, &far, &farOverride, &noNode, &twoGraphs, &unparsed, &loop, &cycle, &unlaunchable, &gridless}) {
        AppRef<ID3D12StateObject> object;
        EXPECT_EQ(Device()->CreateStateObject(desc->Get(), IID_PPV_ARGS(object.Put())), E_INVALIDARG);
        EXPECT_FALSE(object);
    }
    // A graph that was refused was never a program.
    EXPECT_FALSE(D3D12ExecutableStateObject::GetMappingFromName(u"graph"));
}

// A library that the converter cannot list nodes of, and nodes whose pipelines the GPU refuses, fail creation with
// E_FAIL, one error for each node that was refused, and leave no program behind.
TEST_P(WorkGraphStateObject, NodesThatCannotBeListedOrBuiltFailCreation) {
    const converter::RegisteredShader& shader = kAddOnce.Definition();
    const std::vector<std::byte> stale = converter::ContainerBuilder()
                                             .AddProgram(ShaderBytecodeKind::DXIL, DXILShaderKind::Library)
                                             .NameShaders({{shader.name, shader.kind, shader.fingerprint + 1}})
                                             .AddPart(kDXILPartRuntimeData, RuntimeData().Bytes())
                                             .Build();
    StateObjectDescription unlisted = Description(stale, u"unlisted");
    StateObjectDescription unbuilt = Description(Library({kEntry, kGather, kLeaf}), u"unbuilt");

    struct Case {
        StateObjectDescription* desc;
        uint32_t refusedPipelines;
        const char* logged;
        size_t times;
    };
    for (const auto& [desc, refusedPipelines, logged, times] :
         {Case{&unlisted, 0, "cannot be listed", 1}, Case{&unbuilt, 2, "Error compiling PSO for", 2}}) {
        reference::FailNextPipelines(refusedPipelines);
        CapturedLog log;
        AppRef<ID3D12StateObject> object;
        EXPECT_EQ(Device()->CreateStateObject(desc->Get(), IID_PPV_ARGS(object.Put())), E_FAIL) << logged;
        EXPECT_FALSE(object);
        EXPECT_EQ(log.Count(logged), times);
    }
    EXPECT_FALSE(D3D12ExecutableStateObject::GetMappingFromName(u"unlisted"));
    EXPECT_FALSE(D3D12ExecutableStateObject::GetMappingFromName(u"unbuilt"));
}

// Nodes for the scheduling tests, which need no device.
struct Nodes {
    NodeShaderDescriptor* Add(NodeLaunchType launch, bool staticGrid = true) {
        auto& node = list.emplace_back(std::make_shared<NodeShaderDescriptor>());
        node->nodeIndex = uint32_t(list.size() - 1);
        node->launchType = launch;
        if (staticGrid)
            node->dispatchGrid = {{1, 1, 1}};
        return node.get();
    }
    D3D12ExecutableStateObject::Island All() const {
        D3D12ExecutableStateObject::Island all;
        for (const auto& node : list)
            all.insert(node.get());
        return all;
    }

    std::vector<std::shared_ptr<NodeShaderDescriptor>> list;
};

void Feed(NodeShaderDescriptor* from, NodeShaderDescriptor* to) {
    from->outputs.emplace_back().outputNodes.push_back(to);
}

TEST(WorkGraphSchedule, NodesThatFeedOneNodeAreKeptApart) {
    Nodes nodes;
    NodeShaderDescriptor* a = nodes.Add(NodeLaunchType::Thread);
    NodeShaderDescriptor* b = nodes.Add(NodeLaunchType::Thread);
    NodeShaderDescriptor* x = nodes.Add(NodeLaunchType::Coalescing);
    nodes.Add(NodeLaunchType::Broadcasting, false);
    Feed(a, x);
    Feed(b, x);
    const auto schedule = D3D12ExecutableStateObject::CreateParallelSchedule(nodes.All());
    EXPECT_EQ(schedule.dynamicGridNodes, std::vector<uint32_t>{3});
    ASSERT_EQ(schedule.islands.size(), 2u);
    for (const auto& island : schedule.islands)
        EXPECT_FALSE(island.contains(a) && island.contains(b));
}

TEST(WorkGraphSchedule, FlattensTheWidestIslandFirstInLaunchTypeOrder) {
    Nodes nodes;
    for (const NodeLaunchType launch :
         {NodeLaunchType::Thread, NodeLaunchType::Broadcasting, NodeLaunchType::Coalescing, NodeLaunchType::Thread,
          NodeLaunchType::Thread, NodeLaunchType::Coalescing})
        nodes.Add(launch);
    const auto& n = nodes.list;
    std::deque<D3D12ExecutableStateObject::Island> islands{
        {n[0].get()}, {n[1].get(), n[2].get(), n[3].get()}, {n[4].get(), n[5].get()}};
    const auto flattened = D3D12ExecutableStateObject::FlattenParallelIslands(islands);
    EXPECT_EQ(flattened.islands, (std::vector<uint32_t>{3, 1, 2, 3, 2, 5, 4, 1, 0, 0}));
    EXPECT_EQ(flattened.maxIslandSize, 3u);

    const auto empty = D3D12ExecutableStateObject::FlattenParallelIslands({});
    EXPECT_EQ(empty.islands, std::vector<uint32_t>{0});
    EXPECT_EQ(empty.maxIslandSize, 0u);
}

TEST(WorkGraphNodes, UnrollingChainsACopyForEachLevel) {
    Nodes nodes;
    NodeShaderDescriptor* recursive = nodes.Add(NodeLaunchType::Thread);
    for (int index = 0; index < 4; ++index)
        nodes.Add(NodeLaunchType::Thread);
    recursive->maxRecursionDepth = 3;
    recursive->outputs.emplace_back();
    recursive->recursiveOutputIndex = 0;
    nodes.list[1]->maxRecursionDepth = 0xFFFFFFFF;
    nodes.list[1]->outputs.emplace_back();
    nodes.list[1]->recursiveOutputIndex = 0;

    NodeShaderDescriptor::UnrollRecursiveNodes(nodes.list);
    ASSERT_EQ(nodes.list.size(), 8u);
    const NodeShaderDescriptor* previous = recursive;
    for (uint32_t level = 1; level <= 3; ++level) {
        const NodeShaderDescriptor& copy = *nodes.list[4 + level];
        EXPECT_EQ(copy.nodeIndex, 4 + level);
        EXPECT_EQ(copy.recursionLevel, level);
        EXPECT_EQ(previous->outputs[0].GetOutputArrayBaseNode(), &copy);
        previous = &copy;
    }
}

} // namespace
