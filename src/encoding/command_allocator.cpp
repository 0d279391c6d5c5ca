/*
 * Hands out what a command list uses up while it is recorded and encoded. Transient memory is cut
 * in sequence from upload buffers, and ranges of indirect commands from cached command buffers
 * matched by key; either pool grows when nothing in it fits. The public methods take the one lock
 * that guards both pools, so the private allocation helpers expect it to be held. Reset moves a
 * generation counter on, rewinds both pools and drops entries left unused for 50 generations.
 */
#include "encoding/command_allocator.h"

#include "Submodules/JRL/loader/jro_command_allocator.h"
#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/device.h"
#include "core/resource.h"
#include "zirel/helper_arguments.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kBufferGranularity = 32 << 10;
constexpr uint64_t kIdleGenerations = 50;
constexpr uint32_t kMinimumCommandCount = 128;
constexpr float kCommandHeadroom = 1.2f;

// A bind count is the highest index plus one, hence the + 1 on the binding constants. The order of
// the tests matters: ray tracing wins over computeWithoutInheritance, and both return before
// inheritPipelineState is set.
ZRLIndirectCommandBufferDescriptor DescribeCommandBuffer(VLMCommandAllocator::ICBArgs key) {
    using enum ZRLIndirectCommandType;
    constexpr uint32_t kThroughArguments = binding::kArguments + 1;

    ZRLIndirectCommandBufferDescriptor descriptor{.commandTypes = key.commandTypes};
    if (key.rayTracing) {
        descriptor.supportRayTracing = true;
        descriptor.maxKernelBufferBindCount = 4;
        return descriptor;
    }
    if (key.computeWithoutInheritance) {
        descriptor.maxKernelBufferBindCount = 16;
        return descriptor;
    }

    descriptor.inheritPipelineState = true;
    if (key.commandTypes.Has(ConcurrentDispatch | ConcurrentDispatchThreads)) {
        descriptor.maxKernelBufferBindCount = kThroughArguments;
        return descriptor;
    }
    descriptor.maxFragmentBufferBindCount = kThroughArguments;
    if (key.commandTypes.Has(DrawMeshThreadgroups) && key.emulatedMeshPipeline) {
        descriptor.maxObjectBufferBindCount = binding::kTessellatorTables + 1;
        descriptor.maxMeshBufferBindCount = binding::kStreamOutputCounters + 1;
        descriptor.maxObjectThreadgroupMemoryBindCount = 1;
    } else if (key.commandTypes.Has(DrawMeshThreadgroups)) {
        descriptor.maxObjectBufferBindCount = descriptor.maxMeshBufferBindCount = kThroughArguments;
    } else if (key.commandTypes.Has(Draw | DrawIndexed)) {
        descriptor.maxVertexBufferBindCount = binding::kVertexBuffers + 1;
    }
    return descriptor;
}

} // namespace

void TransientBlock::Refill(VLMCommandAllocator& allocator) {
    // kSize is the largest request that still gets CPU bytes on refusal, so the block can be
    // written to either way.
    m_block = allocator.AllocateTransientMemory(kSize);
    m_used = 0;
}

VLMCommandAllocator::VLMCommandAllocator(VLMDevice& device) : m_device(device) {
    if (device.isJRLEnabled())
        m_jroAllocator = device.GetJROContext()->newCommandAllocator();
}

VLMCommandAllocator::~VLMCommandAllocator() {
    for (const CachedCommandBuffer& cached : m_commandBuffers)
        m_device.RemoveFromResidencySet(cached.buffer.Get());
    m_jroAllocator.Reset();
}

void* VLMCommandAllocator::AsInterface(REFGUID id) {
    return IsOneOf<VLMCommandAllocator>(id) ? this : VLMUnknown::AsInterface(id);
}

TransientAllocation VLMCommandAllocator::AllocateTransientMemory(uint32_t size, bool zero) {
    std::scoped_lock lock(m_lock);
    const TransientAllocation allocation = AllocateTransientMemoryImpl(size, zero);
    if (allocation)
        return allocation;
    VLM_ERROR_ONCE("Out of GPU memory for a command list");
    if (size > TransientBlock::kSize)
        return allocation;
    // make_unique zeroes the bytes, so a request with zero set is honoured here too.
    std::byte* bytes = m_refusedRequests.emplace_back(std::make_unique<std::byte[]>(size)).get();
    return {.cpuAddress = bytes};
}

