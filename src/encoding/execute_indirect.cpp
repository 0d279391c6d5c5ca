// ExecuteIndirect. The GPU cannot take the application's commands as they are, so a whole chain of calls is converted
// at its setup record. Step 1 finds how many commands each call has. Step 2 turns those into plain arguments for a loop
// of indirect draws, or into the commands of an indirect command buffer.
//
// What is bound at a call is only known at that call's record, long after step 2 has been encoded. The CPU writes it
// there all the same: nothing runs before the command buffer is committed.

#include "boundary/arithmetic.h"
#include "encoding/d3d12_encoder.h"
#include "encoding/decoders.h"
#include "encoding/draws.h"
#include "encoding/helper_draws.h"
#include "encoding/packed_command_signature.h"

#include <cstring>

namespace {

using D3D12::ExecuteIndirectCommand;
using Flag = D3D12::ExecuteIndirectFlag;
using helper::ExecuteIndirectState;
using helper::ExecuteIndirectStep1Entry;
using helper::ExecuteIndirectStep2Args;

// Step 2 gets the two parts as separate bindings, the second at offsetof(Step2Block, state). The
// arguments are complete at setup; of the state, only firstCommand is known then, and the rest is
// written at the call's own record.
struct Step2Block {
    ExecuteIndirectStep2Args arguments;
    ExecuteIndirectState state; // only for an indirect command buffer
};

const VLMGraphicsPipelineState* GraphicsPipelineOf(const ExecuteIndirectCommand& call) {
    // The cast holds only for a graphics signature, as a compute call keeps its pipeline in the
    // same field.
    return call.signature->isGraphics ? static_cast<const VLMGraphicsPipelineState*>(call.pipeline) : nullptr;
}

// Dereferences the pipeline of a graphics call, so that must not be null. Prepare gives up on
// calls without one before it comes to this, and the later users skip calls whose command count is
// 0.
bool UsesMeshStages(const ExecuteIndirectCommand& call) {
    return call.signature->isGraphics && GraphicsPipelineOf(call)->IsEmulationMode();
}

// Setup and execution both derive the layout from here, so that the CPU finds each converted
// command where step 2 was told to put it.
helper::ConvertedCommandLayout LayoutOf(const ExecuteIndirectCommand& call, const ExecuteIndirectStep2Args& arguments) {
    return {arguments, call.usesICB, call.flags.HasAll(Flag::Emulated | Flag::IndexBuffer)};
}

std::array<uint32_t, 3> ToWords(const ZRLSize& size) {
    return {uint32_t(size.width), uint32_t(size.height), uint32_t(size.depth)};
}

// All of the call's commands, or none if they do not fit its buffers. With a count buffer, those that the argument
// buffer has room for: programs pass a generous maximum.
uint32_t RunnableCommandCount(const ExecuteIndirectCommand& call) {
    const PackedCommandSignature& signature = *call.signature;
    // A command takes its state bytes and then its action's arguments. With 1000 bytes at offset
    // 0, a stride of 20, 20 bytes a command and a maximum of 64, (1000 - 20) / 20 + 1 = 50 fit: a
    // call with a count buffer may run up to 50, one without runs none.
    const uint32_t count =
        CommandsThatFit(call.argumentBuffer, call.argumentOffset, signature.byteStride,
                        signature.stateBytes + IndirectArgumentSize(signature.Action()), call.maxCommandCount);
    if (call.countBuffer)
        return FitsWithin(call.countOffset, sizeof(uint32_t), call.countBuffer->length()) ? count : 0;
    return count == call.maxCommandCount ? count : 0;
}

std::vector<ExecuteIndirectOptions> OptionsOf(const ExecuteIndirectCommand& call) {
    using enum ExecuteIndirectOptions;
    // Each option selects a variant of the step 2 shader. MeshPipeline matters only where step 2
    // writes into an indirect command buffer.
    const std::pair<ExecuteIndirectOptions, bool> choices[] = {
        {IndirectCommandBuffer, call.usesICB},
        {MeshPipeline, call.usesICB && UsesMeshStages(call)},
        {Counted, call.flags.Has(Flag::Counted)},
        {RootArguments, call.flags.Has(Flag::RootArguments)},
        {VertexBuffers, call.flags.Has(Flag::VertexBuffers)},
        {IndexBuffer, call.flags.Has(Flag::IndexBuffer)},
        {Emulated, call.flags.Has(Flag::Emulated)},
    };
    std::vector<ExecuteIndirectOptions> options;
    for (const auto& [option, chosen] : choices) {
        if (chosen)
            options.push_back(option);
    }
    return options;
}

// Says what kinds of command the buffer must be able to hold. Emulated mesh draws are kept apart
// from the application's own, while plain and indexed draws share one kind.
VLMCommandAllocator::ICBArgs CommandBufferKeyOf(const ExecuteIndirectCommand& call) {
    using enum ZRLIndirectCommandType;
    if (!call.signature->isGraphics)
        return {ConcurrentDispatch};
    if (UsesMeshStages(call))
        return {DrawMeshThreadgroups, call.flags.Has(Flag::Emulated)};
    return {Draw | DrawIndexed};
}

// Encodes the conversion of a chain of calls, which are all graphics or all compute.
class ChainSetup {
public:
    ChainSetup(D3D12CommandEncoder& encoder, const ExecuteIndirectCommand& first)
        : m_encoder(encoder), m_device(encoder.Device()), m_graphics(first.signature->isGraphics) {
        // Follows the chain from the given call to its end, which need not be the whole chain.
        // Each call is stamped with the current commit count, by which EncodeExecuteIndirect later
        // sees whether the CPU's writes can still reach step 2.
        for (const ExecuteIndirectCommand* call = &first; call; call = encoder.CurrentList().NextInChain(*call))
            m_calls.push_back({call, {.commitCount = encoder.CommitCount()}});
    }

