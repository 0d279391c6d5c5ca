/*
 * Tests the device's caches, pools, registries and residency set, two small helper classes, and
 * what happens when a library, pipeline or allocation fails. CoreFixture makes the device on the
 * first call of Device(), so a profile or bundle path has to be set before it. Leaks show as a
 * count that does not return to its earlier value; what a test made lives in an inner scope and is
 * gone when the count is read again.
 */
#include "core/core_fixture.h"
#include "core/lru_cache.h"
#include "support/captured_log.h"

#include <thread>

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

using DeviceTest = CoreFixture;

TEST_F(DeviceTest, LeavesNothingBehind) {
    reference::SetProfile({kWithInternalHeaps});
    const reference::GpuObjectCounts before = reference::CountGpuObjects();
    {
        // A device of its own, not the fixture's, which would still be alive at the second count.
        const auto device = MakeAppRef<TestDevice>();
        const auto buffer = device->NewBuffer(256);
        device->NewTexture(Texture2DDesc(DXGI_FORMAT_R8_UNORM, 4, 4)); // left waiting for its initialisation
    }
    const reference::GpuObjectCounts after = reference::CountGpuObjects();
    EXPECT_EQ(after.buffers, before.buffers);
    EXPECT_EQ(after.textures, before.textures);
    EXPECT_EQ(after.heaps, before.heaps);
    EXPECT_EQ(after.samplers, before.samplers);
}

TEST_F(DeviceTest, IsBuiltWithoutItsHelperLibrary) {
    // Must precede the first Device(), during which the library is looked for.
    reference::SetBundlePath("");
    const CapturedLog log;
    const auto texture =
        Device().NewTexture(Texture2DDesc(DXGI_FORMAT_D24_UNORM_S8_UINT, 4, 4, VLMResourceFlag::DepthStencil));
    EXPECT_TRUE(log.Contains("Library error: "));

    void* data = nullptr;
    uint32_t pitch = 0;
    EXPECT_EQ(texture->Map(nullptr, 0, VLMResource::MapType::Read, nullptr, &data, pitch, pitch), E_FAIL);
    EXPECT_TRUE(log.Contains("CopyDSToBufferD24S8 is not available"));
    EXPECT_EQ(Device().GetExecuteIndirectStep2ComputePipeline({}), nullptr);
    EXPECT_EQ(Device().GetResolveSubresourceRegionPipeline(ZRLPixelFormat::R8Unorm, {}), nullptr);
}

TEST_F(DeviceTest, ThreadsAgreeOnADepthStencilState) {
    const VLMDevice::DepthStencilStateKey key{.depthCompare = ZRLCompareFunction::Less,
                                              .stencilWriteMask = 0x0F,
                                              .back = {.depthFail = ZRLStencilOperation::Invert}};
    std::array<ZRLDepthStencilState*, 4> states;
    {
        std::vector<std::jthread> threads;
        // Device() runs here, on the test's thread, when the lambda is made: it creates the device
        // on first use without a lock.
        for (auto& state : states)
            threads.emplace_back([&, device = &Device()] { state = device->GetOrCreateDepthStencilState(key); });
    }
    EXPECT_THAT(states, testing::Each(states[0]));

    const ZRLDepthStencilDescriptor& made = reference::DescriptorOf(*states[0]);
    EXPECT_EQ(made.depthCompareFunction, ZRLCompareFunction::Less);
    EXPECT_EQ(made.backFaceStencil.writeMask, 0x0Fu);
    EXPECT_EQ(made.backFaceStencil.depthFailureOperation, ZRLStencilOperation::Invert);
    EXPECT_EQ(made.frontFaceStencil.depthFailureOperation, ZRLStencilOperation::Keep);
}

TEST_F(DeviceTest, RetriesAResolvePipelineThatFailed) {
    const auto get = [device = &Device()] {
        return device->GetResolveSubresourceRegionPipeline(ZRLPixelFormat::Depth32Float,
                                                           VLMDevice::ResolveVariant::Depth);
    };
    const CapturedLog log;
    // One failure only: the null must not be remembered, so the second call builds the pipeline
    // and the third returns that same one.
    reference::FailNextPipelines(1, "no room");
    EXPECT_EQ(get(), nullptr);
    EXPECT_TRUE(log.Contains("Error while creating ResolveSubresourceRegion PSO: no room"));

    ZRLRenderPipelineState* pipeline = get();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(reference::DescriptorOf(*pipeline).depthAttachmentPixelFormat, ZRLPixelFormat::Depth32Float);
    EXPECT_EQ(get(), pipeline);
}

