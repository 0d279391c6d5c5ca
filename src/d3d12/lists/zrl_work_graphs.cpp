// Work-graph dispatches on the direct path: the list's record, and its encoder, which lays out what the GPU scheduler
// needs and loops on the GPU until the graph has no work left.

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "boundary/text.h"
#include "core/address_lookup.h"
#include "d3d12/device.h"
#include "d3d12/lists/zrl_list.h"
#include "d3d12/state_objects/work_graph_state_object.h"
#include "encoding/d3d12_encoder.h"
#include "encoding/encode_table.h"
#include "zirel/work_graph_scheduler.h"

#include <cstring>
#include <mutex>

namespace D3D12 {

// The program travels in the record by value, so a later SetProgram does not change a dispatch
// that is already recorded.
struct DispatchGraphCommand : CommandOf<VLMCommandType::DispatchGraph, EncoderType::Compute> {
    D3D12_DISPATCH_GRAPH_DESC desc; // with CPU input, pointing at the copy
    TransientAllocation input;      // the copy of CPU input records, or nothing
    D3D12_SET_PROGRAM_DESC program;
};
// Pins the size, so that a change to the fields or to the structures inside them fails to build
// until this number is changed too.
static_assert(sizeof(DispatchGraphCommand) == 160);

} // namespace D3D12

namespace {

using namespace WorkGraphsGPUScheduler;
using Lookup = VLMVirtualMemoryLookup;
using Mapping = D3D12ExecutableStateObject::ExecutableStateObjectMapping;

// Applies to the start of each node's queue and to the record size that PlanQueues reckons with.
constexpr uint32_t kRecordAlignment = 8;
// This and the scratch size go by kMaxCommands, as does the indirect command buffer in `encode`.
// The three must change together.
constexpr uint32_t kSequenceBytes = kMaxCommands * sizeof(uint32_t);
constexpr uint32_t kScratchBytes = kMaxCommands * sizeof(NodeDispatch);

// The bytes that a dispatch reads of an input's records: the last record ends at its node's record size. Whatever
// no copy can take, 4 GiB and more, counts as just that much.
uint64_t InputBytes(uint32_t records, uint64_t stride, uint32_t recordSize) {
    // One more than UINT32_MAX, so any input that reaches it fails the caller's test on the total.
    constexpr uint64_t kBeyondCopies = uint64_t(UINT32_MAX) + 1;
    if (records == 0)
        return 0;
    // Three records with a stride of 16 and a size of 12 take 2 * 16 + 12 = 44 bytes, not 48: the
    // gap after the last record is not read and may not be there.
    const std::optional last = CheckedMultiply(records - 1, stride);
    // A record size of 0 counts as 1, so an input that has records does not come out empty. An
    // overflow in either step ends as kBeyondCopies.
    const std::optional end = last ? CheckedAdd(*last, std::max(recordSize, 1u)) : std::nullopt;
    return std::min(end.value_or(kBeyondCopies), kBeyondCopies);
}

// The entry node's record size, or nothing, after an error in the log, for an entry point that the graph lacks.
std::optional<uint32_t> EntryRecordSize(const D3D12ExecutableStateObject& graph, uint32_t entrypoint,
                                        const char* caller) {
    const uint32_t node = graph.GetNodeIndexFromEntrypointIndex(entrypoint);
    // This relies on the lookup giving a number outside the node list for an entry point that does
    // not exist.
    if (node >= graph.Nodes().size()) {
        logging::Error({caller, __LINE__}, "Entry point %u is not one of the work graph's %u", entrypoint,
                       graph.NumEntrypoints());
        return std::nullopt;
    }
    return graph.Nodes()[node]->input.recordSize;
}

// A range of GPU memory as the buffer that holds it, cut at the buffer's end.
struct BufferRange {
    ZRLBuffer* buffer = nullptr;
    uint64_t start = 0, end = 0; // offsets in the buffer

