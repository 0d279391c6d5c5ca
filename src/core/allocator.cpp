/*
 * Carves aligned blocks out of large heaps and places a Zirel object in each. A request takes the
 * first free block that fits from the pool of its resource options, adding a heap when there is
 * none, and splits off what it does not need. The block then moves to the used list, and the
 * handle keeps an iterator to it. Dropping the handle releases the object, puts the block back in
 * offset order and merges it with adjoining free blocks. The lock covers the pools and the heap
 * list, but not the making or releasing of the placed objects.
 */
#include "core/allocator.h"

#include "boundary/arithmetic.h"
#include "core/device.h"
#include "core/heap.h"

#include <algorithm>

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kHeapBlockAlignment = 64 * 1024;

uint64_t MinimumHeapSize() {
    return VLMDevice::UseInternalHeaps ? 256 * kMiB : 32 * kMiB;
}

} // namespace

VLMAllocator::VLMAllocator(VLMDevice& device) : m_device(device) {}

VLMAllocator::~VLMAllocator() = default;

// place(heap, offset) makes the block's object.
template <class Place>
VLMAllocator::Handle VLMAllocator::create(uint64_t size, uint64_t alignment, ZRLResourceOptions options, Place place) {
    Handle handle = allocateBlock(size, alignment, options);
    if (!handle)
        return {};
    // Runs without the lock, which is possible because the block is already on the used list and
    // no other request can take it.
    handle.m_block->object = place(*handle->heap->GetZirelHeap(), handle->offset);
    // When placing fails, the local handle's destructor gives the block back.
    return handle->object ? std::move(handle) : Handle();
}

VLMAllocator::Handle VLMAllocator::createBuffer(uint64_t size, ZRLResourceOptions options, uint64_t alignment,
                                                uint64_t length) {
    alignment = std::max(alignment, m_device.GetZirelDevice()->heapBufferSizeAndAlignWithLength(size, options).align);
    // Rounding up adds less than one alignment, so this check also keeps AlignUp below from
    // overflowing.
    if (alignment == 0 || !CheckedAdd(size, alignment))
        return {};
    // The block takes the rounded size, while the buffer reports the length asked for. A size of
    // 1000 with an alignment of 256 takes 1024 bytes.
    return create(AlignUp(size, alignment), alignment, options, [&](ZRLHeap& heap, uint64_t offset) {
        return heap.newBufferWithLength(length ? length : size, options, offset);
    });
}

VLMAllocator::Handle VLMAllocator::createTexture(const ZRLTextureDescriptor& descriptor) {
    const auto [size, alignment] = m_device.GetZirelDevice()->heapTextureSizeAndAlignWithDescriptor(descriptor);
    return create(size, alignment, descriptor.resourceOptions,
                  [&](ZRLHeap& heap, uint64_t offset) { return heap.newTextureWithDescriptor(descriptor, offset); });
}

VLMAllocator::Handle VLMAllocator::createHeap(uint64_t size, ZRLResourceOptions options) {
    return create(size, kHeapBlockAlignment, options,
                  [&](ZRLHeap& heap, uint64_t offset) { return heap.newBufferWithLength(size, options, offset); });
}

VLMAllocator::HeapRange VLMAllocator::getHeap(const Handle& handle) {
    return {handle->heap->GetZirelHeap(), handle->offset, handle->size};
}

VLMAllocator::Handle VLMAllocator::allocateBlock(uint64_t size, uint64_t alignment, ZRLResourceOptions options) {
    const std::optional<uint64_t> paddedSize = CheckedAdd(size, alignment);
    if (size == 0 || alignment == 0 || !paddedSize)
        return {};

    std::scoped_lock lock(m_lock);
    Pool& pool = m_pools[options.bits()];
    auto block = std::ranges::find_if(pool.free, [&](const Block& candidate) {
        // The gap before the aligned offset counts against the block. A free block at offset 100
        // with 1000 bytes, aligned to 256, loses 156 bytes and can serve at most 844.
        return FitsWithin(AlignUp(candidate.offset, alignment) - candidate.offset, size, candidate.size);
    });
    if (block == pool.free.end()) {
        if (!addHeap(pool, std::max(*paddedSize, MinimumHeapSize()), options))
            return {};
        // addHeap puts its block at the front, and it was made large enough for this request.
        block = pool.free.begin();
    }

    splitBlock(pool.free, block, AlignUp(block->offset, alignment), size);
    // Splicing moves the list node itself, so the iterator stays valid for the handle.
    pool.used.splice(pool.used.begin(), pool.free, block);
    return {*this, block};
}

