/*
 * Tests how GPU memory is handed out, from the allocator's blocks through heaps and buffers to
 * address lookup and query heaps. Randomised tests compare the code with a simple model: byte
 * patterns show overlapping blocks, and a plain scan gives the answer an address lookup should
 * have. Other tests make allocations fail and then check that nothing was lost or kept by mistake.
 * Profiles and switches have to be set before the device or heap that reads them is created.
 */
#include "core/core_fixture.h"
#include "core/query_heap.h"

#include <random>
#include <set>

using testing::Each;

namespace {
constexpr uint64_t kMiB = 1 << 20;
// Memory the CPU can reach, which the tests need in order to fill and read blocks through
// contents().
constexpr ZRLResourceOptions kShared = VLMDevice::GetDefaultHazardTrackingResourceOption();
} // namespace

using AllocatorTest = CoreFixture;

TEST_F(AllocatorTest, RandomBlocksNeverOverlapAndMergeAgain) {
    // The span points into the block's buffer and owns nothing, so it is valid only while the
    // handle beside it lives.
    struct Live {
        VLMAllocator::Handle block;
        std::span<uint8_t> bytes;
        uint8_t pattern;
    };
    VLMAllocator& allocator = Device().GetAllocator();
    std::mt19937 random(1);
    std::vector<Live> live;
    // Checks that every byte still holds its block's pattern, then frees the block by destroying
    // its handle. A write through an overlapping block would have changed some of them. Swapping
    // with the last entry lets a random block go without shifting the rest.
    const auto freeOne = [&] {
        std::swap(live[random() % live.size()], live.back());
        EXPECT_EQ(std::ranges::count(live.back().bytes, live.back().pattern), std::ssize(live.back().bytes));
        live.pop_back();
    };

    for (int step = 0; step < 3000; ++step) {
        // Two steps in five free a block and the others allocate, so about 600 blocks are live by
        // the end, with holes of many sizes among them.
        if (!live.empty() && random() % 5 < 2) {
            freeOne();
            continue;
        }
        // Alignment takes up enough room to need several heaps.
        const uint64_t size = 1 + random() % 3000, alignment = uint64_t{256} << random() % 13;
        VLMAllocator::Handle block = allocator.createBuffer(size, kShared, alignment);
        ASSERT_TRUE(block);
        ASSERT_EQ(block->offset % alignment, 0u);
        const std::span bytes(static_cast<uint8_t*>(static_cast<ZRLBuffer&>(*block->object).contents()), size);
        std::ranges::fill(bytes, uint8_t(step));
        live.push_back({std::move(block), bytes, uint8_t(step)});
    }
    while (!live.empty())
        freeOne();

    // With nothing live, each heap must have merged back into a single free block of its full 32
    // MiB. The heaps themselves are kept for reuse, so their count does not drop to zero.
    const VLMAllocator::Usage usage = allocator.usage();
    EXPECT_GT(usage.heaps, 1u);
    EXPECT_EQ(usage.freeBlocks, usage.heaps);
    EXPECT_EQ(usage.freeBytes, usage.heaps * 32 * kMiB);
}

TEST_F(AllocatorTest, ARefusalLeavesItAsItWas) {
    reference::SetProfile({kWithInternalHeaps});
    VLMAllocator& allocator = Device().GetAllocator();
    // The first size is merely too large. The others test for overflow: UINT64_MAX rounded up to a
    // multiple of 256 wraps to 0, and UINT64_MAX - 300 wraps as soon as 65536 is added.
    for (uint64_t size : {uint64_t{1} << 60, UINT64_MAX - 300, UINT64_MAX}) {
        EXPECT_FALSE(allocator.createBuffer(size, kShared));
        EXPECT_FALSE(Device().NewHeap({.size = size, .type = VLMHeapType::Upload}));
    }
    EXPECT_EQ(allocator.usage().heaps, 0u);

    const VLMAllocator::Handle small = allocator.createBuffer(4096, kShared);
    ASSERT_TRUE(small);
    // The heap has plenty of room, so it is the GPU's refusal that fails this request. The space
    // set aside for it must go back, leaving 256 MiB less only the first 4096 bytes.
    reference::FailNextAllocations();
    EXPECT_FALSE(allocator.createBuffer(4096, kShared));
    EXPECT_EQ(allocator.usage().freeBytes, 256 * kMiB - 4096);

    // Larger than a usual 256 MiB heap, so it gets one made to measure with 65536 bytes on top.
    EXPECT_EQ(allocator.createHeap(300 * kMiB, kShared)->heap->GetSize(), 300 * kMiB + 65536);
    // Private and shared memory must not come from the same heap, even when the hazard tracking is
    // the same.
    EXPECT_NE(allocator.createBuffer(1, {ZRLStorageMode::Private, kShared.hazardTrackingMode})->heap, small->heap);
}

