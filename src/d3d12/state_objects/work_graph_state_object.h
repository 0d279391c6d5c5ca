#pragma once

// Work graphs: state objects of the executable type, whose nodes are compute pipelines that the GPU scheduler runs.

#include "converter/nodes.h"
#include "d3d12/device_child.h"
#include "os/lock.h"

#include <deque>
#include <map>
#include <mutex>
#include <unordered_set>

class D3D12ExecutableStateObject;

// The ID3D12WorkGraphProperties of a work graph, which it is a part of.
class D3D12WorkGraphProperties final : public VLMExternalInterface<D3D12WorkGraphProperties, ID3D12WorkGraphProperties>,
                                       public TearOff {
public:
    explicit D3D12WorkGraphProperties(D3D12ExecutableStateObject& owner);

    void* AsInterface(REFGUID id) override;

    UINT GetNumWorkGraphs() const;
    LPCWSTR GetProgramName(UINT workGraph) const;
    UINT GetWorkGraphIndex(LPCWSTR programName) const;
    UINT GetNumNodes(UINT workGraph) const;
    D3D12_NODE_ID GetNodeID(UINT workGraph, UINT nodeIndex) const;
    UINT GetNodeIndex(UINT workGraph, D3D12_NODE_ID node) const;
    UINT GetNodeLocalRootArgumentsTableIndex(UINT workGraph, UINT nodeIndex) const;
    UINT GetNumEntrypoints(UINT workGraph) const;
    D3D12_NODE_ID GetEntrypointID(UINT workGraph, UINT entrypointIndex) const;
    UINT GetEntrypointIndex(UINT workGraph, D3D12_NODE_ID node) const;
    UINT GetEntrypointRecordSizeInBytes(UINT workGraph, UINT entrypointIndex) const;
    void GetWorkGraphMemoryRequirements(UINT workGraph, D3D12_WORK_GRAPH_MEMORY_REQUIREMENTS* requirements) const;
    UINT GetEntrypointRecordAlignmentInBytes(UINT workGraph, UINT entrypointIndex) const;

private:
    D3D12ExecutableStateObject& m_owner;
};

// The ID3D12StateObjectProperties1 of a work graph: its program identifier. It has no shaders of its own.
class D3D12ExecutableBaseStateObjectProperties final
    : public VLMExternalInterface<D3D12ExecutableBaseStateObjectProperties, ID3D12StateObjectProperties1>,
      public TearOff {
public:
    explicit D3D12ExecutableBaseStateObjectProperties(D3D12ExecutableStateObject& owner);

    void* AsInterface(REFGUID id) override;

    D3D12_PROGRAM_IDENTIFIER GetProgramIdentifier(LPCWSTR programName) const;
    void* GetShaderIdentifier(LPCWSTR exportName) const;
    UINT64 GetShaderStackSize(LPCWSTR exportName) const;
    UINT64 GetPipelineStackSize() const;
    void SetPipelineStackSize(UINT64);

private:
    D3D12ExecutableStateObject& m_owner;
};

// What the call tables of an executable state object reach.
class D3D12ExecutableBaseStateObject
    : public D3D12ChildObject<D3D12ExecutableBaseStateObject, ID3D12StateObject, ID3D12Pageable> {
protected:
    explicit D3D12ExecutableBaseStateObject(D3D12Device& device) : D3D12ChildObject(device) {}
};

// One work graph. It does not change once it has been handed out, and any thread may read it.
class D3D12ExecutableStateObject final : public D3D12ExecutableBaseStateObject {
public:
    static constexpr uint32_t kNoIndex = 0xFFFFFFFF;
    static constexpr uint32_t kMaxNodes = 0xFFFFFF;    // nodes, and array indices, of one graph
    static constexpr uint32_t kMaxRecursionDepth = 32; // levels below a recursive node

    // What a program identifier stands for. The lookups hand out a hold on the state object, which lives as long
    // as the mapping that was found.
    struct ExecutableStateObjectMapping {
        std::u16string name;
        D3D12_PROGRAM_IDENTIFIER programIdentifier;
        InternalRef<D3D12ExecutableStateObject> stateObject;
    };

    // The islands of nodes that the scheduler may run side by side, and the nodes that it runs apart.
    using Island = std::unordered_set<const NodeShaderDescriptor*>;
    struct ParallelSchedule {
        std::deque<Island> islands;
        std::vector<uint32_t> dynamicGridNodes;
    };
    struct FlattenedSchedule {
        std::vector<uint32_t> islands; // each island's size, then its nodes; a final 0
        uint32_t maxIslandSize = 0;
    };

    D3D12ExecutableStateObject(D3D12Device&, const D3D12_STATE_OBJECT_DESC&);
    ~D3D12ExecutableStateObject() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;

    static D3D12_STATE_OBJECT_TYPE GetStateObjectType() { return D3D12_STATE_OBJECT_TYPE_EXECUTABLE; }