    void Encode() {
        m_step1 = m_encoder.AllocateTransientMemory(m_calls.size() * sizeof(ExecuteIndirectStep1Entry));
        // If the entries could not be allocated, the loop does not run, and each call keeps a
        // command count of 0.
        for (uint32_t i = 0; m_step1 && i < m_calls.size(); ++i) {
            auto& [call, prepared] = m_calls[i];
            prepared.step1 = m_step1.Advanced(i * sizeof(ExecuteIndirectStep1Entry));
            // Step 1 is needed only where the number of commands comes from a count buffer or the
            // call is emulated; for the others, the values that Prepare writes are final.
            if (Prepare(*call, prepared) && call->flags.Has(Flag::Counted | Flag::Emulated))
                m_counted.push_back(i);
        }
        if (m_graphics)
            EncodeInRenderPass();
        else
            EncodeInComputePass();
        // Calls that failed are stored as well, with a count of 0, so that EncodeExecuteIndirect
        // finds an entry for them and drops them.
        for (const auto& [call, prepared] : m_calls)
            m_encoder.PreparedExecutes()[call] = prepared;
    }

private:
    // Gets the call's memory and fills in all that is known by now. Without that, its command count stays 0.
    bool Prepare(const ExecuteIndirectCommand& call, PreparedExecuteIndirect& prepared) {
        const uint32_t count = RunnableCommandCount(call);
        if (count == 0 || !call.pipeline)
            return false;
        const PackedCommandSignature& signature = *call.signature;
        // If the commands set no state, step 2 has only the action to convert and needs no
        // argument descriptions, so argumentCount stays 0.
        const bool setsState = call.flags.Has(Flag::RootArguments | Flag::VertexBuffers | Flag::IndexBuffer);

        ExecuteIndirectStep2Args& arguments = prepared.arguments;
        arguments = {
            .action = signature.Action(),
            .sourceStride = signature.byteStride,
            .source = call.argumentBuffer->gpuAddress() + call.argumentOffset,
            .countAddress = prepared.step1.gpuAddress + offsetof(ExecuteIndirectStep1Entry, step2),
            .rootArgumentSize = call.flags.Has(Flag::RootArguments) ? signature.rootArgumentSize : 0,
            .argumentCount = uint16_t(setsState ? signature.packed.size() : 0),
            .vertexBufferCount = m_graphics && call.flags.Has(Flag::VertexBuffers)
                                     ? GraphicsPipelineOf(call)->Static().vertexBufferCount
                                     : uint16_t{0},
        };
        // The offset just past the last command is the size of the whole block.
        prepared.converted = m_encoder.AllocateTransientMemory(LayoutOf(call, arguments).OffsetOf(count));
        if (!prepared.converted)
            return false;
        arguments.converted = prepared.converted.gpuAddress;
        // The descriptions go to the front of the converted memory. Nothing is copied when
        // argumentCount is 0.
        std::copy_n(signature.packed.data(), arguments.argumentCount, prepared.converted.As<CommandArgumentDesc>());

        prepared.step2 = m_encoder.AllocateTransientMemory(sizeof(Step2Block));
        // Copies the arguments, so their `converted` address must have been set by now. The state
        // starts out as zeros.
        Step2Block& block = *prepared.step2.As<Step2Block>() = {arguments};
        if (call.usesICB && !TakeIndirectCommands(call, count, prepared, block.state))
            return false;

        *prepared.step1.As<ExecuteIndirectStep1Entry>() = {
            .countAddress = CountAddressOf(call, count),
            .predication = call.predication,
            .maxCommandCount = count,
            .step2 = {count, 1, m_graphics ? 0u : 1u, 0},
            .range = {block.state.firstCommand, count},
        };
        // Set last, so that a failure above leaves it 0. In the entry just written, step2 serves a
        // render pass as the arguments of an indirect draw: 64 commands give {64, 1, 0, 0}, which
        // is 64 vertices in one instance.
        prepared.commandCount = count;
        return true;
    }