    // The offset counts from the start of the buffer, not of the range, so m_cursor can be passed
    // as it is.
    ZRLGPUAddress Address(uint64_t offset) const { return buffer->gpuAddress() + offset; }
};

std::optional<BufferRange> FindRange(ZRLGPUAddress address, uint64_t size) {
    if (!address)
        return std::nullopt;
    // Looks up the first byte alone, so a range that runs past its buffer is still found and then
    // cut.
    const Lookup::Result found = Lookup::FindEntryWithAddress(address, 1, Lookup::Type::Heaps);
    ZRLBuffer* buffer = found ? found.object->GetCurrentEntry().Buffer() : nullptr;
    if (!buffer)
        return std::nullopt;
    const uint64_t start = address - found.base;
    // For a buffer of 0x800 bytes at 0x1000, a range of 0x400 bytes from 0x1600 starts at 0x600
    // and ends at 0x800 instead of 0xA00. Callers that need the full size must compare the ends
    // themselves.
    return BufferRange{buffer, start, start + std::min(size, found.size - start)};
}

// One DispatchGraph record, from what it finds at encode time to the loop on the GPU. Whatever would keep the graph
// from running is found by `initialize`, before anything is encoded.
class WorkGraphGPUSchedulerCommandEncoder {
public:
    bool initialize(const D3D12::DispatchGraphCommand& command, D3D12CommandEncoder& encoder) {
        m_command = &command;
        m_encoder = &encoder;
        // The mapping must be found first, because Graph() reads through it and the checks below
        // all use Graph().
        m_mapping = D3D12ExecutableStateObject::GetMappingFromIdentifier(command.program.WorkGraph.ProgramIdentifier);
        if (!m_mapping)
            return Refuse("The set program identifier does not correspond to a real work graph program - aborting!");
        const D3D12_SET_WORK_GRAPH_DESC& program = command.program.WorkGraph;
        const std::optional backing = FindRange(program.BackingMemory.StartAddress, program.BackingMemory.SizeInBytes);
        if (!backing)
            return Refuse(StringPrintf("Failed VLM virtual memory lookup for BackingMemory address 0x%llx",
                                       static_cast<unsigned long long>(program.BackingMemory.StartAddress)));
        m_backing = *backing;
        // Queues are handed out from here upward by AllocateQueue, so both the cursor and the end
        // are offsets in the backing buffer.
        m_cursor = m_backing.start;
        // The table is optional, and without one the address and stride stay 0. When it is given,
        // the lookup proves only that its first byte lies in a known buffer.
        if (const auto& table = program.NodeLocalRootArgumentsTable; table.StartAddress) {
            if (!FindRange(table.StartAddress, table.SizeInBytes))
                return Refuse(StringPrintf(
                    "Failed VLM virtual memory lookup for local root signature argument table address 0x%llx",
                    static_cast<unsigned long long>(table.StartAddress)));
            m_localRootArguments = {table.StartAddress, table.StrideInBytes};
        }
        // The order matters: the later steps and `encode` rely on what CheckNodes establishes, and
        // PlanQueues needs the backing range set above. The first failure stops the chain after
        // logging its own message.
        return CheckNodes() && CheckInput() && FindHelpers() && PlanQueues();
    }

