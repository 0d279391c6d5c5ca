// The work-graph scheduler of the built-in library, and the kernels that take a graph's entry records to it.
//
// A round of the scheduler hands each node that has records as many of them as its targets have room for the records
// that it may write, and each entry point as many of its records as its node has room for. Room is reserved when a
// dispatch is written, so that no record a node writes is lost; only when nothing at all fits is one dispatch made
// without room, which then drops what does not fit.

#include "reference/gpu/shader.h"
#include "reference/kernels/node_states.h"
#include "zirel/work_graph_scheduler.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace reference {
namespace {

using namespace WorkGraphsGPUScheduler;

// Parse kernels turn GPU-written inputs into EntryNodeInputState entries. A Round then loads every
// node's counters, reserves room in the target queues, writes indirect commands with a
// NodeDispatch block each, and stores the counters back. Those commands run either
// PopulateEntryPointRecords, which appends entry records to a node's queue, or the nodes' own
// pipelines. In each NodeState, released trails consumed and consumed trails produced; a ring slot
// stays in use until released passes it. A round must not start before the dispatches of the last
// one are done, because it frees the slots they read.
constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

// The GPU's forms of D3D12_NODE_GPU_INPUT and D3D12_MULTI_NODE_GPU_INPUT.
struct GPUNodeInput {
    uint32_t entrypointIndex, recordCount;
    ZRLGPUAddress records;
    uint64_t stride;
};
// The structure is loaded straight from the program's memory, so its layout is fixed: two 4-byte
// words, an 8-byte address and an 8-byte stride.
static_assert(sizeof(GPUNodeInput) == 24);

struct GPUMultiNodeInput {
    // The second word only brings the address to an 8-byte boundary.
    uint32_t inputCount, unused4;
    ZRLGPUAddress inputs;
    uint64_t stride;
};
static_assert(sizeof(GPUMultiNodeInput) == 24);

// One entry input as the parse kernels find it; an entry point that the graph does not have takes no records.
EntryNodeInputState ParseInput(ShaderContext& gpu, const SchedulerArgBuffer& scheduler,
                               ZRLGPUAddress entrypointNodeIndices, const GPUNodeInput& input) {
    // The table carries no length, so the bytes left after its address bound it: 40 bytes give 10
    // entry points.
    const uint64_t entrypoints = gpu.BytesAfter(entrypointNodeIndices) / sizeof(uint32_t);
    // All zeros, including populated, so a parsed input starts from its first record. A zero
    // nodeState marks an entry that later steps skip.
    EntryNodeInputState entry{};
    if (input.entrypointIndex >= entrypoints)
        return entry;
    const auto node = gpu.Load<uint32_t>(entrypointNodeIndices + uint64_t(input.entrypointIndex) * sizeof(uint32_t));
    // The node number comes from GPU memory and goes into address arithmetic, so it is checked as
    // well.
    if (node >= scheduler.nodeCount)
        return entry;
    entry.nodeState = NodeStateAddress(scheduler, node);
    // The size comes from the node but the stride from the input, so the program's records may lie
    // further apart than they are long.
    entry.recordSize = gpu.Load<NodeState>(entry.nodeState).recordSize;
    entry.stride = uint32_t(input.stride);
    entry.recordCount = input.recordCount;
    entry.records = input.records;
    return entry;
}

void ParseNodeGPUInput(ShaderContext& gpu, const ThreadInput&) {
    const auto parse = gpu.Argument<ParseArguments>(kArgumentsIndex);
    const auto scheduler = gpu.Load<SchedulerArgBuffer>(parse.schedulerArguments);
    const auto input = gpu.Load<GPUNodeInput>(parse.input);
    // Fills the first entry slot and, unlike the multi-node kernel, leaves entryInputCount as it
    // is.
    gpu.Store(scheduler.entryInputs, ParseInput(gpu, scheduler, parse.entrypointNodeIndices, input));
}

// There is room for one input for each entry point: more inputs than that are not taken.
void ParseMultiNodeGPUInput(ShaderContext& gpu, const ThreadInput&) {
    const auto parse = gpu.Argument<ParseArguments>(kArgumentsIndex);
    const auto scheduler = gpu.Load<SchedulerArgBuffer>(parse.schedulerArguments);
    const auto inputs = gpu.Load<GPUMultiNodeInput>(parse.input);
    const uint64_t room = gpu.BytesAfter(parse.entrypointNodeIndices) / sizeof(uint32_t);
    const auto count = uint32_t(std::min<uint64_t>(inputs.inputCount, room));
    for (uint32_t index = 0; index < count; ++index) {
        const auto input = gpu.Load<GPUNodeInput>(inputs.inputs + index * inputs.stride);
        gpu.Store(scheduler.entryInputs + uint64_t(index) * sizeof(EntryNodeInputState),
                  ParseInput(gpu, scheduler, parse.entrypointNodeIndices, input));
    }
    // Rounds visit only this many entries, so slots beyond those written above are not read.
    gpu.Store(parse.schedulerArguments + offsetof(SchedulerArgBuffer, entryInputCount), count);
}

// One thread for each record that a round takes from an entry input.
void PopulateEntryPointRecords(ShaderContext& gpu, const ThreadInput& thread) {
    const auto dispatch = gpu.Argument<NodeDispatch>(kNodeDispatchIndex);
    const auto scheduler = gpu.Argument<SchedulerArgBuffer>(kArgumentsIndex);
    const uint32_t record = thread.positionInGrid[0];
    if (record >= dispatch.recordCount)
        return;
    // For this kernel dispatch.node is the index of an entry input, not of a node; PopulateEntries
    // fills it that way.
    const auto entry =
        gpu.Load<EntryNodeInputState>(scheduler.entryInputs + uint64_t(dispatch.node) * sizeof(EntryNodeInputState));
    if (!entry.nodeState)
        return;
    std::vector<std::byte> bytes(entry.recordSize);
    // With firstRecord 4, thread 2 and a stride of 32, the record starts at byte 192. A zero
    // stride gives every thread the same record.
    gpu.Read(entry.records + uint64_t(dispatch.firstRecord + record) * entry.stride, bytes.data(), bytes.size());
    // The result can be ignored because PopulateEntries reserved a slot for each of these records.
    AppendRecord(gpu, entry.nodeState, bytes);
}

// Plans one round on a private copy of the node states. Commands and entry progress are stored as
// they arise, but the node counters only in Finish.
class Round {
public:
    Round(ShaderContext& gpu, ZRLGPUAddress argumentsAddress)
        : m_gpu(gpu),
          m_argumentsAddress(argumentsAddress),
          m_arguments(gpu.Load<SchedulerArgBuffer>(argumentsAddress)),
          m_record(gpu.Load<CommandBufferRecord>(m_arguments.commandBuffer)) {
        m_nodes.resize(m_arguments.nodeCount);
        for (uint32_t node = 0; node < m_arguments.nodeCount; ++node) {
            NodeState& state = m_nodes[node];
            state = gpu.Load<NodeState>(NodeStateAddress(m_arguments, node));
            // The dispatches of the last round have read their records.
            state.released = state.consumed;
            state.reserved = 0;
        }
    }

