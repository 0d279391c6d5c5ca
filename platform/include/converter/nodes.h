#pragma once

// The nodes of a work graph, as the converter lists them and is given them back for conversion.

#include "converter/ab_layout.h"
#include "converter/library_binary.h"
#include "zirel/pipelines.h"

#include <optional>
#include <unordered_map>

struct D3D12_NODE;
struct NodeShaderDescriptor;

struct NodeID {
    uint32_t arrayIndex = 0;
    std::u16string name;
    std::u16string functionName; // the entry point that implements the node
    std::u16string exportName;   // empty unless the shader is exported under another name
};

enum class NodeLaunchType : uint32_t { Invalid, Broadcasting, Coalescing, Thread };

// Where a record holds the grid that it is to be dispatched with.
struct NodeDispatchGridField {
    uint32_t offset, componentSize, componentCount;
};

struct NodeInput {
    uint32_t maxRecords = 1;
    uint32_t recordSize = 0;
    std::optional<NodeDispatchGridField> dispatchGridField;
    bool isEmpty = true;
};

struct NodeOutput : NodeInput {
    static constexpr uint32_t kUnbounded = 0xFFFFFFFF;

    std::vector<NodeShaderDescriptor*> outputNodes;
    uint32_t arraySize = 1;
    bool allowSparseNodes = false;
};

struct NodeShaderDescriptor {
    using Grid = std::array<uint32_t, 3>;

    std::optional<IRZirelLibBinary> libraryBinary;
    Ref<ZRLComputePipelineState> pipelineState;
    uint32_t nodeIndex = 0;
    NodeID nodeID;
    std::optional<Grid> maxDispatchGrid, dispatchGrid, numThreads;
    std::optional<uint32_t> localRootArgumentsTableIndex, autoAssignedLocalRootArgumentsTableIndex;
    NodeLaunchType launchType = NodeLaunchType::Invalid;
    NodeInput input;
    std::vector<NodeOutput> outputs;
    std::optional<VLMRootSignature> globalRootSignature, localRootSignature;
    bool isProgramEntry = false;
    uint32_t maxRecursionDepth = 0, recursionLevel = 0;
    std::optional<size_t> recursiveOutputIndex;

    void SetZirelLibBinary(const IRZirelLibBinary& library) { libraryBinary = library; }
};

using NodeShaderDescriptors = std::vector<std::shared_ptr<NodeShaderDescriptor>>;

// Borrowed from the state object's description. Either may be null.
struct NodeShaderDescriptorOverrides {
    const std::unordered_map<std::u16string, std::u16string>* renames = nullptr;
    const std::vector<const D3D12_NODE*>* nodes = nullptr;
};