    bool TakeIndirectCommands(const ExecuteIndirectCommand& call, uint32_t count, PreparedExecuteIndirect& prepared,
                              ExecuteIndirectState& state) {
        // Several calls may share a buffer, so the commands of this one begin at firstIndex, which
        // both step 2 and the execution range have to use.
        const auto commands = m_encoder.CurrentAllocator().GetIndirectCommandBuffer(count, CommandBufferKeyOf(call));
        if (!commands.buffer)
            return false;
        prepared.commandBuffer = commands.buffer;
        state.firstCommand = commands.firstIndex;
        // Filled in by DrawCommandBuffer, when the topology and index buffer of the draw are
        // known.
        if (call.flags.Has(Flag::Emulated))
            prepared.geometry = m_encoder.AllocateTransientMemory(sizeof(helper::ExecuteIndirectGeometry), true);
        return true;
    }

    // Step 1 reads the count through an address in any case; a call without a count buffer gets a
    // small one of its own with the fixed count.
    ZRLGPUAddress CountAddressOf(const ExecuteIndirectCommand& call, uint32_t count) {
        if (call.countBuffer)
            return call.countBuffer->gpuAddress() + call.countOffset;
        const TransientAllocation value = m_encoder.AllocateTransientMemory(sizeof count);
        *value.As<uint32_t>() = count;
        return value.gpuAddress;
    }

    // Empty when step 1 works on every call.
    TransientAllocation CountedIndices() {
        // When each call takes part, a thread's number is already the index of its entry.
        // Otherwise, if calls 1 and 3 of four need step 1, the list {1, 3} leads threads 0 and 1
        // to their entries.
        if (m_counted.size() == m_calls.size())
            return {};
        const TransientAllocation indices = m_encoder.AllocateTransientMemory(m_counted.size() * sizeof(uint32_t));
        if (indices)
            std::ranges::copy(m_counted, indices.As<uint32_t>());
        return indices;
    }