    void Run() {
        // Entries come first, so the nodes scheduled after them see only the room that is left.
        // The records reserved here are not pending yet; a later round finds them in produced.
        PopulateEntries();
        const std::vector order = Order();
        for (const uint32_t node : order)
            Schedule(node, false);
        // Broadcasting records with an empty grid are consumed without a command, so records may
        // be gone even here, and Pending is asked again.
        if (m_commands == 0) {
            // Nothing has room: let the first node with records go on regardless.
            const auto waiting = std::ranges::find_if(order, [&](uint32_t node) { return Pending(node) > 0; });
            if (waiting != order.end())
                Schedule(*waiting, true);
        }
        Finish();
    }

private:
    // The islands of the schedule, then the nodes that were kept apart; each node once.
    std::vector<uint32_t> Order() const {
        std::vector<uint32_t> order;
        std::vector<bool> seen(m_nodes.size());
        const auto add = [&](uint32_t node) {
            if (node < m_nodes.size() && !seen[node]) {
                seen[node] = true;
                order.push_back(node);
            }
        };
        const uint64_t words = m_gpu.BytesAfter(m_arguments.flattenedSchedule) / sizeof(uint32_t);
        // The schedule is a run of groups, each a count followed by that many nodes, and a zero
        // count ends it: 2, 5, 3, 1, 7, 0 gives nodes 5, 3, 7.
        for (uint64_t at = 0; at < words;) {
            const auto count = m_gpu.Load<uint32_t>(m_arguments.flattenedSchedule + at++ * sizeof(uint32_t));
            if (count == 0)
                break;
            for (uint32_t member = 0; member < count && at < words; ++member)
                add(m_gpu.Load<uint32_t>(m_arguments.flattenedSchedule + at++ * sizeof(uint32_t)));
        }
        for (uint32_t index = 0; index < m_arguments.dynamicGridNodeCount; ++index)
            add(m_gpu.Load<uint32_t>(m_arguments.dynamicGridNodes + uint64_t(index) * sizeof(uint32_t)));
        // Picks up every node that neither list named, so that none is left unscheduled.
        for (uint32_t node = 0; node < m_nodes.size(); ++node)
            add(node);
        return order;
    }

