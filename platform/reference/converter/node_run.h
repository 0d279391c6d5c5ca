#pragma once

// A node shader as the work-graph scheduler runs it: the records that one thread or group takes, and the queues of the
// nodes that it writes to.

#include "reference/gpu/shader.h"
#include "zirel/work_graph_scheduler.h"

#include <vector>

namespace converter {

struct ConvertedShader;

struct NodeRun {
    reference::ShaderContext& gpu;
    WorkGraphsGPUScheduler::SchedulerArgBuffer arguments;
    WorkGraphsGPUScheduler::NodeState state;
    std::vector<ZRLGPUAddress> records; // of this thread or group, in order

    // The bytes of one of the records, as many as the node's records have.
    std::vector<std::byte> Record(uint32_t index) const;

    // Appends a record to the queue of the node that the output reaches at that array index. A record that has no
    // node, or no room, is dropped; the answer says whether it was written.
    bool Emit(uint32_t output, uint32_t arrayIndex, std::span<const std::byte> record);

    // Reports a fault of the shader unless the output exists.
    bool CheckOutput(uint32_t output);
};

// Runs one thread of the node's command.
void RunNode(const ConvertedShader&, reference::ShaderContext&, const reference::ThreadInput&);

} // namespace converter