    // Also drops the calls that did not need step 1, as the callers return without encoding step 2
    // for any of them.
    void DropAll() {
        for (auto& [call, prepared] : m_calls)
            prepared.commandCount = 0;
    }

    void EncodeInRenderPass() {
        const TransientAllocation indices = CountedIndices();
        ZRLRenderCommandEncoder& pass = m_encoder.GetRenderEncoder();
        m_encoder.UpdateResourceUsage(EncoderType::Render);
        // Empty memory is skipped, so the remap indices and the geometry block are bound only when
        // they exist.
        const auto bind = [&](const TransientAllocation& memory, uint32_t argument) {
            if (memory)
                pass.setBuffer(ZRLStage::Vertex, memory.buffer, memory.offset, helper::kFirstRenderIndex + argument);
        };

        if (!m_counted.empty()) {
            ZRLRenderPipelineState* const step1 = m_device.Helpers().RenderPipeline(
                indices ? Helper::executeIndirectStep1WithThreadsRemapRender : Helper::executeIndirectStep1Render);
            if (!step1)
                return DropAll();
            pass.setRenderPipelineState(step1);
            bind(m_step1, 0);
            bind(indices, 1);
            RunVertexThreads(pass, m_counted.size());
            // Step 2 reads the counts that step 1 has just written, and both run in the vertex
            // stage.
            pass.memoryBarrierWithScope(ZRLBarrierScope::Buffers, ZRLStage::Vertex, ZRLStage::Vertex);
        }

        // Gathers the stages that will read the results, for the one barrier behind the loop.
        ZRLStages readers = ZRLStage::Vertex;
        for (auto& [call, prepared] : m_calls) {
            ZRLRenderPipelineState* const step2 =
                prepared.commandCount ? m_device.GetExecuteIndirectStep2RenderPipeline(OptionsOf(*call)) : nullptr;
            if (!step2) {
                // No variant of the shader means no converted commands, so this call is dropped
                // while the rest of the chain goes on.
                prepared.commandCount = 0;
                continue;
            }
            pass.setRenderPipelineState(step2);
            bind(prepared.step2, 0);
            // For a command buffer, the vertex count comes from the step 1 entry, so only the
            // commands that will really run are converted. Plain arguments are different: DrawEach
            // encodes commandCount draws whatever the count buffer says, so each of them needs a
            // thread to write its block, 64 threads for a maximum of 64 even if only 3 commands
            // are live.
            if (call->usesICB) {
                if (!VLMDevice::ResidencySetsEnabled)
                    pass.useResource(prepared.commandBuffer, ZRLResourceUsage::Write, ZRLStage::Vertex);
                bind(prepared.step2.Advanced(offsetof(Step2Block, state)), 1);
                bind(prepared.geometry, 2);
                pass.drawPrimitives(ZRLPrimitiveType::Point, prepared.step1.buffer,
                                    prepared.step1.offset + offsetof(ExecuteIndirectStep1Entry, step2));
            } else {
                RunVertexThreads(pass, prepared.commandCount);
            }
            if (UsesMeshStages(*call))
                readers |= ZRLStage::Object | ZRLStage::Mesh;
        }
        // One barrier is enough for the chain, because each call converts into memory of its own
        // and no step 2 reads the output of another.
        pass.memoryBarrierWithScope(ZRLBarrierScope::Buffers, ZRLStage::Vertex, readers);
        // The draws may be encoded in a later pass, which the barrier above does not cover.
        m_encoder.RequestRenderVertexBarrier();
        RestoreRenderPipeline(m_encoder);
    }