    // The counters only grow, and unsigned subtraction stays right when they wrap: produced 2 and
    // consumed 0xFFFFFFFE leave 4 records.
    uint32_t Pending(uint32_t node) const { return m_nodes[node].produced - m_nodes[node].consumed; }

    uint64_t Room(uint32_t node) const {
        const NodeState& state = m_nodes[node];
        if (state.capacity == kUnboundedCapacity)
            return kUnlimited;
        // With capacity 8, produced 10, released 6 and reserved 3, 7 slots are used and 1 is free.
        // A forced dispatch can reserve more than is free, hence the test before the subtraction.
        const uint64_t used = uint64_t(state.produced - state.released) + state.reserved;
        return used < state.capacity ? state.capacity - used : 0;
    }

    // Each command takes a scratch block and a command slot. AddCommand does not check this
    // itself, so its callers must.
    bool HasCommandRoom() const { return m_commands < kMaxCommands; }

    void PopulateEntries() {
        for (uint32_t index = 0; index < m_arguments.entryInputCount && HasCommandRoom(); ++index) {
            const ZRLGPUAddress address = m_arguments.entryInputs + uint64_t(index) * sizeof(EntryNodeInputState);
            auto entry = m_gpu.Load<EntryNodeInputState>(address);
            // An address below the state array would wrap around in the subtraction that follows.
            if (!entry.nodeState || entry.populated >= entry.recordCount || entry.nodeState < m_arguments.nodeStates)
                continue;
            const uint64_t node = (entry.nodeState - m_arguments.nodeStates) / sizeof(NodeState);
            if (node >= m_nodes.size())
                continue;
            // Takes what fits and leaves the rest for later rounds: of 100 records with 30
            // populated and room for 16, 16 go now and populated becomes 46.
            const auto count = uint32_t(std::min<uint64_t>(entry.recordCount - entry.populated, Room(uint32_t(node))));
            if (count == 0)
                continue;
            m_nodes[node].reserved += count;
            AddCommand(m_arguments.populatePipeline, {index, entry.populated, count, 0}, {count, 1, 1}, {1, 1, 1});
            // Must follow AddCommand, which passes the old value on as the first record to read.
            entry.populated += count;
            m_gpu.Store(address, entry);
        }
    }

    // The nodes that the output of a node may write to: its base and, for an array, the nodes of the other indices.
    std::vector<uint32_t> Targets(const NodeOutputEntry& output) const {
        std::vector<uint32_t> targets;
        if (output.node >= m_nodes.size())
            return targets;
        targets.push_back(output.node);
        const NodeState& base = m_nodes[output.node];
        // Index 0 is the base itself, already added. A zero arrayElement means that the output is
        // not an array.
        for (uint32_t index = 1; base.arrayElement && index < base.remainingArrayElements; ++index) {
            const auto node = m_gpu.Load<uint32_t>(base.arrayElement + uint64_t(index) * sizeof(uint32_t));
            if (node < m_nodes.size())
                targets.push_back(node);
        }
        return targets;
    }

    std::vector<NodeOutputEntry> Outputs(const NodeState& state) const {
        std::vector<NodeOutputEntry> outputs(state.outputCount);
        for (uint32_t index = 0; index < state.outputCount; ++index)
            outputs[index] = m_gpu.Load<NodeOutputEntry>(state.outputs + uint64_t(index) * sizeof(NodeOutputEntry));
        return outputs;
    }