TEST_F(DeviceTest, CachesExecuteIndirectPipelinesByTheirSetOfOptions) {
    const auto get = [&](std::initializer_list<uint8_t> numbers) {
        std::vector<ExecuteIndirectOptions> options;
        for (uint8_t number : numbers)
            options.push_back(ExecuteIndirectOptions(number));
        return Device().GetExecuteIndirectStep2ComputePipeline(options);
    };
    // Two nulls would compare equal below, so the pipeline is first shown to exist.
    ASSERT_NE(get({3, 5}), nullptr);
    EXPECT_EQ(get({5, 3}), get({3, 5}));
    EXPECT_NE(get({3}), get({3, 5}));
}

// The ten pairs come back first, so 589 more returns make 599, and the next, the 600th, trims the
// pool to four. Each of those turns takes and returns a single pair, leaving the rest idle.
TEST_F(DeviceTest, CommandPairPoolDropsIdlePairsButKeepsFour) {
    constexpr auto kPool = VLMDevice::CmdPairPool::Present;
    std::vector<VLMDevice::ZRL4CmdPair> pairs(10);
    for (auto& pair : pairs)
        pair = Device().AcquireFromPool(kPool);
    for (const auto& pair : pairs)
        Device().ReturnToPool(kPool, pair);

    const auto pooledAfter = [&](int returns) {
        for (int i = 0; i < returns; ++i)
            Device().ReturnToPool(kPool, Device().AcquireFromPool(kPool));
        // The test holds one reference to each allocator, so a count above 1 means the pool holds
        // it as well.
        return std::ranges::count_if(pairs, [](const auto& pair) { return pair.allocator->retainCount() > 1; });
    };
    EXPECT_EQ(pooledAfter(589), 10);
    EXPECT_EQ(pooledAfter(1), 4);
    // The pair returned last is handed out first, and it survives the trim.
    EXPECT_EQ(Device().AcquireFromPool(kPool).allocator, pairs.back().allocator);
}

TEST(LRUCacheTest, EvictsTheKeyUnusedLongest) {
    VLMLRUCache<uint64_t, uint32_t> cache(3);
    std::vector<uint32_t> slots;
    for (uint64_t key : {10, 11, 12, 12, 10, 13, 11, 10, 12})
        slots.push_back(cache.Fetch(key));
    // With three slots, 13 takes slot 1 from 11, the longest unused; 11 then takes slot 2 from 12,
    // since 10 was used later; the last 12 takes slot 1 from 13.
    EXPECT_THAT(slots, ElementsAre(0, 1, 2, 2, 0, 1, 2, 0, 1));
}

TEST(LatencyMarkersTest, KeepsTheTwoLatestOfEachType) {
    nvapi::LatencyMarkers markers;
    markers.update(1, 12);
    markers.update(2, 13);
    markers.update(3, 13);
    EXPECT_FALSE(markers.query2MostRecentMarkers(12));
    // Two updates are not yet enough for an answer; type 12 gives one below, after its third.
    EXPECT_FALSE(markers.query2MostRecentMarkers(13));

    markers.update(9, 12, 77);
    markers.update(5, 12);
    const auto [latest, previous] = markers.query2MostRecentMarkers(12).value();
    // Latest goes by the order of the calls, not by the frame: 5 came after 9.
    EXPECT_EQ(latest.frameID, 5u);
    EXPECT_EQ(latest.value, std::nullopt);
    EXPECT_EQ(previous.frameID, 9u);
    EXPECT_EQ(previous.value, 77u);
    EXPECT_GE(latest.timestamp, previous.timestamp);
}

using ResidencyTest = CoreFixture;

