#pragma once

// A list of the direct path: a stream of the records of encoding/commands.h.
//
//     list.Append<OMSetStencilRefCommand>(reference);
//     std::ranges::copy(rects, Elements(list.AppendWithElements<RSSetScissorRectsCommand>(n, n)).begin());
//     auto& copy = list.AllocateCommand<CopyBufferRegionCommand>();   // to be filled field by field
//
// Records name objects by plain pointers. The writer keeps those alive, through the allocator or the queue.

#include "encoding/command_list.h"
#include "encoding/command_stream.h"
#include "encoding/commands.h"

#include <new>

class VLMBuffer;

class VLMCommandListZRL : public VLMCommandList {
public:
    using Chunk = CommandStream::Chunk;
    using Iterator = CommandStream::Iterator;

    // The ends of a chain that further records may join. The default is no chain.
    struct ChainedCommandOffsets {
        bool IsOpen() const { return tail != kNoOffset; }

        uint64_t head = kNoOffset, tail = kNoOffset;
    };

    struct IndirectArgs {
        ZRLBuffer* buffer;
        uint64_t offset;
        uint32_t stride;
    };

    VLMCommandListZRL(VLMDevice* device, Type type, VLMCommandAllocator* allocator);
    ~VLMCommandListZRL() override;

    void Reset(VLMCommandAllocator* allocator) override;

    // Appends a record with room for `elementCount` elements. Only its header is written.
    template <class Command>
    [[gnu::always_inline]] Command& AllocateCommand(size_t elementCount = 0) {
        const CommandHeader header = HeaderOf<Command>(elementCount);
        Command* command = new (m_stream.Reserve(header.Size(), Command::kPasses)) Command;
        static_cast<CommandHeader&>(*command) = header;
        return *command;
    }

    // Appends a record of the given fields; those left out are zero.
    template <class Command, class... Fields>
    [[gnu::always_inline]] Command& Append(Fields&&... fields) {
        return AppendWithElements<Command>(0, std::forward<Fields>(fields)...);
    }

    // The same, with room for elements that the caller then writes through Elements().
    template <class Command, class... Fields>
    [[gnu::always_inline]] Command& AppendWithElements(size_t elementCount, Fields&&... fields) {
        const CommandHeader header = HeaderOf<Command>(elementCount);
        Command* command =
            new (m_stream.Reserve(header.Size(), Command::kPasses)) Command{{}, std::forward<Fields>(fields)...};
        static_cast<CommandHeader&>(*command) = header;
        return *command;
    }

    // Appends a record as the last of the chain, or as the head of a new one. A link reaches no further than 2 GiB
    // into a list, so beyond that every record heads a chain of its own.
    template <class Command>
    Command& AllocateChainedCommand(ChainedCommandOffsets& chain, size_t elementCount = 0) {
        const uint64_t offset = m_stream.Size();
        Command& command = AllocateCommand<Command>(elementCount);
        LinkCommand(chain, command, offset);
        return command;
    }

    // Appends an execute record, with the setup record that it needs unless it can join `batch`. The caller fills the
    // fields after `usesICB`.
    D3D12::ExecuteIndirectCommand& AllocateExecuteIndirect(ChainedCommandOffsets& batch,
                                                           Flags<D3D12::ExecuteIndirectFlag>, bool usesICB);

    // These record nothing for an empty range, and follow the predicate.
    void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex, uint32_t startInstance) {
        if (vertexCount && instanceCount)
            AppendWork<DrawInstancedCommand>({vertexCount, instanceCount, startVertex, startInstance});
    }
    void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex, int32_t baseVertex,
                              uint32_t startInstance) {
        if (indexCount && instanceCount)
            AppendWork<DrawIndexedInstancedCommand>({indexCount, instanceCount, startIndex, baseVertex, startInstance});
    }
    void Dispatch(uint32_t x, uint32_t y, uint32_t z) {
        if (x && y && z)
            AppendWork<DispatchCommand>({{x, y, z}});
    }

    // The list does not hold the predicate. Ignored by a list without an allocator.
    void SetPredication(VLMBuffer* predicate, uint64_t offset, PredicateOp);
    bool IsPredicated() const { return m_predication.predicate != nullptr; }

    // Makes later work read the predicate anew: called at a barrier, at new render targets and before a rollback.
    void RearmPredication() { m_predication.cached = {}; }

    // A PredicationParameters block. Without a predicate it skips nothing.
    TransientAllocation GetPredicationParams();
    TransientAllocation AllocatePredicationArguments(uint32_t size);

    // Has the GPU copy the arguments of `count` commands, zeroing those that the predicate skips or that lie beyond
    // the number at `countAddress` (0: none), and tells where the copies will be: in no buffer if memory ran out.
    IndirectArgs PatchIndirectCommands(IndirectCommandType, uint32_t count, IndirectArgs, ZRLGPUAddress countAddress);

    // Queries that a submission leaves unresolved are resolved after its last list, if any list says it has some.
    void MarkHasQueries() { m_hasQueries = true; }
    bool HasQueries() const { return m_hasQueries; }

    uint64_t GetUsedCommandAllocationSize() const { return m_stream.Size(); }
    uint64_t GetCommandOffset(const CommandHeader& record) const { return m_stream.OffsetOf(record); }
    void RollbackToOffset(uint64_t offset) { m_stream.RollbackToOffset(offset); }

    template <class Command>
    Command& CommandAt(uint64_t offset) const {
        return static_cast<Command&>(m_stream.At(offset));
    }

    // Null at the end of the chain.
    template <class Command>
    const Command* NextInChain(const Command& command) const {
        return command.next == ChainedCommand::kEndOfChain ? nullptr : &CommandAt<Command>(command.next);
    }

    // `for (const CommandHeader& record : list.Stream())`
    CommandStream& Stream() { return m_stream; }
    const CommandStream& Stream() const { return m_stream; }

private:
    struct Predication {
        // What serves the work up to the next point at which the predicate may have changed.
        struct Cached {
            TransientAllocation parameters, arguments;
            uint32_t argumentBytesLeft = 0;
            PatchIndirectCommandsCommand *drawPatches = nullptr, *dispatchPatches = nullptr;
        };

        VLMBuffer* predicate = nullptr;
        uint64_t offset = 0;
        PredicateOp operation = PredicateOp::NotEqualZero;
        Cached cached;
    };

    template <class Command>
    static constexpr CommandHeader HeaderOf(size_t elementCount) {
        static_assert(std::is_trivially_destructible_v<Command> && alignof(Command) == CommandHeader::kAlignment);
        uint64_t size = sizeof(Command);
        if constexpr (requires { typename Command::Element; })
            size += (elementCount * sizeof(typename Command::Element) + CommandHeader::kAlignment - 1) &
                    -CommandHeader::kAlignment;
        return {Command::kType, Command::kPasses, size};
    }

    template <class Command>
    [[gnu::always_inline]] void AppendWork(const decltype(Command::arguments)& arguments) {
        if (IsPredicated()) [[unlikely]]
            AppendPredicated(arguments);
        else
            Append<Command>(arguments);
    }

    void AppendPredicated(ZRLDrawPrimitivesIndirectArguments);
    void AppendPredicated(ZRLDrawIndexedPrimitivesIndirectArguments);
    void AppendPredicated(ZRLDispatchThreadgroupsIndirectArguments);
    template <class IndirectCommand, class Arguments>
    void AppendPatched(IndirectCommandType, const Arguments&);

    void LinkCommand(ChainedCommandOffsets&, ChainedCommand&, uint64_t offset);

    CommandStream m_stream;
    Predication m_predication;
    bool m_hasQueries = false;
};
