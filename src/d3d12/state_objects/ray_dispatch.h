#pragma once

// What the two kinds of command list have in common when they dispatch rays. The JRL list prepares a dispatch while it
// records, the direct path while it encodes.

#include "d3d12/state_objects/raytracing_state_object.h"
#include "encoding/command_list.h"

// The raytracing pipeline that SetPipelineState1 was given. Null, after an error in the log, for anything else.
D3D12RaytracingStateObject* AcceptStateObject(ID3D12StateObject*);

// Whether rays can be dispatched with what is bound, which may be null. Logs an error if not.
bool CanDispatchRays(const D3D12RaytracingStateObject*);

inline bool HasNoRays(const D3D12_DISPATCH_RAYS_DESC* desc) {
    return !desc || desc->Width == 0 || desc->Height == 0 || desc->Depth == 0;
}

inline constexpr ZRLSize kRayThreadgroupRow{kRayThreadsPerThreadgroup, 1, 1};

// Neighbouring rays take like ways, so an image is cut into tiles.
constexpr ZRLSize RayThreadgroupFor(const D3D12_DISPATCH_RAYS_DESC& desc) {
    return desc.Height >= 2 ? ZRLSize{8, 4, 1} : kRayThreadgroupRow;
}

// Writes the GPU's argument blocks into transient memory. A block that the GPU refuses is empty, and the dispatch that
// needs it is dropped.
struct RayDispatchWriter {
    struct Indirect {
        TransientAllocation blocks;
        ZRLIndirectCommandBuffer* commandBuffer; // null when the blocks are to be dispatched one by one
        PatchRayDispatchArguments patch;

        TransientAllocation Block(uint32_t index) const {
            return blocks.Advanced(index * sizeof(RayDispatchArguments));
        }
        TransientAllocation Threadgroups(uint32_t index) const {
            return Block(index).Advanced(offsetof(RayDispatchArguments, threadgroups));
        }
    };

    // A copy of a description, for a dispatch whose pipeline only the GPU can choose.
    TransientAllocation Upload(const D3D12_DISPATCH_RAYS_DESC&) const;

    // The block of one dispatch through the indirection pipeline.
    TransientAllocation WriteDirect(const D3D12_DISPATCH_RAYS_DESC&) const;

    // Blocks for the patch kernel to complete. With a count address, only so many of the `count` dispatches run as the
    // GPU finds there. Nothing for no dispatch, or, after an error in the log, too many.
    std::optional<Indirect> WriteIndirect(uint32_t count, uint32_t stride, ZRLGPUAddress descriptions,
                                          ZRLGPUAddress countAddress = 0) const;

    ZRLComputePipelineState* IndirectionPipeline() const {
        return stateObject.RayGens().begin()->second.pipeline.get();
    }

    const D3D12RaytracingStateObject& stateObject;
    VLMCommandAllocator& allocator;
    std::span<const std::byte> rootArguments;
    const ZRLBuffer *resourceHeap, *samplerHeap; // null when none is bound
    // The list that records the dispatch, and so takes its memory: Close must learn of a refusal. Null while the
    // dispatch is encoded, when the allocator gives the memory.
    VLMCommandList* recording = nullptr;

private:
    TransientAllocation Allocate(uint32_t size) const {
        return recording ? recording->AllocateTransientMemory(size) : allocator.AllocateTransientMemory(size);
    }
    VLMCommandAllocator::IndirectCommands AllocateCommands(uint32_t count, VLMCommandAllocator::ICBArgs key) const {
        return recording ? recording->GetIndirectCommandBuffer(count, key)
                         : allocator.GetIndirectCommandBuffer(count, key);
    }
    std::optional<RayDispatchArguments> CommonArguments() const; // nothing when the root arguments find no memory
    TransientAllocation Upload(std::span<const std::byte>) const;
};
