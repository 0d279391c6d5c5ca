// Ray dispatches on the direct path: the list's records, and their decoders.

#include "d3d12/command_signature.h"
#include "d3d12/device.h"
#include "d3d12/lists/zrl_list.h"
#include "d3d12/state_objects/ray_dispatch.h"
#include "encoding/d3d12_encoder.h"
#include "encoding/encode_table.h"

namespace D3D12 {

// Holds a bare pointer. SetPipelineState1 has the allocator retain the object, which keeps it
// alive until the record is decoded.
struct SetPipelineStateRaytracingStateObjectCommand : CommandOf<VLMCommandType::SetPipelineStateRaytracingStateObject> {
    D3D12RaytracingStateObject* stateObject;
};
static_assert(sizeof(SetPipelineStateRaytracingStateObjectCommand) == 16);

struct DispatchRaysCommand : CommandOf<VLMCommandType::DispatchRays, EncoderType::Compute> {
    D3D12_DISPATCH_RAYS_DESC desc;
};
// The description takes 104 bytes: 88 for the four shader-table ranges, 12 for the dimensions and
// 4 of padding. That leaves 8 for the command's header.
static_assert(sizeof(DispatchRaysCommand) == 112);

} // namespace D3D12

namespace {

using enum IRResourceUsage;
constexpr VLMCommandEncoder::ResourceUsage kPatchUsage = BufferRead | BufferWrite;
// The shaders may reach textures and acceleration structures through the descriptor heaps and root
// arguments, so a ray pass declares these on top of the buffers.
constexpr VLMCommandEncoder::ResourceUsage kRayUsage = kPatchUsage | TextureRead | TextureWrite | AccelerationStructure;

// Nothing, after an error in the log, without a state object that can launch rays.
std::optional<RayDispatchWriter> WriterFor(D3D12CommandEncoder& encoder) {
    const D3D12ComputeState& state = encoder.GetComputeState();
    if (!CanDispatchRays(state.raytracingStateObject))
        return std::nullopt;
    std::span<const std::byte> rootArguments;
    // Without a bound block the span stays empty, and CommonArguments then skips the copy.
    if (const D3D12::RootArguments& block = state.rootArguments; block.buffer)
        rootArguments = {static_cast<const std::byte*>(block.buffer->contents()) + block.offset, block.size};
    const VLMCommandEncoder::DescriptorHeaps& heaps = encoder.GetDescriptorHeaps();
    // The members are set by position, so their order must follow the struct. `recording` is left
    // null, which makes the writer take its memory from the encoder's allocator.
    return RayDispatchWriter{*state.raytracingStateObject, encoder.CurrentAllocator(), rootArguments, heaps.resources,
                             heaps.samplers};
}

// With residency sets enabled the call is not needed, since Share has put the function tables in
// the device's set. Null is accepted because a ray-generation entry has no intersection function
// table when IFConfig is not 0.
void Use(ZRLComputeCommandEncoder& pass, ZRLResource* resource, ZRLResourceUsage usage = ZRLResourceUsage::Read) {
    if (resource && !VLMDevice::ResidencySetsEnabled)
        pass.useResource(resource, usage);
}

// Counts the dispatches and readies the pass that runs them. Call it once the argument memory has
// been found, so that dropped dispatches are not counted.
ZRLComputeCommandEncoder& BeginRays(D3D12CommandEncoder& encoder, const RayDispatchWriter& writer, uint32_t count) {
    encoder.Count(VLMStat::RayDispatches, count);
    if (writer.stateObject.UsesRayQuery())
        encoder.Count(VLMStat::RayQueries, count);

    ZRLComputeCommandEncoder& pass = encoder.BorrowComputePass(kRayUsage);
    // The CPU cannot tell which ray-generation shader a GPU-written command will pick, so the
    // tables of all of them are declared.
    for (const auto& [index, rayGen] : writer.stateObject.RayGens()) {
        Use(pass, rayGen.visibleFunctionTable.get());
        Use(pass, rayGen.intersectionFunctionTable.get());
    }
    // Own pipelines are not set here: the patch kernel gets their IDs through the ray-generation
    // info buffer, and the indirect commands do the rest.
    if (!writer.stateObject.HasOwnPipelines())
        pass.setComputePipelineState(writer.IndirectionPipeline());
    return pass;
}

// Runs in two steps: the patch kernel completes the blocks that WriteIndirect has laid out, then
// the rays are dispatched from them, either through the command buffer or one block at a time. If
// the kernel or the memory is missing, nothing is encoded.
void DispatchRaysIndirect(D3D12CommandEncoder& encoder, const RayDispatchWriter& writer, uint32_t count,
                          uint32_t stride, ZRLGPUAddress descriptions, ZRLGPUAddress countAddress = 0) {
    ZRLComputePipelineState* patch =
        encoder.Device().Helpers().ComputePipeline(Helper::patchExecuteIndirectDispatchRays);
    const std::optional indirect =
        patch ? writer.WriteIndirect(count, stride, descriptions, countAddress) : std::nullopt;
    if (!indirect)
        return;

    ZRLComputeCommandEncoder& patchPass = encoder.BorrowComputePass(kPatchUsage);
    patchPass.setComputePipelineState(patch);
    // Does nothing when the blocks are dispatched one by one, as there is no command buffer then.
    Use(patchPass, indirect->commandBuffer, ZRLResourceUsage::Write);
    patchPass.setBytes(&indirect->patch, sizeof indirect->patch, kRayArgumentsIndex);
    patchPass.dispatchThreads({count, 1, 1}, kRayThreadgroupRow);
    // Without this barrier the ray dispatches could read blocks, or run commands, that the patch
    // kernel has not finished.
    encoder.EnqueueInternalBarrier(StageType::Compute, StageType::Compute);

    // This has to follow the patch dispatch, because it sets the ray pipeline on a compute pass
    // and would otherwise replace the patch kernel before it ran.
    ZRLComputeCommandEncoder& pass = BeginRays(encoder, writer, count);
    if (indirect->commandBuffer) {
        Use(pass, indirect->commandBuffer);
        // The range is the one reserved by WriteIndirect and passed to the patch kernel, starting
        // at firstCommand. Both sides must use the same start.
        pass.executeCommandsInBuffer(indirect->commandBuffer, {indirect->patch.firstCommand, count});
        return;
    }
    for (uint32_t index = 0; index < count; ++index) {
        const TransientAllocation block = indirect->Block(index), threadgroups = indirect->Threadgroups(index);
        pass.setBuffer(block.buffer, block.offset, kRayArgumentsIndex);
        pass.dispatchThreadgroupsWithIndirectBuffer(threadgroups.buffer, threadgroups.offset, kRayThreadgroupRow);
    }
}

// Where the GPU leaves the number of a predicated call's dispatches: none under a failing predicate, else as many as
// the count at `countAddress` (0: all), at most `count`. 0 when it cannot be worked out, and then nothing dispatches.
ZRLGPUAddress PredicatedCount(D3D12CommandEncoder& encoder, uint32_t count, ZRLGPUAddress countAddress,
                              ZRLGPUAddress predication) {
    using helper::ExecuteIndirectStep1Entry;
    ZRLComputePipelineState* counter = encoder.Device().Helpers().ComputePipeline(Helper::executeIndirectStep1Compute);
    // The extra four bytes behind the entry hold a plain count for calls that have no count
    // buffer.
    const TransientAllocation entry =
        counter ? encoder.AllocateTransientMemory(sizeof(ExecuteIndirectStep1Entry) + sizeof count)
                : TransientAllocation();
    if (!entry)
        return 0;
    // The kernel reads its count through an address in either case. For a call of 8 dispatches
    // with no count buffer, 8 is written behind the entry and the address is pointed at it.
    if (!countAddress) {
        const TransientAllocation all = entry.Advanced(sizeof(ExecuteIndirectStep1Entry));
        *all.As<uint32_t>() = count;
        countAddress = all.gpuAddress;
    }
    *entry.As<ExecuteIndirectStep1Entry>() = {
        .countAddress = countAddress, .predication = predication, .maxCommandCount = count};

    ZRLComputeCommandEncoder& pass = encoder.BorrowComputePass(kPatchUsage);
    pass.setComputePipelineState(counter);
    pass.setBuffer(entry.buffer, entry.offset, helper::kFirstComputeIndex);
    pass.dispatchThreads({1, 1, 1}, kRayThreadgroupRow);
    // The patch kernel reads this result as its count, so it must be written before that kernel
    // starts.
    encoder.EnqueueInternalBarrier(StageType::Compute, StageType::Compute);
    return entry.gpuAddress + offsetof(ExecuteIndirectStep1Entry, step2.vertexCount);
}

void EncodeSetPipelineStateRaytracingStateObject(D3D12CommandEncoder& encoder,
                                                 const D3D12::SetPipelineStateRaytracingStateObjectCommand& command) {
    // Only notes the pipeline. It takes effect when WriterFor reads it for a later dispatch.
    encoder.GetComputeState().raytracingStateObject = command.stateObject;
}

void EncodeDispatchRays(D3D12CommandEncoder& encoder, const D3D12::DispatchRaysCommand& command) {
    const D3D12_DISPATCH_RAYS_DESC& desc = command.desc;
    const std::optional writer = WriterFor(encoder);
    if (!writer)
        return;
    // Either device setting sends the dispatch down the indirect route even where the indirection
    // pipeline could run it directly. WriteIndirect still decides by HasOwnPipelines whether a
    // command buffer is used.
    if (D3D12Device::ForceEIDispatchRays || D3D12Device::ForceICBDispatchRays ||
        writer->stateObject.HasOwnPipelines()) {
        if (const TransientAllocation description = writer->Upload(desc))
            DispatchRaysIndirect(encoder, *writer, 1, sizeof desc, description.gpuAddress);
        return;
    }
    if (desc.RayGenerationShaderRecord.StartAddress == 0)
        return;

    // Before the pass is prepared, which makes new transient memory resident.
    const TransientAllocation block = writer->WriteDirect(desc);
    if (!block)
        return;
    ZRLComputeCommandEncoder& pass = BeginRays(encoder, *writer, 1);
    pass.setBuffer(block.buffer, block.offset, kRayArgumentsIndex);
    pass.dispatchThreads({desc.Width, desc.Height, desc.Depth}, RayThreadgroupFor(desc));
}

void EncodeDispatchRaysExecuteIndirect(D3D12CommandEncoder& encoder,
                                       const D3D12::DispatchRaysExecuteIndirectCommand& command) {
    const std::optional writer = WriterFor(encoder);
    if (!writer)
        return;
    // Zero stands for no count buffer, in which case all `count` dispatches run.
    ZRLGPUAddress countAddress = command.countBuffer ? command.countBuffer->gpuAddress() + command.countOffset : 0;
    if (command.predication) [[unlikely]] {
        countAddress = PredicatedCount(encoder, command.count, countAddress, command.predication);
        // Must stop here: passed on, a zero address would mean that there is no limit, and a call
        // whose predicate could not be evaluated would run in full.
        if (!countAddress)
            return;
    }
    DispatchRaysIndirect(encoder, *writer, command.count, command.stride, command.buffer->gpuAddress() + command.offset,
                         countAddress);
}

} // namespace

