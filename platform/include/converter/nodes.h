#pragma once

// The nodes of a work graph, as the converter lists them and is given them back for conversion.

#include "converter/ab_layout.h"
#include "converter/library_binary.h"
#include "zirel/pipelines.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

struct D3D12_NODE;
struct NodeShaderDescriptor;
struct PKError;
class ZRLDevice;

struct NodeID {
    uint32_t arrayIndex = 0;
    std::u16string name;
    std::u16string functionName; // the entry point that implements the node
    std::u16string exportName;   // empty unless the shader is exported under another name

    // A node is named by its name and array index; the rest says where its code comes from.
    bool operator==(const NodeID& other) const { return arrayIndex == other.arrayIndex && name == other.name; }

    // "NodeID(name, index)", then "/[functionName=...]" and "/[exportName=...]" for those that are not empty.
    std::string to_string() const;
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

    // The target of the smallest array index, the first of those on a tie; null without targets.
    NodeShaderDescriptor* GetOutputArrayBaseNode() const;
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

    // The index the node gave, else the one assigned to it, else 0xFFFFFFFF.
    uint32_t GetResultingNodeLocalRootArgumentsTableIndex() const {
        return localRootArgumentsTableIndex.value_or(autoAssignedLocalRootArgumentsTableIndex.value_or(0xFFFFFFFF));
    }

    // The grid that a broadcasting node is launched with: the most that its records may ask for when they carry their
    // own, else its fixed one.
    const std::optional<Grid>& LaunchGrid() const { return input.dispatchGridField ? maxDispatchGrid : dispatchGrid; }

    // Why the scheduler cannot launch the node, or null when it can.
    const char* LaunchFault() const {
        switch (launchType) {
        case NodeLaunchType::Broadcasting:
            if (!numThreads)
                return "Broadcasting node missing threadgroup size!";
            return LaunchGrid() ? nullptr : "Broadcasting node missing dispatch grid!";
        case NodeLaunchType::Coalescing: return numThreads ? nullptr : "Coalescing node missing threadgroup size!";
        case NodeLaunchType::Thread: return nullptr;
        default: return "Unrecognized node launch type!";
        }
    }

    bool HasSparseOutput() const {
        return std::ranges::any_of(outputs, [](const NodeOutput& output) {
            return output.allowSparseNodes || output.arraySize == NodeOutput::kUnbounded;
        });
    }

    // Makes the compute pipeline of the node's library once. False, after an error in the log, when it cannot.
    bool BuildPSO(ZRLDevice*, PKError* error);
    void DestroyPSO() { pipelineState = nullptr; }

    // Appends a copy of each recursive node for each level below it, chained through the recursive outputs. Copies
    // share the library and the pipeline of their node.
    static void UnrollRecursiveNodes(std::vector<std::shared_ptr<NodeShaderDescriptor>>& nodes);
};

using NodeShaderDescriptors = std::vector<std::shared_ptr<NodeShaderDescriptor>>;

// Borrowed from the state object's description. Either may be null.
struct NodeShaderDescriptorOverrides {
    const std::unordered_map<std::u16string, std::u16string>* renames = nullptr;
    const std::vector<const D3D12_NODE*>* nodes = nullptr;
};

// Gives the identity the export name that the library's renames hold for its function, then takes the new name and
// array index of the first explicitly defined node of the shader that renames it.
void OverrideNodeID(NodeID&, const NodeShaderDescriptorOverrides&);

inline NodeShaderDescriptor* NodeOutput::GetOutputArrayBaseNode() const {
    NodeShaderDescriptor* base = nullptr;
    for (NodeShaderDescriptor* node : outputNodes) {
        if (node && (!base || node->nodeID.arrayIndex < base->nodeID.arrayIndex))
            base = node;
    }
    return base;
}

inline void NodeShaderDescriptor::UnrollRecursiveNodes(std::vector<std::shared_ptr<NodeShaderDescriptor>>& nodes) {
    const size_t declared = nodes.size();
    for (size_t index = 0; index < declared; ++index) {
        const NodeShaderDescriptor& node = *nodes[index];
        if (!node.recursiveOutputIndex || node.maxRecursionDepth == 0 || node.maxRecursionDepth == 0xFFFFFFFF)
            continue;
        NodeShaderDescriptor* previous = nodes[index].get();
        for (uint32_t level = 1; level <= node.maxRecursionDepth; ++level) {
            auto copy = std::make_shared<NodeShaderDescriptor>(*previous);
            copy->recursionLevel = level;
            copy->nodeIndex = static_cast<uint32_t>(nodes.size());
            previous->outputs[*previous->recursiveOutputIndex].outputNodes.push_back(copy.get());
            previous = copy.get();
            nodes.push_back(std::move(copy));
        }
    }
}