class HeapTest : public CoreFixture, public testing::WithParamInterface<PKOperatingSystemVersion> {
protected:
    // Set in the constructor so that it comes before the first Device() call in a test.
    HeapTest() { reference::SetProfile({GetParam()}); }
};

TEST_P(HeapTest, StartsZeroedAndLetsPlacedBuffersAlias) {
    const auto neighbour = Device().NewBuffer(100);
    std::ranges::fill(neighbour->Contents(), 1);
    // This buffer dies at the end of the statement and leaves dirty memory behind. If the heap
    // below reuses it, the zeroes have to be written, without touching the live neighbour.
    std::ranges::fill(Device().NewBuffer(kMiB)->Contents(), 0xFF);

    auto heap = Device().NewHeap({.size = 131072, .type = VLMHeapType::Upload});
    const auto whole = Device().New<TestBuffer>(heap.Get(), 0, VLMResourceDesc::Buffer(131072));
    const auto half = Device().New<TestBuffer>(heap.Get(), 65536, VLMResourceDesc::Buffer(65536));
    // The placed buffers must keep the memory alive once the heap's own reference is gone.
    heap.Reset();
    EXPECT_THAT(whole->Contents<uint64_t>(), Each(0));
    EXPECT_THAT(neighbour->Contents(), Each(1));
    half->Contents()[3] = 42;
    // The second buffer starts at 65536, so its byte 3 is byte 65539 of the first.
    EXPECT_EQ(whole->Contents()[65539], 42);
}

TEST_P(HeapTest, PrivateMemoryIsZeroedByTheNextFlushUnlessDeclined) {
    // Fills fresh private memory with a known byte, so memory that was left alone can be told from
    // memory that was zeroed. The zeroing is only carried out by the flush, which is why the reads
    // come after it.
    reference::SetPoisonsPrivateMemory(true);
    const auto zeroed = Device().NewHeap({.size = 4096});
    const auto untouched = Device().NewHeap({.size = 4096, .flags = VLMHeapFlag::NotZeroed});
    Device().FlushResourceInitialisation();
    EXPECT_THAT(reference::ReadBuffer(*zeroed->GetPlacementBuffer()), Each(std::byte{0}));
    EXPECT_THAT(reference::ReadBuffer(*untouched->GetPlacementBuffer()), Each(std::byte{reference::kPoisonByte}));
}

TEST_P(HeapTest, RemappingPacksTexturesInOrderOfFirstUse) {
    VLMDevice::RemapOffsets = true;
    // With remapping on, heaps are made larger than asked, and small ones by a greater share: 200
    // MiB grows by a fifth, 64 MiB by almost half, to 32 bytes short of 96 MiB.
    EXPECT_EQ(Device().NewHeap({.size = 200 * kMiB, .flags = VLMHeapFlag::NotZeroed})->GetSize(), 240 * kMiB);
    const auto heap = Device().NewHeap({.size = 64 * kMiB, .flags = VLMHeapFlag::NotZeroed});
    EXPECT_EQ(heap->GetSize(), 100663264u);

    const ZRLTextureDescriptor small{.width = 64, .height = 64}, large{.width = 128, .height = 128};
    const uint64_t smallSize = Gpu().heapTextureSizeAndAlignWithDescriptor(small).size;
    const uint64_t largeSize = Gpu().heapTextureSizeAndAlignWithDescriptor(large).size;
    // The offset asked for acts as a key. Each new key is placed after the furthest end so far,
    // and a known key gives its old place even for another size. The large texture at key 0 ends
    // at smallSize + largeSize, so that is where key 65536 goes.
    EXPECT_EQ(heap->GetOffsetForTexture(kMiB, small), 0u);
    EXPECT_EQ(heap->GetOffsetForTexture(0, small), smallSize);
    EXPECT_EQ(heap->GetOffsetForTexture(kMiB, large), 0u);
    EXPECT_EQ(heap->GetOffsetForTexture(0, large), smallSize);
    EXPECT_EQ(heap->GetOffsetForTexture(65536, small), smallSize + largeSize);
}

