/*
 * Links chained records, batches indirect execution and records work that follows a predicate. A
 * predicated draw or dispatch has its arguments put in transient memory, gets a patch entry that
 * names them as the source, and is recorded as an indirect command that reads the patched copy.
 * Parameters, argument blocks and patch records are shared through m_predication.cached, which
 * points into the stream and so must be cleared before a rollback.
 */
#include "encoding/command_list_zrl.h"

#include "core/buffer.h"

#include <algorithm>

namespace {

constexpr uint32_t kPredicationArgumentBlockSize = 320;
constexpr uint32_t kMinimumPatchEntries = 256;

} // namespace

VLMCommandListZRL::VLMCommandListZRL(VLMDevice* device, Type type, VLMCommandAllocator* allocator)
    : VLMCommandList(device, type, allocator) {}

// A queue may still be reading m_stream, which is destroyed before the base destructor runs.
VLMCommandListZRL::~VLMCommandListZRL() {
    WaitUntilCanBeReset();
}

void VLMCommandListZRL::Reset(VLMCommandAllocator* allocator) {
    VLMCommandList::Reset(allocator);
    m_stream.Reset();
    m_hasQueries = false;
    if (allocator)
        m_predication = {};
}

void VLMCommandListZRL::LinkCommand(ChainedCommandOffsets& chain, ChainedCommand& command, uint64_t offset) {
    // Records at 0x100, 0x180 and 0x200 of one chain link in that order, with a chainLength of 3
    // in the head. From 0x7FFFFFFF on, an offset no longer fits in the 31 bits of `next` beside
    // the end marker, so the record heads a new chain.
    const bool joins = chain.IsOpen() && offset < ChainedCommand::kEndOfChain;
    command.next = ChainedCommand::kEndOfChain;
    command.isHead = !joins;
    command.chainLength = 0;
    if (joins)
        CommandAt<ChainedCommand>(chain.tail).next = offset;
    else
        chain.head = offset;
    chain.tail = offset;
    ++CommandAt<ChainedCommand>(chain.head).chainLength;
}

D3D12::ExecuteIndirectCommand& VLMCommandListZRL::AllocateExecuteIndirect(ChainedCommandOffsets& batch,
                                                                          Flags<D3D12::ExecuteIndirectFlag> flags,
                                                                          bool usesICB) {
    const bool plain = !flags && !usesICB;
    // The same limit as in LinkCommand, tested before anything is appended: a record that will
    // join the batch needs no setup, one that will head a chain does.
    if (!plain && (!batch.IsOpen() || m_stream.Size() >= ChainedCommand::kEndOfChain))
        Append<D3D12::ExecuteIndirectSetupCommand>();

    // A plain record heads a chain of its own and leaves the batch open for later ones.
    ChainedCommandOffsets alone;
    auto& command = AllocateChainedCommand<D3D12::ExecuteIndirectCommand>(plain ? alone : batch);
    command.flags = flags;
    command.usesICB = usesICB;
    return command;
}

// The assignment also empties the cache, so later work gets parameters and patch records for the
// new predicate.
void VLMCommandListZRL::SetPredication(VLMBuffer* predicate, uint64_t offset, PredicateOp operation) {
    if (Allocator())
        m_predication = {predicate, offset, operation};
}

TransientAllocation VLMCommandListZRL::GetPredicationParams() {
    TransientAllocation& block = m_predication.cached.parameters;
    if (block)
        return block;

    if (IsPredicated()) {
        block = AllocateTransientMemory(sizeof(PredicationParameters));
        *block.As<PredicationParameters>() = {
            m_predication.predicate->GetCurrentEntry().gpuAddress + m_predication.offset, m_predication.operation};
    } else {
        // The zero lies with the allocator, since the GPU may still read it when the list is gone.
        const TransientAllocation zero = AllocateTransientMemory(sizeof(uint64_t));
        *zero.As<uint64_t>() = 0;
        block = AllocateTransientMemory(sizeof(PredicationParameters));
        *block.As<PredicationParameters>() = {zero.gpuAddress, PredicateOp::NotEqualZero};
    }
    return block;
}

