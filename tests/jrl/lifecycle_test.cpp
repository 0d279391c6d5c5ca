/*
 * Tests the edges of a context, a command list and its memory: refused arguments, very long
 * recordings, failed allocations and resets. The tests record into the fixture's list, hand the
 * work over with Submit, and look at buffer words, replay statistics or object counts afterwards.
 */
#include "jrl/jrl_fixture.h"

namespace {

using Lifecycle = JRLTest;

void ExpectError(const PKError& error, const char* domain, int64_t code, const char* message) {
    EXPECT_EQ(error.domain, domain);
    EXPECT_EQ(error.code, code);
    EXPECT_EQ(error.description, message);
}

TEST_F(Lifecycle, AContextNeedsADevice) {
    PKError error;
    EXPECT_EQ(JROCreateContext(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(JROCreateContext(nullptr, 0, &error), nullptr);
    ExpectError(error, "JROCreateContextErrorDomain", 1, "Zirel device must be a valid device");
}

TEST_F(Lifecycle, AReplayRefusesMissingParametersWithOrWithoutAnError) {
    const Ref<ZRL4CommandBuffer> commands = device->newCommandBuffer();
    // The cases also pin the order of the checks: the first is wrong in both count and buffer and
    // must report the count, the second is wrong in both buffer and list entry and must report the
    // buffer.
    const struct {
        std::vector<JROCommandList*> lists;
        ZRL4CommandBuffer* commands;
        const char* message;
    } cases[] = {{{}, nullptr, "Parameter inputCommandListCount can't be 0"},
                 {{nullptr}, nullptr, "Parameter outputCommandBuffer can't be nil"},
                 {{list, nullptr}, commands.Get(), "Parameter inputCommandLists can't be null"}};
    for (const auto& refused : cases) {
        PKError error;
        // 7 marks the statistics, so a refused replay that cleared or filled them would show.
        JROReplayStatistics statistics{.blitEncoderCount = 7};
        EXPECT_FALSE(replayer->encodeCommandLists(refused.lists, refused.commands));
        EXPECT_FALSE(replayer->encodeCommandLists(refused.lists, refused.commands, &statistics, &error));
        ExpectError(error, "JROCommandReplayerErrorDomain", 0, refused.message);
        EXPECT_EQ(statistics.blitEncoderCount, 7u);
    }
}

TEST_F(Lifecycle, ARecordingLargerThanOneReservationReplaysFullyAndTheListIsReused) {
    // Each round records 128 texture bindings, over 1 KiB.
    constexpr uint32_t kRounds = 70'000;
    SetGpuLogEnabled(false);
    uint32_t dispatches = 0;
    ZRLComputePipelineState* kernel = Kernel([&](ShaderContext& gpu, const ThreadInput&) {
        // Adds one only if this round's number is the next expected: after four good rounds
        // nothing but 5 counts, so one lost or swapped dispatch holds the total below the number
        // of rounds.
        dispatches += gpu.Texture(kZRLMaxTextureBindings - 1) == dispatches + 1;
    });
    for (const uint32_t rounds : {kRounds, 3u}) {
        dispatches = 0;
        list->setComputePipelineState(kernel, kOne);
        for (uint32_t round = 1; round <= rounds; ++round) {
            for (uint32_t slot = 0; slot < kZRLMaxTextureBindings; ++slot)
                list->setTexture(round, slot, JRLBindPoint::Compute);
            list->dispatchThreads(kOne);
        }
        Submit();
        EXPECT_EQ(dispatches, rounds);
    }
}

TEST_F(Lifecycle, IdleMemoryIsGivenBackAtTheFiftiethReset) {
    ZRLBuffer* buffer = Buffer(4);
    const uint64_t before = CountGpuObjects().buffers;
    list->fillBuffer(buffer, {0, 16}, 1);
    Submit();
    // The residency set lets go of a buffer when a replay next commits it.
    for (int reset = 1; reset <= 50; ++reset) {
        memory->reset();
        Submit();
        WaitUntilGpuSettles();
        // The fill leaves one buffer beyond the count taken before it. That buffer may stay for
        // resets 1 to 49 and must be gone after the 50th.
        ASSERT_EQ(CountGpuObjects().buffers, before + (reset < 50)) << reset;
    }
}

TEST_F(Lifecycle, ACommandWithoutMemoryIsDroppedAndTheNextWorks) {
    ZRLBuffer* buffer = Buffer(2);
    // The destination exists before allocations fail, so it is the first fill that is lost: word 0
    // keeps its 0 while word 1 still gets 2.
    FailNextAllocations();
    list->fillBuffer(buffer, {0, 4}, 1);
    list->fillBuffer(buffer, {4, 4}, 2);
    Submit();
    EXPECT_THAT(Words(buffer), ElementsAre(0, 2));
}

TEST_F(Lifecycle, ResettingAnOpenListForgetsItsWork) {
    ZRLTexture* target = Target();
    ZRLBuffer* buffer = Buffer(1);
    Draw(target, 1);
    list->clearTexture(target, Color(2));
    list->fillBuffer(buffer, {0, 4}, 3);
    list->reset(memory.Get());
    EXPECT_EQ(Submit(), JROReplayStatistics());
}

} // namespace
