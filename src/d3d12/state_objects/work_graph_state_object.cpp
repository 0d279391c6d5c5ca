/*
 * Builds an executable work graph from a state-object description, answers queries about its nodes
 * and entry points, and lets encoders find it by program name or identifier. The constructor runs
 * a Construction, which parses the description, lists and compiles the nodes of the libraries,
 * fixes the entry points and writes a flat schedule to buffers. Its steps share the object's node
 * list and must keep their order, since each reads what earlier ones stored. Two tear-offs expose
 * the properties interfaces and forward to the owner or report calls as unsupported. A
 * process-wide list of programs, guarded by one lock, is joined after a successful build and left
 * first on destruction.
 */
#include "d3d12/state_objects/work_graph_state_object.h"

#include "boundary/log.h"
#include "boundary/text.h"
#include "converter/dxil2zir.h"
#include "d3d12/device.h"
#include "d3d12/state_objects/state_object_builder.h"
#include "shaders/compiler.h"
#include "shaders/node_library.h"
#include "shaders/stage_cache.h"

#include <algorithm>
#include <cstring>
#include <numeric>

using namespace StateObjectBuilder;

namespace {

using NodeList = std::vector<std::shared_ptr<NodeShaderDescriptor>>;
using LibrarySubobject = StateObjectBuilder::DXILContainer;

std::u16string Widened(const std::string& text) {
    return wstringFromLPCSTR(text.c_str());
}

NodeID GetNodeIDFromD3D12NodeID(const D3D12_NODE_ID& id) {
    // A null name is read as the empty string, since a string cannot be built from a null pointer.
    // The characters are copied, so the result may outlive the caller's description.
    return {.arrayIndex = id.ArrayIndex, .name = id.Name ? id.Name : u"", .functionName = {}, .exportName = {}};
}

// The returned name points into `id`, so `id` must be a stored node or entry point and not a
// temporary. Callers of the queries thus get pointers that last no longer than the state object.
D3D12_NODE_ID ToD3D12(const NodeID& id) {
    return {id.name.c_str(), id.arrayIndex};
}

// Whether some node can be reached again from itself through the targets of outputs. Nodes are taken away once
// nothing feeds them; those that are left lie on or behind a cycle.
bool HasCycle(const std::vector<std::shared_ptr<NodeShaderDescriptor>>& nodes) {
    // Counts one feeder for each link and not for each feeding node: a node with two outputs that
    // both lead to B adds 2 to B. The removal below walks the same links, so the two cancel out
    // exactly.
    std::unordered_map<const NodeShaderDescriptor*, size_t> feeders;
    for (const auto& node : nodes)
        feeders.emplace(node.get(), 0);
    const auto forEachTarget = [&](const NodeShaderDescriptor& node, auto&& visit) {
        for (const NodeOutput& output : node.outputs) {
            for (const NodeShaderDescriptor* target : output.outputNodes) {
                // A target outside `nodes` has no counter and is passed over, so only links within
                // the graph count.
                if (const auto found = feeders.find(target); found != feeders.end())
                    visit(found->second, target);
            }
        }
    };
    for (const auto& node : nodes)
        forEachTarget(*node, [](size_t& count, const NodeShaderDescriptor*) { ++count; });
    std::vector<const NodeShaderDescriptor*> unfed;
    for (const auto& [node, count] : feeders) {
        if (count == 0)
            unfed.push_back(node);
    }
    // Take A to B, B to C and C to B. The counts start as A 0, B 2, C 1. Removing A leaves B at 1,
    // nothing else becomes unfed, and 1 removed of 3 means a cycle. An empty graph gives 0 of 0,
    // which is none.
    size_t removed = 0;
    while (!unfed.empty()) {
        const NodeShaderDescriptor* node = unfed.back();
        unfed.pop_back();
        ++removed;
        forEachTarget(*node, [&](size_t& count, const NodeShaderDescriptor* target) {
            if (--count == 0)
                unfed.push_back(target);
        });
    }
    return removed != feeders.size();
}

bool SameIdentifier(const D3D12_PROGRAM_IDENTIFIER& a, const D3D12_PROGRAM_IDENTIFIER& b) {
    // Compares the whole identifier, all four 64-bit words. They leave no padding between them, so
    // a bytewise comparison is exact.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Turns the node's converted library into a compute pipeline, once: a node that has its pipeline
// returns true at once. `error` is written only when the library or the pipeline cannot be made;
// the other failures are logged and leave it as it was.
bool NodeShaderDescriptor::BuildPSO(ZRLDevice* device, PKError* error) {
    if (pipelineState)
        return true;
    if (!device) {
        VLM_WARNING("No device provided - cannot build PSO");
        return false;
    }
    if (!libraryBinary) {
        VLM_WARNING("No Zirel library object has been set up - cannot build PSO!");
        return false;
    }
    PKError failure;
    const Ref<ZRLLibrary> library = device->newLibraryWithData(IRZirelLibGetBytecodeData(*libraryBinary), &failure);
    // An error counts as failure even when a library came back with it.
    if (!library || failure) {
        VLM_ERROR("Failed to build library [%s]", failure.description.c_str());
        if (error)
            *error = failure;
        return false;
    }
    const std::string function = stringFromLPCWSTR(nodeID.functionName.c_str());
    if (function.empty()) {
        VLM_WARNING("Function name not specified!");
        return false;
    }
    const Ref<ZRLFunction> entry = library->newFunctionWithName(function);
    if (!entry) {
        VLM_ERROR("Failed to build entry point PSO function for %s", nodeID.to_string().c_str());
        return false;
    }
    pipelineState = device->newComputePipelineStateWithDescriptor(
        {.computeFunction = entry, .supportIndirectCommandBuffers = true}, {}, &failure);
    if (pipelineState && !failure)
        return true;
    VLM_ERROR("Failed to build library [%s]", failure.description.c_str());
    if (error)
        *error = failure;
    // A pipeline that came together with an error is dropped. Left in place, it would make the
    // next call return true at the first check.
    pipelineState = nullptr;
    return false;
}

// Builds a graph in the order that its parts need one another: nodes, their root signatures and pipelines, the copies
// of recursive nodes, the entry points, and last the schedule. The first failure ends it, with its code.
class D3D12ExecutableStateObject::Construction {
public:
    // Keeps references to the object, the device and the description, and later steps store
    // pointers into the description. It must therefore not outlive the call that was given them;
    // the constructor uses it as a temporary.
    Construction(D3D12ExecutableStateObject& object, D3D12Device& device, const D3D12_STATE_OBJECT_DESC& desc)
        : m_object(object), m_device(device), m_desc(desc) {}

    HRESULT Run() {
        // Only an empty optional means failure. A description with no names to compile gives an
        // empty list, which still counts as success; the list itself is not needed here.
        if (!ParseStateObjectInto(m_device, m_model, m_desc, false))
            return E_INVALIDARG;
        if (HRESULT result = TakeWorkGraph(); FAILED(result))
            return result;
        TakeLibraries();
        if (!ListNodes())
            return E_FAIL;
        if (HRESULT result = CheckGraph(); FAILED(result))
            return result;
        // Has to follow CheckGraph: the arrays are sized by the nodes' array indices, which are
        // bounded only there.
        m_object.CreateNodeArrays();
        AssignRootSignatures();
        AssignLocalRootArgumentsTableIndices();
        if (!CompileNodes())
            return E_FAIL;
        // Comes after CompileNodes, so the loop there builds pipelines for the nodes as listed and
        // not for the copies. From here on the node list also holds copies, and steps that want
        // declared nodes alone must test for recursion level 0.
        NodeShaderDescriptor::UnrollRecursiveNodes(m_object.m_nodes);
        AddAvailableEntryPoints();
        if (HRESULT result = MapEntryPoints(); FAILED(result))
            return result;
        Schedule();
        return S_OK;
    }

private:
    // Reads the description itself, because the parser passes over work-graph subobjects and the
    // model holds none. The program name, flags and entry points are copied into the object, while
    // the explicitly defined nodes are kept as pointers into the description.
    HRESULT TakeWorkGraph() {
        const D3D12_WORK_GRAPH_DESC* graph = nullptr;
        for (const D3D12_STATE_SUBOBJECT& subobject : std::span(m_desc.pSubobjects, m_desc.NumSubobjects)) {
            if (subobject.Type != D3D12_STATE_SUBOBJECT_TYPE_WORK_GRAPH)
                continue;
            if (graph) {
                VLM_ERROR("A state object holds exactly one work graph");
                return E_INVALIDARG;
            }
            graph = static_cast<const D3D12_WORK_GRAPH_DESC*>(subobject.pDesc);
            // A null array is accepted when its count is zero, as the spans and loops below then
            // touch nothing.
            if (!graph || (graph->NumEntrypoints && !graph->pEntrypoints) ||
                (graph->NumExplicitlyDefinedNodes && !graph->pExplicitlyDefinedNodes)) {
                VLM_ERROR("The work graph's description is malformed");
                return E_INVALIDARG;
            }
        }
        if (!graph) {
            VLM_ERROR("An executable state object has no work graph");
            return E_INVALIDARG;
        }
        if (graph->ProgramName) {
            m_object.m_programName = graph->ProgramName;
            // Kept apart from the name itself, so that a graph without a name differs from one
            // whose name is empty. Only a graph with a name is registered for lookup.
            m_object.m_hasProgramName = true;
        }
        m_object.m_numExplicitlyDefinedNodes = graph->NumExplicitlyDefinedNodes;
        m_object.m_flags = graph->Flags;
        for (const D3D12_NODE_ID& entry : std::span(graph->pEntrypoints, graph->NumEntrypoints))
            m_object.m_entrypoints.push_back(GetNodeIDFromD3D12NodeID(entry));
        for (uint32_t index = 0; index < graph->NumExplicitlyDefinedNodes; ++index)
            m_explicitNodes.push_back(&graph->pExplicitlyDefinedNodes[index]);
        return S_OK;
    }

    // A library's renames go from the function to the name that the library exports it under.
    void TakeLibraries() {
        // Adds one entry each to `m_libraries` and `m_containers` for a library, so that an index
        // means the same library in both. ListNodes sizes `m_perLibrary` to match, and
        // AssignRootSignatures relies on this.
        for (const std::shared_ptr<SubobjectBase>& subobject : m_model.subobjects) {
            const auto* container = subobject->As<LibrarySubobject>();
            if (!container)
                continue;
            NodeShaderDXILLibrary::Renames renames;
            for (const auto& [exported, entry] : container->exports)
                renames[Widened(entry->target->name)] = Widened(exported);
            const ShaderBytecode bytecode(container->bytecode.data(), uint32_t(container->bytecode.size()),
                                          ShaderBytecodeKind::DXIL);
            auto& library = m_libraries.emplace_back(std::make_unique<NodeShaderDXILLibrary>(bytecode, renames));
            // These pointers stay valid while `m_libraries` grows, because each library is
            // allocated on its own and only the owning pointer moves. The node list is a member of
            // the construction, so the overrides may be used only while it lives.
            library->overrides = {.renames = &library->exportRenames, .nodes = &m_explicitNodes};
            m_containers.push_back(container);
        }
    }

    bool ListNodes() {
        std::vector<DXIL2ZIR> converters;
        converters.reserve(m_libraries.size());
        for (const auto& library : m_libraries)
            converters.emplace_back(library->bytecode,
                                    DXIL2ZIRCompilerSettings{.listsNodes = true, .nodeOverrides = &library->overrides});
        // Gives each library its own node list, at the library's index, next to the list of the
        // whole graph.
        m_perLibrary.resize(m_libraries.size());
        if (DXIL2ZIR::getNodeShaderDescriptorsForLibraries(converters, m_object.m_nodes, m_perLibrary))
            return true;
        VLM_ERROR("The nodes of the work graph's libraries cannot be listed");
        return false;
    }

    // What Direct3D 12 refuses of a graph. Its outputs may not lead round in a cycle, whose records would go round for
    // ever: only a node's own recursion, which is not yet unrolled, leads back to it.
    HRESULT CheckGraph() const {
        // The bound on the array index also limits memory: CreateNodeArrays makes room up to the
        // highest index of a name, so an index of 0xFFFFFFFF would ask for 4294967296 entries of 4
        // bytes, or 16 GiB.
        const NodeList& nodes = m_object.m_nodes;
        const bool fits =
            nodes.size() <= kMaxNodes && std::ranges::all_of(nodes, [](const auto& node) {
                return node->nodeID.arrayIndex < kMaxNodes && node->maxRecursionDepth <= kMaxRecursionDepth;
            });
        if (!fits)
            return Refuse("The work graph's nodes, array indices or recursion go beyond what Direct3D 12 allows");
        for (const auto& node : nodes) {
            // A null result means that the node's launch settings are acceptable; otherwise it is
            // the text that goes into the log.
            if (const char* fault = node->LaunchFault())
                return Refuse(StringPrintf("Node %s: %s", node->nodeID.to_string().c_str(), fault));
        }
        if (HasCycle(nodes))
            return Refuse("The work graph's outputs lead round in a cycle");
        return S_OK;
    }

    static HRESULT Refuse(const std::string& message) {
        VLM_ERROR("%s", message.c_str());
        return E_INVALIDARG;
    }

    // A node takes the root signatures associated with its export, else the state object's global one and, when
    // there is only one, its local one.
    void AssignRootSignatures() {
        // When the model has several global root signatures, the last one is the fallback. Local
        // ones are gathered as distinct pointers: two subobjects with the same root signature
        // count as one, but a null beside a real one makes two, and then there is no local
        // fallback.
        const D3D12RootSignature* global = nullptr;
        std::unordered_set<const D3D12RootSignature*> locals;
        for (const std::shared_ptr<SubobjectBase>& subobject : m_model.subobjects) {
            if (const auto* found = subobject->As<GlobalRootSignature>())
                global = found->rootSignature.Get();
            else if (const auto* local = subobject->As<LocalRootSignature>())
                locals.insert(local->rootSignature.Get());
        }
        for (size_t library = 0; library < m_perLibrary.size(); ++library) {
            for (const std::shared_ptr<NodeShaderDescriptor>& node : m_perLibrary[library]) {
                // The export is looked up by function name first, then by export name when the
                // node has one. The table is keyed by the name that the library exports, so a
                // renamed function may be found only the second way.
                std::shared_ptr<Export> entry =
                    m_containers[library]->findExport(stringFromLPCWSTR(node->nodeID.functionName.c_str()));
                if (!entry && !node->nodeID.exportName.empty())
                    entry = m_containers[library]->findExport(stringFromLPCWSTR(node->nodeID.exportName.c_str()));
                // Without an export all associations are null, which leads to the same fallbacks
                // as an export that has none. An associated subobject that holds a null root
                // signature falls back too.
                const ResolvedFunctionAssociations associations =
                    entry ? entry->ResolveAssociations() : ResolvedFunctionAssociations();
                const D3D12RootSignature* nodeGlobal = associations.Global() ? associations.Global() : global;
                node->globalRootSignature = D3D12ToVLMRootSignature(nodeGlobal);
                if (const D3D12RootSignature* local = associations.Local())
                    node->localRootSignature = D3D12ToVLMRootSignature(local);
                else if (locals.size() == 1 && *locals.begin())
                    node->localRootSignature = D3D12ToVLMRootSignature(*locals.begin());
            }
        }
    }

    // A node with local arguments that names no row of the table takes the next one that no node names.
    void AssignLocalRootArgumentsTableIndices() {
        // All named rows are gathered before any is given out, so a node late in the list keeps
        // its row from being handed to an earlier one. This must follow AssignRootSignatures,
        // which decides whether a node has local arguments.
        std::unordered_set<uint32_t> taken;
        for (const auto& node : m_object.m_nodes) {
            if (node->localRootArgumentsTableIndex)
                taken.insert(*node->localRootArgumentsTableIndex);
        }
        // With rows 0 and 2 named, three further nodes with local arguments get 1, 3 and 4. `next`
        // never goes back, as everything below it is already taken.
        uint32_t next = 0;
        for (const auto& node : m_object.m_nodes) {
            if (node->localRootArgumentsTableIndex || !node->localRootSignature)
                continue;
            while (taken.contains(next))
                ++next;
            node->autoAssignedLocalRootArgumentsTableIndex = next;
            taken.insert(next);
        }
    }

    bool CompileNodes() {
        // A failed conversion is let pass when the graph has no nodes, since there is then nothing
        // to convert.
        if (!m_device.GetCompiler().StageCache().CompileNodes(m_libraries, m_object.m_nodes, m_perLibrary) &&
            !m_object.m_nodes.empty()) {
            VLM_ERROR("The work graph's nodes cannot be converted");
            return false;
        }
        // The loop goes on after a failure, so that one run logs every node that cannot be built.
        // The logged description may be empty when BuildPSO failed before there was a library
        // error; its own message then gives the reason.
        bool built = true;
        for (const auto& node : m_object.m_nodes) {
            PKError error;
            if (!node->BuildPSO(m_device.GetZirelDevice(), &error)) {
                VLM_ERROR("Error compiling PSO for %s: '%s'", node->nodeID.to_string().c_str(),
                          error.description.c_str());
                built = false;
            }
        }
        return built;
    }

    // With the flag alone, every declared node that no node feeds, and every node that asks to be, is an entry point.
    void AddAvailableEntryPoints() {
        if (m_object.m_flags != D3D12_WORK_GRAPH_FLAG_INCLUDE_ALL_AVAILABLE_NODES)
            return;
        // Copies made by unrolling recursion are left out, so they neither become entry points nor
        // count as feeders.
        std::vector<NodeShaderDescriptor*> declared;
        for (const auto& node : m_object.m_nodes) {
            if (node->recursionLevel == 0)
                declared.push_back(node.get());
        }
        std::unordered_set<const NodeShaderDescriptor*> fed;
        for (const NodeShaderDescriptor* node : declared) {
            for (const NodeOutput& output : node->outputs)
                fed.insert(output.outputNodes.begin(), output.outputNodes.end());
        }
        // New entries go behind those that the description lists, which therefore keep their
        // indices. With A feeding B and B feeding C, only A is added, unless B or C asks to be an
        // entry; a node already listed is not added twice.
        std::vector<NodeID>& entries = m_object.m_entrypoints;
        for (const NodeShaderDescriptor* node : declared) {
            const bool listed = std::ranges::find(entries, node->nodeID) != entries.end();
            if ((!fed.contains(node) || node->isProgramEntry) && !listed)
                entries.push_back(node->nodeID);
        }
    }

    HRESULT MapEntryPoints() {
        // Indices are gathered in a local list because GetNodeIndexFromEntrypointIndex answers
        // from the member list once that is filled. While it is empty, each lookup goes by node
        // ID, which is what is wanted here.
        std::vector<uint32_t> indices;
        for (uint32_t entry = 0; entry < m_object.NumEntrypoints(); ++entry) {
            const uint32_t node = m_object.GetNodeIndexFromEntrypointIndex(entry);
            if (node == kNoIndex) {
                VLM_ERROR("Entry point %s names no node of the work graph",
                          m_object.m_entrypoints[entry].to_string().c_str());
                return E_INVALIDARG;
            }
            indices.push_back(node);
        }
        m_object.m_entrypointNodeIndices = std::move(indices);
        m_object.m_entrypointNodeIndexBuffer = m_object.NewBuffer(m_object.m_entrypointNodeIndices);
        return S_OK;
    }

    void Schedule() {
        // Takes in the copies of recursive nodes as well as the declared ones, so it has to run
        // after unrolling.
        Island all;
        for (const auto& node : m_object.m_nodes)
            all.insert(node.get());
        ParallelSchedule schedule = CreateParallelSchedule(all);
        m_object.m_dynamicGridNodes = std::move(schedule.dynamicGridNodes);
        m_object.m_schedule = FlattenParallelIslands(std::move(schedule.islands));
        m_object.m_flattenedScheduleBuffer = m_object.NewBuffer(m_object.m_schedule.islands);
        // This buffer is null when no node has a dynamic grid, since NewBuffer makes none for
        // empty contents. The schedule's buffer always has contents, because the flattened list
        // ends in a zero even without islands.
        m_object.m_dynamicGridNodesBuffer = m_object.NewBuffer(m_object.m_dynamicGridNodes);
    }

    D3D12ExecutableStateObject& m_object;
    D3D12Device& m_device;
    const D3D12_STATE_OBJECT_DESC& m_desc;
    StateObject m_model;
    std::vector<const D3D12_NODE*> m_explicitNodes;
    std::vector<std::unique_ptr<NodeShaderDXILLibrary>> m_libraries;
    std::vector<const LibrarySubobject*> m_containers; // of the libraries, in their order
    std::vector<NodeList> m_perLibrary;
};

D3D12WorkGraphProperties::D3D12WorkGraphProperties(D3D12ExecutableStateObject& owner)
    : TearOff(owner), m_owner(owner) {}

// Answers for the work-graph interface and for the class itself. Any other identifier, apart from
// VLMUnknown, is passed to the owner, which decides whether it is known.
void* D3D12WorkGraphProperties::AsInterface(REFGUID id) {
    if (IsOneOf<ID3D12WorkGraphProperties>(id))
        return GetInterface();
    if (IsOneOf<D3D12WorkGraphProperties>(id))
        return this;
    return IsOneOf<VLMUnknown>(id) ? static_cast<VLMUnknown*>(this) : OwnersIdentity(id);
}

UINT D3D12WorkGraphProperties::GetNumWorkGraphs() const {
    return m_owner.GetNumWorkGraphs();
}
LPCWSTR D3D12WorkGraphProperties::GetProgramName(UINT graph) const {
    return m_owner.GetProgramName(graph);
}
UINT D3D12WorkGraphProperties::GetWorkGraphIndex(LPCWSTR name) const {
    return m_owner.GetWorkGraphIndex(name);
}
UINT D3D12WorkGraphProperties::GetNumNodes(UINT graph) const {
    return m_owner.GetNumNodes(graph);
}
D3D12_NODE_ID D3D12WorkGraphProperties::GetNodeID(UINT graph, UINT node) const {
    return m_owner.GetNodeID(graph, node);
}
UINT D3D12WorkGraphProperties::GetNodeIndex(UINT graph, D3D12_NODE_ID node) const {
    return m_owner.GetNodeIndex(graph, node);
}
UINT D3D12WorkGraphProperties::GetNodeLocalRootArgumentsTableIndex(UINT graph, UINT node) const {
    return m_owner.GetNodeLocalRootArgumentsTableIndex(graph, node);
}
UINT D3D12WorkGraphProperties::GetNumEntrypoints(UINT graph) const {
    return m_owner.GetNumEntrypoints(graph);
}
D3D12_NODE_ID D3D12WorkGraphProperties::GetEntrypointID(UINT graph, UINT entry) const {
    return m_owner.GetEntrypointID(graph, entry);
}
UINT D3D12WorkGraphProperties::GetEntrypointIndex(UINT graph, D3D12_NODE_ID node) const {
    return m_owner.GetEntrypointIndex(graph, node);
}
UINT D3D12WorkGraphProperties::GetEntrypointRecordSizeInBytes(UINT graph, UINT entry) const {
    return m_owner.GetEntrypointRecordSizeInBytes(graph, entry);
}

// Any backing memory from a page up serves; the most a graph could use is what is asked for.
void D3D12WorkGraphProperties::GetWorkGraphMemoryRequirements(
    UINT graph, D3D12_WORK_GRAPH_MEMORY_REQUIREMENTS* requirements) const {
    // This is 7 GiB, reported as both the minimum and the maximum, in steps of 1024 bytes. A graph
    // index other than 0 gets all zeros.
    constexpr UINT64 kSize = 0x1C0000000;
    if (requirements)
        *requirements = graph == 0 ? D3D12_WORK_GRAPH_MEMORY_REQUIREMENTS{kSize, kSize, 1024}
                                   : D3D12_WORK_GRAPH_MEMORY_REQUIREMENTS{};
}

UINT D3D12WorkGraphProperties::GetEntrypointRecordAlignmentInBytes(UINT, UINT) const {
    VLM_UNSUPPORTED("Function not implemented: %s", "GetEntrypointRecordAlignmentInBytes");
    return 0;
}

D3D12ExecutableBaseStateObjectProperties::D3D12ExecutableBaseStateObjectProperties(D3D12ExecutableStateObject& owner)
    : TearOff(owner), m_owner(owner) {}

void* D3D12ExecutableBaseStateObjectProperties::AsInterface(REFGUID id) {
    if (IsOneOf<ID3D12StateObjectProperties1, ID3D12StateObjectProperties>(id))
        return GetInterface();
    if (IsOneOf<D3D12ExecutableBaseStateObjectProperties>(id))
        return this;
    return IsOneOf<VLMUnknown>(id) ? static_cast<VLMUnknown*>(this) : OwnersIdentity(id);
}

// The object's own program when it has that name, else the newest of that name; all zeros, which no program has,
// for a name that none has.
D3D12_PROGRAM_IDENTIFIER D3D12ExecutableBaseStateObjectProperties::GetProgramIdentifier(LPCWSTR programName) const {
    const std::u16string_view name = programName ? programName : u"";
    // The owner is asked before the shared list, because a newer object may have registered the
    // same name and would win there.
    if (m_owner.HasProgramName() && m_owner.GetProgramName(0) == name)
        return m_owner.ProgramIdentifier();
    const std::optional mapping = D3D12ExecutableStateObject::GetMappingFromName(name);
    return mapping ? mapping->programIdentifier : D3D12_PROGRAM_IDENTIFIER{};
}

void* D3D12ExecutableBaseStateObjectProperties::GetShaderIdentifier(LPCWSTR) const {
    VLM_UNSUPPORTED_API("D3D12ExecutableBaseStateObjectProperties::GetShaderIdentifier");
    return nullptr;
}

UINT64 D3D12ExecutableBaseStateObjectProperties::GetShaderStackSize(LPCWSTR) const {
    VLM_UNSUPPORTED_API("D3D12ExecutableBaseStateObjectProperties::GetShaderStackSize");
    return 0xFFFFFFFF;
}

UINT64 D3D12ExecutableBaseStateObjectProperties::GetPipelineStackSize() const {
    VLM_UNSUPPORTED_API("D3D12ExecutableBaseStateObjectProperties::GetPipelineStackSize");
    return 0;
}

void D3D12ExecutableBaseStateObjectProperties::SetPipelineStackSize(UINT64) {
    VLM_UNSUPPORTED("D3D12ExecutableBaseStateObjectProperties::SetPipelineStackSize");
}

D3D12ExecutableStateObject::D3D12ExecutableStateObject(D3D12Device& device, const D3D12_STATE_OBJECT_DESC& desc)
    : D3D12ExecutableBaseStateObject(device) {
    // A constructor cannot return a code, so the result is stored for whoever creates the object.
    // After a failure the object may be only partly filled, and it is never registered.
    m_constructionResult = Construction(*this, device, desc).Run();
    if (FAILED(m_constructionResult)) {
        VLM_ERROR("CreateExecutableStateObject: Failed to create executable state object (error=0x%08x)",
                  uint32_t(m_constructionResult));
        return;
    }
    // Last, so that no encoder finds a graph that is still being built.
    if (m_hasProgramName)
        AddToMappings();
}

// First, so that no encoder finds a graph that is going.
D3D12ExecutableStateObject::~D3D12ExecutableStateObject() {
    // Waits for any lookup in progress, which holds the same lock. For an object that was never
    // registered it removes nothing.
    RemoveFromMappings();
    for (const auto& node : m_nodes)
        node->DestroyPSO();
}

HRESULT D3D12ExecutableStateObject::QueryInterface(REFIID id, void** object) {
    if (!object)
        return E_POINTER;
    // Naming VLMUnknown in the call turns off virtual dispatch: its own QueryInterface runs on the
    // tear-off, even if the tear-off overrides it.
    if (IsOneOf<ID3D12StateObjectProperties1, ID3D12StateObjectProperties>(id))
        return m_properties.VLMUnknown::QueryInterface(id, object);
    if (IsOneOf<ID3D12WorkGraphProperties>(id))
        return m_workGraphProperties.VLMUnknown::QueryInterface(id, object);
    return VLMUnknown::QueryInterface(id, object);
}

UINT D3D12ExecutableStateObject::GetWorkGraphIndex(LPCWSTR programName) const {
    if (programName && m_programName == programName)
        return 0;
    VLM_WARNING("GetWorkGraphIndex: programName=%s - unknown program name!", stringFromLPCWSTR(programName).c_str());
    return kNoIndex;
}

UINT D3D12ExecutableStateObject::GetNumNodes(UINT workGraph) const {
    if (workGraph != 0)
        return 0;
    // Counts declared nodes only; the copies that unrolling adds sit in the same list with a
    // higher recursion level.
    return static_cast<UINT>(std::ranges::count(m_nodes, 0u, &NodeShaderDescriptor::recursionLevel));
}

D3D12_NODE_ID D3D12ExecutableStateObject::GetNodeID(UINT, UINT nodeIndex) const {
    const auto found = std::ranges::find(m_nodes, nodeIndex, &NodeShaderDescriptor::nodeIndex);
    return found == m_nodes.end() ? D3D12_NODE_ID{} : ToD3D12((*found)->nodeID);
}

UINT D3D12ExecutableStateObject::GetNodeIndex(UINT workGraph, D3D12_NODE_ID node) const {
    if (workGraph != 0)
        return kNoIndex;
    const NodeID wanted = GetNodeIDFromD3D12NodeID(node);
    const auto found = std::ranges::find(m_nodes, wanted, &NodeShaderDescriptor::nodeID);
    return found == m_nodes.end() ? kNoIndex : (*found)->nodeIndex;
}

UINT D3D12ExecutableStateObject::GetNodeLocalRootArgumentsTableIndex(UINT workGraph, UINT nodeIndex) const {
    // With 3 declared nodes, an index of 3 or more gets kNoIndex, even if an unrolled copy bears
    // it.
    if (workGraph != 0 || nodeIndex >= GetNumNodes(0))
        return kNoIndex;
    const auto found = std::ranges::find(m_nodes, nodeIndex, &NodeShaderDescriptor::nodeIndex);
    return found == m_nodes.end() ? kNoIndex : (*found)->GetResultingNodeLocalRootArgumentsTableIndex();
}

UINT D3D12ExecutableStateObject::GetEntrypointRecordSizeInBytes(UINT, UINT entrypointIndex) const {
    if (entrypointIndex >= NumEntrypoints())
        return kNoIndex;
    const std::u16string& name = m_entrypoints[entrypointIndex].name;
    const auto found = std::ranges::find_if(m_nodes, [&](const auto& node) { return node->nodeID.name == name; });
    return found == m_nodes.end() ? kNoIndex : (*found)->input.recordSize;
}

D3D12_NODE_ID D3D12ExecutableStateObject::GetEntryPoint(uint32_t index) const {
    if (index < m_entrypoints.size())
        return ToD3D12(m_entrypoints[index]);
    VLM_ERROR("No entry point found! [entrypointIndex=%u >= m_numEntrypoints=%u]", index, NumEntrypoints());
    return {};
}

uint32_t D3D12ExecutableStateObject::GetEntryPointIndex(const D3D12_NODE_ID& id) const {
    const auto found = std::ranges::find(m_entrypoints, GetNodeIDFromD3D12NodeID(id));
    return found == m_entrypoints.end() ? kNoIndex : uint32_t(found - m_entrypoints.begin());
}

// Has two ways to an answer: the finished index list once MapEntryPoints has stored it, and before
// that a search by node ID. The search takes declared nodes only, so an entry point never resolves
// to an unrolled copy.
uint32_t D3D12ExecutableStateObject::GetNodeIndexFromEntrypointIndex(uint32_t entrypointIndex) const {
    if (entrypointIndex < m_entrypointNodeIndices.size())
        return m_entrypointNodeIndices[entrypointIndex];
    if (entrypointIndex >= m_entrypoints.size())
        return kNoIndex;
    const NodeID& entry = m_entrypoints[entrypointIndex];
    const auto found = std::ranges::find_if(
        m_nodes, [&](const auto& node) { return node->recursionLevel == 0 && node->nodeID == entry; });
    return found == m_nodes.end() ? kNoIndex : (*found)->nodeIndex;
}

// Maps each node name to a list that gives the node index for an array index, with kNoIndex in the
// gaps. Nodes of one name at array indices 0 and 2 give a list of three whose middle entry is
// kNoIndex.
void D3D12ExecutableStateObject::CreateNodeArrays() {
    m_nodeArrays.clear();
    for (const auto& node : m_nodes) {
        std::vector<uint32_t>& array = m_nodeArrays[node->nodeID.name];
        if (array.size() <= node->nodeID.arrayIndex)
            array.resize(size_t(node->nodeID.arrayIndex) + 1, kNoIndex);
        array[node->nodeID.arrayIndex] = node->nodeIndex;
    }
}

// Null for empty contents, and also when the device cannot make the buffer. A buffer that was made
// joins the device's residency set before it is returned.
Ref<ZRLBuffer> D3D12ExecutableStateObject::NewBuffer(std::span<const uint32_t> contents) const {
    if (contents.empty())
        return nullptr;
    Ref<ZRLBuffer> buffer =
        OwningDevice().GetZirelDevice()->newBufferWithBytes(contents.data(), contents.size_bytes(), {});
    if (buffer)
        OwningDevice().AddToResidencySet(buffer.Get());
    return buffer;
}

// Places each node in the first island where no member shares a target with it, and opens a new
// island when there is none. With A and B both feeding C, and D feeding E, visited as A, B, D, the
// islands are {A, D} and {B}. Only common targets matter: a node and the one it feeds may share an
// island.
D3D12ExecutableStateObject::ParallelSchedule D3D12ExecutableStateObject::CreateParallelSchedule(const Island& nodes) {
    ParallelSchedule schedule;
    const auto targetsOf = [](const NodeShaderDescriptor& node) {
        std::unordered_set<const NodeShaderDescriptor*> targets;
        for (const NodeOutput& output : node.outputs)
            targets.insert(output.outputNodes.begin(), output.outputNodes.end());
        return targets;
    };
    // Two nodes that feed a common node are kept in different islands.
    const auto feedsAny = [](const NodeShaderDescriptor& node, const auto& targets) {
        return std::ranges::any_of(node.outputs, [&](const NodeOutput& output) {
            return std::ranges::any_of(output.outputNodes,
                                       [&](const auto* target) { return targets.contains(target); });
        });
    };
    for (const NodeShaderDescriptor* node : nodes) {
        // A broadcasting node without a fixed dispatch grid joins no island; its index goes to a
        // list of its own.
        if (node->launchType == NodeLaunchType::Broadcasting && !node->dispatchGrid) {
            schedule.dynamicGridNodes.push_back(node->nodeIndex);
            continue;
        }
        const auto targets = targetsOf(*node);
        const auto accepting = std::ranges::find_if(schedule.islands, [&](const Island& island) {
            return std::ranges::none_of(island, [&](const auto* member) { return feedsAny(*member, targets); });
        });
        if (accepting == schedule.islands.end())
            schedule.islands.push_back({node});
        else
            accepting->insert(node);
    }
    return schedule;
}

D3D12ExecutableStateObject::FlattenedSchedule
D3D12ExecutableStateObject::FlattenParallelIslands(std::deque<Island> islands) {
    FlattenedSchedule flattened;
    // Widest first; islands of one size keep their order, nodes of one launch type go by index.
    std::vector<size_t> order(islands.size());
    std::iota(order.begin(), order.end(), 0);
    // Sizes are swapped between the two pairs and positions are not, which sorts sizes downwards
    // and equal sizes by position. Islands of sizes 1, 3 and 3 come out in the order 1, 2, 0.
    std::ranges::sort(
        order, [&](size_t a, size_t b) { return std::pair(islands[b].size(), a) < std::pair(islands[a].size(), b); });
    if (!islands.empty())
        flattened.maxIslandSize = static_cast<uint32_t>(islands[order.front()].size());
    for (const size_t index : order) {
        const Island& island = islands[index];
        std::vector<const NodeShaderDescriptor*> members(island.begin(), island.end());
        std::ranges::sort(
            members, {}, [](const NodeShaderDescriptor* node) { return std::pair(node->launchType, node->nodeIndex); });
        // Each island is written as its size followed by its node indices: islands {4, 7} and {5}
        // become 2, 4, 7, 1, 5, 0 when 4 and 7 have the same launch type.
        flattened.islands.push_back(static_cast<uint32_t>(members.size()));
        for (const NodeShaderDescriptor* member : members)
            flattened.islands.push_back(member->nodeIndex);
    }
    // A size of zero ends the list. It cannot be taken for an island, because
    // CreateParallelSchedule opens an island only with a node in it.
    flattened.islands.push_back(0);
    return flattened;
}

D3D12_PROGRAM_IDENTIFIER D3D12ExecutableStateObject::ProgramIdentifier() const {
    // The object's address serves as the identifier, so it is unique among living objects and
    // never all zeros. It may come up again after the object is gone.
    return {{reinterpret_cast<UINT64>(this), 0, 0, 0}};
}

void D3D12ExecutableStateObject::AddToMappings() {
    std::scoped_lock lock(*s_mappingsLock);
    // Appended at the end, which is what makes a walk from the back meet the newest program first.
    s_mappings->push_back({m_programName, ProgramIdentifier(), this});
}

void D3D12ExecutableStateObject::RemoveFromMappings() {
    std::scoped_lock lock(*s_mappingsLock);
    std::erase_if(*s_mappings, [this](const RegisteredProgram& program) { return program.stateObject == this; });
}

std::optional<D3D12ExecutableStateObject::ExecutableStateObjectMapping>
D3D12ExecutableStateObject::NewestMapping(auto matches) {
    // Held for the whole walk. A destructor takes this lock to remove its entry before anything
    // else goes, so an object found in the list still exists here, even if its last reference has
    // gone.
    std::scoped_lock lock(*s_mappingsLock);
    for (auto program = s_mappings->rbegin(); program != s_mappings->rend(); ++program) {
        if (!matches(*program))
            continue;
        // An object whose last reference has gone is no program any more, though its destructor has yet to run.
        if (!program->stateObject->TryAddInternalRef())
            continue;
        // Adopt takes over the reference that TryAddInternalRef has just added, without adding
        // another. The object thus stays alive for as long as the caller keeps the mapping.
        return ExecutableStateObjectMapping{program->name, program->programIdentifier,
                                            InternalRef<D3D12ExecutableStateObject>::Adopt(program->stateObject)};
    }
    return std::nullopt;
}

std::optional<D3D12ExecutableStateObject::ExecutableStateObjectMapping>
D3D12ExecutableStateObject::GetMappingFromName(std::u16string_view name) {
    // With two living programs of one name the later registered is found; once its last reference
    // has gone, the earlier one is found again.
    return NewestMapping([&](const RegisteredProgram& program) { return program.name == name; });
}

std::optional<D3D12ExecutableStateObject::ExecutableStateObjectMapping>
D3D12ExecutableStateObject::GetMappingFromIdentifier(const D3D12_PROGRAM_IDENTIFIER& identifier) {
    return NewestMapping(
        [&](const RegisteredProgram& program) { return SameIdentifier(program.programIdentifier, identifier); });
}
