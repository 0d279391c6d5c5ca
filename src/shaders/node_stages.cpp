// The nodes of a work graph are converted one by one, each with the whole graph in view.

#include "shaders/stage_cache.h"

#include "boundary/text.h"
#include "shaders/node_library.h"

#include <d3d12.h>

#include <map>

namespace {

// Hashes the values that a conversion is given and never their addresses, so that a later run finds the same key.
class GraphHash {
public:
    // Keeps the low 32 bits. Taking a digest leaves the stream as it was, so more values can be
    // added afterwards.
    uint32_t Digest() const { return uint32_t(m_stream.Digest()); }

    // Adds the values in argument order, which is part of the result. The constraint keeps a
    // single value from matching here, where it would call itself without end.
    template <class... T>
        requires(sizeof...(T) > 1)
    void Add(const T&... values) {
        (Add(values), ...);
    }

    template <class T>
        requires std::is_arithmetic_v<T> || std::is_enum_v<T>
    void Add(T value) {
        m_stream.Add(value);
    }

    // The count goes in ahead of the elements, so that neighbouring ranges cannot run together:
    // "ab" then "c" hashes differently from "a" then "bc".
    template <std::ranges::sized_range Range>
    void Add(const Range& range) {
        Add(std::ranges::size(range));
        for (const auto& element : range)
            Add(element);
    }

    // A flag for presence goes first, which tells a null pointer from a pointer to a zero.
    template <class T>
    void Add(const T* value) {
        Add(value != nullptr);
        if (value)
            Add(*value);
    }

    // Goes through the pointer overload, so an empty optional hashes exactly as a null pointer
    // does.
    template <class T>
    void Add(const std::optional<T>& value) {
        Add(value ? &*value : nullptr);
    }

    // Null and empty text hash alike. Being no template, this overload wins over the one for
    // pointers, which would hash just the first character.
    void Add(LPCWSTR text) { Add(std::u16string_view(text ? text : u"")); }
    void Add(const VLMRootSignature& rootSignature) { Add(rootSignature.id); }
    void Add(const NodeID& id) { Add(id.arrayIndex, id.name, id.functionName, id.exportName); }
    void Add(const NodeDispatchGridField& field) { Add(field.offset, field.componentSize, field.componentCount); }
    void Add(const NodeInput& input) {
        Add(input.maxRecords, input.recordSize, input.dispatchGridField, input.isEmpty);
    }

    void Add(const NodeOutput& output) {
        Add(static_cast<const NodeInput&>(output), output.arraySize, output.allowSparseNodes,
            output.outputNodes.size());
        // A target is hashed by its ID alone. Following the descriptor itself would walk the graph
        // from node to node, and would not end where nodes lead back to themselves.
        for (const NodeShaderDescriptor* target : output.outputNodes)
            Add(target ? &target->nodeID : nullptr);
    }

    // The pointer is followed without a check, so a list of descriptors must not hold a null one.
    void Add(const std::shared_ptr<NodeShaderDescriptor>& node) {
        Add(node->nodeIndex, node->nodeID, node->maxDispatchGrid, node->dispatchGrid, node->numThreads,
            node->localRootArgumentsTableIndex, node->autoAssignedLocalRootArgumentsTableIndex, node->launchType,
            node->input, node->outputs, node->globalRootSignature, node->localRootSignature, node->isProgramEntry,
            node->maxRecursionDepth, node->recursionLevel, node->recursiveOutputIndex);
    }

    void Add(const D3D12_NODE_ID& id) { Add(id.Name, id.ArrayIndex); }

    void Add(const D3D12_NODE_OUTPUT_OVERRIDES& output) {
        Add(output.OutputIndex, output.pNewName, output.pAllowSparseNodes, output.pMaxRecords,
            output.pMaxRecordsSharedWithOutputIndex);
    }

    void Add(const D3D12_NODE& node) {
        const D3D12_SHADER_NODE& shader = node.Shader;
        Add(node.NodeType, shader.Shader, shader.OverridesType);
        // The override pointers share a union, so only the one that OverridesType names may be
        // read. The type was hashed just above, which keeps the launch kinds apart.
        switch (shader.OverridesType) {
        case D3D12_NODE_OVERRIDES_TYPE_NONE: break;
        case D3D12_NODE_OVERRIDES_TYPE_BROADCASTING_LAUNCH: AddLaunch(shader.pBroadcastingLaunchOverrides); break;
        case D3D12_NODE_OVERRIDES_TYPE_COALESCING_LAUNCH: AddLaunch(shader.pCoalescingLaunchOverrides); break;
        case D3D12_NODE_OVERRIDES_TYPE_THREAD_LAUNCH: AddLaunch(shader.pThreadLaunchOverrides); break;
        case D3D12_NODE_OVERRIDES_TYPE_COMMON_COMPUTE: AddLaunch(shader.pCommonComputeNodeOverrides); break;
        }
    }

