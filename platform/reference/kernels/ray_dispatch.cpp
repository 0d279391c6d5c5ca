// The helpers that lead from a ray dispatch's description to its ray-generation shader.

#include "reference/gpu/object.h"
#include "reference/kernels/ray_generation.h"

#include <algorithm>

namespace reference {
namespace {

// Two kernels lead from ray dispatch descriptions to ray-generation shaders. PatchDispatch
// completes one argument block per thread from a description and writes either threadgroup counts
// into the block or an indirect command that binds it. RaygenIndirection reads such a block at the
// same buffer index and launches the shader once per ray. Both find the shader by the function
// number that RayGenerationIndex takes from the record's identifier.
uint32_t RayGenerationIndex(ShaderContext& gpu, const RayDispatchDescription& description) {
    return static_cast<uint32_t>(gpu.Load<ShaderIdentifier>(description.rayGenerationRecord).function);
}

void RaygenIndirection(ShaderContext& gpu, const ThreadInput& thread) {
    const auto arguments = gpu.Argument<RayDispatchArguments>(kRayArgumentsIndex);
    // An indirect dispatch runs whole threadgroups.
    if (!std::ranges::equal(thread.positionInGrid, arguments.description.dimensions, std::less()))
        return;
    const uint32_t index = RayGenerationIndex(gpu, arguments.description);
    // Index 0 means that there is no shader, and the ray quietly does nothing; an index that leads
    // to no ray-generation function is reported below.
    if (index == 0)
        return;
    const LinkedFunction* entry = gpu.TableFunction(arguments.visibleFunctionTable, index);
    if (const auto* shader = entry ? entry->As<RayGenerationFunction>() : nullptr)
        shader->Launch(gpu, arguments, thread.positionInGrid);
    else
        gpu.Fail("The ray-generation record names no ray-generation shader of the pipeline");
}

// A linear search in which the first entry with the index wins. Without a match the caller writes
// a command that launches nothing.
std::optional<RayGenerationInfo> FindPipeline(ShaderContext& gpu, const PatchRayDispatchArguments& patch,
                                              uint32_t index) {
    for (uint32_t entry = 0; entry < patch.rayGenerationCount; ++entry) {
        const auto info = gpu.Load<RayGenerationInfo>(patch.rayGenerationInfo + entry * sizeof(RayGenerationInfo));
        if (info.index == index)
            return info;
    }
    return std::nullopt;
}

// A description without rays or without a ray-generation record gives a dispatch that does nothing, and so does a
// thread beyond the count, whose description the program has not written.
void PatchDispatch(ShaderContext& gpu, const ThreadInput& thread) {
    const auto patch = gpu.Argument<PatchRayDispatchArguments>(kRayArgumentsIndex);
    const uint32_t number = thread.positionInGrid[0];
    const ZRLGPUAddress address = patch.blocks + number * sizeof(RayDispatchArguments);
    // The block is read, changed in part and stored whole, so the fields that are not set here
    // keep their values.
    auto block = gpu.Load<RayDispatchArguments>(address);
    // A zero count address means that every thread has a description.
    if (!patch.count || number < gpu.Load<uint32_t>(patch.count))
        block.description =
            gpu.Load<RayDispatchDescription>(patch.descriptions + uint64_t{number} * patch.descriptionStride);
    else
        block.description = {};
    const auto [width, height, depth] = block.description.dimensions;
    const bool launches = block.description.rayGenerationRecord && width && height && depth;

    if (!patch.usesCommandBuffer) {
        // Only the width is divided, since a group is one thread high and deep. With groups of 8,
        // a width of 10 gives 2 columns, and RaygenIndirection drops threads 10 to 15. Zero
        // columns alone make the dispatch empty.
        const auto columns = static_cast<uint32_t>(gpu::DivideUp(width, kRayThreadsPerThreadgroup));
        block.threadgroups = {{launches ? columns : 0, height, depth}};
        return gpu.Store(address, block);
    }

    // Written even when it stays at its defaults, so that the slot does not keep an earlier
    // command.
    IndirectCommand command;
    if (const auto info =
            launches ? FindPipeline(gpu, patch, RayGenerationIndex(gpu, block.description)) : std::nullopt) {
        block.visibleFunctionTable = info->visibleFunctionTable;
        block.intersectionFunctionTable = info->intersectionFunctionTable;
        // This type counts its grid in threads, so the dimensions go in without rounding.
        command = {.type = ZRLIndirectCommandType::ConcurrentDispatchThreads,
                   .buffers = {{ZRLStage::Dispatch, kRayArgumentsIndex, address}},
                   .pipeline = info->pipeline,
                   .grid = block.description.dimensions,
                   .threadsPerThreadgroup = {kRayThreadsPerThreadgroup, 1, 1}};
    }
    gpu.Store(address, block);
    gpu.WriteIndirectCommand(patch.commandBuffer, patch.firstCommand + number, command);
}

[[maybe_unused]] const bool kRegistered =
    (RegisterBuiltInFunctions("default", {{"RaygenIndirection", KernelFunction(RaygenIndirection)},
                                          {"patchExecuteIndirectDispatchRays", KernelFunction(PatchDispatch)}}),
     true);

} // namespace
} // namespace reference