    void encode() {
        D3D12CommandEncoder& encoder = *m_encoder;
        encoder.Count(VLMStat::WorkGraphDispatches);

        // Transient memory first, so that the pass makes it resident.
        const VLMCommandAllocator::IndirectCommands commands = encoder.CurrentAllocator().GetIndirectCommandBuffer(
            kMaxCommands,
            {.commandTypes = ZRLIndirectCommandType::ConcurrentDispatch, .computeWithoutInheritance = true});
        const TransientAllocation record = encoder.AllocateTransientMemory(sizeof(CommandBufferRecord), true);
        const TransientAllocation arguments = encoder.AllocateTransientMemory(sizeof(SchedulerArgBuffer), true);
        const TransientAllocation sequence = encoder.CurrentAllocator().AllocateTransientMemory(kSequenceBytes);
        const TransientAllocation scratch = encoder.CurrentAllocator().AllocateTransientMemory(kScratchBytes, true);
        // Giving up is still possible here, since nothing has gone into the pass. The same holds
        // for the returns further down, which come before GetComputeEncoder.
        if (!commands.buffer || !record || !arguments || !sequence || !scratch)
            return void(Refuse("No memory for the work graph's scheduler"));
        *record.As<CommandBufferRecord>() = {commands.buffer->gpuResourceID(), commands.firstIndex, 0};
        // Fills the sequence with 0, 1, 2 and so on, one number for each possible command.
        for (uint32_t index = 0; index < kMaxCommands; ++index)
            sequence.As<uint32_t>()[index] = index;

        const D3D12ExecutableStateObject& graph = *m_mapping->stateObject;
        SchedulerArgBuffer& scheduler = *arguments.As<SchedulerArgBuffer>();
        scheduler = {.flattenedSchedule = AddressOf(graph.FlattenedScheduleBuffer()),
                     .maxIslandSize = graph.MaxIslandSize(),
                     .sequence = sequence.gpuAddress,
                     .scratch = scratch.gpuAddress,
                     .commandBuffer = record.gpuAddress,
                     .localRootArgumentTable = m_localRootArguments.address,
                     .localRootArgumentStride = m_localRootArguments.stride,
                     .populatePipeline = m_populate->gpuResourceID(),
                     .dynamicGridNodes = AddressOf(graph.DynamicGridNodesBuffer()),
                     .dynamicGridNodeCount = graph.NumDynamicGridNodes(),
                     .nodeCount = uint32_t(graph.Nodes().size())};
        // Node states come first, because each entry input state stores the address of its node's
        // state.
        if (!allocateNodeStates(scheduler) || !allocateEntryNodeInputStates(scheduler))
            return;
        // Three outcomes are kept apart: no value means CPU input with nothing to parse, an empty
        // allocation means that memory ran out, and a full one holds the arguments to encode.
        std::optional<TransientAllocation> parse;
        if (IsGPUInput())
            parse = WriteParseArguments(arguments.gpuAddress);
        if (parse && !*parse)
            return;

        // The command buffer keeps the state object as well, since the GPU uses its buffers and
        // pipelines after this encoder object is gone.
        m_keep = m_mapping->stateObject;
        encoder.RetainResourceForCurrentCommandBuffer(m_keep.Get());
        ZRLComputeCommandEncoder& pass =
            encoder.GetComputeEncoder(false, IRResourceUsage::BufferRead | IRResourceUsage::BufferWrite |
                                                 IRResourceUsage::TextureRead | IRResourceUsage::TextureWrite);
        // Waits for the graph dispatch before this one. The matching update comes after the loop,
        // so the whole loop lies between the two.
        pass.waitForFence(SerializeFence());
        if (parse)
            EncodeParse(pass, *parse);

        // The loop body runs at least once. Each turn lets the scheduler kernel write commands and
        // then executes them, which may give the scheduler more to do.
        pass.encodeStartDoWhile();
        pass.setComputePipelineState(m_scheduler);
        pass.setBuffer(arguments.buffer, arguments.offset, kArgumentsIndex);
        // A single threadgroup, as large as the pipeline allows, does the scheduling for a turn.
        pass.dispatchThreadgroups({1, 1, 1}, {m_scheduler->maxTotalThreadsPerThreadgroup(), 1, 1});
        // The commands and the record just written by the scheduler must be visible before they
        // are executed.
        pass.memoryBarrierWithScope(ZRLBarrierScope::Buffers);
        // Which commands to run is read from the record on the GPU, because the CPU cannot know
        // how many a turn will produce.
        pass.executeCommandsInBuffer(commands.buffer, record.buffer,
                                     record.offset + offsetof(CommandBufferRecord, firstCommand));
        // What the nodes wrote must be visible to the loop's test and to the scheduler in the next
        // turn.
        pass.memoryBarrierWithScope(ZRLBarrierScope::Buffers);
        // Goes round again while the scheduler's `work` field is not 0, so the graph ends when a
        // turn leaves it at 0.
        pass.encodeEndDoWhile(arguments.buffer, arguments.offset + offsetof(SchedulerArgBuffer, work),
                              ZRLLoopComparison::NotEqual, 0);
        pass.updateFence(SerializeFence());
        // The pipeline and buffers were set straight on the pass, past the encoder's own tracking,
        // so the next dispatch has to bind everything again.
        encoder.GetComputeState().dirty |= ComputeDirty::All;
    }

private:
    struct LocalRootArguments {
        ZRLGPUAddress address = 0;
        uint64_t stride = 0;
    };

    // Returns false so that a check can log and fail in one statement. The message is passed as an
    // argument of "%s", so a percent sign in a node's name is not taken for a format.
    bool Refuse(const std::string& message) const {
        logging::Error({"DispatchGraph", __LINE__}, "%s", message.c_str());
        return false;
    }

    // A graph may lack some of its optional buffers, and the kernels then get an address of 0.
    static ZRLGPUAddress AddressOf(const ZRLBuffer* buffer) { return buffer ? buffer->gpuAddress() : 0; }

    // Valid only once `initialize` has found the mapping.
    const D3D12ExecutableStateObject& Graph() const { return *m_mapping->stateObject; }
    D3D12_DISPATCH_MODE Mode() const { return m_command->desc.Mode; }
    bool IsGPUInput() const {
        return Mode() == D3D12_DISPATCH_MODE_NODE_GPU_INPUT || Mode() == D3D12_DISPATCH_MODE_MULTI_NODE_GPU_INPUT;
    }

    // Makes sure that each node has a pipeline and an entry in the node arrays. Later code
    // dereferences the one and calls `at` for the other without testing again.
    bool CheckNodes() const {
        for (const auto& node : Graph().Nodes()) {
            const char* fault = node->LaunchFault();
            // A missing pipeline replaces whatever launch fault was found, while the test for the
            // array is made only when there is a pipeline.
            if (!node->pipelineState)
                fault = "has no pipeline";
            else if (!Graph().NodeArrays().contains(node->nodeID.name))
                fault = "has no node array";
            if (fault)
                return Refuse(StringPrintf("Node %s: %s", node->nodeID.to_string().c_str(), fault));
        }
        return true;
    }

    bool CheckEntry(uint32_t entrypoint) const {
        return EntryRecordSize(Graph(), entrypoint, "DispatchGraph").has_value();
    }

