// Ray dispatches on the JRL path.

#include "d3d12/command_signature_jrl.h"
#include "d3d12/device.h"
#include "d3d12/lists/jrl_list.h"
#include "d3d12/state_objects/ray_dispatch.h"

void D3D12GraphicsCommandListJRL::SetPipelineState1(ID3D12StateObject* pointer) {
    D3D12RaytracingStateObject* stateObject = AcceptStateObject(pointer);
    // The exchange stores and compares in one step, so binding the same pipeline again retains
    // nothing. A refused object stops at the first test and leaves the earlier binding in place.
    if (stateObject && std::exchange(m_state.raytracingPipeline, stateObject) != stateObject)
        Allocator().RetainResource(stateObject);
}

std::optional<RayDispatchWriter> D3D12GraphicsCommandListJRL::PrepareRayDispatch() {
    if (!CanDispatchRays(m_state.raytracingPipeline))
        return std::nullopt;
    // A ray dispatch sets pipelines of its own on the list, so the compute pipeline set before can
    // no longer be taken as current.
    DirtyComputePipeline();
    RootArgumentBlock& root = Root(PipelineKind::Compute);
    root.MarkUsed();
    // The span points into the live root block, and the writer copies it only when it writes a
    // block. Use the writer before the root arguments change.
    return RayDispatchWriter{.stateObject = *m_state.raytracingPipeline,
                             .allocator = Allocator(),
                             .rootArguments = {root.Memory().cpuAddress, root.Size()},
                             .resourceHeap = m_state.resourceHeapBuffer,
                             .samplerHeap = m_state.samplerHeapBuffer,
                             .recording = &Backing()};
}

// Dereferences the bound pipeline without a test, so call it only after PrepareRayDispatch has
// succeeded. For indirect calls `count` is the maximum, not what the GPU ends up running.
void D3D12GraphicsCommandListJRL::CountRayDispatches(uint32_t count) {
    Count(VLMStat::RayDispatches, count);
    if (m_state.raytracingPipeline->UsesRayQuery())
        Count(VLMStat::RayQueries, count);
}

void D3D12GraphicsCommandListJRL::DispatchRays(const D3D12_DISPATCH_RAYS_DESC* desc) {
    // The size is tested first, so a dispatch of 1920 x 0 x 1 rays returns without an error in the
    // log, even with no pipeline bound.
    const std::optional writer = HasNoRays(desc) ? std::nullopt : PrepareRayDispatch();
    if (!writer)
        return;
    // Which pipeline to run depends on the ray-generation record, which only the GPU resolves. The
    // call becomes an indirect dispatch of one command, whose description is the uploaded copy.
    if (writer->stateObject.HasOwnPipelines()) {
        if (const TransientAllocation description = writer->Upload(*desc))
            DispatchRaysIndirect(*writer, 1, sizeof *desc, description.gpuAddress);
        return;
    }
    if (desc->RayGenerationShaderRecord.StartAddress == 0)
        return;

    const TransientAllocation block = writer->WriteDirect(*desc);
    if (!block)
        return;
    CountRayDispatches(1);
    JRO().setAddress(block.gpuAddress, kRayArgumentsIndex, JRLBindPoint::Compute);
    JRO().setComputePipelineState(writer->IndirectionPipeline(), RayThreadgroupFor(*desc));
    // The size is given in rays, not in groups: 1920 x 1080 with tiles of 8 x 4 makes 240 x 270
    // threadgroups.
    JRO().dispatchThreads({desc->Width, desc->Height, desc->Depth});
}

// Each command's description follows what the signature sets before it.
void D3D12GraphicsCommandListJRL::DispatchRaysIndirect(const D3D12CommandSignatureJRL& signature,
                                                       const IndirectCall& call) {
    // With 16 state bytes and a stride of 128, the descriptions lie 16, 144 and 272 bytes after
    // the argument address.
    if (const std::optional writer = PrepareRayDispatch())
        DispatchRaysIndirect(*writer, call.maxCommandCount, signature.ByteStride(),
                             call.ArgumentAddress() + signature.StateBytes(), call.CountAddress());
}

void D3D12GraphicsCommandListJRL::DispatchRaysIndirect(const RayDispatchWriter& writer, uint32_t count, uint32_t stride,
                                                       ZRLGPUAddress descriptions, ZRLGPUAddress countAddress) {
    ZRLComputePipelineState* patch = OwningDevice().Helpers().ComputePipeline(Helper::patchExecuteIndirectDispatchRays);
    const std::optional indirect =
        patch ? writer.WriteIndirect(count, stride, descriptions, countAddress) : std::nullopt;
    if (!indirect)
        return;
    CountRayDispatches(count);

    JROCommandList& list = JRO();
    // A failing predicate holds back the patch kernel but not the execution of its commands, so these must not be
    // what an earlier recording with this allocator left in the range.
    const ZRLRange commands{indirect->patch.firstCommand, count};
    if (indirect->commandBuffer && m_state.predicate != 0) {
        list.resetCommandsInBuffer(indirect->commandBuffer, commands);
        // The patch kernel writes the same commands that were just reset, so the reset has to
        // finish first.
        list.barrierAfterStages(JRLStage::Compute, JRLStage::Compute);
    }
    list.setComputePipelineState(patch, kRayThreadgroupRow);
    list.setBytes(&indirect->patch, sizeof indirect->patch, kRayArgumentsIndex, JRLBindPoint::Compute);
    list.dispatchThreads({count, 1, 1});
    // The dispatches below read their sizes and arguments from what the patch kernel writes.
    list.barrierAfterStages(JRLStage::Compute, JRLStage::Compute);

    if (indirect->commandBuffer)
        return list.executeCommands(JROICBPipelineType::Compute, indirect->commandBuffer, commands);
    // The heights are in GPU memory here, so RayThreadgroupFor cannot be asked and the row shape
    // serves each dispatch.
    list.setComputePipelineState(writer.IndirectionPipeline(), kRayThreadgroupRow);
    // The CPU does not know the count that the GPU finds, so it records all `count` dispatches.
    // Each takes its size from the threadgroups field of its own block.
    for (uint32_t index = 0; index < count; ++index) {
        list.setAddress(indirect->Block(index).gpuAddress, kRayArgumentsIndex, JRLBindPoint::Compute);
        list.dispatchThreadgroupsWithIndirectBuffer(indirect->Threadgroups(index).gpuAddress);
    }
}
