/*
 * Node shaders name their outputs by string, so a graph takes shape when a test picks shaders
 * whose targets match. A test then goes through Library(), Description(), Create(), Dispatch(),
 * Submit() and ReadTotal(), and the identifier from Create() is all that Dispatch() needs of a
 * graph. The nodes report by adding to u0[0], the one number that ReadTotal() returns. Root
 * signature, u0 and backing memory are made on first use and shared by all dispatches of a test,
 * so sums add up until the test writes zeros.
 */
#pragma once

// Work graphs for the tests, and a fixture that builds and dispatches them.

#include "d3d12/d3d12_fixture.h"
#include "raytracing/descriptions.h"
#include "reference/converter/hlsl.h"
#include <deque>
#include <optional>

namespace graphs {

using namespace hlsl;
using converter::NodeAttributes;

// Four bytes, which is also the default stride of CPUInput(). The meaning of the value depends on
// the node: a number to add for kLeaf, an array index for kRouter, nothing for kRecurse.
struct Work {
    uint value;
};

// entry (broadcasting, 2 groups of 4) → gather (coalescing, up to 4 records a group) → leaf (thread), which adds its
// value to u0[0]. Each entry record reaches the leaf 8 times.
inline const Shader kEntry =
    NodeShader("graphs.entry",
               {.launch = NodeLaunchType::Broadcasting,
                .dispatchGrid = {{2, 1, 1}},
                .outputs = {{.target = "graphs.gather", .maxRecords = 4}}},
               {4, 1, 1}, [](DispatchNodeInputRecord<Work> in, NodeRecordOutput<Work> out) { out.Emit(in.Get()); });

inline const Shader kGather = NodeShader("graphs.gather",
                                         {.launch = NodeLaunchType::Coalescing,
                                          .maxInputRecords = 4,
                                          .outputs = {{.target = "graphs.leaf", .maxRecords = 4}}},
                                         {1, 1, 1}, [](GroupNodeInputRecords<Work> in, NodeRecordOutput<Work> out) {
                                             // A group can start with fewer than 4 records, so the
                                             // loop goes by the count. One emit for each input
                                             // keeps the group within the 4 outputs it declares.
                                             for (uint index = 0; index < in.Count(); ++index)
                                                 out.Emit(in[index]);
                                         });

inline const Shader kLeaf = NodeShader("graphs.leaf", {.launch = NodeLaunchType::Thread}, {1, 1, 1},
                                       [](ThreadNodeInputRecord<Work> in, RWStructuredBuffer<uint, 0> total) {
                                           // Many threads add to this one word at the same time;
                                           // without the atomic add some of the values would be
                                           // lost.
                                           InterlockedAdd(total[0], in.Get().value);
                                       });

// As kEntry, with the grid in the record: {groups, 1, 1}, at most 4.
struct GridWork {
    // Has to stay first in the record: gridField in kGridEntry describes it as three 4-byte counts
    // from offset 0. The value then lies at byte 12 of 16.
    uint grid[3];
    uint value;
};
// Emits plain Work without the grid, so kGather and kLeaf can follow it just as they follow
// kEntry.
inline const Shader kGridEntry = NodeShader(
    "graphs.gridEntry",
    {.launch = NodeLaunchType::Broadcasting,
     .maxDispatchGrid = {{4, 1, 1}},
     .outputs = {{.target = "graphs.gather", .maxRecords = 4}},
     .gridField = NodeDispatchGridField{0, 4, 3}},
    {4, 1, 1}, [](DispatchNodeInputRecord<GridWork> in, NodeRecordOutput<Work> out) { out.Emit({in.Get().value}); });

// Adds 1 to u0[0] at each of its 4 levels, the node and the 3 copies below it.
inline const Shader kRecurse = NodeShader(
    "graphs.recurse",
    {.launch = NodeLaunchType::Thread, .maxRecursionDepth = 3, .outputs = {{.target = "graphs.recurse"}}}, {1, 1, 1},
    [](ThreadNodeInputRecord<Work> in, NodeRecordOutput<Work> out, RWStructuredBuffer<uint, 0> total) {
        InterlockedAdd(total[0], 1);
        // Emits at every level without a check of its own; the declared depth alone ends the
        // recursion, and the record from the fourth level has nowhere to go.
        out.Emit(in.Get());
    });

// Sends each record to the node of the array "graphs.slot" whose index the record holds. Index 1 has no node in one
// library, index 0 in another.
inline const Shader kRouter = NodeShader(
    "graphs.router",
    {.launch = NodeLaunchType::Thread,
     .outputs = {{.target = "graphs.slot", .arraySize = 3, .allowSparseNodes = true}}},
    {1, 1, 1}, [](ThreadNodeInputRecord<Work> in, NodeRecordOutput<Work> out) { out.Emit(in.Get(), in.Get().value); });
// The three slots share the node name that kRouter targets and differ by index, 0 when none is
// given. They add 1, 10 or 100, so the digits of the sum tell which slot ran how often: 201 is
// slot 2 twice and slot 0 once.
inline const Shader kSlot0 =
    NodeShader("graphs.slot0", {.launch = NodeLaunchType::Thread, .name = "graphs.slot"}, {1, 1, 1},
               [](ThreadNodeInputRecord<Work>, RWStructuredBuffer<uint, 0> total) { InterlockedAdd(total[0], 1); });
inline const Shader kSlot1 =
    NodeShader("graphs.slot1", {.launch = NodeLaunchType::Thread, .name = "graphs.slot", .arrayIndex = 1}, {1, 1, 1},
               [](ThreadNodeInputRecord<Work>, RWStructuredBuffer<uint, 0> total) { InterlockedAdd(total[0], 10); });
inline const Shader kSlot2 =
    NodeShader("graphs.slot2", {.launch = NodeLaunchType::Thread, .name = "graphs.slot", .arrayIndex = 2}, {1, 1, 1},
               [](ThreadNodeInputRecord<Work>, RWStructuredBuffer<uint, 0> total) { InterlockedAdd(total[0], 100); });

// Adds its record's value, and sends it on through an output that reaches no node.
inline const Shader kAddToNowhere = NodeShader(
    "graphs.addToNowhere", {.launch = NodeLaunchType::Thread, .outputs = {{.target = "graphs.nowhere"}}}, {1, 1, 1},
    [](ThreadNodeInputRecord<Work> in, NodeRecordOutput<Work> out, RWStructuredBuffer<uint, 0> total) {
        InterlockedAdd(total[0], in.Get().value);
        out.Emit(in.Get());
    });

// Adds its record's value once, or ten times that.
inline const Shader kAddOnce = NodeShader("graphs.addOnce", {.launch = NodeLaunchType::Thread}, {1, 1, 1},
                                          [](ThreadNodeInputRecord<Work> in, RWStructuredBuffer<uint, 0> total) {
                                              InterlockedAdd(total[0], in.Get().value);
                                          });
// The factor sets this node apart from kAddOnce in a shared total: a record of 1 through each
// gives 11.
inline const Shader kAddTenTimes = NodeShader("graphs.addTenTimes", {.launch = NodeLaunchType::Thread}, {1, 1, 1},
                                              [](ThreadNodeInputRecord<Work> in, RWStructuredBuffer<uint, 0> total) {
                                                  InterlockedAdd(total[0], 10 * in.Get().value);
                                              });

// Add the constant of their local root arguments, b1.
inline const Shader kAddLocalA = NodeShader("graphs.addLocalA", {.launch = NodeLaunchType::Thread}, {1, 1, 1},
                                            [](ThreadNodeInputRecord<Work>, ConstantBuffer<uint, 1> local,
                                               RWStructuredBuffer<uint, 0> total) { InterlockedAdd(total[0], local); });
inline const Shader kAddLocalB = NodeShader("graphs.addLocalB", {.launch = NodeLaunchType::Thread}, {1, 1, 1},
                                            [](ThreadNodeInputRecord<Work>, ConstantBuffer<uint, 1> local,
                                               RWStructuredBuffer<uint, 0> total) { InterlockedAdd(total[0], local); });

} // namespace graphs

