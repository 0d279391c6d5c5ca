/*
 * Checks the order, waiting, lifetime and presentation rules of the command queue, on each of the
 * paths by which work can reach the GPU. CopyList gives every path the same one-word copy, so most
 * tests read the order of execution from the values that end up in buffers. Holding the GPU back
 * freezes submitted work, which lets a test release objects or fill the queue while nothing can
 * complete. Tests that need a callback during encoding run on the first two paths only.
 */
#include "Submodules/JRL/loader/jro_command_list.h"
#include "core/fence.h"
#include "encoding_fixture.h"
#include "reference/display/layer.h"

#include <future>

namespace {

using namespace std::chrono_literals;

enum class Path { Direct, Synchronous, JRL };

class QueueTest : public EncodingFixture, public testing::WithParamInterface<Path> {
protected:
    // Runs after the base constructor and overrides its value, in time for the device that the
    // first use creates.
    QueueTest() { setenv("VLM_ZRL4", GetParam() == Path::JRL ? "1" : "0", 1); }

    InternalRef<TestQueue> NewQueue() { return MakeInternalRef<TestQueue>(&Device(), GetParam() != Path::Synchronous); }
    VLMFence& NewFence() { return Keep(Device().New<VLMFence>(0)); }

    // A closed list that copies one word. On the direct path it takes its time to encode.
    VLMCommandList* CopyList(ZRLBuffer* destination, uint32_t to, ZRLBuffer* source, uint32_t from,
                             std::chrono::milliseconds delay = {}) {
        // The callback sleeps while the list is being encoded, not while it is recorded, so the
        // delay holds up the encoding of this submission.
        if (GetParam() != Path::JRL) {
            TestList& list = NewList();
            list.Call([delay](VLMCommandEncoder&) { std::this_thread::sleep_for(delay); });
            list.Copy(destination, to * 4, source, from * 4, 4);
            return &list;
        }
        // This kind of list has no such callback, so the delay is ignored here.
        VLMCommandListJRL& list = Keep(MakeInternalRef<VLMCommandListJRL>(
            &Device(), VLMCommandList::Type::Direct, MakeInternalRef<VLMCommandAllocator>(Device()).Get()));
        list.GetJROList().copyFromBuffer(source, from * 4, destination, to * 4, 4);
        list.GetJROList().close();
        return &list;
    }

    TestTexture& NewImage(uint32_t fill) {
        TestTexture& image =
            Keep(Device().NewTexture(Texture2DDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 2, VLMResourceFlag::ShaderResource)));
        // Pending initialization has to come first, or it could later overwrite the pixels written
        // below.
        Device().FlushResourceInitialisation();
        // Four pixels of 4 bytes make 16 bytes per row, and two rows make 32 per image.
        image.Gpu()->replaceRegion({{}, {4, 2, 1}}, 0, 0, Words(8, fill).data(), 16, 32);
        return image;
    }

    Ref<reference::Layer> NewLayer() {
        auto layer = MakeRef<reference::Layer>(Device().GetZirelDevice());
        layer->setDrawableSize(4, 2);
        layer->setPixelFormat(ZRLPixelFormat::RGBA8Unorm);
        return layer;
    }

    static VLMPresentRequest RequestFor(TestTexture& image, Ref<reference::Layer> layer) {
        // The lambda holds its own reference to the layer. With a null layer it gives no drawable,
        // as when a window has none to offer.
        return {.backBuffer = image.Gpu(),
                .getDrawable = [layer] { return layer ? layer->nextDrawable() : nullptr; },
                .afterPresent = [] {}};
    }
};

