#pragma once

// How the scheduler kernels and the node shaders that they launch read a node's state in the backing memory.
// Called on the GPU's worker threads, from inside a dispatch.

#include "reference/gpu/shader.h"
#include "zirel/work_graph_scheduler.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace reference {

inline ZRLGPUAddress NodeStateAddress(const WorkGraphsGPUScheduler::SchedulerArgBuffer& arguments, uint32_t node) {
    return arguments.nodeStates + uint64_t(node) * sizeof(WorkGraphsGPUScheduler::NodeState);
}

// All but the count of records written, which writers in the same round update atomically.
inline WorkGraphsGPUScheduler::NodeState LoadNodeState(ShaderContext& gpu, ZRLGPUAddress address) {
    using WorkGraphsGPUScheduler::NodeState;
    NodeState state{};
    auto* bytes = reinterpret_cast<std::byte*>(&state);
    constexpr size_t produced = offsetof(NodeState, produced), after = produced + sizeof(uint32_t);
    gpu.Read(address, bytes, produced);
    gpu.Read(address + after, bytes + after, sizeof state - after);
    return state;
}

// Where a record of the node's ring lies.
inline ZRLGPUAddress RecordAddress(const WorkGraphsGPUScheduler::NodeState& state, uint32_t record) {
    return state.queue + uint64_t(record % state.capacity) * state.recordSize;
}

// Claims the next slot of a node's queue, unless its ring is full, and writes the record there: as many of its bytes as
// the node's records have, zeros after them. Whether the record was taken.
inline bool AppendRecord(ShaderContext& gpu, ZRLGPUAddress stateAddress, std::span<const std::byte> record) {
    using namespace WorkGraphsGPUScheduler;
    const NodeState state = LoadNodeState(gpu, stateAddress);
    bool claimed = false;
    uint32_t slot = 0;
    gpu.Atomic(stateAddress + offsetof(NodeState, produced), sizeof(uint32_t), [&](uint64_t produced) {
        slot = uint32_t(produced);
        claimed = state.capacity == kUnboundedCapacity || slot - state.released < state.capacity;
        return claimed ? produced + 1 : produced;
    });
    if (claimed && state.recordSize && state.queue) {
        std::vector<std::byte> bytes(state.recordSize);
        std::copy_n(record.data(), std::min(record.size(), bytes.size()), bytes.data());
        gpu.Write(RecordAddress(state, slot), bytes.data(), bytes.size());
    }
    return claimed;
}

} // namespace reference
