// The replay handlers: one for each record, called while the platform encoder of the record's store is open.

#include "Submodules/JRL/runtime/jrl_command_replayer.h"
#include "Submodules/JRL/runtime/jrl_execute_indirect_signature.h"
#include "Submodules/JRL/runtime/jrl_replay_scalers.h"

namespace jrl {
namespace {

using namespace jrl_library;
using Replayer = JRLCommandReplayer;

// Helpers run as a single row of threads, so the group extends in one dimension only.
constexpr ZRLSize kHelperThreadgroup{kThreadgroupWidth, 1, 1};

// The encoder is chosen at compile time through a member pointer, one instance for each range
// opcode that MakeHandlers registers. Begin gets the command buffer, the plan and the current
// position, and must run before other records of the range, which use the platform encoder
// directly.
template <auto encoder>
void ReplayBeginRange(Replayer& replayer, const JRLCommand&) {
    (replayer.*encoder).Begin(replayer.CommandBuffer(), replayer.Plan(), replayer.Current());
}

// One handler serves every encoder type, since the replayer knows which encoder is current.
void ReplayEndRange(Replayer& replayer, const JRLCommand&) {
    replayer.CurrentEncoder().End();
}

void ReplayDraw(Replayer& replayer, const DrawCommand& command) {
    const ZRLDrawPrimitivesIndirectArguments& draw = command.value;
    // The primitive type is not in the record. It is what ReplaySetPrimitiveTopology last stored,
    // so that record has to come before the draw.
    replayer.render->drawPrimitives(replayer.render.primitiveType, draw.vertexStart, draw.vertexCount,
                                    draw.instanceCount, draw.baseInstance);
}

void ReplayDrawIndexed(Replayer& replayer, const DrawIndexedCommand& command) {
    const ZRLDrawIndexedPrimitivesIndirectArguments& draw = command.value;
    const IndexBuffer& indices = replayer.render.indexBuffer;
    // The record counts in indices but the encoder wants an address. An indexStart of 6 is 12
    // bytes into 16-bit indices and 24 bytes into 32-bit ones.
    const uint64_t offset =
        draw.indexStart * (indices.type == ZRLIndexType::UInt16 ? sizeof(uint16_t) : sizeof(uint32_t));
    // Passes the length that is left after the start. Subtraction stops at 0: with a length of 100
    // and an offset of 120 it gives 0, where plain unsigned arithmetic would wrap to a huge
    // length.
    replayer.render->drawIndexedPrimitives(replayer.render.primitiveType, draw.indexCount, indices.type,
                                           indices.address + offset, SubtractSaturating(indices.length, offset),
                                           draw.instanceCount, draw.baseVertex, draw.baseInstance);
}

void ReplayDrawMesh(Replayer& replayer, const DrawMeshCommand& command) {
    // Mesh draws need the threadgroup sizes of both stages at the call, so they come from the
    // pipeline that ReplaySetRenderPipelineState kept.
    const RenderPipeline& pipeline = replayer.render.pipeline;
    replayer.render->drawMeshThreadgroups(command.value, pipeline.threadsPerObjectThreadgroup,
                                          pipeline.threadsPerMeshThreadgroup);
}

void ReplayDispatchThreadsPerTile(Replayer& replayer, const DispatchThreadsPerTileCommand& command) {
    replayer.render->dispatchThreadsPerTile(command.value);
}

void ReplayDispatch(Replayer& replayer, const DispatchCommand& command) {
    // The group size is the one stored with the last compute pipeline. A dispatch therefore
    // depends on an earlier pipeline record in replay order.
    replayer.compute.Next().dispatchThreadgroups(command.value, replayer.compute.threadsPerThreadgroup);
}

void ReplayDispatchThreads(Replayer& replayer, const DispatchThreadsCommand& command) {
    replayer.compute.Next().dispatchThreads(command.value, replayer.compute.threadsPerThreadgroup);
}

// Issues one command whose arguments the GPU reads at the given address. ReplayIndirect and the
// direct mode of ReplayExecuteIndirect share it, and both rely on the state kept in the encoders:
// primitive type, index buffer and threadgroup sizes.
void EncodeIndirect(Replayer& replayer, ArgumentType command, ZRLGPUAddress arguments) {
    RenderEncoder& render = replayer.render;
    switch (command) {
    case ArgumentType::Draw: return render->drawPrimitives(render.primitiveType, arguments);
    case ArgumentType::DrawIndexed:
        // The index buffer is passed whole, without an offset, because the starting index is among
        // the arguments in GPU memory and unknown here.
        return render->drawIndexedPrimitives(render.primitiveType, render.indexBuffer.type, render.indexBuffer.address,
                                             render.indexBuffer.length, arguments);
    case ArgumentType::DrawMesh:
        return render->drawMeshThreadgroupsWithIndirectBuffer(arguments, render.pipeline.threadsPerObjectThreadgroup,
                                                              render.pipeline.threadsPerMeshThreadgroup);
    case ArgumentType::Dispatch:
        return replayer.compute.Next().dispatchThreadgroupsWithIndirectBuffer(arguments,
                                                                              replayer.compute.threadsPerThreadgroup);
    // Stands for DispatchThreads. No threadgroup size is passed, unlike for Dispatch, so it has to
    // be in the arguments themselves. Argument types that are not commands would land here too, so
    // callers must pass only command types.
    default: return replayer.compute.Next().dispatchThreadsWithIndirectBuffer(arguments);
    }
}

template <ArgumentType kind>
void ReplayIndirect(Replayer& replayer, const JRLCommand& header) {
    // Five opcodes share this record, so its type cannot tell them apart; the kind comes from the
    // template argument instead.
    const auto& command = header.As<IndirectCommand>();
    // With a count of 3 and a stride of 32, the arguments are read at offsets 0, 32 and 64. A
    // count of 0 issues nothing.
    for (uint64_t index = 0; index < command.count; ++index)
        EncodeIndirect(replayer, kind, command.arguments + index * command.stride);
}

// The range is a template parameter because two records use this with different range types, and
// the encoder has an overload for each. The current encoder type decides where the commands run;
// whatever is not render goes to compute.
template <class Range>
void EncodeExecuteCommands(Replayer& replayer, ZRLIndirectCommandBuffer* buffer, Range range) {
    if (replayer.Current().type == JRLEncoderType::Render)
        replayer.render->executeCommandsInBuffer(buffer, range);
    else
        replayer.compute.Next().executeCommandsInBuffer(buffer, range);
}

template <class Record>
void ReplayExecuteCommands(Replayer& replayer, const Record& command) {
    EncodeExecuteCommands(replayer, command.buffer, command.range);
}

void ReplayResetCommands(Replayer& replayer, const ResetCommandsCommand& command) {
    replayer.compute.Next().resetCommandsInBuffer(command.buffer, command.range);
}

void ReplayCopyCommands(Replayer& replayer, const CopyCommandsCommand& command) {
    replayer.compute.Next().copyIndirectCommandBuffer(command.source, command.sourceRange, command.destination,
                                                      command.destinationIndex);
}

// Points the argument tables at the data of one command. Inline constants are read in place from
// the command as the application wrote it, while argument buffer bindings are read from the
// converted copy. Other argument types are skipped, since they need no table slot.
void BindCommandArguments(Replayer& replayer, const JRLExecuteIndirectSignature& signature, ZRLGPUAddress original,
                          ZRLGPUAddress converted) {
    // The index is needed besides the descriptor, because the signature looks up the offset of
    // inline constants by it.
    for (uint32_t index = 0; index < signature.Descriptors().size(); ++index) {
        const ExecuteIndirectArgumentDesc& argument = signature.Descriptors()[index];
        if (argument.type != ArgumentType::InlineConstants && argument.type != ArgumentType::ArgumentBufferBinding)
            continue;
        // Offsets in the converted command are counted in 32-bit words, so a wordOffset of 6 is 24
        // bytes.
        const ZRLGPUAddress address = argument.type == ArgumentType::InlineConstants
                                          ? original + signature.GetInlineConstantsOffset(index)
                                          : converted + argument.wordOffset * sizeof(uint32_t);
        // One argument may be visible to several stages, and each of their tables gets the same
        // address.
        for (BindPointIndex point : EachBit(argument.bindPoints))
            replayer.Table(point).SetBuffer(argument.slot, address);
    }
}

// Only the GPU knows the count, so in direct mode every possible command is issued. Those beyond it are empty.
void ReplayExecuteIndirect(Replayer& replayer, const ExecuteIndirectCommand& command) {
    // With an indirect command buffer the commands are already encoded in it and the range bounds
    // how many run. Without one, the loop below issues them singly.
    if (command.commandBuffer)
        return EncodeExecuteCommands(replayer, command.commandBuffer, command.executionRange);
    const JRLExecuteIndirectSignature& signature = *command.signature;
    for (uint64_t index = 0; index < command.maxCommandCount; ++index) {
        // Original and converted commands have different strides and are stepped separately. With
        // strides of 32 and 48, command 2 lies at 64 in the first and at 96 in the second.
        const ZRLGPUAddress converted = command.convertedCommands + index * signature.ConvertedStride();
        // Bindings go first, because the tables are shared by the whole loop and each command must
        // see its own data. Afterwards the slots still hold the addresses of the last command.
        BindCommandArguments(replayer, signature, command.commands + index * signature.Stride(), converted);
        EncodeIndirect(replayer, signature.Command(), converted);
    }
}

// Runs a helper once for each thread: as a kernel, or as the vertex function of that many points.
void RunHelper(RenderEncoder& render, ZRLRenderPipelineState* pipeline, uint64_t threads) {
    // Changes the pipeline on the encoder but not render.pipeline, so the next ordinary draw needs
    // a pipeline record before it.
    render->setRenderPipelineState(pipeline);
    render->drawPrimitives(ZRLPrimitiveType::Point, 0, threads);
}

void RunHelper(ComputeEncoder& compute, ZRLComputePipelineState* pipeline, uint64_t threads) {
    compute->setComputePipelineState(pipeline);
    // Counts threads rather than groups, so the total need not be a multiple of the group width.
    compute->dispatchThreads({threads, 1, 1}, kHelperThreadgroup);
}

// Converts the commands of one call, using the header and state buffers of that call.
// ReplayExecuteIndirectSetup has bound the table's stage and placed the barriers around it, so
// this must not run by itself.
void RunSetupPass(Replayer& replayer, ArgumentTable& table, const ExecuteIndirectSetupInfo::CommandInfo& call) {
    const JRLExecuteIndirectSignature& signature = *call.record->signature;
    const ExecuteIndirectPipeline& pipeline = signature.SetupPipeline();
    table.SetBuffer(kHeaderIndex, call.header.gpuAddress);
    table.SetBuffer(kStateIndex, call.state.gpuAddress);
    // A function table is bound by resource ID, not by address; the added flag marks the value as
    // such.
    if (pipeline.functionTable)
        table.SetBuffer(kFunctionTableIndex, pipeline.functionTable->gpuResourceID() | kBindingIsResource);

    // An indirect command buffer is executed only as far as the count, so only that much needs converting.
    const uint64_t threads = uint64_t(call.record->maxCommandCount) * signature.ThreadsPerCommand();
    // Without state the thread count is known here: 100 commands at 2 threads each make 200. With
    // state the GPU supplies it through stepArguments. Either way the helper runs as a point draw
    // or as a dispatch, depending on which pipeline the signature has.
    if (!call.state && pipeline.render) {
        RunHelper(replayer.render, pipeline.render.Get(), threads);
    } else if (!call.state) {
        RunHelper(replayer.compute, pipeline.compute.Get(), threads);
    } else if (pipeline.render) {
        replayer.render->setRenderPipelineState(pipeline.render.Get());
        replayer.render->drawPrimitives(ZRLPrimitiveType::Point, call.stepArguments);
    } else {
        replayer.compute->setComputePipelineState(pipeline.compute.Get());
        replayer.compute->dispatchThreadsWithIndirectBuffer(call.stepArguments);
    }
}

// Works on a whole group of calls in two steps: one preparation helper with a thread for each
// call, then a conversion pass for each call. Grouping keeps the number of barriers at three, or
// four with later encoders, however many calls there are.
void ReplayExecuteIndirectSetup(Replayer& replayer, const JRLExecuteIndirectSetupCommand& command) {
    // The record carries only a key; the calls themselves are kept by the list that is being
    // replayed.
    const ExecuteIndirectSetupInfo& group = replayer.Current().list->GetExecuteIndirectSetupInfo(command.value);
    // An empty group needs neither barriers nor helpers.
    if (group.calls.empty())
        return;
    const bool isRender = group.type == JRLEncoderType::Render;
    ReplayEncoder& encoder = replayer.CurrentEncoder();
    // Inside a render pass helpers run as vertex functions, hence the vertex table and the vertex
    // stage for the barriers.
    ArgumentTable& table = replayer.Table(isRender ? kVertexBindPoint : kComputeBindPoint);
    const ZRLStages stage = isRender ? ZRLStage::Vertex : ZRLStage::Dispatch;
    const auto barrierBefore = [&](ZRLStages consumers) {
        encoder.Platform().barrierAfterEncoderStages(stage, consumers, ZRL4VisibilityOption::Device);
    };

    // The commands and counts may have been written by earlier work in this encoder, which must
    // finish before the helper reads them.
    barrierBefore(stage);
    table.SetBuffer(kArgumentsIndex, group.prepareEntries);
    if (isRender)
        RunHelper(replayer.render, replayer.context.PrepareRenderPipeline(), group.calls.size());
    else
        RunHelper(replayer.compute, replayer.context.PrepareComputePipeline(), group.calls.size());
    // The conversion passes must see what the preparation wrote, including arguments that they are
    // themselves issued with.
    barrierBefore(stage);

    ZRLStages consumers;
    for (const ExecuteIndirectSetupInfo::CommandInfo& call : group.calls) {
        RunSetupPass(replayer, table, call);
        // Mesh draws start at the object stage, which runs no vertex work, so a barrier on the
        // vertex stage alone would not hold them back. The stages of all calls are gathered so
        // that one barrier serves the group.
        consumers |= call.record->signature->Command() == ArgumentType::DrawMesh ? ZRLStage::Object : stage;
    }
    barrierBefore(consumers);
    // The barrier above ends with this encoder. Calls replayed in later ones need a barrier on the
    // queue as well.
    if (group.hasCallsInLaterEncoders)
        encoder.BarrierBeforeQueue(StageAt(FirstStageOf(group.type)), StagesOf(group.type));
}

template <class Record>
void ReplayFill(Replayer& replayer, const Record& command) {
    // Keeps the fill in order with the dispatches around it, which may touch the same memory.
    replayer.compute.Serialize();
    replayer.compute.table.SetBuffer(kArgumentsIndex, command.arguments);
    // Leaves the fill pipeline and its arguments set on the encoder; threadsPerThreadgroup still
    // describes the pipeline set before.
    RunHelper(replayer.compute, command.pipeline, command.threadCount);
}

// Sets the state the draw depends on rather than trusting what earlier draws left, and does not
// put the old state back. Later draws in the same encoder need their own state set again. Clears
// and resolves both come through here.
void EncodeFullscreenDraw(RenderEncoder& render, const FullscreenDraw& draw) {
    render->setDepthStencilState(draw.depthStencilState);
    render->setRenderPipelineState(draw.pipeline);
    // Without culling, the triangles cover the rectangle whatever winding was set before.
    render->setCullMode(ZRLCullMode::None);
    render->setScissorRect(render.Clamp(draw.rectangle));
    render.Table(kFragmentBindPoint).SetBuffer(kArgumentsIndex, draw.arguments);
    // Covers the layers in a single draw: 6 layers take 6 * kVerticesPerLayer vertices, and the
    // vertex number is enough to tell the layer.
    render->drawPrimitives(ZRLPrimitiveType::Triangle, 0, uint64_t(draw.layerCount) * kVerticesPerLayer);
}

void ReplayClearTexture(Replayer& replayer, const ClearTextureCommand& command) {
    EncodeFullscreenDraw(replayer.render, command.value);
}

void ReplayResolve(Replayer& replayer, const ResolveCommand& command) {
    // The source must be in the fragment table before the draw that samples it; the remaining
    // arguments follow through EncodeFullscreenDraw.
    replayer.Table(kFragmentBindPoint)->setTexture(command.source->gpuResourceID(), kResolveSourceIndex);
    EncodeFullscreenDraw(replayer.render, command.draw);
}

void ReplayCopyBuffer(Replayer& replayer, const CopyBufferCommand& copy) {
    replayer.blit.Next().copyFromBuffer(copy.source, copy.sourceOffset, copy.destination, copy.destinationOffset,
                                        copy.size);
}

void ReplayCopyTexture(Replayer& replayer, const CopyTextureCommand& copy) {
    replayer.blit.Next().copyFromTexture(copy.source, copy.destination);
}

// A copy between a texture and a buffer can move only one plane of a combined depth and stencil
// format, so the plane must be named. Other formats take no option. For combined ones, anything
// but Depth is taken as stencil.
ZRLBlitOption PlaneOption(const TextureBox& box) {
    if (!InfoOf(box.texture->pixelFormat()).IsCombinedDepthStencil())
        return ZRLBlitOption::None;
    return box.planes == JRLTexturePlane::Depth ? ZRLBlitOption::DepthFromDepthStencil
                                                : ZRLBlitOption::StencilFromDepthStencil;
}

// Texture to buffer; CopyIn is its mirror. The staged texture copy uses both, the plain buffer
// copies one each.
void CopyOut(ZRLCopyEncoder& blit, const TextureBox& box, const ZRLSize& size, const BufferImage& image) {
    blit.copyFromTexture(box.texture, box.slice, box.level, box.origin, size, image.buffer, image.offset,
                         image.bytesPerRow, image.bytesPerImage, PlaneOption(box));
}

void CopyIn(ZRLCopyEncoder& blit, const TextureBox& box, const ZRLSize& size, const BufferImage& image) {
    blit.copyFromBuffer(image.buffer, image.offset, image.bytesPerRow, image.bytesPerImage, size, box.texture,
                        box.slice, box.level, box.origin, PlaneOption(box));
}

void ReplayCopyTextureRegion(Replayer& replayer, const CopyTextureRegionCommand& copy) {
    ZRLCopyEncoder& blit = replayer.blit.Next();
    const TextureBox &from = copy.source, &to = copy.destination;
    // A direct copy uses the source size for both sides and needs no staging memory.
    if (copy.type == TextureCopyType::Direct) {
        blit.copyFromTexture(from.texture, from.slice, from.level, from.origin, copy.sourceSize, to.texture, to.slice,
                             to.level, to.origin);
        return;
    }
    // Goes through a buffer when the textures cannot be copied directly. Both halves use the same
    // staging layout, so the sizes must describe the same bytes, though they may differ in texels:
    // a 16 by 16 region of 4 by 4 blocks matches 4 by 4 texels of the same size as a block.
    CopyOut(blit, from, copy.sourceSize, copy.staging);
    // The second copy reads what the first writes, so it has to wait; without the barrier the two
    // could overlap.
    replayer.blit.InlineBarrier();
    CopyIn(blit, to, copy.destinationSize, copy.staging);
}

void ReplayCopyTextureToBuffer(Replayer& replayer, const CopyTextureToBufferCommand& copy) {
    CopyOut(replayer.blit.Next(), copy.box, copy.size, copy.image);
}

void ReplayCopyBufferToTexture(Replayer& replayer, const CopyBufferToTextureCommand& copy) {
    CopyIn(replayer.blit.Next(), copy.box, copy.size, copy.image);
}

void ReplayGenerateMipMaps(Replayer& replayer, const GenerateMipMapsCommand& command) {
    replayer.blit.Next().generateMipmapsForTexture(command.value);
}

void ReplayBuildAccelerationStructure(Replayer& replayer, const BuildAccelerationStructureCommand& command) {
    // The descriptor is reached through a pointer in the record, so it must stay alive until
    // replay.
    replayer.accelerationStructure.Next().buildAccelerationStructure(command.structure, *command.descriptor,
                                                                     command.scratch);
}

void ReplayRefitAccelerationStructure(Replayer& replayer, const RefitAccelerationStructureCommand& command) {
    replayer.accelerationStructure.Next().refitAccelerationStructure(
        command.source, *command.descriptor, command.destination, command.scratch, command.options);
}

void ReplayCopyAccelerationStructure(Replayer& replayer, const CopyAccelerationStructureCommand& command) {
    ZRL4ComputeCommandEncoder& encoder = replayer.accelerationStructure.Next();
    // Compacting writes a smaller structure, so the destination may be sized by the compacted
    // size; a plain copy needs the full size.
    if (command.compact)
        encoder.copyAndCompactAccelerationStructure(command.source, command.destination);
    else
        encoder.copyAccelerationStructure(command.source, command.destination);
}

void ReplayWriteCompactedAccelerationStructureSize(Replayer& replayer,
                                                   const WriteCompactedAccelerationStructureSizeCommand& command) {
    // The range is 8 bytes long, so the size is written as a 64-bit value and the destination
    // needs room for one.
    replayer.accelerationStructure.Next().writeCompactedAccelerationStructureSize(
        command.structure, {command.destination, sizeof(uint64_t)});
}

void ReplaySetPrimitiveTopology(Replayer& replayer, const SetPrimitiveTopologyCommand& command) {
    // Touches no encoder: the primitive type is an argument of each draw, so it is only remembered
    // here.
    replayer.render.primitiveType = command.value;
}

void ReplaySetViewportsScissor(Replayer& replayer, const SetViewportsScissorCommand& command) {
    // Only the first count entries are filled, and only those are passed on. The count must not
    // exceed kZRLMaxViewports, the size of both arrays.
    std::array<ZRLViewport, kZRLMaxViewports> viewports;
    std::array<ZRLScissorRect, kZRLMaxViewports> scissors;
    for (uint32_t index = 0; index < command.count; ++index) {
        viewports[index] = command.Entries()[index].viewport;
        // Clamped because a scissor rectangle may not reach beyond the render target, while the
        // recorded one might.
        scissors[index] = replayer.render.Clamp(command.Entries()[index].scissor);
    }
    replayer.render->setViewports({viewports.data(), command.count});
    replayer.render->setScissorRects({scissors.data(), command.count});
}

void ReplaySetDepthStencilState(Replayer& replayer, const SetDepthStencilStateCommand& command) {
    replayer.render->setDepthStencilState(command.value);
}

void ReplaySetRenderPipelineState(Replayer& replayer, const SetRenderPipelineStateCommand& command) {
    replayer.render->setRenderPipelineState(command.value.state);
    // Kept besides the state object for its threadgroup sizes, which mesh draws must pass
    // themselves.
    replayer.render.pipeline = command.value;
}

void ReplaySetComputePipelineState(Replayer& replayer, const SetComputePipelineStateCommand& command) {
    replayer.compute->setComputePipelineState(command.value.state);
    // Dispatches take the group size as an argument, so it has to be remembered along with the
    // pipeline.
    replayer.compute.threadsPerThreadgroup = command.value.threadsPerThreadgroup;
}

void ReplaySetBlendColors(Replayer& replayer, const SetBlendColorsCommand& command) {
    const auto [red, green, blue, alpha] = command.value;
    replayer.render->setBlendColorRed(red, green, blue, alpha);
}

void ReplaySetStencilRefs(Replayer& replayer, const SetStencilRefsCommand& command) {
    replayer.render->setStencilFrontReferenceValue(command.value.front, command.value.back);
}

void ReplaySetDepthBounds(Replayer& replayer, const SetDepthBoundsCommand& command) {
    replayer.render->setDepthTestMinBound(command.value.minimum, command.value.maximum);
}

void ReplaySetDepthBias(Replayer& replayer, const SetDepthBiasCommand& command) {
    replayer.render->setDepthBias(command.value.bias, command.value.slopeScale, command.value.clamp);
}

void ReplaySetCullMode(Replayer& replayer, const SetCullModeCommand& command) {
    replayer.render->setCullMode(command.value);
}

void ReplaySetDepthClipMode(Replayer& replayer, const SetDepthClipModeCommand& command) {
    replayer.render->setDepthClipMode(command.value);
}

void ReplaySetFrontFacingWinding(Replayer& replayer, const SetFrontFacingWindingCommand& command) {
    replayer.render->setFrontFacingWinding(command.value);
}

void ReplaySetFillMode(Replayer& replayer, const SetFillModeCommand& command) {
    replayer.render->setTriangleFillMode(command.value);
}

void ReplaySetIndexBuffer(Replayer& replayer, const SetIndexBufferCommand& command) {
    // There is no index buffer binding on the encoder; type, address and length are handed to each
    // indexed draw.
    replayer.render.indexBuffer = command.value;
}

void ReplaySetImageBlockSize(Replayer& replayer, const SetImageBlockSizeCommand& command) {
    replayer.compute->setImageblockWidth(command.value.width, command.value.height);
}

void ReplaySetBuffers(Replayer& replayer, const JRLSetBuffersCommand& command) {
    ArgumentTable& table = replayer.Table(command.bindPoint);
    // Visits only the slots in the record, so the others keep their bindings. A binding is a
    // 64-bit value, either an address or a resource ID with its flag. Going through SetBuffer lets
    // ReplayResetVisibilityQueries read a slot back later.
    command.ForEach([&](uint32_t slot, uint64_t binding) { table.SetBuffer(slot, binding); });
}

void ReplaySetTextures(Replayer& replayer, const SetTexturesCommand& command) {
    ArgumentTable& table = replayer.Table(command.bindPoint);
    // Textures and samplers go straight to the platform table and, unlike buffers, are not read
    // back here.
    command.ForEach([&](uint32_t slot, ZRLResourceID texture) { table->setTexture(texture, slot); });
}

void ReplaySetSamplers(Replayer& replayer, const SetSamplersCommand& command) {
    ArgumentTable& table = replayer.Table(command.bindPoint);
    command.ForEach([&](uint32_t slot, ZRLResourceID sampler) { table->setSamplerState(sampler, slot); });
}

void ReplaySetThreadGroupMemoryLengths(Replayer& replayer, const SetThreadGroupMemoryLengthsCommand& command) {
    command.ForEach([&](uint32_t slot, uint64_t length) {
        // Threadgroup memory exists for kernels and object functions. A bind point other than
        // compute is taken to mean the object stage.
        if (command.bindPoint == kComputeBindPoint)
            replayer.compute->setThreadgroupMemoryLength(length, slot);
        else
            replayer.render->setObjectThreadgroupMemoryLength(length, slot);
    });
}

void ReplayInlineMemoryBarrier(Replayer& replayer, const InlineMemoryBarrierCommand&) {
    replayer.CurrentEncoder().InlineBarrier();
}

void ReplayBackwardStageBarrier(Replayer& replayer, const BackwardStageBarrierCommand& barrier) {
    // The two barriers reach different work: the inline one orders commands within this encoder,
    // the queue one waits for earlier encoders. A producer may be on either side, so a record can
    // ask for both.
    if (barrier.withInlineBarrier)
        replayer.CurrentEncoder().InlineBarrier();
    replayer.CurrentEncoder().BarrierAfterQueue(barrier.producers, barrier.consumers);
}

void ReplaySetVisibilityResultMode(Replayer& replayer, const SetVisibilityResultModeCommand& command) {
    // Results are 64-bit counters in a row, so query 5 is written at byte 40.
    replayer.render->setVisibilityResultMode(command.value.mode, command.value.query * sizeof(uint64_t));
    // Lets the render encoder know that counting is on, as the platform encoder is not asked for
    // it.
    replayer.render.countsVisibility = command.value.mode != ZRLVisibilityResultMode::Disabled;
}

// Clears the counters of the listed queries inside the open render pass, as a point draw with one
// vertex for each query. That avoids ending the pass for a compute dispatch.
void ReplayResetVisibilityQueries(Replayer& replayer, const ResetVisibilityQueriesCommand& command) {
    // The pipeline may be missing, in which case the counters are left as they are.
    if (command.count == 0 || !replayer.context.ResetVisibilityPipeline())
        return;
    RenderEncoder& render = replayer.render;
    // The barrier that beginning the query asked for may lie further on in the encoder.
    if (command.followsEarlierUse)
        render.BarrierAfterQueue(JRLStage::Render | JRLStage::Blit, JRLStage::Vertex);

    // The list does not know that these slots are borrowed, and will not send its own bindings again.
    ArgumentTable& table = render.Table(kVertexBindPoint);
    // Read before the slots are overwritten, and put back after the helper draw.
    const uint64_t ownResults = table.Buffer(kVisibilityBufferIndex), ownQueries = table.Buffer(kQueryListIndex);
    table.SetBuffer(kVisibilityBufferIndex, replayer.context.VisibilityBuffer()->gpuAddress());
    table.SetBuffer(kQueryListIndex, command.queries);
    // The helper's pipeline stays set on the encoder; only the two buffer slots are restored
    // below.
    RunHelper(render, replayer.context.ResetVisibilityPipeline(), command.count);
    table.SetBuffer(kVisibilityBufferIndex, ownResults);
    table.SetBuffer(kQueryListIndex, ownQueries);

    // A query may go on counting in later passes.
    render->barrierAfterEncoderStages(ZRLStage::Vertex, render.FirstStages(), ZRL4VisibilityOption::Device);
    // The fragment stage does the counting, so in later encoders it waits for this vertex work.
    render.BarrierBeforeQueue(JRLStage::Vertex, JRLStage::Fragment);
}

// Does nothing, but gives the opcode an entry, so that replay never meets a null handler for it.
void ReplayBreadcrumb(Replayer&, const JRLCommand&) {}

// Maps an opcode to its handler by position. NextSegment is the size of the array, so it and
// higher opcodes have no entry, and an opcode that was never added stays null.
struct HandlerTable {
    std::array<ReplayCommandFunc, size_t(Opcode::NextSegment)> handlers{};