std::string NameOf(const testing::TestParamInfo<Path>& info) {
    return std::array{"Direct", "Synchronous", "JRL"}[size_t(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, QueueTest, testing::Values(Path::Direct, Path::Synchronous, Path::JRL), NameOf);

TEST_P(QueueTest, SubmissionsRunAndSignalInOrderHoweverLongTheyTakeToEncode) {
    constexpr uint32_t kCount = 300, kSeed = 0xC0FFEE;
    Words words(kCount + 1);
    words[0] = kSeed;
    ZRLBuffer* const slots = NewBuffer(words).Gpu();
    VLMFence& fence = NewFence();
    Words arrivals;

    const auto queue = NewQueue();
    for (uint32_t i = 0; i < kCount; ++i) {
        // Submission i copies word i to word i + 1, so the seed reaches the last word only if all
        // 300 copies run in order. The first eight take 24, 21 and so on down to 3 ms to encode,
        // which tempts later ones to overtake them.
        EXPECT_EQ(queue->Execute({CopyList(slots, i + 1, slots, i, i < 8 ? (8 - i) * 3ms : 0ms)}), i + 1);
        queue->Signal(&fence, i + 1, [&, i](ZRLCommandBuffer*) { arrivals.push_back(i + 1); });
    }
    fence.Wait(kCount);
    EXPECT_EQ(static_cast<uint32_t*>(slots->contents())[kCount], kSeed);
    EXPECT_EQ(arrivals, Sequence(kCount));
}

TEST_P(QueueTest, WaitHoldsWorkBackUntilAnotherQueueSignals) {
    TestBuffer &data = NewBuffer({7}), &middle = NewBuffer({1}), &result = NewBuffer({0});
    VLMFence& fence = NewFence();
    const auto a = NewQueue(), b = NewQueue();

    VLMCommandList* const waiting = CopyList(result.Gpu(), 0, middle.Gpu(), 0);
    a->Wait(&fence, 5);
    a->Execute({waiting});
    // The list can be reset once it is encoded, so from here on only the wait keeps the copy from
    // running.
    waiting->WaitUntilCanBeReset();
    reference::WaitUntilGpuSettles();
    // The middle buffer starts as 1, so the three outcomes differ: 0 means still held, 1 means run
    // too early, and 7 means run after the signal.
    EXPECT_THAT(Read(result), ElementsAre(0));

    b->Execute({CopyList(middle.Gpu(), 0, data.Gpu(), 0)});
    b->Signal(&fence, 5);
    a->WaitUntilDrained();
    EXPECT_THAT(Read(result), ElementsAre(7));
}

TEST_P(QueueTest, SubmissionBeyondTheLimitBlocksUntilOneCompletes) {
    const auto queue = NewQueue();
    // Nothing completes while this is held, so the submissions below stay pending and use up the
    // limit.
    reference::GpuHold hold;
    for (size_t i = 0; i < VLMCommandQueue::kMaxPendingSubmissions; ++i)
        queue->Execute({});

    auto blocked = std::async(std::launch::async, [&] { return queue->Execute({}); });
    // A second thread waits on the queue meanwhile, so a blocked submission and a drain must not
    // lock each other out. The destructor of this future waits for the thread, before the queue
    // reference goes.
    auto drained = std::async(std::launch::async, [&] { queue->WaitUntilDrained(); });
    EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
    hold.Release();
    EXPECT_EQ(blocked.get(), VLMCommandQueue::kMaxPendingSubmissions + 1);
}

TEST_P(QueueTest, WhatIsReleasedAfterSubmissionLivesUntilCompletion) {
    TestBuffer& result = NewBuffer({0});
    InternalRef<TestBuffer> source = Device().NewBuffer(4);
    source->Contents<uint32_t>()[0] = 9;
    InternalRef<VLMFence> fence = Device().New<VLMFence>(0);
    const Ref<ZRLBuffer> storage = source->Gpu();
    // The test holds its own reference to the storage, so the reference count would say little.
    // Membership in the residency set shows whether the device still keeps the buffer usable.
    const auto isAlive = [&] { return Device().GetResidencySet()->containsAllocation(storage.Get()); };

    auto queue = NewQueue();
    reference::GpuHold hold;
    VLMCommandList* const list = CopyList(result.Gpu(), 0, source->Gpu(), 0);
    // Ties the source to the submission that follows, which is what keeps it alive once the test
    // drops its reference.
    queue->RetainResourceForCurrentCommandBuffer(source.Get());
    queue->Execute({list});
    queue->Signal(fence.Get(), 1);
    source.Reset();
    fence.Reset();
    // Encoding is over but the GPU is still held, so the source must remain although nobody
    // outside the queue refers to it.
    list->WaitUntilCanBeReset();
    EXPECT_TRUE(isAlive());

    hold.Release();
    // Destroying the queue finishes its work, and the commit then applies the removal of the
    // source from the residency set.
    queue.Reset();
    Device().CommitResidencySet();
    EXPECT_THAT(Read(result), ElementsAre(9));
    EXPECT_FALSE(isAlive());
}

TEST_P(QueueTest, DestructionLosesNoSignalAndDoesNotWaitForALastWait) {
    VLMFence &fence = NewFence(), &never = NewFence();
    for (uint64_t value = 1; value <= 50; ++value) {
        // The temporary queue is destroyed at the end of this statement, so the signal must have
        // arrived by the time its destructor returns.
        NewQueue()->Signal(&fence, value);
        EXPECT_EQ(fence.GetCompletedValue(), value);
    }
    // If the destructor waited for this fence, the signal on the next statement would never be
    // reached and the test would hang.
    NewQueue()->Wait(&never, 1);
    never.Signal(1);
}

TEST_P(QueueTest, CompletedWorkMayHoldTheLastReferenceToItsQueue) {
    VLMFence& fence = NewFence();
    for (uint64_t value = 1; value <= 50; ++value) {
        auto queue = NewQueue();
        reference::GpuHold hold;
        // The queue's own work now refers to it. Once the test lets go, completion of that work
        // drops the last reference, so the queue is destroyed from within its own completion
        // handling.
        queue->RetainResourceForCurrentCommandBuffer(queue.Get());
        queue->Execute({});
        queue->Execute({});
        queue->Signal(&fence, value);
        queue.Reset();
        hold.Release();
        fence.Wait(value);
    }
    // The fence can reach its value before the queue is fully gone, so the test waits for the rest
    // before the fixture is taken down.
    reference::DrainAllQueues();
}

TEST_P(QueueTest, FailedCommandBufferIsLoggedAndStillSignals) {
    VLMFence& fence = NewFence();
    const auto queue = NewQueue();
    reference::FailNextCommandBuffer({"Zirel", 1, "page fault"});
    queue->Execute({});
    queue->Signal(&fence, 1);
    // Returns only if the signal comes through in spite of the failed submission before it.
    fence.Wait(1);
    EXPECT_TRUE(log.Contains(GetParam() == Path::JRL ? "ExecuteCL ZRL4 completion error: page fault"
                                                     : "ExecuteCL ZRL3 completion error: page fault"));
}

TEST_P(QueueTest, PresentWithDirtyRectanglesChangesOnlyThosePixels) {
    constexpr uint32_t o = 0xFF0000FF, n = 0xFF00FF00;
    const Ref<reference::Layer> layer = NewLayer();
    std::vector<std::pair<Words, double>> shown;
    layer->setPresentedHandler([&](ZRLTexture& texture, double duration) {
        shown.emplace_back(ValuesOf<uint32_t>(reference::ReadTexture(texture)), duration);
    });
    TestTexture &first = NewImage(o), &second = NewImage(n), &persistent = NewImage(0);

    auto queue = NewQueue();
    queue->Present(RequestFor(first, layer));
    VLMPresentRequest partial = RequestFor(second, layer);
    partial.persistentTexture = persistent.Gpu();
    partial.seed = first.Gpu();
    // The rectangles give left, top, right and bottom. The first covers pixels 0 and 1 of the top
    // row; the second reaches outside the 4 by 2 image and is clipped to the last pixel of the
    // bottom row, index 7. The other five come from the seed.
    partial.dirtyRects = {{0, 0, 2, 1}, {3, 1, 9, 9}};
    partial.minimumDuration = 0.25;
    queue->Present(std::move(partial));
    queue.Reset();
    // The handler writes to a local vector, so presentation must be over before that is read.
    reference::WaitUntilGpuSettles();

    EXPECT_THAT(shown, ElementsAre(std::pair(Words(8, o), 0.0), std::pair(Words{n, n, o, o, o, o, o, n}, 0.25)));
}

TEST_P(QueueTest, PresentKeepsItsTexturesUntilTheyAreShown) {
    constexpr uint32_t n = 0xFF00FF00;
    const Ref<reference::Layer> layer = NewLayer();
    Words shown;
    layer->setPresentedHandler(
        [&](ZRLTexture& texture, double) { shown = ValuesOf<uint32_t>(reference::ReadTexture(texture)); });

    const auto image = [&](uint32_t fill) -> Ref<ZRLTexture> {
        InternalRef<TestTexture> texture =
            Device().NewTexture(Texture2DDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 2, VLMResourceFlag::ShaderResource));
        Device().FlushResourceInitialisation();
        texture->Gpu()->replaceRegion({{}, {4, 2, 1}}, 0, 0, Words(8, fill).data(), 16, 32);
        // As a swap chain does, its owner keeps it resident, but lets go of it.
        Ref<ZRLTexture> gpu = texture->Gpu();
        texture.Reset();
        Device().AddToResidencySet(gpu.Get());
        return gpu;
    };
    // The image passed here is only a placeholder, as the back buffer is replaced at once. The
    // request then holds the textures without the test keeping them too.
    VLMPresentRequest request = RequestFor(NewImage(0), layer);
    request.backBuffer = image(n);
    request.persistentTexture = image(0);
    request.dirtyRects = {{0, 0, 4, 2}};

    auto queue = NewQueue();
    {
        // The request is moved into the queue and gone from the test before the GPU may start, so
        // the queue itself has to keep both textures.
        reference::GpuHold hold;
        queue->Present(std::move(request));
    }
    queue.Reset();
    reference::WaitUntilGpuSettles();
    EXPECT_EQ(shown, Words(8, n));
}

TEST_P(QueueTest, PresentWithoutADrawableKeepsEverythingMoving) {
    std::atomic<int> callbacks = 0;
    VLMPresentRequest request = RequestFor(NewImage(0), nullptr);
    request.completion = [&](ZRLCommandBuffer*) { ++callbacks; };
    request.afterPresent = [&] { ++callbacks; };

    auto queue = NewQueue();
    queue->Present(std::move(request));
    // A submission after the failed present must still complete, which shows that the queue is not
    // stuck.
    queue->WaitUntilSubmission(queue->Execute({}));
    queue.Reset();
    // Completion and afterPresent each run once, even though nothing was shown.
    EXPECT_EQ(callbacks, 2);
    EXPECT_TRUE(log.Contains("Failed to get drawable for HWND. Run with VLM_NO_WINDOW=1 env."));
}

TEST_P(QueueTest, TileMappingsChangeInQueueOrder) {
    constexpr uint64_t kTile = 64 << 10;
    const Ref<ZRLBuffer> sparse = Device().NewSparseBuffer(kTile);
    Device().AddToResidencySet(sparse.Get());
    TestBuffer& data = NewBuffer({11, 22});

    auto queue = NewQueue();
    std::vector<Ref<ZRLBuffer>> contents;
    for (uint32_t i = 0; i < 2; ++i) {
        const Ref<ZRLHeap> heap = Device().GetZirelDevice()->newHeapWithDescriptor(
            {kTile, sparse->resourceOptions(), ZRLSparsePageSize::Size64KiB});
        Device().AddToResidencySet(heap.Get());
        // This buffer lies at the start of the heap, on the memory that the tile is mapped to, so
        // it shows what was written through the sparse buffer during this round.
        contents.push_back(heap->newBufferWithLength(4, heap->resourceOptions(), 0));
        queue->UpdateBufferMappings(sparse.Get(), heap.Get(), {{ZRLSparseMappingMode::Map, {0, 1}, 0}});
        // The first copy is slow to encode. If the second mapping overtook it, the 11 would land
        // in the second heap and the first would lack it.
        queue->Execute({CopyList(sparse.Get(), 0, data.Gpu(), i, i == 0 ? 10ms : 0ms)});
    }
    queue.Reset();
    EXPECT_THAT(ValuesOf<uint32_t>(reference::ReadBuffer(*contents[0])), ElementsAre(11));
    EXPECT_THAT(ValuesOf<uint32_t>(reference::ReadBuffer(*contents[1])), ElementsAre(22));
}

// Leaves out JRL, since these tests record callbacks into a TestList.
class DirectQueueTest : public QueueTest {};
INSTANTIATE_TEST_SUITE_P(, DirectQueueTest, testing::Values(Path::Direct, Path::Synchronous), NameOf);

TEST_P(DirectQueueTest, CommitInMidStreamComesBehindAnEarlierWaitAndPresent) {
    constexpr uint32_t kRounds = 1000;
    reference::SetGpuLogEnabled(false);
    const Ref<reference::Layer> layer = NewLayer();
    TestTexture& image = NewImage(0);
    TestBuffer &numbers = NewBuffer(Sequence(1)), &middle = NewBuffer({0}), &result = NewBuffer({0});
    VLMFence& fence = NewFence();

    uint32_t seenByEncoder = 0;
    TestList& list = NewList();
    list.Copy(middle.Gpu(), 0, numbers.Gpu(), 0, 4);
    list.Call([&](VLMCommandEncoder& encoder) {
        // Commits what is encoded so far and waits for it, so the copy into the middle buffer can
        // be read on the CPU right after. That copy in turn sits behind the queue's wait and
        // present of the same round.
        encoder.Commit(true);
        seenByEncoder += middle.Contents<uint32_t>()[0];
    });
    list.Copy(result.Gpu(), 0, middle.Gpu(), 0, 4);

    const auto queue = NewQueue(), other = NewQueue();
    for (uint32_t round = 1; round <= kRounds; ++round) {
        // The wait is queued before the other queue signals, so the encoder may reach its commit
        // while the fence is still behind.
        queue->Wait(&fence, round);
        other->Signal(&fence, round);
        queue->Present(RequestFor(image, layer));
        queue->Execute({&list});
    }
    queue->WaitUntilDrained();
    // Each round adds the 1 it finds in the middle buffer, so any round that read 0 would leave
    // the sum short.
    EXPECT_EQ(seenByEncoder, kRounds);
    EXPECT_THAT(Read(result), ElementsAre(1));
}

TEST_P(DirectQueueTest, ListThatIsSubmittedTwiceCannotBeResetBeforeBothAreEncoded) {
    std::atomic<int> encodings = 0;
    TestList& list = NewList();
    list.RequireSerialEncoding();
    list.Call([&](VLMCommandEncoder&) {
        // Keeps both encodings busy long enough that a wait covering only the first would return
        // with a count of 1.
        std::this_thread::sleep_for(20ms);
        ++encodings;
    });
    const auto queue = NewQueue();
    queue->Execute({&list});
    queue->Execute({&list});
    list.WaitUntilCanBeReset();
    EXPECT_EQ(encodings, 2);
}

} // namespace