    bool CheckInput() const {
        const D3D12_DISPATCH_GRAPH_DESC& desc = m_command->desc;
        switch (Mode()) {
        case D3D12_DISPATCH_MODE_NODE_CPU_INPUT: return CheckEntry(desc.NodeCPUInput.EntrypointIndex);
        case D3D12_DISPATCH_MODE_MULTI_NODE_CPU_INPUT: {
            const D3D12_MULTI_NODE_CPU_INPUT& inputs = desc.MultiNodeCPUInput;
            // One bad entry point refuses the whole dispatch, so a graph does not run with part of
            // its inputs.
            for (uint32_t index = 0; index < inputs.NumNodeInputs; ++index) {
                if (!CheckEntry(NodeInput(index).EntrypointIndex))
                    return false;
            }
            return true;
        }
        case D3D12_DISPATCH_MODE_NODE_GPU_INPUT:
        case D3D12_DISPATCH_MODE_MULTI_NODE_GPU_INPUT:
            // Both GPU modes keep a single address in the same place of the description's union,
            // so NodeGPUInput serves for either. The lookup shows that the address lies in a
            // buffer, not that the whole structure does.
            if (!FindRange(desc.NodeGPUInput, sizeof(D3D12_NODE_GPU_INPUT)))
                return Refuse(StringPrintf("Failed VLM virtual memory lookup for the graph's input address 0x%llx",
                                           static_cast<unsigned long long>(desc.NodeGPUInput)));
            // The parse kernel is given this buffer to get from entry points to nodes.
            if (!Graph().EntrypointNodeIndexBuffer())
                return Refuse("The work graph has no entry points");
            return true;
        default: return Refuse(StringPrintf("Unknown dispatch mode %u", uint32_t(Mode())));
        }
    }

    const D3D12_NODE_CPU_INPUT& NodeInput(uint32_t index) const {
        const D3D12_MULTI_NODE_CPU_INPUT& inputs = m_command->desc.MultiNodeCPUInput;
        // The stride is in bytes and may exceed the structure's size, so the step is made on a
        // byte pointer. After DispatchGraph has copied the inputs, it equals that size.
        return *reinterpret_cast<const D3D12_NODE_CPU_INPUT*>(reinterpret_cast<const std::byte*>(inputs.pNodeInputs) +
                                                              index * inputs.NodeInputStrideInBytes);
    }

    bool FindHelpers() {
        const VLMHelperLibrary& helpers = m_encoder->Device().Helpers();
        m_scheduler = helpers.ComputePipeline(Helper::WorkGraphGPUScheduler);
        m_populate = helpers.ComputePipeline(Helper::WorkGraphsGPUSchedulerPopulateEntryPointRecords);
        if (Mode() == D3D12_DISPATCH_MODE_NODE_GPU_INPUT)
            m_parse = helpers.ComputePipeline(Helper::WorkGraphsGPUSchedulerParseNodeGPUInput);
        else if (Mode() == D3D12_DISPATCH_MODE_MULTI_NODE_GPU_INPUT)
            m_parse = helpers.ComputePipeline(Helper::WorkGraphsGPUSchedulerParseMultiNodeGPUInput);
        // A missing parse pipeline matters only for GPU input. With CPU input m_parse stays null,
        // and `encode` does not use it.
        return (m_scheduler && m_populate && (m_parse || !IsGPUInput())) ||
               Refuse("The work-graph scheduler is missing");
    }

    // The most records that can wait for each node at once: what one dispatch of each node that feeds it may write.
    // A broadcasting node writes its output's records for each group of its grid.
    std::vector<uint64_t> MaxInputRecordsPerNode() const {
        const auto& nodes = Graph().Nodes();
        std::vector<uint64_t> counts(nodes.size(), 0);
        for (const auto& node : nodes) {
            // Nodes other than broadcasting ones count as one group. A broadcasting node with a 4
            // x 2 x 1 grid and at most 3 records per group may write 8 * 3 = 24.
            uint64_t groups = 1;
            if (node->launchType == NodeLaunchType::Broadcasting) {
                const NodeShaderDescriptor::Grid& grid = *node->LaunchGrid();
                groups = uint64_t(grid[0]) * grid[1] * grid[2];
            }
            for (size_t index = 0; index < node->outputs.size(); ++index) {
                const NodeOutput& output = node->outputs[index];
                // At the deepest level of a recursion the output back to the node itself leads
                // nowhere, so it needs no room.
                if (index == node->recursiveOutputIndex && node->recursionLevel == node->maxRecursionDepth)
                    continue;
                for (const NodeShaderDescriptor* target : output.outputNodes) {
                    // Takes the largest amount that one sender may write, not the sum: senders of
                    // 24 and 10 records give 24.
                    if (target && target->nodeIndex < counts.size())
                        counts[target->nodeIndex] = std::max(counts[target->nodeIndex], groups * output.maxRecords);
                }
            }
        }
        // A node that no other node feeds, such as an entry node, still gets room for one record.
        for (uint64_t& count : counts)
            count = std::max<uint64_t>(count, 1);
        return counts;
    }

