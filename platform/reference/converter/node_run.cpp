/*
 * Runs one thread of a node shader and gives the shader body access to its queued records and its
 * outputs. RunNode loads the node's state, works out which records belong to the thread or group,
 * and passes a NodeRun to the body through the Invocation. While it runs, the body can read input
 * through Record and send output through Emit, which resolves the target node and appends to its
 * queue. The NodeRun lives on RunNode's stack, so nothing may keep a pointer to it after the body
 * returns.
 */
#include "reference/converter/node_run.h"

#include "reference/converter/converted_shader.h"
#include "reference/converter/invocation.h"
#include "reference/kernels/node_states.h"

namespace converter {
namespace {

using namespace WorkGraphsGPUScheduler;
using reference::LoadNodeState;
using reference::NodeStateAddress;
using reference::RecordAddress;
using reference::ShaderContext;

// The node that element `arrayIndex` of the output's target array is, if any. The output names the node of the array's
// smallest index, which need not be 0; a copy made by unrolling recursion is alone at its level.
std::optional<uint32_t> TargetNode(ShaderContext& gpu, const SchedulerArgBuffer& arguments, NodeOutputEntry output,
                                   uint32_t arrayIndex) {
    // Checked before the node's state is loaded, because the index goes straight into the address
    // calculation.
    if (output.node == kNoNode || output.node >= arguments.nodeCount)
        return std::nullopt;
    const NodeState base = LoadNodeState(gpu, NodeStateAddress(arguments, output.node));
    if (!base.arrayElement)
        return arrayIndex == 0 ? std::optional(output.node) : std::nullopt;
    // The first comparison keeps the unsigned subtraction from wrapping. With a base index of 2
    // and 3 remaining elements, indices 2 to 4 are valid, and index 4 reads the entry 8 bytes into
    // the list.
    if (arrayIndex < base.arrayIndex || arrayIndex - base.arrayIndex >= base.remainingArrayElements)
        return std::nullopt;
    const ZRLGPUAddress element = base.arrayElement + uint64_t(arrayIndex - base.arrayIndex) * sizeof(uint32_t);
    const auto node = gpu.Load<uint32_t>(element);
    // An entry outside the graph counts as an array element without a node, so the record is
    // dropped rather than reported.
    return node < arguments.nodeCount ? std::optional(node) : std::nullopt;
}

} // namespace

// An index past the last record yields zeroed bytes of the full record size, and a node with empty
// records yields an empty vector without a read.
std::vector<std::byte> NodeRun::Record(uint32_t index) const {
    std::vector<std::byte> bytes(state.recordSize);
    if (index < records.size() && !bytes.empty())
        gpu.Read(records[index], bytes.data(), bytes.size());
    return bytes;
}

bool NodeRun::CheckOutput(uint32_t output) {
    if (output < state.outputCount)
        return true;
    gpu.Fail("a node shader writes to an output that it does not have");
    return false;
}

bool NodeRun::Emit(uint32_t output, uint32_t arrayIndex, std::span<const std::byte> record) {
    if (!CheckOutput(output))
        return false;
    // The entry's address is computed from the output index alone, so CheckOutput must have passed
    // first.
    const auto entry = gpu.Load<NodeOutputEntry>(state.outputs + uint64_t(output) * sizeof(NodeOutputEntry));
    const std::optional node = TargetNode(gpu, arguments, entry, arrayIndex);
    if (!node)
        return false;

    return reference::AppendRecord(gpu, NodeStateAddress(arguments, *node), record);
}

void RunNode(const ConvertedShader& shader, ShaderContext& gpu, const reference::ThreadInput& thread) {
    const ShaderDefinition& definition = *shader.definition;
    const auto dispatch = gpu.Argument<NodeDispatch>(kNodeDispatchIndex);
    NodeRun run{.gpu = gpu, .arguments = gpu.Argument<SchedulerArgBuffer>(kArgumentsIndex), .state = {}, .records = {}};
    if (dispatch.node >= run.arguments.nodeCount)
        return gpu.Fail("a node shader is run for a node that the graph does not have");
    run.state = LoadNodeState(gpu, NodeStateAddress(run.arguments, dispatch.node));

    // The records of this thread, or of its group, counted from the dispatch's first.
    uint32_t first = 0, count = 0;
    switch (run.state.launch) {
    case LaunchKind::Broadcasting: count = std::min(dispatch.recordCount, 1u); break;
    case LaunchKind::Coalescing: {
        // At least one record per group, so that a limit of 0 still makes progress. With 10
        // records and 4 per group, group 2 starts at 8 and takes 2, while group 3 takes none but
        // still runs the body.
        const uint32_t perGroup = std::max(run.state.maxRecordsPerGroup, 1u);
        first = thread.threadgroupPosition[0] * perGroup;
        count = first < dispatch.recordCount ? std::min(perGroup, dispatch.recordCount - first) : 0;
        break;
    }
    case LaunchKind::Thread:
        // Each thread takes the record at its own grid position; a thread beyond the last record
        // leaves without running the shader.
        first = thread.positionInGrid[0];
        count = first < dispatch.recordCount ? 1 : 0;
        if (!count)
            return;
        break;
    }
    if (run.state.recordSize && run.state.queue) {
        for (uint32_t record = 0; record < count; ++record)
            run.records.push_back(RecordAddress(run.state, dispatch.firstRecord + first + record));
    }
    // Empty records have no addresses, yet the size of the list must still tell a coalescing
    // shader how many it was given, so the list is filled up with zero addresses.
    if (run.state.launch == LaunchKind::Coalescing)
        run.records.resize(count);

    Invocation invocation{.gpu = gpu,
                          .shader = shader,
                          .groupIndex = thread.indexInThreadgroup,
                          .dispatchThreadID = thread.positionInGrid,
                          .groupThreadID = thread.positionInThreadgroup,
                          .groupID = thread.threadgroupPosition,
                          .node = &run};
    if (definition.groupSharedSize)
        invocation.groupShared = gpu.ThreadgroupMemory(0);
    // A row of ~0u means that the shader uses no local root arguments.
    if (const uint32_t row = shader.options.nodeLocalRootArgumentsTableIndex;
        run.arguments.localRootArgumentTable && row != ~0u)
        invocation.localRootArguments =
            run.arguments.localRootArgumentTable + run.arguments.localRootArgumentStride * row;
    definition.main.body(invocation);
}

} // namespace converter
