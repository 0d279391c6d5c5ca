/*
 * Encodes direct and indirect draws, dispatches and mesh dispatches into the render or compute
 * pass. Direct commands pass through PrepareDirectDraw, PrepareDraw or PrepareDispatch; indirect
 * ones meet in DrawOrDispatchIndirect, which checks the range of the arguments and then picks the
 * ray, compute, emulated or plain path. The bound pipeline is read from the encoder's state, and
 * tested both before a pass is asked for and after, because getting the pass can make it unusable.
 * Indirect arguments are patched by helper work in either kind of pass.
 */
#include "encoding/draws.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/application.h"
#include "encoding/d3d12_encoder.h"
#include "encoding/decoders.h"
#include "encoding/encode_table.h"
#include "encoding/helper_draws.h"

namespace {

// One command only, so the stride is never multiplied by anything but 0; the size of the arguments
// serves as a plausible value for the range check.
template <class Command>
void EncodeIndirect(VLMCommandEncoder& encoder, IndirectCommandType type, const Command& command) {
    // Counted before any of the checks that may still drop the command.
    if (encoder.Device().GetAPI() == VLMDevice::API::D3D12)
        encoder.Count(VLMStat::ExecuteIndirects);
    DrawOrDispatchIndirect(encoder, type, 1, IndirectArgumentSize(type), command.buffer, command.offset);
}

// Null when the draw is dropped, or has been done by emulation.
ZRLRenderCommandEncoder* PrepareDirectDraw(VLMCommandEncoder& encoder, const auto& arguments) {
    const VLMGraphicsPipelineState* const pipeline = encoder.GetRenderState().UsablePipeline();
    if (!pipeline)
        return nullptr;
    // Emulation mode is the wider of the two tests. A pipeline that is in it without being
    // emulated cannot take an ordinary draw, which is dropped here. Both cases return null, so
    // that the caller does not encode the draw a second time.
    if (pipeline->IsEmulationMode()) [[unlikely]] {
        if (IsEmulated(*pipeline))
            DrawWithMeshPipeline(encoder, arguments);
        return nullptr;
    }
    CountWork(encoder, VLMStat::Draws, *pipeline);
    return PrepareDraw(encoder);
}

// The caller has made sure that all `count` argument blocks lie within the buffer; nothing is
// checked again here.
void DispatchIndirect(VLMCommandEncoder& encoder, uint32_t count, uint32_t stride, ZRLBuffer* buffer, uint64_t offset) {
    const VLMComputePipelineState* const pipeline = encoder.GetComputeState().pipeline;
    // A missing pipeline is only logged at this point. PrepareDispatch then returns null, which
    // ends the call before the pointer is dereferenced.
    if (!pipeline)
        VLM_ERROR("Currently bound pipeline state is not a compute pipeline state");
    ZRLComputeCommandEncoder* const pass = PrepareDispatch(encoder);
    if (!pass)
        return;
    CountWork(encoder, VLMStat::Dispatches, *pipeline, count);
    // The index is 64-bit so that i * stride cannot wrap at 4 GiB: command 70000 at a stride of
    // 65536 begins 4587520000 bytes in.
    for (uint64_t i = 0; i < count; ++i)
        pass->dispatchThreadgroupsWithIndirectBuffer(buffer, offset + i * stride, pipeline->ThreadgroupSize());
}

// Raises zero components to 1: {0, 0, 0} becomes {1, 1, 1}, while {32, 1, 1} stays as it is.
// Direct mesh dispatches use this, whereas indirect ones pass on the zeros of ObjectThreadsOf.
ZRLSize AtLeastOne(const ZRLSize& size) {
    return {std::max<uint64_t>(size.width, 1), std::max<uint64_t>(size.height, 1), std::max<uint64_t>(size.depth, 1)};
}

} // namespace