    // Each node with records has room for what one dispatch may send it; the rest of the backing memory is shared.
    bool PlanQueues() {
        const auto& nodes = Graph().Nodes();
        const std::vector maxRecords = MaxInputRecordsPerNode();
        // Taking the smaller value first keeps the subtraction from wrapping below zero.
        uint64_t remaining = m_backing.end - std::min(m_backing.end, m_cursor);
        m_minimum.assign(nodes.size(), 0);
        for (size_t index = 0; index < nodes.size(); ++index) {
            // Nodes without input records need no storage, so their minimum stays 0.
            const uint32_t size = nodes[index]->input.recordSize;
            if (size == 0)
                continue;
            // Records of 12 bytes count as 16, so 24 of them reserve 384 bytes.
            const uint64_t need = AlignUp(size, kRecordAlignment) * maxRecords[index];
            // The minimum sizes must all fit before any backing memory is shared out, or the
            // dispatch is refused here.
            if (remaining < need)
                return Refuse("Failed to reserve min size record storage from backing memory!");
            remaining -= need;
            m_minimum[index] = need;
        }
        // Dividing by the count of all nodes, with or without records, keeps the sum of the shares
        // within what is left over.
        m_share = nodes.empty() ? 0 : remaining / nodes.size();
        return true;
    }

    TransientAllocation Allocate(uint64_t size, bool zero = false) const {
        // Larger sizes are turned into an empty allocation, so callers have a single failure to
        // test for and no size is cut to 32 bits.
        return size > UINT32_MAX ? TransientAllocation() : m_encoder->AllocateTransientMemory(size, zero);
    }

    bool allocateNodeStates(SchedulerArgBuffer& scheduler) {
        const D3D12ExecutableStateObject& graph = Graph();
        const auto& nodes = graph.Nodes();
        // The keys are views of the names held by the graph, so they last as long as the state
        // object does.
        std::map<std::u16string_view, ZRLGPUAddress> arrays;
        for (const auto& [name, array] : graph.NodeArrays()) {
            const TransientAllocation copy = Allocate(array.size() * sizeof(uint32_t));
            if (!copy)
                return Refuse("No memory for the work graph's node arrays");
            std::memcpy(copy.cpuAddress, array.data(), array.size() * sizeof(uint32_t));
            arrays[name] = copy.gpuAddress;
        }
        // The memory is zeroed, so fields that the loop skips, such as the grid field or the
        // recursion depth, read as 0.
        const TransientAllocation states = Allocate(nodes.size() * sizeof(NodeState), true);
        if (!states && !nodes.empty())
            return Refuse("No memory for the work graph's node states");
        m_states = states;
        scheduler.nodeStates = states.gpuAddress;

        for (const auto& node : nodes) {
            // States are placed by the node's own index, because entry states, outputs and
            // recursion links all refer to nodes by that number.
            NodeState& state = states.As<NodeState>()[node->nodeIndex];
            state.pipeline = node->pipelineState->gpuResourceID();
            const std::vector<uint32_t>& array = graph.NodeArrays().at(node->nodeID.name);
            state.arrayIndex = node->nodeID.arrayIndex;
            // Points at this node's place in the copied array: index 2 is 8 bytes in. Deeper
            // levels of a recursion get 0 instead.
            state.arrayElement = node->recursionLevel
                                     ? 0
                                     : arrays[node->nodeID.name] + uint64_t(node->nodeID.arrayIndex) * sizeof(uint32_t);
            // Counts this element and those after it, so index 2 in an array of 5 leaves 3. The
            // smaller value is subtracted so that an index past the end gives 0 and does not wrap.
            state.remainingArrayElements =
                uint32_t(array.size() - std::min<size_t>(array.size(), node->nodeID.arrayIndex));
            state.nextRecursionNode = kNoNode;

            bool recursionEnds = false;
            if (node->recursiveOutputIndex) {
                // With a maximum depth of 3, levels 0 to 3 have 3, 2, 1 and 0 left. The last has
                // no next node, and its recursive output is blanked by WriteOutputs.
                state.remainingRecursionDepth = int32_t(node->maxRecursionDepth - node->recursionLevel);
                const NodeShaderDescriptor* next = node->outputs[*node->recursiveOutputIndex].GetOutputArrayBaseNode();
                if (state.remainingRecursionDepth > 0 && next)
                    state.nextRecursionNode = next->nodeIndex;
                else
                    recursionEnds = true;
            }
            if (!WriteOutputs(*node, state, recursionEnds))
                return false;

            // Must be set before AllocateQueue, which reads it to choose between a real queue and
            // a mere count.
            state.recordSize = node->input.recordSize;
            switch (node->launchType) {
            case NodeLaunchType::Broadcasting: {
                state.launch = LaunchKind::Broadcasting;
                state.dispatchGrid = *node->LaunchGrid();
                state.broadcastThreads = *node->numThreads;
                // Filled only when the node's input record carries its own grid: where it lies in
                // the record, and the size and number of its components.
                if (const auto& field = node->input.dispatchGridField)
                    state.gridField = {field->componentSize, field->offset, field->componentCount};
                break;
            }
            case NodeLaunchType::Coalescing:
                state.launch = LaunchKind::Coalescing;
                state.coalescingThreads = *node->numThreads;
                state.maxRecordsPerGroup = node->input.maxRecords;
                break;
            default: state.launch = LaunchKind::Thread; break;
            }
            if (!AllocateQueue(*node, state))
                return false;
        }
        return true;
    }