TransientAllocation VLMCommandAllocator::AllocateTransientMemoryImpl(uint32_t size, bool zero) {
    const uint64_t rounded = AlignUp<uint64_t>(size, TransientAllocation::kAlignment);
    const auto candidates = std::span(m_transientBuffers).subspan(m_fullBuffers);
    const auto fit = std::ranges::find_if(candidates, [&](auto& each) { return each.size - each.used >= rounded; });
    // AddTransientBuffer can reallocate the vector and leave candidates and fit dangling, so
    // neither may be used past this line.
    TransientBuffer* buffer = fit != candidates.end() ? &*fit : AddTransientBuffer(rounded);
    if (!buffer)
        return {};

    const TransientAllocation allocation = buffer->memory.Advanced(buffer->used);
    buffer->used += rounded;
    buffer->lastUse = m_generation;
    // Skips only an unbroken run of full buffers at the front. With 0 and 2 full but not 1, the
    // count is 1; once 1 fills up, it becomes 3.
    while (m_fullBuffers < m_transientBuffers.size() &&
           m_transientBuffers[m_fullBuffers].used == m_transientBuffers[m_fullBuffers].size)
        ++m_fullBuffers;
    // Reset rewinds buffers without clearing them, so reused memory still holds old data.
    if (zero)
        std::memset(allocation.cpuAddress, 0, rounded);
    return allocation;
}

VLMCommandAllocator::TransientBuffer* VLMCommandAllocator::AddTransientBuffer(uint64_t size) {
    // 40,000 bytes become 65,536, and a size of 0 still gives a buffer of 32,768.
    size = std::max(AlignUp(size, kBufferGranularity), kBufferGranularity);
    InternalRef<VLMResource> resource =
        m_device.CreateResource({.size = size, .type = VLMHeapType::Upload}, VLMResourceDesc::Buffer(size), true);
    if (!resource)
        return nullptr;
    const VLMResource::Entry& entry = resource->GetCurrentEntry();
    const TransientAllocation memory{static_cast<std::byte*>(entry.contents), entry.gpuAddress, entry.Buffer(), 0};
    return &m_transientBuffers.emplace_back(TransientBuffer{std::move(resource), memory, size, 0, m_generation});
}

VLMCommandAllocator::IndirectCommands VLMCommandAllocator::GetIndirectCommandBuffer(uint32_t count, ICBArgs key) {
    std::scoped_lock lock(m_lock);
    for (CachedCommandBuffer& cached : m_commandBuffers) {
        if (cached.key == key && cached.capacity - cached.used >= count) {
            cached.lastUse = m_generation;
            // The old count is the first index: with 100 of 128 used, a request for 20 gets index
            // 100 and leaves 120 used.
            return {cached.buffer.Get(), std::exchange(cached.used, cached.used + count)};
        }
    }

    // 1,000 commands give a capacity of 1,200, and 100 give 128. A large count times 1.2 can
    // exceed 32 bits, so the product is clamped in 64 bits before it is narrowed.
    const auto capacity =
        uint32_t(std::clamp<uint64_t>(uint64_t(float(count) * kCommandHeadroom), kMinimumCommandCount, UINT32_MAX));
    Ref<ZRLIndirectCommandBuffer> buffer = m_device.GetZirelDevice()->newIndirectCommandBufferWithDescriptor(
        DescribeCommandBuffer(key), capacity, {.storageMode = ZRLStorageMode::Private});
    if (!buffer)
        return {};
    m_device.AddToResidencySet(buffer.Get());
    m_commandBuffers.push_back({key, buffer, capacity, count, m_generation});
    return {buffer.Get(), 0};
}

void VLMCommandAllocator::Reset() {
    std::scoped_lock lock(m_lock);
    // Raised before isIdle runs: an entry last used in generation 0 goes at the 50th call.
    ++m_generation;
    const auto isIdle = [&](const auto& entry) { return m_generation - entry.lastUse >= kIdleGenerations; };

    std::erase_if(m_transientBuffers, isIdle);
    m_refusedRequests.clear();
    for (TransientBuffer& buffer : m_transientBuffers)
        buffer.used = 0;
    m_fullBuffers = 0;

    // Residency has to end first, since erase_if below destroys the entry that holds the pointer.
    for (CachedCommandBuffer& cached : m_commandBuffers) {
        cached.used = 0;
        if (isIdle(cached))
            m_device.RemoveFromResidencySet(cached.buffer.Get());
    }
    std::erase_if(m_commandBuffers, isIdle);

    if (m_jroAllocator)
        m_jroAllocator->reset();
    ReleaseResources();
}

void VLMCommandAllocator::ReleaseResources() {
    m_retainedObjects.clear();
    m_retainedPlatformObjects.clear();
}