// Building the variant that the pass needs may still fail, and make the pipeline a no-op.
ZRLRenderCommandEncoder* PrepareDraw(VLMCommandEncoder& encoder) {
    const RenderState& state = encoder.GetRenderState();
    // Tested first so that no pass is requested for a draw that would be dropped anyway.
    if (!state.UsablePipeline())
        return nullptr;
    ZRLRenderCommandEncoder& pass = encoder.GetRenderEncoder();
    // `state` refers to the encoder's live state, so this second test sees a pipeline that
    // GetRenderEncoder has just found unusable.
    return state.UsablePipeline() ? &pass : nullptr;
}

// Tests twice for the same reason as PrepareDraw. A caller that wants another pipeline variant
// changes the state and its dirty flag before calling this, as the indirect command buffer path
// does.
ZRLComputeCommandEncoder* PrepareDispatch(VLMCommandEncoder& encoder) {
    const ComputeState& state = encoder.GetComputeState();
    if (!state.UsablePipeline())
        return nullptr;
    ZRLComputeCommandEncoder& pass = encoder.GetComputeEncoder();
    return state.UsablePipeline() ? &pass : nullptr;
}

// Does nothing unless the device both lacks mesh shaders and needs the fence workaround. The
// request concerns the end of the pass, so it may come before or after the draw is encoded.
void NoteMeshWork(VLMCommandEncoder& encoder) {
    if (!VLMDevice::SupportMeshShaders && VLMDevice::NeedsFenceWorkaround)
        encoder.RequestSyncAfterPass();
}

uint32_t CommandsThatFit(const ZRLBuffer* buffer, uint64_t offset, uint32_t stride, uint32_t size, uint32_t limit) {
    // This keeps the unsigned subtraction below from wrapping: once the first command fits, length
    // - offset - size is at least 0.
    if (!buffer || !FitsWithin(offset, size, buffer->length()))
        return 0;
    // With 100 bytes, offset 10, size 16 and stride 20 this gives 74 / 20 + 1 = 4: the commands
    // start at 10, 30, 50 and 70, and a fifth at 90 would end at 106. With a stride of 0 all
    // commands read the same block, so the limit itself fits.
    return stride ? std::min<uint64_t>((buffer->length() - offset - size) / stride + 1, limit) : limit;
}

// Types other than DispatchMesh and DrawIndexed end up as a non-indexed draw, so the caller must
// have dealt with dispatches and rays, and have checked SuitsAction, before coming here.
void DrawIndirect(ZRLRenderCommandEncoder& pass, const RenderState& state, IndirectCommandType type, ZRLBuffer* buffer,
                  uint64_t offset) {
    const RenderState::IndexBuffer& indices = state.indexBuffer;
    if (type == IndirectCommandType::DispatchMesh)
        pass.drawMeshThreadgroupsWithIndirectBuffer(buffer, offset, ObjectThreadsOf(*state.pipeline),
                                                    state.pipeline->MeshThreadgroupSize());
    else if (type == IndirectCommandType::DrawIndexed)
        pass.drawIndexedPrimitives(state.primitiveType, indices.Type(), indices.buffer, indices.offset, buffer, offset);
    else
        pass.drawPrimitives(state.primitiveType, buffer, offset);
}