    // The same two steps as in a render pass, with compute threads in place of vertices. Here step
    // 2 gets commandCount threads in both cases, and no geometry block, which only draws need.
    void EncodeInComputePass() {
        const TransientAllocation indices = CountedIndices();
        ZRLComputeCommandEncoder& pass = m_encoder.GetComputeEncoder();
        m_encoder.UpdateResourceUsage(EncoderType::Compute);
        const auto bind = [&](const TransientAllocation& memory, uint32_t argument) {
            if (memory)
                pass.setBuffer(memory.buffer, memory.offset, helper::kFirstComputeIndex + argument);
        };

        if (!m_counted.empty()) {
            ZRLComputePipelineState* const step1 = m_device.Helpers().ComputePipeline(
                indices ? Helper::executeIndirectStep1WithThreadsRemapCompute : Helper::executeIndirectStep1Compute);
            if (!step1)
                return DropAll();
            pass.setComputePipelineState(step1);
            bind(m_step1, 0);
            bind(indices, 1);
            pass.dispatchThreads({m_counted.size(), 1, 1}, kHelperThreadgroup);
            // Step 2 must not read the counts before step 1 has written them.
            pass.memoryBarrierWithScope(ZRLBarrierScope::Buffers);
        }

        for (auto& [call, prepared] : m_calls) {
            ZRLComputePipelineState* const step2 =
                prepared.commandCount ? m_device.GetExecuteIndirectStep2ComputePipeline(OptionsOf(*call)) : nullptr;
            if (!step2) {
                prepared.commandCount = 0;
                continue;
            }
            pass.setComputePipelineState(step2);
            bind(prepared.step2, 0);
            if (call->usesICB) {
                if (!VLMDevice::ResidencySetsEnabled)
                    pass.useResource(prepared.commandBuffer, ZRLResourceUsage::Write);
                bind(prepared.step2.Advanced(offsetof(Step2Block, state)), 1);
            }
            pass.dispatchThreads({prepared.commandCount, 1, 1}, kHelperThreadgroup);
        }
        m_encoder.EnqueueInternalBarrier(StageType::Compute, StageType::Compute);
        // The helpers' pipelines were set on the pass directly. Marking the state dirty makes the
        // next dispatch set the application's pipeline again.
        m_encoder.GetComputeState().dirty |= ComputeDirty::Pipeline;
    }

    D3D12CommandEncoder& m_encoder;
    VLMDevice& m_device;
    // Taken from the first call and applied to the whole chain; it decides the kind of pass and
    // the step 2 words.
    const bool m_graphics;
    // The pointers lead to the records in the command list, and serve as the keys of
    // PreparedExecutes.
    std::vector<std::pair<const ExecuteIndirectCommand*, PreparedExecuteIndirect>> m_calls;
    std::vector<uint32_t> m_counted; // the calls that need step 1
    // One entry for each call, in the order of m_calls, so that one index serves both.
    TransientAllocation m_step1;
};

// Encodes one call whose commands have been converted.
class Execution {
public:
    // Keeps references to the call and its prepared data, so both must outlive this object.
    Execution(D3D12CommandEncoder& encoder, const ExecuteIndirectCommand& call, const PreparedExecuteIndirect& prepared)
        : m_encoder(encoder),
          m_call(call),
          m_prepared(prepared),
          m_action(prepared.arguments.action),
          m_layout(LayoutOf(call, prepared.arguments)) {}

    void Encode() {
        if (m_call.signature->isGraphics) {
            const VLMGraphicsPipelineState* const pipeline = m_encoder.GetRenderState().UsablePipeline();
            // The conversion depends on the pipeline recorded with the call, so nothing is drawn
            // if another is bound now. Prepare has ruled out a null m_call.pipeline, so equality
            // also means that `pipeline` can be dereferenced.
            if (pipeline == m_call.pipeline && SuitsAction(*pipeline, m_action))
                m_call.usesICB ? DrawCommandBuffer() : DrawEach();
        } else if (m_encoder.GetComputeState().UsablePipeline() == m_call.pipeline) {
            m_call.usesICB ? DispatchCommandBuffer() : DispatchEach();
        }
    }

private:
    TransientAllocation Command(uint32_t index) const {
        return m_prepared.converted.Advanced(m_layout.OffsetOf(index));
    }