INSTANTIATE_TEST_SUITE_P(Profiles, HeapTest, testing::Values(kWithInternalHeaps, kNewest));

using BufferTest = CoreFixture;

TEST_F(BufferTest, MapsInPlaceUnlessPrivate) {
    void* data = nullptr;
    uint32_t rowPitch = 0, depthPitch = 0;
    // All calls write to the same three variables, so the checks on data and rowPitch must follow
    // the one successful call.
    const auto map = [&](VLMResource& buffer, uint32_t subresource) {
        return buffer.Map(nullptr, subresource, VLMResource::MapType::Write, nullptr, &data, rowPitch, depthPitch);
    };
    const auto buffer = Device().NewBuffer(100);
    EXPECT_EQ(map(*buffer, 1), E_INVALIDARG);
    EXPECT_EQ(map(*Device().NewBuffer(100, VLMHeapType::Default), 0), E_FAIL);
    EXPECT_EQ(map(*buffer, 0), S_OK);
    EXPECT_EQ(data, buffer->Gpu()->contents());
    EXPECT_EQ(rowPitch, 100u);
}

namespace {
using Lookup = VLMVirtualMemoryLookup;

// Makes distinct pointers that are only compared and must never be dereferenced. Numbers start at
// 1, so none is null.
VLMResource* Object(uintptr_t number) {
    return reinterpret_cast<VLMResource*>(number * 16);
}
} // namespace

TEST(AddressLookupTest, AgreesWithAScanOfOverlappingRanges) {
    struct Range {
        VLMResource* object;
        uint64_t base, size;
    };
    Lookup table(Lookup::Type::Buffers);
    std::vector<Range> ranges;
    std::mt19937 random(2);

    for (uintptr_t step = 1; step < 5000; ++step) {
        // The more ranges there are, the likelier a removal, which holds the number near 50. An
        // empty list never takes this branch, as 0 is not greater than any remainder.
        if (ranges.size() > random() % 100) {
            std::swap(ranges[random() % ranges.size()], ranges.back());
            table.releaseEntry(ranges.back().object, ranges.back().base);
            ranges.pop_back();
        } else {
            // Every sixteenth range may be up to 499 long and the others up to 19, so long ranges
            // often enclose short ones. A length of zero is allowed and can match nothing.
            ranges.push_back({Object(step), random() % 1000, random() % (step % 16 ? 20 : 500)});
            table.reserveRange(ranges.back().object, ranges.back().base, ranges.back().size);
        }

        const uint64_t address = random() % 1100, size = 1 + random() % 4;
        uint64_t firstEnd = UINT64_MAX;
        for (const Range& range : ranges) {
            // The whole access has to fit, and address 0 is never found. Of several ranges that
            // fit, the one that ends first wins.
            if (address != 0 && range.base <= address && address + size <= range.base + range.size)
                firstEnd = std::min(firstEnd, range.base + range.size);
        }
        const Lookup::Result found = table.findEntryWithAddress(address, size);
        // Compares ends and not objects, since ranges with the same end are equally good answers.
        // The next check only asks that the object is still registered.
        ASSERT_EQ(found ? found.base + found.size : UINT64_MAX, firstEnd) << step;
        ASSERT_TRUE(!found || std::ranges::count(ranges, found.object, &Range::object));
    }
}

