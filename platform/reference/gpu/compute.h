#pragma once

// The work of compute passes.

#include "reference/gpu/bindings.h"
#include "reference/gpu/execution.h"
#include "reference/gpu/pipelines.h"

namespace reference::gpu {

struct ComputeState {
    Ref<ComputePipeline> pipeline;
    ThreadgroupLengths threadgroupLengths;
};

struct DispatchState {
    std::shared_ptr<const ComputeState> compute;
    std::shared_ptr<const Bindings> bindings;
};

struct Grid {
    enum class Unit { Threadgroups, Threads };

    Unit unit;
    UInt3 size, threadsPerThreadgroup;
};

void Dispatch(Execution&, const DispatchState&, const Grid&);
void ExecuteDispatches(Execution&, const DispatchState&, const IndirectCommands&, ZRLRange);

constexpr UInt3 ToUInt3(ZRLSize size) {
    return {uint32_t(size.width), uint32_t(size.height), uint32_t(size.depth)};
}

constexpr uint64_t Volume(const UInt3& size) {
    return uint64_t(size[0]) * size[1] * size[2];
}

void ForEachIn(const UInt3& size, auto visit) {
    if (size[0] == 0 || size[1] == 0)
        return;
    for (uint32_t z = 0; z < size[2]; ++z) {
        for (uint32_t y = 0; y < size[1]; ++y) {
            for (uint32_t x = 0; x < size[0]; ++x)
                visit(UInt3{x, y, z});
        }
    }
}

// The commands of a range that do something, once the stage has been allowed to read them.
std::vector<IndirectCommand> FetchIndirectCommands(Execution&, Stage, const IndirectCommands&, ZRLRange);

// The bindings that a stage of an indirect command runs with.
std::shared_ptr<const Bindings> BindingsOf(const IndirectCommands&, const IndirectCommand&, ZRLStage,
                                           std::shared_ptr<const Bindings> ofEncoder);

} // namespace reference::gpu