    // The command's own block, which begins as a copy of the current one.
    D3D12::RootArguments OwnRootArguments(uint32_t index, const D3D12::RootArguments& current) const {
        // The CPU writes the current values now, and step 2, which runs only after the commit,
        // puts the command's own values over them.
        const TransientAllocation block = Command(index).Advanced(m_layout.rootArguments);
        const uint32_t size = m_prepared.arguments.rootArgumentSize;
        // Copies no more than both sides hold: with 64 bytes in the signature and 48 bound, 48 are
        // copied.
        if (current.buffer)
            std::memcpy(block.cpuAddress, static_cast<const std::byte*>(current.buffer->contents()) + current.offset,
                        std::min(size, current.size));
        return {block.buffer, block.offset, size, current.flags};
    }

    // Until this has named the indirect command buffer, step 2 writes nothing.
    ExecuteIndirectState& PublishState(const D3D12::RootArguments& root) const {
        ExecuteIndirectState& state = m_prepared.step2.As<Step2Block>()->state;
        state.commandBuffer = m_prepared.commandBuffer->gpuResourceID();
        // The address is published only if the bound block covers all the bytes that the signature
        // speaks of; otherwise it stays 0.
        if (root.buffer && root.size >= m_prepared.arguments.rootArgumentSize)
            state.rootArguments = root.buffer->gpuAddress() + root.offset;
        state.resourceHeap = FirstDescriptorAddress(m_encoder.GetDescriptorHeaps().resources);
        state.samplerHeap = FirstDescriptorAddress(m_encoder.GetDescriptorHeaps().samplers);
        return state;
    }

    // The GPU takes the range from the step 1 entry: the first command that was reserved for this
    // call, and the number that step 1 found or Prepare wrote.
    void ExecuteCommands(auto& pass) const {
        pass.executeCommandsInBuffer(m_prepared.commandBuffer, m_prepared.step1.buffer,
                                     m_prepared.step1.offset + offsetof(ExecuteIndirectStep1Entry, range));
    }

    void DispatchCommandBuffer() {
        D3D12ComputeState& compute = m_encoder.GetComputeState();
        // With the flag and the dirty bit set, PrepareDispatch picks the pipeline variant for
        // indirect command buffers.
        compute.indirectCommandBuffers = true;
        compute.dirty |= ComputeDirty::Pipeline;
        ZRLComputeCommandEncoder* const pass = PrepareDispatch(m_encoder);
        // Reset before the null check, so that a failure does not leave the flag on. Marked dirty
        // again, the state returns to the ordinary variant at the next dispatch.
        compute.indirectCommandBuffers = false;
        compute.dirty |= ComputeDirty::Pipeline;
        if (!pass)
            return;

        PublishState(compute.rootArguments).threadsPerThreadgroup = ToWords(compute.pipeline->ThreadgroupSize());
        if (!VLMDevice::ResidencySetsEnabled)
            pass->useResource(m_prepared.commandBuffer, ZRLResourceUsage::Read);
        ExecuteCommands(*pass);
    }

    void DispatchEach() {
        ZRLComputeCommandEncoder* const pass = PrepareDispatch(m_encoder);
        if (!pass)
            return;
        m_encoder.Count(VLMStat::Dispatches, m_prepared.commandCount);

        D3D12ComputeState& compute = m_encoder.GetComputeState();
        for (uint32_t i = 0; i < m_prepared.commandCount; ++i) {
            if (m_call.flags.Has(Flag::RootArguments)) {
                const D3D12::RootArguments root = OwnRootArguments(i, compute.rootArguments);
                // The commands' blocks lie in one allocation, so after the first only the offset
                // has to move.
                if (i == 0)
                    pass->setBuffer(root.buffer, root.offset, binding::kArguments);
                else
                    pass->setBufferOffset(root.offset, binding::kArguments);
                // The pass is left with a command's own block bound, so the next dispatch must
                // bind the application's root arguments again.
                compute.dirty |= ComputeDirty::Bindings;
            }
            pass->dispatchThreadgroupsWithIndirectBuffer(Command(i).buffer, Command(i).offset,
                                                         compute.pipeline->ThreadgroupSize());
        }
    }