    // How many of `units` (groups or threads, each writing up to maxRecords to an output) the targets have room for.
    uint64_t UnitsWithRoom(const std::vector<NodeOutputEntry>& outputs, uint64_t units) const {
        // A unit may send all its records to any one target, so the tightest target decides: with
        // room for 10 and maxRecords 4, only 2 units fit.
        for (const NodeOutputEntry& output : outputs) {
            if (output.maxRecords == 0)
                continue;
            for (const uint32_t target : Targets(output))
                units = std::min(units, Room(target) / output.maxRecords);
        }
        return units;
    }

    void Reserve(const std::vector<NodeOutputEntry>& outputs, uint64_t units) {
        for (const NodeOutputEntry& output : outputs) {
            for (const uint32_t target : Targets(output)) {
                NodeState& state = m_nodes[target];
                // The cap matters for a forced dispatch: with capacity 8 and 2 reserved, 3 units
                // of 4 records would make 14 but are held at 8, which leaves no room and keeps the
                // sum within 32 bits.
                if (state.capacity != kUnboundedCapacity)
                    state.reserved =
                        uint32_t(std::min<uint64_t>(state.reserved + units * output.maxRecords, state.capacity));
            }
        }
    }

    UInt3 GridOf(const NodeState& state, uint32_t record) const {
        // Without a grid field, or without a queue to read it from, the grid is the node's fixed
        // one.
        if (state.gridField[2] == 0 || !state.queue)
            return state.dispatchGrid;
        const auto [componentSize, offset, componentCount] = state.gridField;
        const ZRLGPUAddress address = RecordAddress(state, record) + offset;
        // Axes that the record does not give stay 1: two components 20 and 5 under a declared
        // limit of 16 per axis make {16, 5, 1}.
        UInt3 grid{1, 1, 1};
        for (uint32_t axis = 0; axis < std::min(componentCount, 3u); ++axis) {
            const uint32_t value = componentSize == 2 ? m_gpu.Load<uint16_t>(address + axis * 2)
                                                      : m_gpu.Load<uint32_t>(address + axis * 4);
            grid[axis] = std::min(value, state.dispatchGrid[axis]); // the most the node declared
        }
        return grid;
    }

    // Turns pending records into commands as the launch kind asks. With regardless set, at least
    // one unit goes out even if its targets lack room.
    void Schedule(uint32_t node, bool regardless) {
        NodeState& state = m_nodes[node];
        const uint32_t pending = Pending(node);
        if (pending == 0 || !HasCommandRoom())
            return;
        const std::vector outputs = Outputs(state);
        uint32_t taken = 0;
        switch (state.launch) {
        case LaunchKind::Broadcasting:
            // Each record is a dispatch of its own, as its grid may differ. The loop stops at the
            // first that does not fit, since consumed can only move past records in order.
            while (taken < pending && HasCommandRoom()) {
                const UInt3 grid = GridOf(state, state.consumed + taken);
                const uint64_t groups = uint64_t(grid[0]) * grid[1] * grid[2];
                // Only the first record may ignore the room; those after it must fit again.
                if (!(regardless && taken == 0) && UnitsWithRoom(outputs, groups) < groups)
                    break;
                Reserve(outputs, groups);
                // A record with an empty grid needs no command but still counts as taken, or it
                // would block the queue forever.
                if (groups)
                    AddCommand(state.pipeline, {node, state.consumed + taken, 1, 0}, grid, state.broadcastThreads);
                ++taken;
            }
            break;
        case LaunchKind::Coalescing: {
            // At least 1, because the next line divides by it.
            const uint32_t perGroup = std::max(state.maxRecordsPerGroup, 1u);
            // Rounded up, so that a last, partly filled group counts: 10 records at 4 per group
            // want 3 groups.
            const uint64_t wanted = (uint64_t(pending) + perGroup - 1) / perGroup;
            const uint64_t groups =
                regardless ? std::max<uint64_t>(UnitsWithRoom(outputs, wanted), 1) : UnitsWithRoom(outputs, wanted);
            // Where 3 groups fit, all 10 records go; where only 2 fit, 8 go and 2 wait.
            taken = uint32_t(std::min<uint64_t>(pending, groups * perGroup));
            if (taken) {
                Reserve(outputs, groups);
                AddCommand(state.pipeline, {node, state.consumed, taken, 0}, {uint32_t(groups), 1, 1},
                           state.coalescingThreads);
            }
            break;
        }
        case LaunchKind::Thread: {
            // One thread per record, so the count cannot exceed pending and fits in 32 bits.
            const uint64_t threads =
                regardless ? std::max<uint64_t>(UnitsWithRoom(outputs, pending), 1) : UnitsWithRoom(outputs, pending);
            taken = uint32_t(threads);
            if (taken) {
                Reserve(outputs, taken);
                AddCommand(state.pipeline, {node, state.consumed, taken, 0}, {taken, 1, 1}, {1, 1, 1});
            }
            break;
        }
        }
        // Only consumed moves now. Released follows when the next round begins, so the slots are
        // not overwritten while these dispatches still read them.
        state.consumed += taken;
    }