    // The graph's queries; those of ID3D12WorkGraphProperties answer from these. There is one graph, of index 0.
    UINT GetNumWorkGraphs() const { return 1; }
    LPCWSTR GetProgramName(UINT) const { return m_programName.c_str(); }
    bool HasProgramName() const { return m_hasProgramName; }
    UINT GetWorkGraphIndex(LPCWSTR programName) const;
    UINT GetNumNodes(UINT workGraph) const;
    D3D12_NODE_ID GetNodeID(UINT workGraph, UINT nodeIndex) const;
    UINT GetNodeIndex(UINT workGraph, D3D12_NODE_ID node) const;
    UINT GetNodeLocalRootArgumentsTableIndex(UINT workGraph, UINT nodeIndex) const;
    UINT GetNumEntrypoints(UINT workGraph) const { return workGraph == 0 ? NumEntrypoints() : 0; }
    D3D12_NODE_ID GetEntrypointID(UINT, UINT entrypointIndex) const { return GetEntryPoint(entrypointIndex); }
    UINT GetEntrypointIndex(UINT, D3D12_NODE_ID node) const { return GetEntryPointIndex(node); }
    UINT GetEntrypointRecordSizeInBytes(UINT workGraph, UINT entrypointIndex) const;

    // A null name and index 0, after an error in the log, for an index that no entry point has.
    D3D12_NODE_ID GetEntryPoint(uint32_t index) const;
    uint32_t GetEntryPointIndex(const D3D12_NODE_ID&) const;
    uint32_t NumEntrypoints() const { return static_cast<uint32_t>(m_entrypoints.size()); }

    // kNoIndex for an index that no entry point has.
    uint32_t GetNodeIndexFromEntrypointIndex(uint32_t entrypointIndex) const;

    // Every node, the copies that unrolling recursion makes after the declared ones.
    const std::vector<std::shared_ptr<NodeShaderDescriptor>>& Nodes() const { return m_nodes; }
    const std::map<std::u16string, std::vector<uint32_t>>& NodeArrays() const { return m_nodeArrays; }

    // The GPU's copies of the tables that the scheduler reads. Each is null while its table is empty.
    ZRLBuffer* FlattenedScheduleBuffer() const { return m_flattenedScheduleBuffer.Get(); }
    uint32_t MaxIslandSize() const { return m_schedule.maxIslandSize; }
    ZRLBuffer* DynamicGridNodesBuffer() const { return m_dynamicGridNodesBuffer.Get(); }
    uint32_t NumDynamicGridNodes() const { return static_cast<uint32_t>(m_dynamicGridNodes.size()); }
    ZRLBuffer* EntrypointNodeIndexBuffer() const { return m_entrypointNodeIndexBuffer.Get(); }

    static ParallelSchedule CreateParallelSchedule(const Island& nodes);
    static FlattenedSchedule FlattenParallelIslands(std::deque<Island> islands);

    // The newest mapping of that name or identifier. An identifier of an object that is being destroyed finds
    // nothing.
    static std::optional<ExecutableStateObjectMapping> GetMappingFromName(std::u16string_view name);
    static std::optional<ExecutableStateObjectMapping> GetMappingFromIdentifier(const D3D12_PROGRAM_IDENTIFIER&);

    // What a program identifier of this object is: its address, then zeros.
    D3D12_PROGRAM_IDENTIFIER ProgramIdentifier() const;

private:
    class Construction;

    void AddToMappings();
    void RemoveFromMappings();
    void CreateNodeArrays();
    Ref<ZRLBuffer> NewBuffer(std::span<const uint32_t> contents) const;

    std::vector<std::shared_ptr<NodeShaderDescriptor>> m_nodes;
    std::map<std::u16string, std::vector<uint32_t>> m_nodeArrays;
    std::u16string m_programName;
    bool m_hasProgramName = false;
    uint32_t m_numExplicitlyDefinedNodes = 0;
    uint32_t m_flags = 0;
    std::vector<NodeID> m_entrypoints;
    std::vector<uint32_t> m_entrypointNodeIndices; // empty until the entry points are all known
    Ref<ZRLBuffer> m_entrypointNodeIndexBuffer;
    FlattenedSchedule m_schedule;
    Ref<ZRLBuffer> m_flattenedScheduleBuffer;
    std::vector<uint32_t> m_dynamicGridNodes;
    Ref<ZRLBuffer> m_dynamicGridNodesBuffer;

    D3D12ExecutableBaseStateObjectProperties m_properties{*this};
    D3D12WorkGraphProperties m_workGraphProperties{*this};

    struct RegisteredProgram {
        std::u16string name;
        D3D12_PROGRAM_IDENTIFIER programIdentifier;
        D3D12ExecutableStateObject* stateObject; // removed before the object goes
    };
    static std::optional<ExecutableStateObjectMapping> NewestMapping(auto matches);

    static inline std::vector<RegisteredProgram>* s_mappings = new std::vector<RegisteredProgram>;
    static inline std::recursive_mutex* s_mappingsLock = new std::recursive_mutex;
};
