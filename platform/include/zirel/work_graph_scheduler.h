#pragma once

// What the work-graph encoder lays out for the built-in scheduler kernels, and what those kernels hand the node
// functions. All of it lives in GPU memory and is little-endian.
//
// The scheduler runs as one threadgroup in a loop on the GPU. Each round it looks at the record queues of the nodes,
// writes a dispatch for each node that has records into the indirect command buffer, and raises the work word while
// there is any; the loop then executes those dispatches and goes round again.

#include "zirel/types.h"

#include <array>
#include <cstdint>

namespace WorkGraphsGPUScheduler {

inline constexpr uint32_t kArgumentsIndex = 12;    // the SchedulerArgBuffer, or a parse kernel's arguments
inline constexpr uint32_t kNodeDispatchIndex = 13; // a node function's NodeDispatch
inline constexpr uint32_t kMaxCommands = 4096;     // dispatches in one round
inline constexpr uint32_t kNoNode = 0xFFFFFFFF;
inline constexpr uint32_t kUnboundedCapacity = 0xFFFFFFFF; // of a node whose records are empty

struct SchedulerArgBuffer {
    ZRLGPUAddress flattenedSchedule;
    uint32_t maxIslandSize;
    uint32_t round; // the scheduler's own: rounds run so far
    ZRLGPUAddress sequence;
    ZRLGPUAddress scratch; // a NodeDispatch for each command of a round
    ZRLGPUAddress commandBuffer;
    ZRLGPUAddress nodeStates;
    ZRLGPUAddress entryInputs;
    ZRLGPUAddress localRootArgumentTable;
    uint64_t localRootArgumentStride;
    uint64_t populatePipeline;
    ZRLGPUAddress dynamicGridNodes;
    uint32_t dynamicGridNodeCount;
    uint32_t nodeCount;
    uint32_t entryInputCount;
    uint32_t work; // the loop goes round again while this is not 0
};
static_assert(sizeof(SchedulerArgBuffer) == 104);

// The indirect command buffer and the commands of the current round.
struct CommandBufferRecord {
    uint64_t resourceID;
    uint32_t firstCommand, commandCount;
};
static_assert(sizeof(CommandBufferRecord) == 16);

enum class LaunchKind : uint8_t { Broadcasting, Coalescing, Thread };

// One for each node, at its node index. The queue is a ring of `capacity` records: the counters run on, and a record's
// slot is its number modulo the capacity.
struct NodeState {
    ZRLGPUAddress queue; // 0 when the records are empty
    uint32_t consumed;   // records handed to dispatches
    uint32_t produced;   // records written, or claimed by a writer
    uint32_t released;   // records whose slots may be written again
    uint32_t reserved;   // slots that the dispatches of the current round may still write
    uint32_t capacity;
    uint32_t arrayIndex;        // of the node in its node array
    uint64_t pipeline;          // resource ID of the node's compute pipeline
    ZRLGPUAddress outputs;      // a NodeOutputEntry for each output
    ZRLGPUAddress arrayElement; // of the node in its node array; 0 for a copy made by unrolling recursion
    std::array<uint32_t, 3> dispatchGrid;
    std::array<uint32_t, 3> broadcastThreads;
    std::array<uint32_t, 3> gridField; // where a record keeps its grid: component size, offset, component count
    uint32_t unused92;
    std::array<uint32_t, 3> coalescingThreads;
    uint32_t maxRecordsPerGroup;
    uint32_t outputCount;
    int32_t remainingRecursionDepth;
    uint32_t nextRecursionNode;
    uint32_t remainingArrayElements;
    uint32_t recordSize;
    LaunchKind launch;
    std::array<uint8_t, 3> unused133;
};
static_assert(sizeof(NodeState) == 136);

struct NodeOutputEntry {
    uint32_t node; // the base of the target node array, kNoNode for none
    uint32_t maxRecords;
};
static_assert(sizeof(NodeOutputEntry) == 8);

struct EntryNodeInputState {
    uint32_t stride;
    uint32_t recordSize;
    uint32_t populated; // records already copied into the node's queue
    uint32_t unused12;
    uint32_t recordCount;
    uint32_t unused20;
    ZRLGPUAddress records;
    ZRLGPUAddress nodeState; // 0 for an entry point that names no node
};
static_assert(sizeof(EntryNodeInputState) == 40);

struct ParseArguments {
    ZRLGPUAddress schedulerArguments;
    ZRLGPUAddress input; // a D3D12_NODE_GPU_INPUT or D3D12_MULTI_NODE_GPU_INPUT
    ZRLGPUAddress entrypointNodeIndices;
};
static_assert(sizeof(ParseArguments) == 24);

// What one command of a round hands its function, beside the SchedulerArgBuffer. A populate command copies
// `recordCount` records of entry input `node` from its record `firstRecord` on; a node's command reads `recordCount`
// records of its queue from record `firstRecord` on.
struct NodeDispatch {
    uint32_t node;
    uint32_t firstRecord;
    uint32_t recordCount;
    uint32_t unused12;
};
static_assert(sizeof(NodeDispatch) * kMaxCommands == 64 * 1024); // the scratch buffer

} // namespace WorkGraphsGPUScheduler
