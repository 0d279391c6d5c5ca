// Execute-indirect. The CPU never reads the commands: it records what the GPU needs to convert them.

#include "Submodules/JRL/runtime/jrl_command_list.h"

#include "Submodules/JRL/runtime/jrl_execute_indirect_signature.h"

namespace jrl {

using namespace jrl_library;
using enum JRLEncoderType;

namespace {

using CommandInfo = ExecuteIndirectSetupInfo::CommandInfo;

// The slots that the prepare and setup passes bind for themselves.
constexpr uint32_t kSetupSlots = 1u << kHeaderIndex | 1u << kStateIndex | 1u << kFunctionTableIndex;

// The one stage of a command that has threadgroup memory, if any has.
JRLBindPoints ThreadgroupMemoryStage(const JRLExecuteIndirectSignature& signature) {
    return signature.BindPoints() & (JRLBindPoint::Object | JRLBindPoint::Compute);
}

// Direct commands inherit their bindings, so the setup pass needs only those that the signature names.
void ChooseSnapshotSlots(ExecuteIndirectHeader& header, const JRLExecuteIndirectSignature& signature,
                         const BindingCache& bindings) {
    // These are the only buffers the setup pass needs when the commands run directly, so without
    // an indirect command buffer the snapshot ends here and threadgroupMemorySlots keeps its
    // initial value.
    header.bufferSlots = signature.UsedSlots();
    if (!signature.UsesIndirectCommandBuffer())
        return;
    // Commands in an indirect command buffer get their buffers from the snapshot, so every stage
    // the signature touches adds the slots that are bound at this moment.
    for (BindPointIndex point : EachBit(signature.BindPoints()))
        header.bufferSlots[point] |= bindings[point].buffers.Bound().words[0];
    for (BindPointIndex point : EachBit(ThreadgroupMemoryStage(signature)))
        header.threadgroupMemorySlots = bindings[point].threadgroupMemory.Bound().words[0];
}

// Widens the group's shared command buffer arguments until they also fit this call. Types are
// or-ed, bind counts take the maximum and command counts add up, because all the group's converted
// calls share one buffer.
void MakeRoomInCommandBuffer(ExecuteIndirectSetupInfo& group, const ExecuteIndirectCommand& call,
                             const ExecuteIndirectHeader& header) {
    // A bind count has to reach the highest slot, not count the slots in use: slots 0 and 2 give
    // the mask 0b101, whose bit width of 3 covers slots 0 to 2.
    const auto include = [](uint8_t& bindCount, uint32_t slots) {
        bindCount = std::max<uint8_t>(bindCount, std::bit_width(slots));
    };
    JRLCommandAllocator::ICBArgs& args = group.commandBufferArgs;
    args.commandTypes |= call.signature->CommandType();
    // The signature's own bound slots are added because its commands can fill slots that hold
    // nothing in the list.
    for (BindPointIndex point = 0; point < kBindPointCount; ++point)
        include(args.bufferBindCounts[point], header.bufferSlots[point] | call.signature->BoundSlots()[point]);
    include(args.threadgroupMemoryBindCount, header.threadgroupMemorySlots);
    // The total is checked only in CompleteGroup, which requests no command buffer when it passes
    // UINT32_MAX.
    group.commandBufferCommandCount += call.maxCommandCount;
}

// Neutralises the calls that cannot run. The stored command outlives its entry in the group, so
// its count is set to 0 before the call is erased. Calls without state need no indirect command
// buffer and survive the lack of one.
void DropCallsWithoutMemory(ExecuteIndirectSetupInfo& group, bool hasEntries, bool hasCommandBuffer) {
    for (const CommandInfo& call : group.calls) {
        if (!hasEntries || (call.state && !hasCommandBuffer))
            call.record->maxCommandCount = 0;
    }
    std::erase_if(group.calls, [](const CommandInfo& call) { return call.record->maxCommandCount == 0; });
}

// Gives the group its prepare entries and its indirect command buffer, and tells each call where they are.
template <class StepArguments>
void CompleteGroup(ExecuteIndirectSetupInfo& group, JRLCommandAllocator& allocator, const StepArguments& step) {
    using Entry = ExecuteIndirectPrepareEntry<StepArguments>;
    // Sized before any call is dropped, so it can only be larger than needed afterwards.
    const Allocation entries = allocator.Allocate(group.calls.size() * sizeof(Entry));
    JRLCommandAllocator::CommandRange commands;
    if (group.commandBufferCommandCount != 0 && group.commandBufferCommandCount <= UINT32_MAX)
        commands = allocator.GetIndirectCommandBuffer(group.commandBufferArgs, group.commandBufferCommandCount);
    // This has to come before the loop: erasing moves the later calls down, and each index below
    // must match its prepare entry. If the entries are missing, no call is left and the loop never
    // writes through a null pointer.
    DropCallsWithoutMemory(group, bool(entries), commands.buffer != nullptr);

    group.prepareEntries = entries.gpuAddress;
    for (size_t index = 0; index < group.calls.size(); ++index) {
        CommandInfo& call = group.calls[index];
        ExecuteIndirectCommand& record = *call.record;
        // The range begins at the call's first command with length 0. If the shared buffer starts
        // at command 0 and two converted calls allow 10 and 5 commands, their ranges begin at 0
        // and 10.
        entries.As<Entry>()[index] = {.count = call.count,
                                      .predicate = call.predicate,
                                      .maxCommandCount = record.maxCommandCount,
                                      .threadsPerCommand = record.signature->ThreadsPerCommand(),
                                      .step = step,
                                      .range = {commands.firstCommand, 0}};
        const ZRLGPUAddress entry = entries.gpuAddress + index * sizeof(Entry);
        // The header was already copied to GPU memory by WriteCall, so the address is patched into
        // that copy.
        call.stepArguments = call.header.As<ExecuteIndirectHeader>()->stepArguments = entry + offsetof(Entry, step);
        if (!call.state)
            continue;
        record.commandBuffer = commands.buffer;
        record.executionRange = entry + offsetof(Entry, range);
        auto& state = *call.state.As<ExecuteIndirectState>();
        state.commandBuffer = commands.buffer->gpuResourceID();
        state.firstCommand = commands.firstCommand;
        // Only calls with state reach this line, which matches MakeRoomInCommandBuffer: both count
        // the same commands, so the ranges stay inside the allocation and do not overlap.
        commands.firstCommand += record.maxCommandCount;
    }
}

} // namespace

void JRLCommandList::ExecuteIndirect(ArgumentType command, ZRLGPUAddress arguments) {
    ExecuteIndirect(m_context.BuiltInSignature(command), 1, arguments, 0);
}

void JRLCommandList::ExecuteIndirect(const JRLExecuteIndirectSignature& signature, uint32_t maxCommandCount,
                                     ZRLGPUAddress commands, ZRLGPUAddress countBuffer) {
    const JRLEncoderType type = signature.EncoderType();
    if (maxCommandCount == 0 || !HasPipeline(type))
        return;
    // One plain command type with no count buffer and no predicate needs no conversion, so it
    // skips the setup group and reads its arguments straight from the caller's buffer.
    if (signature.IsBareCommand() && !countBuffer && !IsPredicated())
        return RecordIndirect(signature.Command(), maxCommandCount, commands, signature.Stride());
    // Keeps maxCommandCount times the threads per command within 32 bits. With 4 threads per
    // command the limit is 1073741823.
    if (!signature.IsValid() || maxCommandCount > UINT32_MAX / signature.ThreadsPerCommand())
        return;

    // An unpredicated call gets a predicate that passes, so its prepare entry has the same form as
    // a predicated one.
    CommandInfo call{.count = countBuffer, .predicate = IsPredicated() ? m_predicate : m_context.PassingPredicate()};
    ExecuteIndirectHeader header{.stride = signature.Stride(),
                                 .convertedStride = signature.ConvertedStride(),
                                 .argumentCount = uint32_t(signature.Descriptors().size()),
                                 .commands = commands};
    ChooseSnapshotSlots(header, signature, m_bindings);
    // Done before a setup group is acquired, so a failed allocation leaves no encoder opened and
    // no command recorded. It also fills in header.convertedCommands, which the stored command
    // needs.
    if (!WriteCall(call, header, signature, maxCommandCount))
        return;

    ExecuteIndirectSetupInfo& group = AcquireSetupGroup(type);
    // The group keeps this pointer until CompleteGroup writes through it, so the store must not
    // move its commands.
    call.record =
        &m_stores[type].Append<ExecuteIndirectCommand>(maxCommandCount, &signature, commands, header.convertedCommands);
    group.calls.push_back(call);
    NoteCommand(signature.Command());
    if (signature.UsesIndirectCommandBuffer())
        MakeRoomInCommandBuffer(group, *call.record, header);
    // The executed commands bind these slots themselves, so the cache can no longer vouch for them
    // and later commands must bind them again.
    for (BindPointIndex point : EachBit(signature.BindPoints()))
        m_bindings.InvalidateBuffers(point, signature.BoundSlots()[point]);
}

// Puts everything that the call's setup pass reads and writes into one allocation.
bool JRLCommandList::WriteCall(CommandInfo& call, ExecuteIndirectHeader& header,
                               const JRLExecuteIndirectSignature& signature, uint32_t maxCommandCount) {
    uint64_t bufferCount = 0;
    for (uint32_t slots : header.bufferSlots)
        bufferCount += std::popcount(slots);
    // A size of 0 stands for a piece that this call does without, and the tests of state and
    // ownCount below rely on that. The last product is widened to 64 bits before it is multiplied.
    const std::array<uint64_t, 7> sizes{sizeof header,
                                        signature.UsesIndirectCommandBuffer() ? sizeof(ExecuteIndirectState) : 0,
                                        call.count ? 0 : sizeof(uint32_t),
                                        signature.Descriptors().size_bytes(),
                                        bufferCount * sizeof(ZRLGPUAddress),
                                        std::popcount(header.threadgroupMemorySlots) * sizeof(uint32_t),
                                        uint64_t(maxCommandCount) * header.convertedStride};
    const auto pieces = m_allocator->AllocatePieces(sizes);
    const auto& [headerMemory, state, ownCount, descriptors, buffers, lengths, converted] = pieces;
    // The header's size is never 0, so a missing header means that the allocation failed.
    if (!headerMemory)
        return false;

    if (state)
        *state.As<ExecuteIndirectState>() = InheritedState(signature.EncoderType());
    // Without a count buffer the call points at a count of its own, so large that it cannot lower
    // maxCommandCount.
    if (ownCount) {
        *ownCount.As<uint32_t>() = UINT32_MAX;
        call.count = ownCount.gpuAddress;
    }
    std::ranges::copy(signature.Descriptors(), descriptors.As<ExecuteIndirectArgumentDesc>());

    ZRLGPUAddress* buffer = buffers.As<ZRLGPUAddress>();
    for (BindPointIndex point = 0; point < kBindPointCount; ++point) {
        // The addresses are packed without gaps, stage by stage: slots 0 and 3 of the first stage
        // become entries 0 and 1. A reader has to walk the masks in the same order. The flag is
        // masked off to leave a plain address.
        for (uint32_t slot : EachBit(header.bufferSlots[point]))
            *buffer++ = m_bindings[point].buffers[slot] & ~kBindingIsResource;
    }
    uint32_t* length = lengths.As<uint32_t>();
    // At most one stage comes up here, so the lengths written match the popcount that sized the
    // piece.
    for (BindPointIndex point : EachBit(ThreadgroupMemoryStage(signature))) {
        for (uint32_t slot : EachBit(header.threadgroupMemorySlots))
            *length++ = m_bindings[point].threadgroupMemory[slot];
    }

    // The addresses must be in place before the header is copied to its memory. Only stepArguments
    // is still open, and CompleteGroup sets it in that copy.
    header.descriptors = descriptors.gpuAddress;
    header.boundBuffers = buffers.gpuAddress;
    header.threadgroupLengths = lengths.gpuAddress;
    header.convertedCommands = converted.gpuAddress;
    *headerMemory.As<ExecuteIndirectHeader>() = header;
    call.header = headerMemory;
    call.state = state;
    return true;
}

// Captures the state as it is at this call, so later setters do not affect it. The command buffer
// and first command are left for CompleteGroup.
ExecuteIndirectState JRLCommandList::InheritedState(JRLEncoderType type) const {
    if (type == Compute)
        return {.threadsPerThreadgroup = ToWords(m_compute.pipeline.threadsPerThreadgroup)};
    return {.indexBuffer = m_render.indexBuffer.address,
            .indexType = m_render.indexBuffer.type,
            .primitiveType = m_render.primitiveType,
            .threadsPerThreadgroup = ToWords(m_render.pipeline.threadsPerObjectThreadgroup),
            .threadsPerMeshThreadgroup = ToWords(m_render.pipeline.threadsPerMeshThreadgroup)};
}

// Leaves an encoder open, with the list's state in it.
ExecuteIndirectSetupInfo& JRLCommandList::AcquireSetupGroup(JRLEncoderType type) {
    // Opened without the list's state first, so that the setup command goes into the store ahead
    // of that state.
    CommandStore& store = AcquireEncoder(type, {}, SelfHazards::Split);
    std::optional<uint32_t>& current = m_currentSetups[type];
    if (!current) {
        current = m_setups.Count();
        ExecuteIndirectSetupInfo& group = m_setups.Append();
        group.type = type;
        group.encoder = m_openEncoders[type];
        store.Append<JRLExecuteIndirectSetupCommand>(*current);
        // The setup passes use a pipeline and slots of their own. Marking both as stale makes
        // AcquireEncoderWithState below put the list's state back.
        if (type == Render)
            m_render.dirty |= RenderDirty::Pipeline;
        else
            m_compute.dirty |= ComputeDirty::Pipeline;
        m_bindings.InvalidateBuffers(type == Render ? kVertexBindPoint : kComputeBindPoint, kSetupSlots);
    }
    AcquireEncoderWithState(type);

    ExecuteIndirectSetupInfo& group = m_setups[*current];
    // A group can outlive the encoder that holds its setup command. Once one call lands in a later
    // encoder the flag stays set.
    group.hasCallsInLaterEncoders |= group.encoder != m_openEncoders[type];
    return group;
}

// A group converts all its calls before the first, so it cannot take one whose commands were written since.
void JRLCommandList::RequireNewSetup(JRLStages consumers) {
    // Only the index is forgotten. The group stays in m_setups, where SetupExecuteIndirect still
    // completes it.
    if (consumers.Has(JRLStage::Vertex))
        m_currentSetups[Render].reset();
    if (consumers.Has(JRLStage::Compute))
        m_currentSetups[Compute].reset();
}

// Runs once all calls are recorded, because only then are the number of entries and the size of
// each group's command buffer final.
void JRLCommandList::SetupExecuteIndirect() {
    for (ExecuteIndirectSetupInfo& group : m_setups.Elements()) {
        if (group.type == Render)
            CompleteGroup(group, *m_allocator, ZRLDrawPrimitivesIndirectArguments{.instanceCount = 1});
        else
            CompleteGroup(group, *m_allocator,
                          ZRLDispatchThreadsIndirectArguments{{0, 1, 1}, {kThreadgroupWidth, 1, 1}});
    }
}

} // namespace jrl
