#pragma once

// How the scheduler kernels and the node shaders that they launch read a node's state in the backing memory.
// Called on the GPU's worker threads, from inside a dispatch.

#include "reference/gpu/shader.h"
#include "zirel/work_graph_scheduler.h"

#include <cstddef>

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

} // namespace reference