    void DrawCommandBuffer() {
        D3D12RenderState& render = m_encoder.GetRenderState();
        // Works like the flag in DispatchCommandBuffer: on for PrepareDraw alone, with the
        // pipeline marked dirty before and after.
        render.attachments.indirectCommandBuffers = true;
        render.dirty |= RenderDirty::Pipeline;
        ZRLRenderCommandEncoder* const pass = PrepareDraw(m_encoder);
        render.attachments.indirectCommandBuffers = false;
        render.dirty |= RenderDirty::Pipeline;
        if (!pass)
            return;

        ExecuteIndirectState& state = PublishState(render.rootArguments);
        state.vertexBuffers = m_encoder.VertexBufferTableAddress();
        state.indexBuffer = render.indexBuffer.address;
        // For other actions the format keeps the zero it got at setup.
        if (m_action == IndirectCommandType::DrawIndexed)
            state.indexFormat = render.indexBuffer.Format();
        state.primitiveType = render.primitiveType;

        if (m_action == IndirectCommandType::DispatchMesh) {
            // These are all zero without an amplification shader.
            state.threadsPerThreadgroup = ToWords(ObjectThreadsOf(*render.pipeline));
            state.threadsPerMeshThreadgroup = ToWords(render.pipeline->MeshThreadgroupSize());
        } else if (m_prepared.geometry) {
            // Built only for its results: the thread counts and uniforms go into memory that step
            // 2 reads, where DrawEach binds them on the pass.
            const EmulatedDraw draw(m_encoder, m_action);
            state.threadsPerThreadgroup = ToWords(draw.ObjectThreads());
            state.threadsPerMeshThreadgroup = ToWords(draw.MeshThreads());
            *m_prepared.geometry.As<helper::ExecuteIndirectGeometry>() = {
                draw.Uniforms(), m_encoder.Device().GetTessellationLookupTables()->gpuAddress(),
                ObjectThreadgroupMemoryOf(*render.pipeline)};
        }
        if (render.pipeline->IsEmulationMode())
            NoteMeshWork(m_encoder);

        m_encoder.UpdateResourceUsage(EncoderType::Render);
        if (!VLMDevice::ResidencySetsEnabled)
            pass->useResource(m_prepared.commandBuffer, ZRLResourceUsage::Read,
                              ZRLStage::Vertex | ZRLStage::Object | ZRLStage::Mesh);
        ExecuteCommands(*pass);
    }

