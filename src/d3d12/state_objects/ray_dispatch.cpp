/*
 * Checks what is bound for a ray dispatch and writes the argument blocks that the GPU reads into
 * transient memory. CommonArguments fills in what the dispatches of one call share; WriteDirect
 * adds a description and uploads one finished block, while WriteIndirect repeats the common part
 * `count` times and hands back the parameters for the patch kernel. A refusal of memory travels up
 * as an empty allocation or an empty optional, and the caller then drops the dispatch.
 * CanDispatchRays has to pass before a writer is used, since the writer reads the first
 * ray-generation entry without a test.
 */
#include "d3d12/state_objects/ray_dispatch.h"

#include "boundary/log.h"
#include "core/descriptor_heap.h"

#include <algorithm>

D3D12RaytracingStateObject* AcceptStateObject(ID3D12StateObject* pointer) {
    constexpr const char* kCaller = "SetPipelineState1";
    if (D3D12RaytracingStateObject* pipeline = D3D12RaytracingStateObject::From(pointer))
        return pipeline;
    if (!pointer) {
        logging::Error({kCaller, __LINE__}, "The ID3D12StateObject is null");
        return nullptr;
    }
    // Work graphs are of another class.
    const D3D12StateObject* other = ::As<D3D12StateObject>(pointer);
    // An object that fails the cast has no type to ask for, so the message reports EXECUTABLE in
    // its place.
    logging::Error({kCaller, __LINE__}, "Unknown ID3D12StateObject: %u",
                   other ? other->GetStateObjectType() : D3D12_STATE_OBJECT_TYPE_EXECUTABLE);
    return nullptr;
}

// An empty map fails here too: IndirectionPipeline and CommonArguments dereference
// RayGens().begin(), which would then be the end.
bool CanDispatchRays(const D3D12RaytracingStateObject* stateObject) {
    if (stateObject && !stateObject->RayGens().empty())
        return true;
    VLM_ERROR("Rays are dispatched without %s",
              stateObject ? "a ray-generation shader in the state object" : "a raytracing state object");
    return false;
}

TransientAllocation RayDispatchWriter::Upload(std::span<const std::byte> bytes) const {
    const TransientAllocation memory = Allocate(static_cast<uint32_t>(bytes.size()));
    if (!memory)
        return {};
    std::ranges::copy(bytes, memory.cpuAddress);
    return memory;
}

TransientAllocation RayDispatchWriter::Upload(const D3D12_DISPATCH_RAYS_DESC& desc) const {
    return Upload(std::as_bytes(std::span(&desc, 1)));
}

// Own pipelines have tables of their own, which the patch kernel fills in.
std::optional<RayDispatchArguments> RayDispatchWriter::CommonArguments() const {
    TransientAllocation root;
    // A failed upload counts only when there were bytes to copy. With no root arguments, `root`
    // keeps its default and the block is still made.
    if (!rootArguments.empty() && !(root = Upload(rootArguments)))
        return std::nullopt;
    RayDispatchArguments arguments{
        .rootArguments = root.gpuAddress,
        .resourceHeap = FirstDescriptorAddress(resourceHeap),
        .samplerHeap = FirstDescriptorAddress(samplerHeap),
        .singleTriangleFunction = stateObject.SingleTriangleFunctionIndex(),
        .singleBoxFunction = stateObject.SingleBoxFunctionIndex(),
    };
    // Without own pipelines GatherKernels yields a single kernel, so the first entry is the only
    // one and its tables serve whichever shader the record names.
    if (!stateObject.HasOwnPipelines()) {
        const RTRayGen& indirection = stateObject.RayGens().begin()->second;
        arguments.visibleFunctionTable = indirection.visibleFunctionTable->gpuResourceID();
        arguments.intersectionFunctionTable = indirection.IntersectionFunctionTableID();
    }
    return arguments;
}

TransientAllocation RayDispatchWriter::WriteDirect(const D3D12_DISPATCH_RAYS_DESC& desc) const {
    std::optional<RayDispatchArguments> arguments = CommonArguments();
    if (!arguments)
        return {};
    // The bit_cast compiles only while both types have the same size, which guards the layout that
    // the GPU reads.
    arguments->description = std::bit_cast<RayDispatchDescription>(desc);
    return Upload(std::as_bytes(std::span(&*arguments, 1)));
}

std::optional<RayDispatchWriter::Indirect> RayDispatchWriter::WriteIndirect(uint32_t count, uint32_t stride,
                                                                            ZRLGPUAddress descriptions,
                                                                            ZRLGPUAddress countAddress) const {
    constexpr VLMCommandAllocator::ICBArgs kRayCommands{
        .commandTypes = ZRLIndirectCommandType::ConcurrentDispatchThreads, .rayTracing = true};
    if (count == 0)
        return std::nullopt;

    const bool usesCommandBuffer = stateObject.HasOwnPipelines();
    // The product is taken in 64 bits so that it cannot wrap. Were a block 256 bytes, 16777216
    // dispatches would need 2^32 bytes, one more than Allocate can be asked for, and that counts
    // as no memory.
    const uint64_t size = uint64_t{count} * sizeof(RayDispatchArguments);
    const TransientAllocation blocks =
        size <= UINT32_MAX ? Allocate(static_cast<uint32_t>(size)) : TransientAllocation{};
    const auto [commandBuffer, firstCommand] =
        blocks && usesCommandBuffer ? AllocateCommands(count, kRayCommands) : VLMCommandAllocator::IndirectCommands{};
    // Called once for the whole batch, so all blocks point to the same copy of the root arguments.
    const std::optional common = blocks ? CommonArguments() : std::nullopt;
    if (!common || (usesCommandBuffer && !commandBuffer)) {
        VLM_ERROR("There is no room for %u ray dispatches", count);
        return std::nullopt;
    }

    // The blocks start out alike. Their descriptions are still unset here and are left to the
    // patch kernel.
    std::fill_n(blocks.As<RayDispatchArguments>(), count, *common);
    return Indirect{blocks,
                    commandBuffer,
                    {.descriptions = descriptions,
                     .blocks = blocks.gpuAddress,
                     .descriptionStride = stride,
                     .usesIndirection = !stateObject.HasOwnPipelines(),
                     .usesCommandBuffer = usesCommandBuffer,
                     .commandBuffer = commandBuffer ? commandBuffer->gpuResourceID() : 0,
                     .firstCommand = firstCommand,
                     .rayGenerationCount = static_cast<uint32_t>(stateObject.RayGens().size()),
                     .rayGenerationInfo = stateObject.RayGenInfoAddress(),
                     .count = countAddress}};
}
