// The nodes of a work graph, as the converter lists them from the node shaders of its libraries.

#include "converter/nodes.h"

#include "converter/dxil2zir.h"
#include "reference/converter/container_builder.h"
#include "reference/converter/shader_definition.h"

#include <d3d12.h>

namespace {

using namespace converter;

// Code units beyond ASCII do not survive: names are compared in this form.
std::string Narrow(std::u16string_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    // Each unit is replaced separately, so the length is kept and a surrogate pair becomes two
    // question marks.
    for (const char16_t unit : text)
        narrow.push_back(unit < 0x80 ? char(unit) : '?');
    return narrow;
}

std::u16string Widen(std::string_view text) {
    return {text.begin(), text.end()};
}

// Builds the descriptor from the shader's own attributes, then applies the overrides to its ID.
// The node index and the links between outputs and nodes are left open, since they depend on the
// other nodes.
std::shared_ptr<NodeShaderDescriptor> DescribeNode(const ShaderDefinition& shader,
                                                   const NodeShaderDescriptorOverrides& overrides) {
    const NodeAttributes& attributes = shader.node;
    auto node = std::make_shared<NodeShaderDescriptor>();
    node->nodeID = {.arrayIndex = attributes.arrayIndex,
                    .name = Widen(attributes.name.empty() ? shader.name : attributes.name),
                    .functionName = Widen(shader.name),
                    .exportName = {}};
    // Must happen before ConnectOutputs, which matches targets against the final names and array
    // indices.
    OverrideNodeID(node->nodeID, overrides);
    node->launchType = attributes.launch;
    node->numThreads = shader.threads;
    node->dispatchGrid = attributes.dispatchGrid;
    node->maxDispatchGrid = attributes.maxDispatchGrid;
    node->localRootArgumentsTableIndex = attributes.localRootArgumentsTableIndex;
    node->isProgramEntry = attributes.isProgramEntry;
    node->maxRecursionDepth = attributes.maxRecursionDepth;
    // The declared record limit counts for coalescing launches alone; other nodes take one record
    // at a time.
    node->input = {.maxRecords = attributes.launch == NodeLaunchType::Coalescing ? attributes.maxInputRecords : 1,
                   .recordSize = attributes.inputRecordSize,
                   .dispatchGridField = attributes.gridField,
                   .isEmpty = attributes.inputRecordSize == 0};
    // Keeps the declared order, because ConnectOutputs uses one index for both the declared
    // outputs and these.
    for (const NodeOutputAttributes& declared : attributes.outputs) {
        NodeOutput& output = node->outputs.emplace_back();
        output.maxRecords = declared.maxRecords;
        output.recordSize = declared.recordSize;
        output.isEmpty = declared.recordSize == 0;
        output.arraySize = declared.arraySize;
        output.allowSparseNodes = declared.allowSparseNodes;
    }
    return node;
}

// An output reaches every node of its target's name whose array index lies within the output's array. The output
// through which a node calls itself reaches the copies that unrolling makes, and nothing else.
void ConnectOutputs(const NodeShaderDescriptors& nodes, std::span<const ShaderDefinition* const> shaders) {
    // Entry i of both lists must describe the same node. This runs once all libraries are listed,
    // as an output may target a node that comes later or in another library.
    for (size_t index = 0; index < nodes.size(); ++index) {
        NodeShaderDescriptor& node = *nodes[index];
        const std::vector<NodeOutputAttributes>& declared = shaders[index]->node.outputs;
        for (size_t output = 0; output < declared.size(); ++output) {
            const std::u16string target = Widen(declared[output].target);
            // Without a recursion depth, an output aimed at its own name is matched like any
            // other.
            if (target == node.nodeID.name && node.maxRecursionDepth > 0) {
                node.recursiveOutputIndex = output;
                continue;
            }
            // The links are plain pointers, so they stay valid only while something, such as the
            // node list, holds the descriptors. An array size of 4 links the target's indices 0 to
            // 3, and an unbounded one links them all.
            for (const std::shared_ptr<NodeShaderDescriptor>& candidate : nodes) {
                if (candidate->nodeID.name == target && (declared[output].arraySize == NodeOutput::kUnbounded ||
                                                         candidate->nodeID.arrayIndex < declared[output].arraySize))
                    node.outputs[output].outputNodes.push_back(candidate.get());
            }
        }
    }
}

} // namespace