// All or nothing: if one of the `count` argument blocks lies outside the buffer, no command is
// encoded.
void DrawOrDispatchIndirect(VLMCommandEncoder& encoder, IndirectCommandType type, uint32_t count, uint32_t stride,
                            ZRLBuffer* buffer, uint64_t offset) {
    const uint32_t size = IndirectArgumentSize(type);
    if (size == 0) {
        VLM_UNSUPPORTED("D3D12_INDIRECT_ARGUMENT_TYPE");
        return;
    }
    if (CommandsThatFit(buffer, offset, stride, size, count) != count)
        return;
    // Rays are the raytracing layer's, which decodes its own record of such commands.
    if (type == IndirectCommandType::DispatchRays) {
        using Record = D3D12::DispatchRaysExecuteIndirectCommand;
        // The record lives on the stack and goes through EncodeCommandMap like a recorded one. If
        // no decoder has been entered for it, DropRecord logs an error and the rays are dropped.
        const Record rays{
            {{Record::kType, Record::kPasses, sizeof(Record)}}, count, stride, buffer, offset, nullptr, 0, 0};
        EncodeCommand(encoder, rays);
        return;
    }
    if (type == IndirectCommandType::Dispatch) {
        DispatchIndirect(encoder, count, stride, buffer, offset);
        return;
    }

    const RenderState& state = encoder.GetRenderState();
    if (!state.UsablePipeline() || !SuitsAction(*state.pipeline, type))
        return;
    // The emulated path prepares its own pass and does its own counting, so it has to branch off
    // before PrepareDraw and CountWork.
    if (IsEmulated(*state.pipeline)) {
        DrawWithMeshPipelineIndirect(encoder, type, count, stride, buffer, offset);
        return;
    }

    ZRLRenderCommandEncoder* const pass = PrepareDraw(encoder);
    if (!pass)
        return;
    const bool isMesh = type == IndirectCommandType::DispatchMesh;
    CountWork(encoder, isMesh ? VLMStat::MeshDispatches : VLMStat::Draws, *state.pipeline, count);
    if (isMesh)
        NoteMeshWork(encoder);
    for (uint64_t i = 0; i < count; ++i)
        DrawIndirect(*pass, state, type, buffer, offset + i * stride);
}

void EncodeDrawInstanced(VLMCommandEncoder& encoder, const DrawInstancedCommand& command) {
    // The names bind by position, so they must keep the field order of the arguments. The draw
    // call below takes the start before the count.
    const auto& [vertexCount, instanceCount, vertexStart, baseInstance] = command.arguments;
    if (ZRLRenderCommandEncoder* pass = PrepareDirectDraw(encoder, command.arguments))
        pass->drawPrimitives(encoder.GetRenderState().primitiveType, vertexStart, vertexCount, instanceCount,
                             baseInstance);
}

void EncodeDrawIndexedInstanced(VLMCommandEncoder& encoder, const DrawIndexedInstancedCommand& command) {
    const auto& draw = command.arguments;
    ZRLRenderCommandEncoder* const pass = PrepareDirectDraw(encoder, draw);
    if (!pass)
        return;
    const RenderState& state = encoder.GetRenderState();
    const RenderState::IndexBuffer& indices = state.indexBuffer;
    // The first index has to be turned into bytes here. At a buffer offset of 256 and a start of
    // 100, 16-bit indices are read from 256 + 100 * 2 = 456, 32-bit ones from 656.
    const uint64_t indexSize = indices.is32Bit ? sizeof(uint32_t) : sizeof(uint16_t);
    pass->drawIndexedPrimitives(state.primitiveType, draw.indexCount, indices.Type(), indices.buffer,
                                indices.offset + draw.indexStart * indexSize, draw.instanceCount, draw.baseVertex,
                                draw.baseInstance);
}

void EncodeDispatch(VLMCommandEncoder& encoder, const DispatchCommand& command) {
    ZRLComputeCommandEncoder* const pass = PrepareDispatch(encoder);
    if (!pass)
        return;
    // Read only after PrepareDispatch has returned a pass, which implies a usable pipeline.
    const VLMComputePipelineState& pipeline = *encoder.GetComputeState().pipeline;
    CountWork(encoder, VLMStat::Dispatches, pipeline);

    const auto& [x, y, z] = command.arguments.threadgroupsPerGrid;
    ZRLSize threadgroups{x, y, z};
    // With the override on, a shader detected as this kind runs with a fixed number of
    // threadgroups, whatever the application asked for.
    if (pipeline.DetectedKind() == IRComputeShaderKind::PersistentThreads && VLMDevice::NaniteWgCountOverride) {
        VLM_UNSUPPORTED("Detected Nanite shader that relies on persistent thread");
        threadgroups = VLMComputePipelineState::kPersistentDispatchSize;
    }
    pass->dispatchThreadgroups(threadgroups, pipeline.ThreadgroupSize());

    // The barrier follows the dispatch, so that later work in the pass sees what it wrote to
    // buffers and textures. Both the shader kind and the detected engine must match, which spares
    // other dispatches the cost.
    if (pipeline.DetectedKind() == IRComputeShaderKind::ClearWithoutBarrier &&
        VLMDetectApplication().engineID == EngineID::Win64Shipping) {
        VLM_UNSUPPORTED("Detected ClearShader shader missing UAV barrier");
        pass->memoryBarrierWithScope(ZRLBarrierScope::Buffers | ZRLBarrierScope::Textures);
    }
}

