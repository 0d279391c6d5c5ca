/*
 * Checks how a command list stores its records: where they lie, how they are linked, and what
 * becomes of them on rollback, reordering and reset. The tests mostly inspect the recorded stream
 * through offsets, which count used bytes across chunks; the rollback test also runs the list, to
 * show that the stream decodes to the expected copies. The last test covers the allocator behind
 * the lists, which hands memory out again after a reset and drops what was long unused.
 */
#include "encoding_fixture.h"

namespace {

using ListTest = EncodingFixture;

size_t CountRecords(const VLMCommandListZRL& list, VLMCommandType type) {
    size_t count = 0;
    for (const CommandHeader& record : list.Stream())
        count += record.Type() == type;
    return count;
}

TEST_F(ListTest, RollbackAcrossChunksKeepsExactlyTheEarlierRecords) {
    // The dropped records alone fill two chunk units, so the rollback has to go back over a chunk
    // boundary.
    constexpr uint32_t kKept = 1000, kDropped = 2 * CommandStream::kChunkUnit / sizeof(CopyBufferRegionCommand);
    TestBuffer& source = NewBuffer(Sequence(kKept + 2));
    TestList& list = NewList();

    // The second round records into the same list after a reset, so it also covers a list that has
    // been used and rolled back before.
    for (int recording = 0; recording < 2; ++recording) {
        TestBuffer& destination = NewBuffer(Words(kKept + 2));
        const auto copy = [&](uint32_t word) { list.Copy(destination.Gpu(), word * 4, source.Gpu(), word * 4, 4); };
        for (uint32_t word = 0; word < kKept; ++word)
            copy(word);
        const uint64_t kept = list.GetUsedCommandAllocationSize();
        for (uint32_t i = 0; i < kDropped; ++i)
            copy(kKept);
        list.RollbackToOffset(kept);
        copy(kKept + 1);
        // The new record must start exactly where the first dropped one did.
        EXPECT_EQ(list.Stream().LastOffset(EncoderType::Blit), kept);
        Run(list);

        Words expected = Sequence(kKept + 2);
        // Only dropped records wrote this word, so it keeps the 0 of the fresh destination. Every
        // copied word is nonzero, as the source counts from 1.
        expected[kKept] = 0;
        EXPECT_EQ(Read(destination), expected);
        list.WaitUntilCanBeReset();
        list.Reset(list.Allocator());
    }
}

TEST_F(ListTest, OffsetsCountUsedBytesAndALargeRecordGetsItsOwnChunk) {
    TestList& list = NewList();
    // Work with no instances or with an empty dimension leaves no record and opens no pass, so the
    // offset stays 0.
    list.DrawInstanced(3, 0, 0, 0);
    list.Dispatch(1, 0, 1);
    EXPECT_EQ(list.GetUsedCommandAllocationSize(), 0u);
    EXPECT_FALSE(list.Stream().Passes());

    list.DrawInstanced(3, 1, 0, 0);
    // 5 MiB of 16-byte rectangles, 327680 of them.
    constexpr uint32_t kRects = (5 << 20) / sizeof(RECT);
    auto& large = list.AppendWithElements<RSSetScissorRectsCommand>(kRects, kRects);
    Elements(large).back() = {1, 2, 3, 4};
    // The offset counts only the bytes of the draw before it, not the space left over in the first
    // chunk.
    EXPECT_EQ(list.GetCommandOffset(large), sizeof(DrawInstancedCommand));
    EXPECT_EQ(&list.CommandAt<RSSetScissorRectsCommand>(sizeof(DrawInstancedCommand)), &large);
    EXPECT_EQ(list.Stream().LastOffset(EncoderType::Compute), kNoOffset);
}

TEST_F(ListTest, ReorderingLinksInterleavedChainsAnew) {
    using D3D12::ExecuteIndirectCommand;
    TestList& list = NewList();
    list.Dispatch(1, 1, 1);
    VLMCommandListZRL::ChainedCommandOffsets chains[2];
    // The calls alternate, so chain 0 gets 0, 2 and 4 and chain 1 gets 1, 3 and 5.
    for (uint32_t i = 0; i < 6; ++i)
        list.AllocateChainedCommand<ExecuteIndirectCommand>(chains[i % 2]).maxCommandCount = i;

    std::vector<const CommandHeader*> order;
    for (const CommandHeader& record : list.Stream())
        order.push_back(&record);
    // Moves the dispatch from the front to the back, which shifts every chained record forward.
    // Links kept from before would point to the wrong places.
    std::ranges::rotate(order, order.begin() + 1);
    CommandStream spare;
    list.Stream().Reorder(order, spare);

    for (uint32_t chain = 0; chain < 2; ++chain) {
        const auto& head = list.CommandAt<ExecuteIndirectCommand>(chain * sizeof(ExecuteIndirectCommand));
        EXPECT_EQ(head.chainLength, 3u);
        Words members;
        for (const auto* each = &head; each; each = list.NextInChain(*each))
            members.push_back(each->maxCommandCount);
        EXPECT_THAT(members, ElementsAre(chain, chain + 2, chain + 4));
    }
    EXPECT_EQ(list.Stream().LastOffset(EncoderType::Compute), 6 * sizeof(ExecuteIndirectCommand));
}

TEST_F(ListTest, PredicatedWorkSharesPatchRecordsUntilRearmed) {
    TestList& list = NewList();
    list.SetPredication(&NewBuffer(Words(2)), 0, PredicateOp::EqualZero);
    for (int i = 0; i < 150; ++i) {
        list.DrawInstanced(3, 1, 0, 0);
        list.DrawIndexedInstanced(3, 1, 0, 0, 0);
    }
    // The loop records 300 predicated draws, yet they need only two patch records between them.
    EXPECT_EQ(CountRecords(list, VLMCommandType::PatchIndirectCommands), 2u);
    list.Dispatch(1, 1, 1);
    list.RearmPredication();
    list.Dispatch(1, 1, 1);
    EXPECT_EQ(CountRecords(list, VLMCommandType::PatchIndirectCommands), 4u);
}

TEST_F(ListTest, AllocatorReusesMemoryAndGivesBackWhatStaysIdle) {
    VLMCommandAllocator& allocator = Keep(MakeInternalRef<VLMCommandAllocator>(Device()));
    const TransientAllocation first = allocator.AllocateTransientMemory(100);
    // The next multiple of 16 after 100.
    EXPECT_EQ(allocator.AllocateTransientMemory(100).offset, 112u);
    const Ref<ZRLBuffer> large = allocator.AllocateTransientMemory(40000).buffer;
    EXPECT_EQ(large->length(), 65536u);

    const VLMCommandAllocator::ICBArgs key{ZRLIndirectCommandType::Draw};
    const Ref<ZRLIndirectCommandBuffer> commands = allocator.GetIndirectCommandBuffer(100, key).buffer;
    // 100 and 28 commands share one buffer and fill its 128 places, so even a single further
    // command needs another buffer.
    EXPECT_EQ(allocator.GetIndirectCommandBuffer(28, key).firstIndex, 100u);
    EXPECT_NE(allocator.GetIndirectCommandBuffer(1, key).buffer, commands.Get());
    EXPECT_EQ(allocator.GetIndirectCommandBuffer(1000, key).buffer->size(), 1200u);

    // Each round uses a little transient memory but neither the large buffer nor the commands.
    // They must survive until the 50th reset, which lets them go.
    for (int generation = 1; generation <= 50; ++generation) {
        EXPECT_TRUE(Device().GetResidencySet()->containsAllocation(commands.Get()));
        allocator.Reset();
        EXPECT_EQ(allocator.AllocateTransientMemory(16).gpuAddress, first.gpuAddress);
    }
    // Removal from the residency set takes effect on commit. After it, the test's own references
    // are the only ones left.
    Device().CommitResidencySet();
    EXPECT_EQ(commands->retainCount(), 1u);
    EXPECT_EQ(large->retainCount(), 1u);
}

} // namespace