    // Adding an opcode twice silently keeps the later handler.
    constexpr void Add(Opcode opcode, ReplayCommandFunc handler) { handlers[size_t(opcode)] = handler; }

    // Each handler goes under the opcode of the record that it takes.
    template <auto... typed>
    constexpr void AddTyped() {
        (AddOne<typed>(typed), ...);
    }

private:
    // The handler comes in twice: as a function argument, from which the record type is deduced,
    // and as a template argument, which the lambda can call without capturing it. Only a lambda
    // without captures converts to the plain function pointer that the table stores.
    template <auto handler, class Record>
    constexpr void AddOne(void (*)(Replayer&, const Record&)) {
        Add(Record::kOpcode,
            [](Replayer& replayer, const JRLCommand& command) { handler(replayer, command.As<Record>()); });
    }
};

constexpr auto MakeHandlers() {
    HandlerTable table;
    // These handlers take the bare command header, which has no opcode of its own to deduce, so
    // their opcodes are written out.
    table.Add(Opcode::BeginRenderRange, ReplayBeginRange<&Replayer::render>);
    table.Add(Opcode::BeginComputeRange, ReplayBeginRange<&Replayer::compute>);
    table.Add(Opcode::BeginBlitRange, ReplayBeginRange<&Replayer::blit>);
    table.Add(Opcode::BeginAccelerationStructureRange, ReplayBeginRange<&Replayer::accelerationStructure>);
    for (JRLEncoderType type : kEncoderTypes)
        table.Add(RangeCommand::EndOpcode(type), ReplayEndRange);

    // The kind given here must agree with the opcode, as nothing checks the pair.
    table.Add(Opcode::DrawIndirect, ReplayIndirect<ArgumentType::Draw>);
    table.Add(Opcode::DrawIndexedIndirect, ReplayIndirect<ArgumentType::DrawIndexed>);
    table.Add(Opcode::DrawMeshIndirect, ReplayIndirect<ArgumentType::DrawMesh>);
    table.Add(Opcode::DispatchIndirect, ReplayIndirect<ArgumentType::Dispatch>);
    table.Add(Opcode::DispatchThreadsIndirect, ReplayIndirect<ArgumentType::DispatchThreads>);
    table.Add(Opcode::Breadcrumb, ReplayBreadcrumb);

    // From here on the record type supplies the opcode. A new record needs a handler with the same
    // two parameters and a place in one of these lists.
    table.AddTyped<ReplayDraw, ReplayDrawIndexed, ReplayDrawMesh, ReplayDispatchThreadsPerTile, ReplayDispatch,
                   ReplayDispatchThreads>();
    table.AddTyped<ReplayExecuteCommands<ExecuteCommandsCommand>,
                   ReplayExecuteCommands<ExecuteCommandsWithIndirectRangeCommand>, ReplayResetCommands,
                   ReplayCopyCommands, ReplayExecuteIndirect, ReplayExecuteIndirectSetup>();
    table.AddTyped<ReplayFill<ClearBufferCommand>, ReplayFill<ClearTextureBufferCommand>, ReplayClearTexture,
                   ReplayResolve>();
    table.AddTyped<ReplayCopyBuffer, ReplayCopyTexture, ReplayCopyTextureRegion, ReplayCopyTextureToBuffer,
                   ReplayCopyBufferToTexture, ReplayGenerateMipMaps>();
    table.AddTyped<ReplayBuildAccelerationStructure, ReplayRefitAccelerationStructure, ReplayCopyAccelerationStructure,
                   ReplayWriteCompactedAccelerationStructureSize>();
    table.AddTyped<ReplaySetPrimitiveTopology, ReplaySetViewportsScissor, ReplaySetDepthStencilState,
                   ReplaySetRenderPipelineState, ReplaySetComputePipelineState, ReplaySetBlendColors,
                   ReplaySetStencilRefs, ReplaySetDepthBounds, ReplaySetDepthBias, ReplaySetCullMode,
                   ReplaySetDepthClipMode, ReplaySetFrontFacingWinding, ReplaySetFillMode, ReplaySetIndexBuffer,
                   ReplaySetImageBlockSize>();
    table.AddTyped<ReplaySetBuffers, ReplaySetTextures, ReplaySetSamplers, ReplaySetThreadGroupMemoryLengths>();
    table.AddTyped<ReplayInlineMemoryBarrier, ReplayBackwardStageBarrier, ReplaySetVisibilityResultMode,
                   ReplayResetVisibilityQueries>();
    table.AddTyped<ReplayTemporalScale, ReplaySpatialScale, ReplayFrameInterpolate, ReplayTemporalDenoisedScale>();
    return table.handlers;
}

} // namespace

// Built at compile time, so it is ready before any dynamic initialisation runs and can be read
// from several threads without locking.
constinit const std::array<ReplayCommandFunc, size_t(Opcode::NextSegment)> ReplayCommandFuncMap = MakeHandlers();

} // namespace jrl