void EncodeDispatchMesh(D3D12CommandEncoder& encoder, const D3D12::DispatchMeshCommand& command) {
    const VLMGraphicsPipelineState* const pipeline = encoder.GetRenderState().UsablePipeline();
    if (!pipeline || !SuitsAction(*pipeline, IndirectCommandType::DispatchMesh))
        return;
    if (ZRLRenderCommandEncoder* pass = PrepareDraw(encoder)) {
        CountWork(encoder, VLMStat::MeshDispatches, *pipeline);
        pass->drawMeshThreadgroups({command.x, command.y, command.z},
                                   AtLeastOne(pipeline->AmplificationThreadgroupSize()),
                                   AtLeastOne(pipeline->MeshThreadgroupSize()));
    }
}

void EncodeDrawInstancedIndirect(VLMCommandEncoder& encoder, const DrawInstancedIndirectCommand& command) {
    EncodeIndirect(encoder, IndirectCommandType::Draw, command);
}

void EncodeDrawIndexedInstancedIndirect(VLMCommandEncoder& encoder,
                                        const DrawIndexedInstancedIndirectCommand& command) {
    EncodeIndirect(encoder, IndirectCommandType::DrawIndexed, command);
}

void EncodeDispatchIndirect(VLMCommandEncoder& encoder, const DispatchIndirectCommand& command) {
    // Without a pipeline the command is dropped here, silently and uncounted; DispatchIndirect
    // would log an error for it.
    if (encoder.GetComputeState().pipeline)
        EncodeIndirect(encoder, IndirectCommandType::Dispatch, command);
}

// The work that reads the patched arguments may lie in later passes too, hence the barriers beyond this one.
void EncodePatchIndirectCommands(VLMCommandEncoder& encoder, const PatchIndirectCommandsCommand& command) {
    const VLMHelperLibrary& helpers = encoder.Device().Helpers();
    if (command.dispatches) {
        ZRLComputePipelineState* const pipeline = helpers.ComputePipeline(Helper::patchExecuteIndirectCompute);
        if (!pipeline)
            return;
        ZRLComputeCommandEncoder& pass = encoder.BorrowComputePass({});
        pass.setComputePipelineState(pipeline);
        pass.setBuffer(command.predication.buffer, command.predication.offset, helper::kFirstComputeIndex);
        pass.setBuffer(command.entries.buffer, command.entries.offset, helper::kFirstComputeIndex + 1);
        // One threadgroup of a single thread for each entry in use.
        pass.dispatchThreadgroups({command.used, 1, 1}, {1, 1, 1});
        encoder.EnqueueInternalBarrier(StageType::Compute, StageType::Compute);
        return;
    }

    ZRLRenderPipelineState* const pipeline = helpers.RenderPipeline(Helper::patchExecuteIndirectRender);
    if (!pipeline)
        return;
    ZRLRenderCommandEncoder& pass = encoder.GetRenderEncoder();
    pass.setRenderPipelineState(pipeline);
    pass.setBuffer(ZRLStage::Vertex, command.predication.buffer, command.predication.offset, helper::kFirstRenderIndex);
    pass.setBuffer(ZRLStage::Vertex, command.entries.buffer, command.entries.offset, helper::kFirstRenderIndex + 1);
    RunVertexThreads(pass, command.used);
    pass.memoryBarrierWithScope(ZRLBarrierScope::Buffers, ZRLStage::Vertex, ZRLStage::Vertex | ZRLStage::Object);
    encoder.RequestRenderVertexBarrier();
    // The helper's pipeline was set on the pass directly, so the encoder must be made to set the
    // application's again, or the next draw would run the helper.
    RestoreRenderPipeline(encoder);
}