    void Add(const NodeShaderDescriptorOverrides& overrides) {
        if (overrides.renames) {
            // The renames lie in an unordered map whose order may differ between runs. Copying
            // them into a sorted map gives equal renames one order and so one hash.
            for (const auto& [function, exported] : std::map(overrides.renames->begin(), overrides.renames->end()))
                Add(function, exported);
        }
        Add(overrides.nodes);
    }

private:
    template <class Overrides>
    void AddLaunch(const Overrides* overrides) {
        if (!overrides)
            return;
        Add(overrides->pLocalRootArgumentsTableIndex, overrides->pProgramEntry, overrides->pNewName,
            overrides->pShareInputOf);
        AddArray(overrides->pOutputOverrides, overrides->NumOutputOverrides);
        // Some launch kinds have no dispatch grid members, and for those this block is not
        // compiled. Each grid that is present has three elements: x, y and z.
        if constexpr (requires { overrides->pDispatchGrid; }) {
            AddArray(overrides->pDispatchGrid, 3);
            AddArray(overrides->pMaxDispatchGrid, 3);
        }
    }

    template <class T>
    void AddArray(const T* elements, size_t count) {
        // A null array counts as empty whatever count comes with it, so an absent grid adds the
        // size 0 and a present one adds 3 and its values.
        Add(std::span(elements, elements ? count : 0));
    }

    HashStream m_stream{0};
};

// A node is converted by the name of its function, whatever name its library exports it under.
std::string EntryName(const NodeID& id) {
    return stringFromLPCWSTR(id.functionName.c_str());
}

} // namespace

const VLMStageResult* VLMStageCache::CompileNodes(std::span<const std::unique_ptr<NodeShaderDXILLibrary>> libraries,
                                                  std::span<const std::shared_ptr<NodeShaderDescriptor>> descriptors,
                                                  std::span<const NodeShaderDescriptors> descriptorsPerLibrary) {
    // The descriptors are the same for each library, so they are hashed once, and before the loop
    // starts to attach binaries to the nodes.
    GraphHash graph;
    graph.Add(descriptors);

    const VLMStageResult* result = nullptr;
    uint64_t entryNameHash = 0;
    // Libraries and descriptor lists are paired by index, and the loop stops at the end of the
    // shorter one.
    for (size_t index = 0; index < std::min(libraries.size(), descriptorsPerLibrary.size()); ++index) {
        const NodeShaderDXILLibrary& library = *libraries[index];
        const VLMShaderBytecode bytecode(library.bytecode.data, library.bytecode.size);
        // A copy of the running state continues from the shared descriptors, so the overrides of
        // one library do not enter the keys of the next.
        GraphHash graphWithOverrides = graph;
        graphWithOverrides.Add(library.overrides);

        for (const auto& node : descriptorsPerLibrary[index]) {
            const std::string entryName = EntryName(node->nodeID);
            const VLMRootSignature global = node->globalRootSignature.value_or(VLMRootSignature());
            const VLMRootSignature local = node->localRootSignature.value_or(VLMRootSignature());
            // The hash runs on across nodes and libraries. With entries A, B and C, the key of C
            // holds merge(merge(merge(0, A), B), C), so a node's key also depends on the names
            // before it and their order.
            entryNameHash = HashMerge(entryNameHash, HashName(entryName));
            const NodeStageCacheKey key{
                .digest = bytecode.digest,
                .graphHash = graphWithOverrides.Digest(),
                .size = bytecode.size,
                .globalRootSignatureID = global.id,
                .localRootSignatureID = local.id,
                .entryNameHash = entryNameHash,
            };

            // The lambda captures locals of this iteration by reference, so it must run before the
            // iteration ends. The local root signature is kept in a variable because the converter
            // is handed just its raw pointer and still has to compile.
            result = FindOrCompile(key, [&](IRCompiler* converter) {
                IRCompilerIgnoreRootSignature(converter, true);
                IRCompilerSetNodeShaderDescriptors(converter, descriptors);
                IRCompilerSetNodeShaderDescriptorOverrides(converter, library.overrides);
                IRCompilerAppendShaderIDToEntryPointName(converter, false);
                const IRPtr<IRRootSignature> localRootSignature = ConverterRootSignature(local);
                IRCompilerSetLocalRootSignature(converter, localRootSignature.get());
                return CompileAndLinkStage(converter, bytecode, global, IRShaderStage::Node, {&entryName, 1});
            });
            // One failure ends the whole conversion. Nodes finished before it keep the libraries
            // already attached to them.
            if (!result)
                return nullptr;
            node->SetZirelLibBinary(result->library);
        }
    }
    // This is the result of the last node converted, or null when there were no nodes. The others
    // are reached through their descriptors.
    return result;
}
