/*
 * Runs a kernel over a grid by calling its function once for each thread, threadgroup by
 * threadgroup. Dispatch does so for one grid and ExecuteDispatches for the commands of an indirect
 * buffer; both end in RunKernel, which checks the pipeline and the sizes first.
 * FetchIndirectCommands copies the commands out, and BindingsOf picks the bindings that each one
 * runs with. Misuse is reported through the Execution, and the work is skipped.
 */
#include "reference/gpu/compute.h"

#include "reference/gpu/fibers.h"
#include "reference/gpu/stage_context.h"

namespace reference::gpu {
namespace {

// In a grid that is given in threads, the last threadgroups along each axis are cut short.
void ListThreads(const Grid& grid, const UInt3& groups, const UInt3& group, std::vector<ThreadInput>& threads) {
    // Along an axis of 10 threads in threadgroups of 4, group 2 starts at 8, and min(4, 10 - 8)
    // leaves it 2 threads. Grids given in threadgroups skip this, as their size counts groups.
    UInt3 first, size = grid.threadsPerThreadgroup;
    for (size_t axis = 0; axis < 3; ++axis) {
        first[axis] = group[axis] * size[axis];
        if (grid.unit == Grid::Unit::Threads)
            size[axis] = std::min(size[axis], grid.size[axis] - first[axis]);
    }
    threads.clear();
    ForEachIn(size, [&](const UInt3& local) {
        const UInt3 global = {first[0] + local[0], first[1] + local[1], first[2] + local[2]};
        threads.push_back({global, local, group, size, groups, uint32_t(threads.size())});
    });
}

void RunKernel(Execution& execution, const Kernel* kernel, const Bindings& bindings, const ThreadgroupLengths& lengths,
               const Grid& grid) {
    if (!kernel)
        return execution.Report(ReportKind::Misuse, "there is no pipeline");
    if (Volume(grid.size) == 0)
        return;
    // The product is tested, not each axis, and zero is refused here, before DivideUp divides by
    // these sizes.
    if (const uint64_t count = Volume(grid.threadsPerThreadgroup);
        count == 0 || count > kernel->maxThreadsPerThreadgroup)
        return execution.Report(ReportKind::Misuse, "a threadgroup cannot have " + std::to_string(count) + " threads");

    UInt3 groups = grid.size;
    if (grid.unit == Grid::Unit::Threads)
        std::ranges::transform(grid.size, grid.threadsPerThreadgroup, groups.begin(), DivideUp);

    StageContext context(execution, Stage::Dispatch, kernel->program, bindings, lengths);
    const KernelFunction& function = *kernel->program.As<KernelFunction>();
    // Threads that meet at a barrier must be suspended halfway, so such kernels run on fibers; for
    // the others a plain loop is enough.
    FiberGroup* fibers = kernel->program.main.definition->usesThreadgroupBarriers ? &Immortal<FiberGroup>() : nullptr;
    std::vector<ThreadInput> threads;
    const auto runThread = [&](size_t index) { function(context, threads[index]); };
    ForEachIn(groups, [&](const UInt3& group) {
        ListThreads(grid, groups, group, threads);
        context.BeginThreadgroup(fibers);
        // This returns from the lambda alone, so the next threadgroup still follows.
        if (fibers)
            return fibers->Run(threads.size(), runThread);
        for (size_t index = 0; index < threads.size(); ++index)
            runThread(index);
    });
}

const Kernel* BoundKernel(const DispatchState& state) {
    return state.compute->pipeline ? &state.compute->pipeline->GetKernel() : nullptr;
}

} // namespace

void Dispatch(Execution& execution, const DispatchState& state, const Grid& grid) {
    RunKernel(execution, BoundKernel(state), *state.bindings, state.compute->threadgroupLengths, grid);
}

void ExecuteDispatches(Execution& execution, const DispatchState& state, const IndirectCommands& buffer,
                       ZRLRange range) {
    using enum ZRLIndirectCommandType;
    for (const IndirectCommand& command : FetchIndirectCommands(execution, Stage::Dispatch, buffer, range)) {
        const std::shared_ptr<Kernel> own = FindNamed<Kernel>(command.pipeline);
        // The shared pointer keeps the command's own kernel alive while it runs. When there is
        // none, kernel is null and RunKernel reports it.
        const Kernel* kernel = buffer.descriptor.inheritPipelineState ? BoundKernel(state) : own.get();
        // Commands before the draw have run already; the rest of the range is dropped.
        if (command.type != ConcurrentDispatch && command.type != ConcurrentDispatchThreads)
            return execution.Report(ReportKind::Misuse, "a draw is among the commands");
        if (kernel && !kernel->supportsIndirectCommands)
            return execution.Report(ReportKind::Misuse, "the pipeline does not support indirect command buffers");
        // The barrier goes in before BeginNextCommand, so it stands between the previous command
        // and this one.
        if (command.barrier)
            execution.Order().PassBarrier(ZRLStage::Dispatch, ZRLStage::Dispatch,
                                          ZRLBarrierScope::Buffers | ZRLBarrierScope::Textures);
        execution.BeginNextCommand();
        const Grid::Unit unit = command.type == ConcurrentDispatch ? Grid::Unit::Threadgroups : Grid::Unit::Threads;
        RunKernel(execution, kernel, *BindingsOf(buffer, command, ZRLStage::Dispatch, state.bindings),
                  state.compute->threadgroupLengths, {unit, command.grid, command.threadsPerThreadgroup});
    }
}

std::vector<IndirectCommand> FetchIndirectCommands(Execution& execution, Stage stage, const IndirectCommands& buffer,
                                                   ZRLRange range) {
    Accesses accesses(execution, stage);
    Footprint* footprint = accesses.Open(buffer.allocation, range.location, range.length);
    if (!footprint)
        return {};
    // The whole range counts as read, empty commands included. Offsets here are command indices,
    // not bytes.
    footprint->Touch(Access::Read, range.location, range.length);
    std::vector<IndirectCommand> commands;
    for (uint64_t index = range.location; index < range.location + range.length; ++index) {
        if (const auto found = buffer.commands.find(index); found != buffer.commands.end() && found->second.type)
            commands.push_back(found->second);
    }
    return commands;
}

std::shared_ptr<const Bindings> BindingsOf(const IndirectCommands& buffer, const IndirectCommand& command,
                                           ZRLStage stage, std::shared_ptr<const Bindings> ofEncoder) {
    if (buffer.descriptor.inheritBuffers)
        return ofEncoder;
    // Starts from empty bindings, so without inheritance nothing of the encoder carries over: its
    // textures and samplers are absent too.
    auto bindings = std::make_shared<Bindings>();
    for (const BoundBuffer& bound : command.buffers) {
        if (bound.stage == stage)
            bindings->buffers[bound.index].address = bound.address;
    }
    return bindings;
}

} // namespace reference::gpu