void D3D12GraphicsCommandListZRL::SetPipelineState1(ID3D12StateObject* pointer) {
    D3D12RaytracingStateObject* stateObject = AcceptStateObject(pointer);
    // A refused object is never stored, because the null test comes first. Binding the same
    // pointer again adds no record.
    if (!stateObject || std::exchange(m_state.raytracingStateObject, pointer) == pointer)
        return;
    EnterDecoders<EncodeSetPipelineStateRaytracingStateObject>();
    Allocator().RetainResource(stateObject);
    Backing().Append<D3D12::SetPipelineStateRaytracingStateObjectCommand>(stateObject);
}

// Under a predicate, the dispatch is the one command of an indirect dispatch, which the predicate lets run or not.
void D3D12GraphicsCommandListZRL::DispatchRays(const D3D12_DISPATCH_RAYS_DESC* desc) {
    if (HasNoRays(desc))
        return;
    VLMCommandListZRL& list = Backing();
    if (list.IsPredicated()) [[unlikely]] {
        // The indirect record refers to a buffer, so the description is copied into memory that
        // the GPU can read when the list runs.
        const TransientAllocation description = list.AllocateTransientMemory(sizeof *desc);
        if (!description)
            return;
        *description.As<D3D12_DISPATCH_RAYS_DESC>() = *desc;
        EnterDecoders<EncodeDispatchRaysExecuteIndirect>();
        PrepareDispatch();
        // One command and no count buffer: PredicatedCount supplies a count of 1 itself, and the
        // GPU turns it into 0 when the predicate fails.
        list.Append<D3D12::DispatchRaysExecuteIndirectCommand>(1u, uint32_t{sizeof *desc}, description.buffer,
                                                               description.offset, nullptr, uint64_t{0},
                                                               list.GetPredicationParams().gpuAddress);
        return;
    }
    EnterDecoders<EncodeDispatchRays>();
    PrepareDispatch();
    // The description travels inside the record, so the caller's copy may change once this
    // returns.
    list.Append<D3D12::DispatchRaysCommand>(*desc);
}

// Each command's description follows what the signature sets before it.
void D3D12GraphicsCommandListZRL::DispatchRaysIndirect(const D3D12CommandSignature& signature,
                                                       const IndirectCall& call) {
    VLMCommandListZRL& list = Backing();
    // Zero tells the decoder that the call is not predicated, and it then uses the count buffer
    // directly.
    const ZRLGPUAddress predication = list.IsPredicated() ? list.GetPredicationParams().gpuAddress : 0;
    EnterDecoders<EncodeDispatchRaysExecuteIndirect>();
    list.Append<D3D12::DispatchRaysExecuteIndirectCommand>(
        call.maxCommandCount, signature.ByteStride(), call.argumentBuffer, call.argumentOffset + signature.StateBytes(),
        call.countBuffer, call.countOffset, predication);
}
