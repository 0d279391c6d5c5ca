// Draws, dispatches, fills and the commands of indirect command buffers.

#include "Submodules/JRL/runtime/jrl_command_list.h"

#include "Submodules/JRL/runtime/jrl_execute_indirect_signature.h"
#include "boundary/arithmetic.h"

namespace jrl {

using namespace jrl_library;
using enum JRLEncoderType;

namespace {

JRLEncoderType EncoderTypeFor(JROICBPipelineType type) {
    return type == JROICBPipelineType::Render ? Render : Compute;
}

} // namespace

// Only the GPU can read a predicate, so predicated work takes the road of an indirect command.
template <class Record, class Value, class Arguments>
void JRLCommandList::RecordWork(ArgumentType command, const Value& value, const Arguments& whenPredicated) {
    // Takes the work in two forms: the value for a direct command, and the same work laid out as
    // indirect arguments for the predicated case. If the upload yields no address, or a direct
    // command has no pipeline, the work is dropped without an encoder being acquired here.
    const JRLEncoderType type = JRLExecuteIndirectSignature::EncoderTypeOf(command);
    if (IsPredicated()) [[unlikely]] {
        if (const ZRLGPUAddress arguments = m_allocator->Upload(whenPredicated))
            ExecuteIndirect(command, arguments);
    } else if (HasPipeline(type)) {
        AcquireEncoderWithState(type).template Append<Record>(value);
        // Comes after the encoder is acquired, because NoteCommand marks whichever render encoder
        // is open at that moment.
        NoteCommand(command);
    }
}

void JRLCommandList::NoteCommand(ArgumentType command) {
    if (command == ArgumentType::DrawMesh)
        m_encoders[m_openEncoders[Render]].usesMeshPipelines = true;
}

void JRLCommandList::Draw(const ZRLDrawPrimitivesIndirectArguments& draw) {
    // Draws of nothing are dropped before they can open an encoder or cause barriers. The other
    // draws and dispatches here do the same.
    if (draw.vertexCount != 0 && draw.instanceCount != 0)
        RecordWork<DrawCommand>(ArgumentType::Draw, draw, draw);
}

void JRLCommandList::DrawIndexed(const ZRLDrawIndexedPrimitivesIndirectArguments& draw) {
    if (draw.indexCount != 0 && draw.instanceCount != 0)
        RecordWork<DrawIndexedCommand>(ArgumentType::DrawIndexed, draw, draw);
}

void JRLCommandList::DrawMesh(const ZRLSize& threadgroups) {
    if (!IsEmpty(threadgroups))
        RecordWork<DrawMeshCommand>(ArgumentType::DrawMesh, threadgroups, ToWords(threadgroups));
}

void JRLCommandList::Dispatch(const ZRLSize& threadgroups) {
    if (!IsEmpty(threadgroups))
        RecordWork<DispatchCommand>(ArgumentType::Dispatch, threadgroups, ToWords(threadgroups));
}

void JRLCommandList::DispatchThreads(const ZRLSize& threads) {
    if (!IsEmpty(threads)) {
        // The predicated form also carries the threadgroup size, taken from the compute pipeline
        // current at this call. The direct form needs only the thread count.
        RecordWork<DispatchThreadsCommand>(
            ArgumentType::DispatchThreads, threads,
            std::array{ToWords(threads), ToWords(m_compute.pipeline.threadsPerThreadgroup)});
    }
}

void JRLCommandList::DispatchThreadsPerTile(const ZRLSize& threads) {
    if (threads.width == 0 || threads.height == 0 || !HasPipeline(Render))
        return;
    AcquireEncoderWithState(Render).Append<DispatchThreadsPerTileCommand>(threads);
    // Set after the encoder is acquired, so that the tile size goes to the pass that holds this
    // dispatch.
    m_openPass->tileSize = m_render.tileSize;
}

void JRLCommandList::RecordIndirect(ArgumentType command, uint32_t count, ZRLGPUAddress arguments, uint32_t stride) {
    // Indexed by the numeric value of the command, so the order must match ArgumentType. Changing
    // either one alone would record the wrong opcode.
    constexpr std::array kOpcodes{Opcode::DrawIndirect, Opcode::DrawIndexedIndirect, Opcode::DrawMeshIndirect,
                                  Opcode::DispatchIndirect, Opcode::DispatchThreadsIndirect};
    AcquireEncoderWithState(JRLExecuteIndirectSignature::EncoderTypeOf(command))
        .AppendAs<IndirectCommand>(kOpcodes[size_t(command)], 0, count, arguments, stride);
    NoteCommand(command);
}

void JRLCommandList::ExecuteCommands(JROICBPipelineType type, ZRLIndirectCommandBuffer* buffer, ZRLRange range) {
    AcquireEncoderWithState(EncoderTypeFor(type)).Append<ExecuteCommandsCommand>(buffer, range);
}

void JRLCommandList::ExecuteCommands(JROICBPipelineType type, ZRLIndirectCommandBuffer* buffer, ZRLGPUAddress range) {
    AcquireEncoderWithState(EncoderTypeFor(type)).Append<ExecuteCommandsWithIndirectRangeCommand>(buffer, range);
}

void JRLCommandList::ResetCommands(ZRLIndirectCommandBuffer* buffer, ZRLRange range) {
    // Acquires the encoder without the program's state, since resetting commands uses neither its
    // pipeline nor its bindings. CopyCommands does likewise.
    AcquireEncoder(Compute).Append<ResetCommandsCommand>(buffer, range);
}

void JRLCommandList::CopyCommands(ZRLIndirectCommandBuffer* source, ZRLRange range,
                                  ZRLIndirectCommandBuffer* destination, uint64_t destinationIndex) {
    AcquireEncoder(Compute).Append<CopyCommandsCommand>(source, range, destination, destinationIndex);
}

template <class Record>
void JRLCommandList::RecordFill(FillKind kind, ZRLGPUAddress arguments, uint64_t threadCount) {
    // The predicate selects a different pipeline, and the arguments carry the predicate itself.
    // Fills can therefore be dispatched directly and need not take the indirect path of
    // RecordWork.
    ZRLComputePipelineState* pipeline = m_context.FillPipeline(kind, IsPredicated());
    if (!pipeline || !arguments)
        return;
    AcquireEncoder(Compute).Append<Record>(pipeline, arguments, threadCount);
    // The fill replaces the program's compute pipeline and the buffer bound at the arguments
    // index. Both are marked stale so that the next dispatch binds them again; without this it
    // would run with the fill's state.
    m_compute.dirty |= ComputeDirty::Pipeline;
    m_bindings.InvalidateBuffers(kComputeBindPoint, 1u << kArgumentsIndex);
}

void JRLCommandList::ClearBuffer(ZRLBuffer* buffer, uint64_t offset, uint64_t size, uint32_t value) {
    // Clamps the size to the end of the buffer, then rounds down to whole words. With a length of
    // 100, an offset of 90 and a size of 64, 10 bytes remain, which gives 2 words. An offset past
    // the end gives 0 and records nothing.
    const uint64_t wordCount = buffer ? std::min(size, SubtractSaturating(buffer->length(), offset)) / sizeof value : 0;
    if (wordCount == 0)
        return;
    const ClearBufferArguments arguments{wordCount, buffer->gpuAddress() + offset, value, m_predicate};
    // One thread fills several words, so the thread count is rounded up to cover a last partial
    // group.
    RecordFill<ClearBufferCommand>(FillKind::Buffer, m_allocator->Upload(arguments),
                                   DivideRoundingUp(wordCount, ClearBufferArguments::kWordsPerThread));
}

void JRLCommandList::ClearBuffer(ZRLTexture* texture, uint32_t firstTexel, uint32_t texelCount,
                                 const JROTextureClearValue& value) {
    // Clamps to the texels left after the first one: width 100, first texel 90 and count 64 give
    // 10. The result never exceeds the requested count, so it fits in 32 bits.
    texelCount = texture ? std::min<uint64_t>(texelCount, SubtractSaturating(texture->width(), firstTexel)) : 0;
    if (texelCount == 0)
        return;
    // Integer and other formats use separate fill pipelines. Unlike the word fill above, each
    // thread here covers one texel.
    const FillKind kind = InfoOf(texture->pixelFormat()).IsInteger() ? FillKind::IntegerTexels : FillKind::FloatTexels;
    const ClearTextureBufferArguments arguments{value.color, texture->gpuResourceID(), firstTexel, m_predicate};
    RecordFill<ClearTextureBufferCommand>(kind, m_allocator->Upload(arguments), texelCount);
}

} // namespace jrl