TEST_F(ResidencyTest, RegistriesForgetWhatIsDestroyedWhileAnEncoderIsLocked) {
    reference::SetProfile({kWithoutResidencySets});
    // Only the addresses serve, as two distinct keys. No encoder stands behind them, so nothing
    // called here may read through them.
    const int identities[2] = {};
    const auto* early = reinterpret_cast<const VLMCommandEncoder*>(&identities[0]);
    const auto* late = reinterpret_cast<const VLMCommandEncoder*>(&identities[1]);
    const auto sizesListedFor = [&](const VLMCommandEncoder* encoder) {
        std::vector<uint64_t> sizes;
        Device().ListCommandEncoderResourceRegistry(
            encoder, [&](const VLMResource* resource) { sizes.push_back(resource->GetResourceDesc().width); });
        Device().ListCommandEncoderHeapRegistry(encoder,
                                                [&](const VLMHeap* heap) { sizes.push_back(heap->GetSize()); });
        return sizes;
    };

    // On this OS only sparse resources lie outside the allocator's heaps and register themselves.
    struct SparseBuffer final : VLMBuffer {
        SparseBuffer(VLMDevice* device, uint64_t size)
            : VLMBuffer(device, VLMResourceDesc::Buffer(size)), entry(device->NewSparseBuffer(size)) {
            // Registration waits until entry exists, and the destructor undoes it while entry is
            // still alive.
            Register();
        }
        ~SparseBuffer() override { Unregister(); }
        Entry& GetCurrentEntry() override { return entry; }
        void IterateResources(const ResourceVisitor& visit) const override { visit(entry.resource.Get()); }
        Entry entry;
    };

    // Widths 1, 2 and 3 tell the buffers apart in the lists. This one comes before both locks, so
    // it stays out of both encoders' lists.
    const auto old = Device().New<SparseBuffer>(1);
    Device().LockRegistriesForCommandEncoder(early);
    auto buffer = Device().New<SparseBuffer>(2);
    Device().LockRegistriesForCommandEncoder(late);
    auto heap = Device().New<VLMHeap>(VLMHeapDesc{.size = 65536, .flags = VLMHeapFlag::NotZeroed}, true);
    heap->Finalize();
    // An encoder lists what was registered after its lock: buffer 2 came between the two locks,
    // the heap after both.
    EXPECT_THAT(sizesListedFor(early), UnorderedElementsAre(2, 65536));
    EXPECT_THAT(sizesListedFor(late), ElementsAre(65536));

    buffer.Reset();
    heap.Reset();
    EXPECT_THAT(sizesListedFor(early), IsEmpty());

    std::vector<const VLMResource*> global;
    Device().ListGlobalResourceRegistry([&](const VLMResource* resource) { global.push_back(resource); });
    EXPECT_THAT(global, ElementsAre(old.Get()));

    Device().UnlockRegistriesForCommandEncoder(early);
    // Registered after early was unlocked and while late is still locked, so only late sees it.
    const auto unseen = Device().New<SparseBuffer>(3);
    EXPECT_THAT(sizesListedFor(early), IsEmpty());
    EXPECT_THAT(sizesListedFor(late), ElementsAre(3));
}

class ResidencySetTest : public CoreFixture, public testing::WithParamInterface<PKOperatingSystemVersion> {};

TEST_P(ResidencySetTest, ReturnsToItsFirstCount) {
    reference::SetProfile({GetParam()});
    Device().NewBuffer(1); // gives the allocator its heap, where there is one
    const auto count = [&] {
        Device().CommitResidencySet();
        return Device().GetResidencySet()->allocationCount();
    };
    const uint64_t first = count();
    {
        const auto buffer = Device().NewBuffer(64);
        const auto video = Device().NewTexture(Texture2DDesc(DXGI_FORMAT_NV12, 8, 8));
        const auto heap = Device().New<VLMHeap>(VLMHeapDesc{.size = 65536, .type = VLMHeapType::Upload}, true);
        heap->Finalize();
        Device().FlushResourceInitialisation();
        // With internal heaps the buffer and the video planes come from a heap already counted, so
        // only the explicit heap is new; without them, the buffer, the two NV12 planes and the
        // heap make four.
        EXPECT_EQ(count(), first + (VLMDevice::UseInternalHeaps ? 1 : 4));

        reference::FailNextAllocations(1, 1);
        EXPECT_FALSE(Device().NewTexture(Texture2DDesc(DXGI_FORMAT_NV12, 8, 8)));
        reference::FailNextAllocations();
        EXPECT_FALSE(Device().NewTexture(Texture2DDesc(DXGI_FORMAT_R8_UNORM, 8, 8)));
    }
    // Also covers the two failed textures: whatever they got before failing must be out of the set
    // again.
    EXPECT_EQ(count(), first);
    EXPECT_EQ(Device().GetAllocator().usage().usedBlocks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ResidencySetTest, testing::Values(kWithInternalHeaps, kNewest));