    bool WriteOutputs(const NodeShaderDescriptor& node, NodeState& state, bool recursionEnds) const {
        state.outputCount = uint32_t(node.outputs.size());
        // Without outputs no table is needed, and the address in the zeroed state stays 0.
        if (node.outputs.empty())
            return true;
        const TransientAllocation table = Allocate(node.outputs.size() * sizeof(NodeOutputEntry));
        if (!table)
            return Refuse("No memory for the work graph's outputs");
        for (size_t index = 0; index < node.outputs.size(); ++index) {
            const NodeOutput& output = node.outputs[index];
            const NodeShaderDescriptor* base = output.GetOutputArrayBaseNode();
            const bool ends = recursionEnds && index == node.recursiveOutputIndex;
            // An output without a target, or one where the recursion ends, still gets an entry,
            // with no node and room for 0 records. That way the table keeps the numbering of the
            // node's outputs.
            table.As<NodeOutputEntry>()[index] =
                base && !ends ? NodeOutputEntry{base->nodeIndex, output.maxRecords} : NodeOutputEntry{kNoNode, 0};
        }
        state.outputs = table.gpuAddress;
        return true;
    }

    bool AllocateQueue(const NodeShaderDescriptor& node, NodeState& state) {
        // Without record bytes nothing has to be stored, so the node takes no backing memory and
        // has no limit of its own.
        if (state.recordSize == 0) {
            state.capacity = kUnboundedCapacity;
            return true;
        }
        // A queue gets its reserved minimum plus an equal share. A share of 1003 bytes is rounded
        // down to 1000, and with a minimum of 384 that makes 1384 bytes.
        const uint64_t bytes = AlignDown(m_share, kRecordAlignment) + m_minimum[node.nodeIndex];
        m_cursor = AlignUp(m_cursor, kRecordAlignment);
        // The plan did not count bytes lost in aligning the cursor, so the end is tested again
        // here.
        if (m_cursor + bytes > m_backing.end)
            return Refuse("Failed to allocate queue record storage from backing memory!");
        state.queue = m_backing.Address(m_cursor);
        // Records are counted at their real size, so 1384 bytes hold 115 records of 12. The cap
        // keeps huge queues within 32 bits.
        state.capacity = uint32_t(std::min<uint64_t>(bytes / state.recordSize, UINT32_MAX - 1));
        m_cursor += bytes;
        return true;
    }

    EntryNodeInputState EntryState(uint32_t entrypoint, uint32_t records, uint64_t stride,
                                   ZRLGPUAddress address) const {
        const uint32_t node = Graph().GetNodeIndexFromEntrypointIndex(entrypoint);
        // The node index is used without a test, since CheckInput has already refused entry points
        // that the graph lacks.
        return {.stride = uint32_t(stride),
                .recordSize = Graph().Nodes()[node]->input.recordSize,
                .recordCount = records,
                .records = address,
                .nodeState = m_states.gpuAddress + uint64_t(node) * sizeof(NodeState)};
    }