TransientAllocation VLMCommandListZRL::AllocatePredicationArguments(uint32_t size) {
    Predication::Cached& cached = m_predication.cached;
    // A first request of 16 bytes takes a block of 320 and leaves 304 for later ones. A rest that
    // is too small is abandoned for a new block.
    if (size > cached.argumentBytesLeft) {
        cached.argumentBytesLeft = std::max(size, kPredicationArgumentBlockSize);
        cached.arguments = AllocateTransientMemory(cached.argumentBytesLeft);
    }
    cached.argumentBytesLeft -= size;
    return std::exchange(cached.arguments, cached.arguments.Advanced(size));
}

VLMCommandListZRL::IndirectArgs VLMCommandListZRL::PatchIndirectCommands(IndirectCommandType type, uint32_t count,
                                                                         IndirectArgs arguments,
                                                                         ZRLGPUAddress countAddress) {
    using helper::PatchEntry;

    const bool dispatches = type == IndirectCommandType::Dispatch;
    PatchIndirectCommandsCommand*& patch =
        dispatches ? m_predication.cached.dispatchPatches : m_predication.cached.drawPatches;
    // `used` never exceeds `capacity`, so the subtraction cannot wrap. With 250 of 256 entries
    // used, a count of 10 opens a new record and the last 6 stay unused.
    if (!patch || count > patch->capacity - patch->used) {
        const uint32_t capacity = std::max(count, kMinimumPatchEntries);
        const uint64_t size = uint64_t{capacity} * sizeof(PatchEntry);
        const TransientAllocation entries = size <= UINT32_MAX ? AllocateTransientMemory(size) : TransientAllocation();
        if (!entries)
            return {};
        // Stands in the stream ahead of the commands that read its copies. Later calls add entries
        // to it by raising `used`.
        patch = &Append<PatchIndirectCommandsCommand>(capacity, 0u, entries, GetPredicationParams(), dispatches);
    }

    // The count itself becomes the limit, which no index from 0 to count - 1 reaches.
    if (!countAddress) {
        const TransientAllocation countValue = AllocateTransientMemory(sizeof count);
        *countValue.As<uint32_t>() = count;
        countAddress = countValue.gpuAddress;
    }

    const TransientAllocation first = patch->entries.Advanced(patch->used * sizeof(PatchEntry));
    const ZRLGPUAddress source = arguments.buffer->gpuAddress() + arguments.offset;
    for (uint32_t i = 0; i < count; ++i)
        first.As<PatchEntry>()[i] = {source + uint64_t{i} * arguments.stride, type, i, countAddress};
    patch->used += count;
    // Consecutive copies lie a whole PatchEntry apart, whatever the stride of the source.
    return {first.buffer, first.offset + offsetof(PatchEntry, patched), sizeof(PatchEntry)};
}

template <class IndirectCommand, class Arguments>
void VLMCommandListZRL::AppendPatched(IndirectCommandType type, const Arguments& arguments) {
    const TransientAllocation source = AllocatePredicationArguments(sizeof arguments);
    *source.As<Arguments>() = arguments;
    const IndirectArgs patched = PatchIndirectCommands(type, 1, {source.buffer, source.offset, sizeof arguments}, 0);
    if (patched.buffer)
        Append<IndirectCommand>(patched.buffer, patched.offset);
}

void VLMCommandListZRL::AppendPredicated(ZRLDrawPrimitivesIndirectArguments arguments) {
    AppendPatched<DrawInstancedIndirectCommand>(IndirectCommandType::Draw, arguments);
}

void VLMCommandListZRL::AppendPredicated(ZRLDrawIndexedPrimitivesIndirectArguments arguments) {
    AppendPatched<DrawIndexedInstancedIndirectCommand>(IndirectCommandType::DrawIndexed, arguments);
}

// Dispatches fill a patch record of their own, while both kinds of draw share one.
void VLMCommandListZRL::AppendPredicated(ZRLDispatchThreadgroupsIndirectArguments arguments) {
    AppendPatched<DispatchIndirectCommand>(IndirectCommandType::Dispatch, arguments);
}