// Builds work graphs of a library and dispatches them into u0.
class WorkGraphTest : public D3D12Test {
protected:
    // A null object means that creation failed. The identifier is a plain copy and outlives the
    // object, but the program it names does not.
    struct Graph {
        AppRef<ID3D12StateObject> object;
        D3D12_PROGRAM_IDENTIFIER identifier{};
    };

    AppRef<ID3D12RootSignature> RootSignature() {
        // Made once, because the state object's global root signature and the one that Dispatch()
        // sets have to match. Its single parameter, index 0, is u0.
        if (!m_rootSignature)
            m_rootSignature =
                CreateRootSignature({RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)}, {}, D3D12_ROOT_SIGNATURE_FLAG_NONE);
        return m_rootSignature;
    }

    // The graph of the library's nodes, with the entry points given or, without, all that can be.
    StateObjectDescription Description(const std::vector<std::byte>& library, LPCWSTR name = u"graph",
                                       std::vector<D3D12_NODE_ID> entries = {}, UINT flags = 0xFFFFFFFF,
                                       const std::vector<D3D12_EXPORT_DESC>& exports = {},
                                       std::span<const D3D12_NODE> nodes = {}) {
        StateObjectDescription desc(D3D12_STATE_OBJECT_TYPE_EXECUTABLE);
        desc.Library(library, exports).Global(RootSignature().Get());
        // The subobject stores only a pointer to the entry points, so they move into the fixture,
        // where they live on after this method returns. The name and the nodes stay with the
        // caller, who must keep them alive until Create().
        m_entries.push_back(std::move(entries));
        const std::vector<D3D12_NODE_ID>& kept = m_entries.back();
        // All bits set stands for flags not given. Flags that are given win, even 0; otherwise an
        // empty list of entry points asks for all nodes, and a filled one sets no flag.
        const UINT graphFlags = flags != 0xFFFFFFFF ? flags
                                : kept.empty()      ? D3D12_WORK_GRAPH_FLAG_INCLUDE_ALL_AVAILABLE_NODES
                                                    : 0;
        desc.Add(D3D12_STATE_SUBOBJECT_TYPE_WORK_GRAPH,
                 D3D12_WORK_GRAPH_DESC{name, D3D12_WORK_GRAPH_FLAGS(graphFlags), UINT(kept.size()), kept.data(),
                                       UINT(nodes.size()), nodes.data()});
        return desc;
    }

    Graph Create(StateObjectDescription& desc, LPCWSTR name = u"graph") {
        Graph graph;
        EXPECT_OK(Device()->CreateStateObject(desc.Get(), IID_PPV_ARGS(graph.object.Put())));
        // EXPECT_OK notes the failure but does not stop the test, so callers check the object
        // before they go on.
        if (!graph.object)
            return graph;
        AppRef<ID3D12StateObjectProperties1> properties;
        EXPECT_OK(graph.object->QueryInterface(IID_PPV_ARGS(properties.Put())));
        if (properties)
            graph.identifier = properties->GetProgramIdentifier(name);
        return graph;
    }

    AppRef<ID3D12WorkGraphProperties> Properties(ID3D12StateObject* object) {
        AppRef<ID3D12WorkGraphProperties> properties;
        EXPECT_OK(object->QueryInterface(IID_PPV_ARGS(properties.Put())));
        return properties;
    }

    // Binds the program with that much backing memory and u0 = Total(), then dispatches. The program may claim more
    // backing memory than there is.
    void Dispatch(const D3D12_PROGRAM_IDENTIFIER& identifier, const D3D12_DISPATCH_GRAPH_DESC& desc,
                  UINT64 backingSize = 4096, D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE localRootArguments = {},
                  std::optional<UINT64> claimedSize = {}) {
        ID3D12GraphicsCommandList10* list = List();
        // The buffer only grows: a smaller request keeps the wider one, and then the size set in
        // the program below is the sole limit.
        if (!m_backing || DescOf(m_backing.Get()).Width < backingSize)
            m_backing = CreateUAVBuffer(backingSize);
        // The root signature comes first, since a change of it discards the root arguments bound
        // before.
        list->SetComputeRootSignature(RootSignature().Get());
        list->SetComputeRootUnorderedAccessView(0, Total()->GetGPUVirtualAddress());
        D3D12_SET_PROGRAM_DESC program{.Type = D3D12_PROGRAM_TYPE_WORK_GRAPH};
        // Every dispatch initialises the backing memory, because the buffer may be new or may hold
        // the state of another graph.
        program.WorkGraph = {identifier,
                             D3D12_SET_WORK_GRAPH_FLAG_INITIALIZE,
                             {m_backing->GetGPUVirtualAddress(), claimedSize.value_or(backingSize)},
                             localRootArguments};
        list->SetProgram(&program);
        list->DispatchGraph(&desc);
    }

    static D3D12_DISPATCH_GRAPH_DESC CPUInput(const std::vector<graphs::Work>& records, UINT entry = 0,
                                              UINT64 stride = sizeof(graphs::Work)) {
        D3D12_DISPATCH_GRAPH_DESC desc{.Mode = D3D12_DISPATCH_MODE_NODE_CPU_INPUT};
        // Keeps a pointer into the vector, which must live until Dispatch() has recorded the
        // graph. A temporary in the same call is fine.
        desc.NodeCPUInput = {entry, UINT(records.size()), records.data(), stride};
        return desc;
    }

    ID3D12Resource* Total() {
        // 16 bytes are four words, of which the shaders here add only to the first; tests clear it
        // with four zeros.
        if (!m_total)
            m_total = CreateUAVBuffer(16);
        return m_total.Get();
    }
    uint32_t ReadTotal() { return ReadBack(Total())[0]; }

    std::vector<std::byte> Library(std::initializer_list<hlsl::Shader> shaders) { return RayLibrary(shaders); }

private:
    AppRef<ID3D12RootSignature> m_rootSignature;
    AppRef<ID3D12Resource> m_total, m_backing;
    std::deque<std::vector<D3D12_NODE_ID>> m_entries;
};

// Work graphs are recorded only on the direct path, through either road.
#define WORK_GRAPH_TEST_SUITE(Suite)                                                                                   \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::Values(D3D12Variant{false, false}, D3D12Variant{false, true}),          \
                             testing::PrintToStringParamName())