    bool allocateEntryNodeInputStates(SchedulerArgBuffer& scheduler) {
        const D3D12_DISPATCH_GRAPH_DESC& desc = m_command->desc;
        // With input for several nodes from the GPU, the CPU does not know how many there are, so
        // there is room for one per entry point.
        const uint32_t count = Mode() == D3D12_DISPATCH_MODE_MULTI_NODE_CPU_INPUT ? desc.MultiNodeCPUInput.NumNodeInputs
                               : Mode() == D3D12_DISPATCH_MODE_MULTI_NODE_GPU_INPUT ? Graph().NumEntrypoints()
                                                                                    : 1;
        const TransientAllocation entries = Allocate(uint64_t(count) * sizeof(EntryNodeInputState), true);
        if (!entries && count)
            return Refuse("Failed to allocate entry node input states.");
        scheduler.entryInputs = entries.gpuAddress;
        // Starts at 0 in that mode, because the real number is known only on the GPU.
        scheduler.entryInputCount = Mode() == D3D12_DISPATCH_MODE_MULTI_NODE_GPU_INPUT ? 0 : count;
        auto* states = entries.As<EntryNodeInputState>();
        const TransientAllocation& copy = m_command->input;
        switch (Mode()) {
        case D3D12_DISPATCH_MODE_NODE_CPU_INPUT:
        case D3D12_DISPATCH_MODE_MULTI_NODE_CPU_INPUT:
            for (uint32_t index = 0; index < count; ++index) {
                const D3D12_NODE_CPU_INPUT& input =
                    Mode() == D3D12_DISPATCH_MODE_NODE_CPU_INPUT ? desc.NodeCPUInput : NodeInput(index);
                const auto* records = static_cast<const std::byte*>(input.pRecords);
                // The record pointer leads into the copy that DispatchGraph made, so its distance
                // from the start of the copy also gives the GPU address: records 64 bytes in lie
                // at gpuAddress + 64.
                states[index] = EntryState(input.EntrypointIndex, input.NumRecords, input.RecordStrideInBytes,
                                           copy.gpuAddress + uint64_t(records - copy.cpuAddress));
            }
            break;
        default: break; // the parse kernel fills them
        }
        return true;
    }

    // The parse kernel gets the address of the scheduler's arguments, the program's input and the
    // table of entry points. An empty result means failure, already logged.
    TransientAllocation WriteParseArguments(ZRLGPUAddress scheduler) const {
        const TransientAllocation parse = Allocate(sizeof(ParseArguments));
        if (!parse) {
            Refuse("No memory for the work graph's input");
            return {};
        }
        *parse.As<ParseArguments>() = {scheduler, m_command->desc.NodeGPUInput,
                                       AddressOf(Graph().EntrypointNodeIndexBuffer())};
        return parse;
    }

    void EncodeParse(ZRLComputeCommandEncoder& pass, const TransientAllocation& parse) const {
        pass.setComputePipelineState(m_parse);
        pass.setBuffer(parse.buffer, parse.offset, kArgumentsIndex);
        // One thread is enough to read the input description. The barrier after it makes the entry
        // states visible to the first turn of the loop.
        pass.dispatchThreads({1, 1, 1}, {1, 1, 1});
        pass.memoryBarrierWithScope(ZRLBarrierScope::Buffers);
    }

    // Graph dispatches run one after another on the GPU, whatever queue they are on.
    ZRLFence* SerializeFence() const {
        // The fence is shared by all encoders and made on first use. The lock keeps two encoders
        // that arrive together from making two, and Detach gives up ownership, so the fence
        // outlives them.
        static std::mutex lock;
        static ZRLFence* fence = nullptr;
        std::scoped_lock guard(lock);
        if (!fence)
            fence = m_encoder->Device().GetZirelDevice()->newFence().Detach();
        return fence;
    }

    const D3D12::DispatchGraphCommand* m_command = nullptr;
    D3D12CommandEncoder* m_encoder = nullptr;
    // Empty until `initialize` succeeds in finding the program, and read by nearly everything
    // after that.
    std::optional<Mapping> m_mapping;
    InternalRef<D3D12ExecutableStateObject> m_keep;
    BufferRange m_backing;
    // The cursor is an offset in the backing buffer that moves up with each queue. The share is
    // the extra that each queue gets on top of its minimum.
    uint64_t m_cursor = 0, m_share = 0;
    // Bytes reserved by node index, written by PlanQueues and read by AllocateQueue.
    std::vector<uint64_t> m_minimum;
    TransientAllocation m_states;
    LocalRootArguments m_localRootArguments;
    ZRLComputePipelineState *m_scheduler = nullptr, *m_populate = nullptr, *m_parse = nullptr;
};

// A refused graph leaves nothing in the command stream for the GPU: the error is logged and the
// list goes on with its next record.
void EncodeDispatchGraph(D3D12CommandEncoder& encoder, const D3D12::DispatchGraphCommand& command) {
    WorkGraphGPUSchedulerCommandEncoder graph;
    if (graph.initialize(command, encoder))
        graph.encode();
}

} // namespace

void D3D12GraphicsCommandListZRL::SetProgram(const D3D12_SET_PROGRAM_DESC* program) {
    // The description is copied and not checked here. DispatchGraph tests the type, and a null
    // pointer leaves the previous program set.
    if (program)
        m_program = *program;
}