TEST(AddressLookupTest, SearchesTheTablesInOrder) {
    using enum Lookup::Type;
    Lookup::ReserveRange(Object(1), 0x1000, 0x2000, Buffers);
    Lookup::ReserveRange(Object(2), 0x1000, 0x100, AccelerationStructures);
    Lookup::ReserveRange(Object(3), 0x2000, 0x2000, Heaps);
    // No entry has this object at this address, so the release must leave Object(1) in place
    // although the base is the same.
    Lookup::ReleaseEntry(Object(9), 0x1000, Buffers);

    // The acceleration structure ends sooner, but that rule holds only within one table, and
    // buffers are searched first.
    EXPECT_EQ(Lookup::FindEntryWithAddress(0x1000, 1, Buffers | AccelerationStructures).object, Object(1));
    EXPECT_EQ(Lookup::FindEntryWithAddress(0x1000, 1, AccelerationStructures).object, Object(2));
    EXPECT_EQ(Lookup::FindEntryWithAddress(0x2000, 1, Heaps).object, Object(3));
    // The heap starts one byte later, so the search falls back on the buffer table although only
    // heaps were asked for.
    EXPECT_EQ(Lookup::FindEntryWithAddress(0x1FFF, 1, Heaps).type, Buffers);
    EXPECT_EQ(Lookup::FindEntryWithAddress(0x4000, 0, All).type, None);
    // 0x2000 + UINT64_MAX wraps to 0x1FFF, which a plain comparison of ends would accept.
    EXPECT_FALSE(Lookup::FindEntryWithAddress(0x2000, UINT64_MAX, All));
}

class QueryHeapTest : public CoreFixture {
protected:
    struct Place {
        VLMResource* buffer;
        uint64_t entry, bytesLeft;

        bool operator==(const Place&) const = default;
    };

    static Place Find(VLMQueryHeap& heap, uint64_t query, uint64_t slice = 0) {
        Place place{};
        place.buffer = heap.GetBufferForIndex(slice, query, place.entry, place.bytesLeft);
        return place;
    }
};

TEST_F(QueryHeapTest, SpreadsOverPoolBuffersAndReusesThem) {
    auto heap = Device().New<VLMQueryHeap>(70000);
    // A pool buffer holds 32768 entries of 8 bytes, so query 32767 has 8 bytes left, 40000 is
    // entry 7232 of the second buffer and 69999 is entry 4463 of the third.
    const Place first = Find(*heap, 32767), second = Find(*heap, 40000), third = Find(*heap, 69999);
    EXPECT_EQ(first.bytesLeft, 8u);
    EXPECT_EQ(second.entry, 7232u);
    EXPECT_EQ(third.entry, 4463u);
    EXPECT_EQ(std::set({first.buffer, second.buffer, third.buffer}).size(), 3u);
    EXPECT_EQ(Find(*heap, 70000).buffer, nullptr);

    const auto small = Device().New<VLMQueryHeap>(100);
    // The small heap starts right behind the large one in the third buffer. Each slice takes 100
    // entries, so query 1 of slice 3 lies 301 further on.
    EXPECT_EQ(Find(*small, 0).buffer, third.buffer);
    EXPECT_EQ(Find(*small, 0).entry, 4464u);
    EXPECT_EQ(Find(*small, 1, 3).entry, 4464u + 301);

    // The old heap has to go first. Otherwise its entries would still be taken while the new one
    // looks for room.
    heap.Reset();
    heap = Device().New<VLMQueryHeap>(70000);
    EXPECT_EQ(Find(*heap, 40000), second);
    EXPECT_EQ(Find(*heap, 69999), third);
}

TEST_F(QueryHeapTest, EachDeviceHasItsOwnPool) {
    // Leaves a buffer in the first device's pool, which a pool shared between devices would hand
    // to the second.
    Device().New<VLMQueryHeap>(1);
    const auto other = MakeAppRef<TestDevice>();
    EXPECT_EQ(&Find(*other->New<VLMQueryHeap>(1), 0).buffer->GetCoreDevice(), other.Get());
}

TEST_F(QueryHeapTest, AHeapThatFindsNoMemoryKeepsNone) {
    // Creates the device first, so that its own allocations do not use up the arranged failure.
    Device();
    reference::FailNextAllocations(1, 1);
    EXPECT_FALSE(Device().New<VLMQueryHeap>(40000));
    reference::FailNextAllocations();
    // The failed heap needed two buffers and got one. That one must be back in the pool with all
    // 32768 entries free, because this heap has to succeed while new allocations fail.
    EXPECT_TRUE(Device().New<VLMQueryHeap>(32768));
}