    void DrawEach() {
        ZRLRenderCommandEncoder* const pass = PrepareDraw(m_encoder);
        if (!pass)
            return;
        D3D12RenderState& render = m_encoder.GetRenderState();
        m_encoder.Count(m_action == IndirectCommandType::DispatchMesh ? VLMStat::MeshDispatches : VLMStat::Draws,
                        m_prepared.commandCount);
        if (render.pipeline->IsEmulationMode())
            NoteMeshWork(m_encoder);

        std::optional<EmulatedDraw> emulated;
        // An application's own mesh pipeline is in emulation mode too, but needs none of this. For
        // an emulated one, the uniforms are bound once, ahead of all the draws.
        if (IsEmulated(*render.pipeline))
            emulated.emplace(m_encoder, m_action).BindUniforms(*pass);

        for (uint32_t i = 0; i < m_prepared.commandCount; ++i) {
            const TransientAllocation command = Command(i);
            if (m_call.flags.Has(Flag::RootArguments))
                m_encoder.BindRootArguments(OwnRootArguments(i, render.rootArguments));
            if (const uint32_t count = m_prepared.arguments.vertexBufferCount) {
                const TransientAllocation table = command.Advanced(m_layout.vertexBuffers);
                // As with the root arguments, the table starts as a copy of the current bindings,
                // over which step 2 writes the buffers that the command sets. An emulated draw has
                // it bound at the object stage instead of the vertex stage.
                std::memcpy(table.cpuAddress, render.vertexBuffers.data(), count * sizeof(VertexBufferEntry));
                m_encoder.BindRenderBuffer(emulated ? ZRLStage::Object : ZRLStage::Vertex, table.buffer, table.offset,
                                           binding::kVertexBuffers);
            }

            if (emulated) {
                *command.As<helper::ConvertedMeshDraw>() = {
                    {}, emulated->Uniforms().verticesPerObjectThreadgroup, uint32_t(render.primitiveType)};
                const PackedCommandSignature& signature = *m_call.signature;
                // The shaders read the original arguments, behind the command's state bytes: with
                // a call offset of 256, a stride of 48 and 16 state bytes, command 2 has them at
                // 256 + 96 + 16 = 368. The converted command supplies the threadgroup grid, which
                // the CPU has left empty for step 2.
                emulated->DrawIndirect(
                    *pass, m_call.argumentBuffer,
                    m_call.argumentOffset + uint64_t{i} * signature.byteStride + signature.stateBytes, command);
            } else {
                DrawIndirect(*pass, render, m_action, command.buffer, command.offset);
            }
        }

        // The last command's own blocks are still bound; without the dirty bits, the next draw
        // would use them in place of the application's.
        if (m_call.flags.Has(Flag::RootArguments))
            render.dirty |= RenderDirty::Bindings;
        if (m_call.flags.Has(Flag::VertexBuffers))
            render.dirty |= RenderDirty::VertexBuffers;
    }

    D3D12CommandEncoder& m_encoder;
    const ExecuteIndirectCommand& m_call;
    const PreparedExecuteIndirect& m_prepared;
    const IndirectCommandType m_action;
    const helper::ConvertedCommandLayout m_layout;
};

} // namespace

void EncodeExecuteIndirectSetup(D3D12CommandEncoder& encoder, const D3D12::ExecuteIndirectSetupCommand& command) {
    const VLMCommandListZRL& list = encoder.CurrentList();
    // The first call's record directly follows the setup record, so its offset is that of the
    // setup plus its size.
    ChainSetup(encoder, list.CommandAt<ExecuteIndirectCommand>(list.GetCommandOffset(command) + command.Size()))
        .Encode();
}

void EncodeExecuteIndirect(D3D12CommandEncoder& encoder, const ExecuteIndirectCommand& command) {
    encoder.Count(command.usesICB ? VLMStat::ExecuteIndirectICBs : VLMStat::ExecuteIndirects);
    // A plain call needs no conversion and is drawn straight from the application's buffer, past
    // any state bytes. A maximum of 0 is ruled out first, as it would pass the range check even
    // without a buffer.
    if (command.IsPlain()) {
        if (command.maxCommandCount != 0)
            DrawOrDispatchIndirect(encoder, command.signature->Action(), command.maxCommandCount,
                                   command.signature->byteStride, command.argumentBuffer,
                                   command.argumentOffset + command.signature->stateBytes);
        return;
    }

    // After a commit in the middle of the chain, step 2 has run without what the rest of the chain has bound.
    auto& table = encoder.PreparedExecutes();
    if (const auto entry = table.find(&command);
        entry == table.end() || entry->second.commitCount != encoder.CommitCount())
        ChainSetup(encoder, command).Encode();

    // A copy, because the entry is erased next while Execution keeps a reference.
    const PreparedExecuteIndirect prepared = table.at(&command);
    table.erase(&command);
    if (prepared.commandCount != 0)
        Execution(encoder, command, prepared).Encode();
}