bool VLMAllocator::addHeap(Pool& pool, uint64_t size, ZRLResourceOptions options) {
    const VLMHeapDesc desc{
        .size = size,
        .type = options.storageMode == ZRLStorageMode::Private ? VLMHeapType::Default : VLMHeapType::Upload,
        .cpuCaching = options.cpuCacheMode == ZRLCPUCacheMode::WriteCombined ? VLMHeapCPUCaching::WriteCombined
                                                                             : VLMHeapCPUCaching::Default,
        .flags = VLMHeapFlag::NotZeroed};
    InternalRef<VLMHeap> heap = MakeInternalRef<VLMHeap>(&m_device, desc, true);
    if (FAILED(heap->ConstructionResult()))
        return false;

    heap->Finalize();
    // The block holds a plain pointer, taken before the reference is moved into m_heaps, which
    // keeps the heap alive.
    pool.free.push_front({heap.Get(), 0, size, nullptr, options});
    m_heaps.push_back(std::move(heap));
    return true;
}

// What lies before and behind the part that is wanted stays free.
void VLMAllocator::splitBlock(BlockList& free, BlockList::iterator block, uint64_t alignedOffset, uint64_t size) {
    // Both remainders are inserted before the block, front part first, so they stay in offset
    // order once the block leaves the list. Taking 300 bytes at 256 from a block that spans 100 to
    // 1100 leaves 100-256 and 556-1100.
    const auto keepFree = [&](uint64_t begin, uint64_t end) {
        if (begin < end)
            free.insert(block, {block->heap, begin, end - begin, nullptr, block->options});
    };
    keepFree(block->offset, alignedOffset);
    keepFree(alignedOffset + size, block->offset + block->size);
    block->offset = alignedOffset;
    block->size = size;
}

void VLMAllocator::destroy(BlockList::iterator block) {
    // The object goes before the block is listed as free, so a new owner never finds the old one
    // in it.
    block->object = nullptr;
    std::scoped_lock lock(m_lock);
    freeBlock(m_pools[block->options.bits()], block);
}

// The free blocks of a heap are kept together, so a block's neighbours in memory are its neighbours in the list.
void VLMAllocator::freeBlock(Pool& pool, BlockList::iterator block) {
    BlockList& free = pool.free;
    const auto inSameHeap = [&](const Block& other) { return other.heap == block->heap; };
    // Finds the heap's first free block at a higher offset, else the place just behind the heap's
    // run. A heap without free blocks gets the end of the list.
    const auto successor = std::find_if(std::ranges::find_if(free, inSameHeap), free.end(), [&](const Block& other) {
        return !inSameHeap(other) || other.offset > block->offset;
    });
    free.splice(successor, pool.used, block);

    // The successor must be merged first: this keeps the block's node, whereas merging with the
    // predecessor may erase it.
    if (successor != free.end())
        mergeBlocks(free, block, successor);
    if (block != free.begin())
        mergeBlocks(free, std::prev(block), block);
}

void VLMAllocator::mergeBlocks(BlockList& free, BlockList::iterator first, BlockList::iterator second) {
    // Neighbours in the list may belong to different heaps or have a used block between them.
    // Blocks at 0 and 256 join only if the first is 256 bytes long.
    if (first->heap != second->heap || first->offset + first->size != second->offset)
        return;
    first->size += second->size;
    free.erase(second);
}

VLMAllocator::Usage VLMAllocator::usage() const {
    std::scoped_lock lock(m_lock);
    Usage usage{.heaps = m_heaps.size()};
    for (const auto& [options, pool] : m_pools) {
        usage.freeBlocks += pool.free.size();
        usage.usedBlocks += pool.used.size();
        for (const Block& block : pool.free)
            usage.freeBytes += block.size;
    }
    return usage;
}

std::string ResourceOptionsToString(ZRLResourceOptions options) {
    // The lists are indexed by the enumerators' values, so their order matters. A value past the
    // end gives an empty string.
    const auto name = [](auto value, std::initializer_list<const char*> names) {
        return std::string(size_t(value) < names.size() ? names.begin()[size_t(value)] : "");
    };
    return name(options.storageMode, {"Shared ", "Managed ", "Private ", "Memoryless "}) +
           name(options.cpuCacheMode, {"DefaultCache ", "WriteCombined "}) +
           name(options.hazardTrackingMode, {"DefaultTracking", "Untracked", "Tracked"});
}