    void AddCommand(uint64_t pipeline, const NodeDispatch& dispatch, UInt3 threadgroups, UInt3 threadsPerThreadgroup) {
        // Each command of the round has its own block, since the command keeps only the address
        // and the block is read when it runs.
        const ZRLGPUAddress block = m_arguments.scratch + uint64_t(m_commands) * sizeof(NodeDispatch);
        m_gpu.Store(block, dispatch);
        IndirectCommand command{.type = ZRLIndirectCommandType::ConcurrentDispatch,
                                .buffers = {{ZRLStage::Dispatch, kArgumentsIndex, m_argumentsAddress},
                                            {ZRLStage::Dispatch, kNodeDispatchIndex, block}},
                                .pipeline = pipeline,
                                .grid = threadgroups,
                                .threadsPerThreadgroup = threadsPerThreadgroup};
        // Node functions find the program's resources where any kernel of the pass finds them.
        for (uint32_t index = 0; index < kArgumentsIndex; ++index) {
            // Unbound indices are left out, and the loop ends below kArgumentsIndex so that it
            // cannot replace the scheduler's own argument buffer.
            if (const BufferBinding bound = m_gpu.Buffer(index); bound.address)
                command.buffers.push_back({ZRLStage::Dispatch, index, bound.address});
        }
        m_gpu.WriteIndirectCommand(m_record.resourceID, m_record.firstCommand + m_commands, command);
        ++m_commands;
    }

    void Finish() {
        for (uint32_t node = 0; node < m_nodes.size(); ++node) {
            const ZRLGPUAddress address = NodeStateAddress(m_arguments, node) + offsetof(NodeState, consumed);
            const NodeState& state = m_nodes[node];
            // One store covers four neighboring words, so NodeState must keep consumed, produced,
            // released and reserved together in this order. It also writes back the produced count
            // loaded at the start, so a record appended during the round would be lost.
            m_gpu.Store(address, std::array{state.consumed, state.produced, state.released, state.reserved});
        }
        m_gpu.Store(m_arguments.commandBuffer + offsetof(CommandBufferRecord, commandCount), m_commands);
        m_gpu.Store(m_argumentsAddress + offsetof(SchedulerArgBuffer, round), m_arguments.round + 1);
        // Becomes 0 when the round wrote no command, and 1 otherwise.
        m_gpu.Store(m_argumentsAddress + offsetof(SchedulerArgBuffer, work), uint32_t(m_commands != 0));
    }

    ShaderContext& m_gpu;
    const ZRLGPUAddress m_argumentsAddress;
    // Must be declared before m_record, whose initializer reads commandBuffer from it: members are
    // initialized in the order of declaration.
    const SchedulerArgBuffer m_arguments;
    const CommandBufferRecord m_record;
    std::vector<NodeState> m_nodes;
    uint32_t m_commands = 0;
};

// The whole round is one thread's: the others of the group have nothing to do.
void Scheduler(ShaderContext& gpu, const ThreadInput& thread) {
    // Round takes the buffer's address because it stores results there and binds the same buffer
    // to the commands it writes.
    if (thread.indexInThreadgroup == 0)
        Round(gpu, gpu.Buffer(kArgumentsIndex).address).Run();
}

[[maybe_unused]] const bool kRegistered =
    (RegisterBuiltInFunctions(
         "default", {{"WorkGraphGPUScheduler", KernelFunction(Scheduler)},
                     {"WorkGraphsGPUSchedulerPopulateEntryPointRecords", KernelFunction(PopulateEntryPointRecords)},
                     {"WorkGraphsGPUSchedulerParseNodeGPUInput", KernelFunction(ParseNodeGPUInput)},
                     {"WorkGraphsGPUSchedulerParseMultiNodeGPUInput", KernelFunction(ParseMultiNodeGPUInput)}}),
     true);

} // namespace
} // namespace reference
