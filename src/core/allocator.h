#pragma once

// The device's sub-allocator. It places buffers, textures and small heaps, first fit, in large GPU heaps: one set of
// them for each value of the resource options, kept as long as the device. Any thread may use it.

#include "boundary/ref.h"
#include "os/lock.h"
#include "zirel/resources.h"

#include <list>
#include <map>
#include <vector>

class VLMDevice;
class VLMHeap;

class VLMAllocator {
public:
    struct Block {
        VLMHeap* heap;
        uint64_t offset, size;
        Ref<ZRLResource> object; // null while the block is free
        ZRLResourceOptions options;
    };

private:
    using BlockList = std::list<Block>;

public:
    // Owns a block and gives it back when dropped, which must be before the device goes. An empty handle stands for
    // an object that was not sub-allocated, or for a request that was refused.
    class Handle {
    public:
        Handle() = default;
        Handle(Handle&& other) noexcept : m_owner(std::exchange(other.m_owner, nullptr)), m_block(other.m_block) {}
        Handle& operator=(Handle other) noexcept {
            std::swap(m_owner, other.m_owner);
            std::swap(m_block, other.m_block);
            return *this;
        }
        ~Handle() {
            if (m_owner)
                m_owner->destroy(m_block);
        }

        explicit operator bool() const { return m_owner != nullptr; }
        const Block* operator->() const { return &*m_block; }

    private:
        friend VLMAllocator;
        Handle(VLMAllocator& owner, BlockList::iterator block) : m_owner(&owner), m_block(block) {}

        VLMAllocator* m_owner = nullptr;
        BlockList::iterator m_block{};
    };

    struct HeapRange {
        ZRLHeap* heap;
        uint64_t offset, size;
    };

    struct Usage {
        size_t heaps = 0, freeBlocks = 0, usedBlocks = 0;
        uint64_t freeBytes = 0;
    };

    explicit VLMAllocator(VLMDevice&);
    ~VLMAllocator();

    // An alignment of 0 is the GPU's own; a length of 0 is the size. The memory may have been used before.
    Handle createBuffer(uint64_t size, ZRLResourceOptions, uint64_t alignment = 0, uint64_t length = 0);
    Handle createTexture(const ZRLTextureDescriptor&);

    // The block's object is a buffer over all of it.
    Handle createHeap(uint64_t size, ZRLResourceOptions);

    static HeapRange getHeap(const Handle&);
    Usage usage() const;

private:
    // The free blocks of one heap appear in the order of their offsets.
    struct Pool {
        BlockList free, used;
    };

    template <class Place>
    Handle create(uint64_t size, uint64_t alignment, ZRLResourceOptions, Place);
    Handle allocateBlock(uint64_t size, uint64_t alignment, ZRLResourceOptions);
    bool addHeap(Pool&, uint64_t size, ZRLResourceOptions);
    void destroy(BlockList::iterator);
    static void splitBlock(BlockList& free, BlockList::iterator, uint64_t alignedOffset, uint64_t size);
    static void freeBlock(Pool&, BlockList::iterator);
    static void mergeBlocks(BlockList& free, BlockList::iterator first, BlockList::iterator second);

    VLMDevice& m_device;
    mutable UnfairLock m_lock;
    std::vector<InternalRef<VLMHeap>> m_heaps;
    std::map<uint32_t, Pool> m_pools; // by the bits of the options
};

std::string ResourceOptionsToString(ZRLResourceOptions);