// A node "A" at index 2 made from function "f" reads "NodeID(A, 2)/[functionName=f]"; empty parts
// are left out.
std::string NodeID::to_string() const {
    std::string text = "NodeID(" + Narrow(name) + ", " + std::to_string(arrayIndex) + ")";
    if (!functionName.empty())
        text += "/[functionName=" + Narrow(functionName) + "]";
    if (!exportName.empty())
        text += "/[exportName=" + Narrow(exportName) + "]";
    return text;
}

// Applies export renames first, because the node overrides that follow are looked up by the
// exported name.
void OverrideNodeID(NodeID& id, const NodeShaderDescriptorOverrides& overrides) {
    // Renames are keyed by the function that a library exports under another name.
    // A node that its shader names after its function is named after the export.
    if (overrides.renames) {
        // If "f" is exported as "g", a node named "f" becomes "g", while a node that its shader
        // names "N" stays "N" and just records the export name.
        if (const auto found = overrides.renames->find(id.functionName); found != overrides.renames->end()) {
            id.exportName = found->second;
            if (id.name == id.functionName)
                id.name = id.exportName;
        }
    }
    if (!overrides.nodes)
        return;
    // Both sides of the comparison go through Narrow, so that they have the same form.
    const std::string exported = Narrow(id.exportName.empty() ? id.functionName : id.exportName);
    for (const D3D12_NODE* node : *overrides.nodes) {
        if (!node || node->NodeType != D3D12_NODE_TYPE_SHADER || !node->Shader.Shader)
            continue;
        if (Narrow(node->Shader.Shader) != exported)
            continue;
        const D3D12_SHADER_NODE& shader = node->Shader;
        if (shader.OverridesType != D3D12_NODE_OVERRIDES_TYPE_COMMON_COMPUTE || !shader.pCommonComputeNodeOverrides)
            continue;
        // An entry that matches but brings no new name does not end the search; the first one that
        // does supplies both name and array index.
        const D3D12_NODE_ID* newName = shader.pCommonComputeNodeOverrides->pNewName;
        if (!newName || !newName->Name)
            continue;
        // Narrowed and widened again so that the new name has the same form as the names it is
        // later compared with.
        id.name = Widen(Narrow(newName->Name));
        id.arrayIndex = newName->ArrayIndex;
        return;
    }
}

// Lists the node shaders of all libraries in one sequence and, sharing the same descriptors, per
// library. The node list must be empty on entry, since its positions are paired with the local
// shader list. On false, the lists keep what was added so far, without connected outputs, and
// should not be used.
bool DXIL2ZIR::getNodeShaderDescriptorsForLibraries(std::span<const DXIL2ZIR> libraries, NodeShaderDescriptors& nodes,
                                                    std::vector<NodeShaderDescriptors>& perLibrary) {
    static const NodeShaderDescriptorOverrides kNoOverrides;
    std::vector<const ShaderDefinition*> shaders;
    perLibrary.resize(libraries.size());
    for (size_t library = 0; library < libraries.size(); ++library) {
        const DXIL2ZIR& converter = libraries[library];
        if (converter.m_container.BytecodeType() != ShaderBytecodeKind::DXIL)
            return false;
        const NodeShaderDescriptorOverrides& overrides =
            converter.m_settings.nodeOverrides ? *converter.m_settings.nodeOverrides : kNoOverrides;
        for (const NamedShader& named : ShadersNamedBy(converter.m_container)) {
            if (named.kind != DXILShaderKind::Node)
                continue;
            // The name alone is not enough: the fingerprint has to match too, or the registered
            // shader is a different one from the container's.
            const RegisteredShader* shader = FindShader(named.name);
            if (!shader || shader->fingerprint != named.fingerprint)
                return false;
            std::shared_ptr node = DescribeNode(*shader, overrides);
            // The index is the position across all libraries, not within one, so it must be taken
            // before the node is appended.
            node->nodeIndex = static_cast<uint32_t>(nodes.size());
            nodes.push_back(node);
            perLibrary[library].push_back(std::move(node));
            shaders.push_back(shader);
        }
    }
    ConnectOutputs(nodes, shaders);
    return true;
}