void D3D12GraphicsCommandListZRL::DispatchGraph(const D3D12_DISPATCH_GRAPH_DESC* desc) {
    constexpr const char* kCaller = "DispatchGraph";
    if (m_program.Type != D3D12_PROGRAM_TYPE_WORK_GRAPH) {
        logging::Error({kCaller, __LINE__}, "No work graph program set up at DispatchGraph encode time - aborting!");
        return;
    }
    if (!desc)
        return;
    // The copy is changed below to point at the list's own memory, since the caller's description
    // is const.
    D3D12_DISPATCH_GRAPH_DESC recorded = *desc;
    TransientAllocation input;

    // CPU input is copied now, since the program may change it as soon as the call returns.
    const bool cpuInput =
        desc->Mode == D3D12_DISPATCH_MODE_NODE_CPU_INPUT || desc->Mode == D3D12_DISPATCH_MODE_MULTI_NODE_CPU_INPUT;
    if (cpuInput) {
        // The record sizes of the entry nodes are needed to know how much to copy, so for CPU
        // input the program must already be resolvable now. GPU input is left to the checks made
        // while encoding.
        const std::optional mapping =
            D3D12ExecutableStateObject::GetMappingFromIdentifier(m_program.WorkGraph.ProgramIdentifier);
        if (!mapping) {
            logging::Error({kCaller, __LINE__}, "The set program identifier does not correspond to a real work graph "
                                                "program - aborting!");
            return;
        }
        std::vector<D3D12_NODE_CPU_INPUT> inputs;
        if (desc->Mode == D3D12_DISPATCH_MODE_NODE_CPU_INPUT) {
            // A single input is handled as a list of one, so that both CPU modes share the copying
            // below.
            inputs.push_back(desc->NodeCPUInput);
        } else {
            const D3D12_MULTI_NODE_CPU_INPUT& multi = desc->MultiNodeCPUInput;
            if (multi.NumNodeInputs && !multi.pNodeInputs)
                return logging::Error({kCaller, __LINE__}, "The graph's node inputs are missing");
            for (uint32_t index = 0; index < multi.NumNodeInputs; ++index)
                inputs.push_back(*reinterpret_cast<const D3D12_NODE_CPU_INPUT*>(
                    reinterpret_cast<const std::byte*>(multi.pNodeInputs) + index * multi.NodeInputStrideInBytes));
        }
        std::vector<uint64_t> sizes; // of what each input's records take up
        // The allocation holds the input structures first and then each input's records, with
        // every part aligned.
        uint64_t total = AlignUp(inputs.size() * sizeof(D3D12_NODE_CPU_INPUT), TransientAllocation::kAlignment);
        for (const D3D12_NODE_CPU_INPUT& node : inputs) {
            const std::optional recordSize = EntryRecordSize(*mapping->stateObject, node.EntrypointIndex, kCaller);
            if (!recordSize)
                return;
            // A null pointer is accepted only together with a count of 0, where nothing is read
            // from it.
            if (node.NumRecords && !node.pRecords)
                return logging::Error({kCaller, __LINE__}, "The graph's input records are missing");
            sizes.push_back(InputBytes(node.NumRecords, node.RecordStrideInBytes, *recordSize));
            // The total cannot wrap, since it was at most UINT32_MAX before and one input adds
            // little more than 4 GiB at the most.
            total += AlignUp(sizes.back(), TransientAllocation::kAlignment);
            // Leaving early makes `sizes` shorter than `inputs`, which does no harm because such a
            // total is refused before the copy loop.
            if (total > UINT32_MAX)
                break;
        }
        input = total <= UINT32_MAX ? Backing().AllocateTransientMemory(uint32_t(total)) : TransientAllocation();
        if (!input)
            return logging::Error({kCaller, __LINE__}, "The graph's input of %llu bytes does not fit",
                                  static_cast<unsigned long long>(total));

        auto* copies = input.As<D3D12_NODE_CPU_INPUT>();
        std::byte* records =
            input.cpuAddress + AlignUp(inputs.size() * sizeof(D3D12_NODE_CPU_INPUT), TransientAllocation::kAlignment);
        for (size_t index = 0; index < inputs.size(); ++index) {
            copies[index] = inputs[index];
            // Skipped for an input without records, whose pointer may be null.
            if (sizes[index])
                std::memcpy(records, inputs[index].pRecords, sizes[index]);
            // Set even for an empty input, so that the encoder's subtraction from the start of the
            // copy stays within the allocation.
            copies[index].pRecords = records;
            // Steps by the same aligned size that went into the total, so the records end within
            // the allocation.
            records += AlignUp(sizes[index], TransientAllocation::kAlignment);
        }
        // The copies lie close together, so the stride for several inputs becomes the structure's
        // own size, whatever the caller used.
        if (desc->Mode == D3D12_DISPATCH_MODE_NODE_CPU_INPUT)
            recorded.NodeCPUInput = copies[0];
        else
            recorded.MultiNodeCPUInput = {uint32_t(inputs.size()), copies, sizeof(D3D12_NODE_CPU_INPUT)};
    }

    EnterDecoders<EncodeDispatchGraph>();
    PrepareDispatch();
    // The allocation goes into the record beside the description, because the encoder needs both
    // its CPU and its GPU address to translate the record pointers.
    Backing().Append<D3D12::DispatchGraphCommand>(recorded, input, m_program);
}
