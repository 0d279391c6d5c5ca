/*
 * Hands out slices of GPU buffers and runs of indirect commands by moving a fill mark forward in
 * slabs, so nothing is given back singly. Allocate asks FindBlock for room, falls back to
 * AddBlock, and Reserve moves the mark; pieces and uploads build on it, and indirect commands take
 * a similar path. Reset empties the slabs for reuse, so the GPU must have finished with them by
 * then. The generation counter stamps slabs on use, which tells Recycle which have lain idle.
 * Slabs join the context's residency when made and leave it before release.
 */
#include "Submodules/JRL/runtime/jrl_command_allocator.h"

#include "Submodules/JRL/runtime/jrl_commands.h"
#include "boundary/arithmetic.h"

#include <cstring>

namespace jrl {
namespace {

constexpr uint64_t kMinBlockSize = 16 << 10;
constexpr uint64_t kCommandGranularity = 64;
// A slab last used in generation 7 is dropped by the Reset that starts generation 57.
constexpr uint64_t kIdleGenerations = 50;

} // namespace

JRLCommandAllocator::~JRLCommandAllocator() {
    // With 0 idle generations the age test holds for every slab, so all of them leave the
    // context's residency.
    Recycle(m_blocks, 0);
    Recycle(m_commandBuffers, 0);
}

Allocation JRLCommandAllocator::Allocate(uint64_t size) {
    // A request for 0 bytes takes 16 and so still gets a real address; 17 bytes take 32. Offsets
    // therefore stay multiples of kAlignment.
    size = AlignUp(std::max<uint64_t>(size, 1), kAlignment);
    Block* block = FindBlock(size);
    if (!block && !(block = AddBlock(size))) {
        ++m_refusals;
        return {};
    }
    const uint64_t offset = Reserve(*block, size);
    return {block->gpuAddress + offset, block->contents + offset, block->resource.Get()};
}

void JRLCommandAllocator::AllocatePieces(std::span<const uint64_t> sizes, std::span<Allocation> pieces) {
    // Sizes 20, 0 and 8 add up to 32 + 0 + 16 = 48; the first piece starts at 0, the last at 32,
    // and the middle one stays null. One request covers them all, so a failure leaves every piece
    // null and counts as one refusal.
    uint64_t total = 0;
    for (uint64_t size : sizes)
        total += AlignUp(size, kAlignment);
    const Allocation whole = Allocate(total);
    uint64_t offset = 0;
    for (size_t index = 0; whole && index < sizes.size(); ++index) {
        if (sizes[index] != 0)
            pieces[index] = {whole.gpuAddress + offset, whole.contents + offset, whole.buffer};
        offset += AlignUp(sizes[index], kAlignment);
    }
}

ZRLGPUAddress JRLCommandAllocator::Upload(const void* bytes, uint64_t size) {
    const Allocation allocation = Allocate(size);
    if (allocation && size != 0)
        std::memcpy(allocation.contents, bytes, size);
    return allocation.gpuAddress;
}

JRLCommandAllocator::CommandRange JRLCommandAllocator::GetIndirectCommandBuffer(const ICBArgs& args,
                                                                                uint32_t commandCount) {
    // The arguments must match exactly, because they are fixed when the buffer is made. The
    // commands have to lie side by side in one buffer, so leftovers of several are not combined.
    const auto found = std::ranges::find_if(
        m_commandBuffers, [&](const ICB& icb) { return icb.args == args && icb.Free() >= commandCount; });
    ICB* icb = found != m_commandBuffers.end() ? &*found : AddIndirectCommandBuffer(args, commandCount);
    if (!icb) {
        ++m_refusals;
        return {};
    }
    return {icb->resource.Get(), uint32_t(Reserve(*icb, commandCount))};
}

void JRLCommandAllocator::Reset() {
    ++m_generation;
    Recycle(m_blocks, kIdleGenerations);
    Recycle(m_commandBuffers, kIdleGenerations);
    m_retained.clear();
    // Recycle empties slabs and may erase some, which makes both the index and the gap stale.
    m_searchStart = m_largestGap = 0;
}

JRLCommandAllocator::Block* JRLCommandAllocator::FindBlock(uint64_t size) {
    // With a largest gap of 256, a request for 512 goes on from m_searchStart, while one for 256
    // may fit a skipped block and restarts the search from the first.
    if (size <= m_largestGap)
        m_searchStart = m_largestGap = 0;
    for (; m_searchStart < m_blocks.size(); ++m_searchStart) {
        Block& block = m_blocks[m_searchStart];
        if (block.Free() >= size)
            return &block;
        m_largestGap = std::max(m_largestGap, block.Free());
    }
    return nullptr;
}

JRLCommandAllocator::Block* JRLCommandAllocator::AddBlock(uint64_t size) {
    size = std::max(size, kMinBlockSize);
    const Ref<ZRLBuffer> buffer =
        m_context.Device().newBufferWithLength(size, {.cpuCacheMode = ZRLCPUCacheMode::WriteCombined});
    if (!buffer)
        return nullptr;
    m_context.Residency().Add(buffer.Get());
    return &m_blocks.emplace_back(
        Block{{buffer, size}, static_cast<std::byte*>(buffer->contents()), buffer->gpuAddress()});
}

JRLCommandAllocator::ICB* JRLCommandAllocator::AddIndirectCommandBuffer(const ICBArgs& args, uint32_t commandCount) {
    const bool isCompute = args.commandTypes.Has(ZRLIndirectCommandType::ConcurrentDispatch |
                                                 ZRLIndirectCommandType::ConcurrentDispatchThreads);
    const ZRLIndirectCommandBufferDescriptor descriptor{
        .commandTypes = args.commandTypes,
        .inheritPipelineState = true,
        .maxVertexBufferBindCount = args.bufferBindCounts[kVertexBindPoint],
        .maxFragmentBufferBindCount = args.bufferBindCounts[kFragmentBindPoint],
        .maxKernelBufferBindCount = args.bufferBindCounts[kComputeBindPoint],
        .maxObjectBufferBindCount = args.bufferBindCounts[kObjectBindPoint],
        .maxMeshBufferBindCount = args.bufferBindCounts[kMeshBindPoint],
        .maxObjectThreadgroupMemoryBindCount = isCompute ? 0u : args.threadgroupMemoryBindCount,
        .maxKernelThreadgroupMemoryBindCount = isCompute ? args.threadgroupMemoryBindCount : 0u,
        .supportColorAttachmentMapping = m_context.MapsColorAttachments(),
    };
    const uint64_t capacity = AlignUp<uint64_t>(commandCount, kCommandGranularity);
    const Ref<ZRLIndirectCommandBuffer> buffer =
        m_context.Device().newIndirectCommandBufferWithDescriptor(descriptor, capacity, {ZRLStorageMode::Private});
    if (!buffer)
        return nullptr;
    m_context.Residency().Add(buffer.Get());
    return &m_commandBuffers.emplace_back(ICB{{buffer, capacity}, args});
}

template <class Resource>
uint64_t JRLCommandAllocator::Reserve(Slab<Resource>& slab, uint64_t amount) {
    slab.lastUsedGeneration = m_generation;
    return std::exchange(slab.used, slab.used + amount);
}

template <class Slabs>
void JRLCommandAllocator::Recycle(Slabs& slabs, uint64_t idleGenerations) {
    for (auto& slab : slabs) {
        slab.used = 0;
        if (m_generation - slab.lastUsedGeneration >= idleGenerations) {
            m_context.Residency().Remove(slab.resource.Get());
            slab.resource.Reset();
        }
    }
    // A null resource marks the slabs to erase, so the loop above never changes the vector it
    // walks.
    std::erase_if(slabs, [](const auto& slab) { return !slab.resource; });
}

} // namespace jrl
