#pragma once

// The GPU memory and indirect command buffers that recorded commands point to. What it hands out is valid until the
// next Reset. One recording thread uses it at a time.

#include "Submodules/JRL/runtime/jrl_context.h"

namespace jrl {

// Null when the GPU is out of memory.
struct Allocation {
    ZRLGPUAddress gpuAddress = 0;
    std::byte* contents = nullptr;
    ZRLBuffer* buffer = nullptr;

    explicit operator bool() const { return buffer != nullptr; }

    template <class T>
    T* As() const {
        return reinterpret_cast<T*>(contents);
    }
};

class JRLCommandAllocator {
public:
    static constexpr uint64_t kAlignment = 16;

    // Describes an indirect command buffer whose commands inherit everything but their buffers.
    struct ICBArgs {
        Flags<ZRLIndirectCommandType> commandTypes;
        std::array<uint8_t, jrl_library::kBindPointStages.size()> bufferBindCounts{};
        uint8_t threadgroupMemoryBindCount = 0;

        bool operator==(const ICBArgs&) const = default;
    };

    struct CommandRange {
        ZRLIndirectCommandBuffer* buffer = nullptr;
        uint32_t firstCommand = 0;
    };

    explicit JRLCommandAllocator(JRLContext& context) : m_context(context) {}
    ~JRLCommandAllocator();

    // The bytes are whatever they were.
    Allocation Allocate(uint64_t size);

    // Several pieces at once, or none. A piece of size 0 is null.
    template <size_t kCount>
    std::array<Allocation, kCount> AllocatePieces(const std::array<uint64_t, kCount>& sizes) {
        std::array<Allocation, kCount> pieces;
        AllocatePieces(sizes, pieces);
        return pieces;
    }

    // The address of a copy, or 0.
    ZRLGPUAddress Upload(const void* bytes, uint64_t size);
    template <class T>
    ZRLGPUAddress Upload(const T& value) {
        return Upload(&value, sizeof value);
    }

    CommandRange GetIndirectCommandBuffer(const ICBArgs&, uint32_t commandCount);
    void ExtendResourceLifetime(Ref<PKObject> object) { m_retained.push_back(std::move(object)); }

    // How many requests the GPU has refused since the allocator was made. A list compares the count before and after
    // it records to learn whether it lost commands.
    uint64_t RefusalCount() const { return m_refusals; }

    // Starts a new generation, and gives back what many have not used.
    void Reset();

private:
    // Something that is handed out from its start, in bytes or in commands.
    template <class Resource>
    struct Slab {
        Ref<Resource> resource;
        uint64_t capacity;
        uint64_t used = 0, lastUsedGeneration = 0;

        uint64_t Free() const { return capacity - used; }
    };
    struct Block : Slab<ZRLBuffer> {
        std::byte* contents;
        ZRLGPUAddress gpuAddress;
    };
    struct ICB : Slab<ZRLIndirectCommandBuffer> {
        ICBArgs args;
    };

    void AllocatePieces(std::span<const uint64_t> sizes, std::span<Allocation> pieces);
    Block* FindBlock(uint64_t size);
    Block* AddBlock(uint64_t size);
    ICB* AddIndirectCommandBuffer(const ICBArgs&, uint32_t commandCount);

    template <class Resource>
    uint64_t Reserve(Slab<Resource>&, uint64_t amount);
    template <class Slabs>
    void Recycle(Slabs&, uint64_t idleGenerations);

    JRLContext& m_context;
    uint64_t m_generation = 0, m_refusals = 0;
    std::vector<Block> m_blocks;
    std::vector<ICB> m_commandBuffers;
    std::vector<Ref<PKObject>> m_retained;

    // No block before m_searchStart has more than m_largestGap free, so first fit can skip them for larger requests.
    size_t m_searchStart = 0;
    uint64_t m_largestGap = 0;
};

} // namespace jrl
