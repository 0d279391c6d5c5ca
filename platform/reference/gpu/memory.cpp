/*
 * Gets zeroed bytes from the host, gives every Memory its own range of GPU addresses, and finds
 * the buffer behind an address. Constructing a Memory reserves a region and destroying it removes
 * the region, while buffers are entered and taken out in between. One mutex guards the regions and
 * the next address; the byte count is a separate atomic. Addresses only move upwards, which lets
 * FindBuffer tell a freed address from one never handed out.
 */
#include "reference/gpu/memory.h"

#include <sys/mman.h>

namespace reference::gpu {
namespace {

constexpr ZRLGPUAddress kFirstAddress = uint64_t(1) << 36;
constexpr uint64_t kAddressAlignment = kSparsePageSize;
// The gap behind each region makes a small overrun land in addresses that belong to no other
// memory.
constexpr uint64_t kGuardBytes = 1 << 20;

struct AddressSpace {
    struct Region {
        uint64_t size;
        // Several buffers may start at the same offset, hence a multimap.
        std::multimap<uint64_t, std::shared_ptr<Allocation>> buffers; // by offset
        bool lostBuffer = false;
    };

    std::atomic<uint64_t> allocatedBytes = 0;
    std::mutex mutex;
    std::map<ZRLGPUAddress, Region> regions;
    ZRLGPUAddress next = kFirstAddress;
};

AddressSpace& Space() {
    return Immortal<AddressSpace>();
}

uint64_t ReservedSize(uint64_t size) {
    return RoundUp(size, kAddressAlignment) + kGuardBytes;
}

ZRLGPUAddress Reserve(uint64_t size) {
    std::scoped_lock lock(Space().mutex);
    const ZRLGPUAddress address = Space().next;
    Space().next += ReservedSize(size);
    Space().regions.emplace(address, AddressSpace::Region{size});
    return address;
}

} // namespace

std::shared_ptr<Memory> Memory::Allocate(uint64_t size) {
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (bytes == MAP_FAILED)
        return nullptr;
    // Only memory from Allocate is counted; sparse memory has no bytes of its own.
    Space().allocatedBytes += size;
    return std::make_shared<Memory>(static_cast<std::byte*>(bytes), size, [bytes, size] {
        munmap(bytes, size);
        Space().allocatedBytes -= size;
    });
}

std::shared_ptr<Memory> Memory::Sparse(uint64_t size) {
    auto memory = std::make_shared<Memory>(nullptr, size, nullptr);
    memory->m_pages.resize(DivideUp(size, kSparsePageSize));
    return memory;
}

Memory::Memory(std::byte* bytes, uint64_t size, Block<void()> release)
    : m_bytes(bytes), m_size(size), m_address(Reserve(size)), m_release(std::move(release)) {}

Memory::~Memory() {
    {
        // The lock ends before m_release runs and before the members die. Dropping m_pages may
        // destroy another Memory, whose destructor takes this same mutex.
        std::scoped_lock lock(Space().mutex);
        Space().regions.erase(m_address);
    }
    if (m_release)
        m_release();
}

std::byte* Memory::InPage(uint64_t offset) const {
    const Page& page = m_pages[offset / kSparsePageSize];
    return page.memory ? page.memory->At(page.offset + offset % kSparsePageSize) : nullptr;
}

void Memory::ForEachPiece(uint64_t offset, uint64_t size, auto visit) const {
    for (uint64_t done = 0; done < size;) {
        const uint64_t at = offset + done;
        // Ordinary memory is visited in one piece, sparse memory page by page. From 16 bytes
        // before a page boundary, 40 bytes come as pieces of 16 and 24. A size of zero visits
        // nothing.
        const uint64_t count = m_bytes ? size : std::min(size - done, kSparsePageSize - at % kSparsePageSize);
        visit(At(at), done, count);
        done += count;
    }
}

void Memory::Read(uint64_t offset, void* bytes, uint64_t size) const {
    ForEachPiece(offset, size, [&](const std::byte* piece, uint64_t done, uint64_t count) {
        std::byte* destination = static_cast<std::byte*>(bytes) + done;
        piece ? std::memcpy(destination, piece, count) : std::memset(destination, 0, count);
    });
}

void Memory::Write(uint64_t offset, const void* bytes, uint64_t size) {
    ForEachPiece(offset, size, [&](std::byte* piece, uint64_t done, uint64_t count) {
        if (piece)
            std::memcpy(piece, static_cast<const std::byte*>(bytes) + done, count);
    });
}

void Memory::Fill(uint64_t offset, uint8_t value, uint64_t size) {
    ForEachPiece(offset, size, [&](std::byte* piece, uint64_t, uint64_t count) {
        if (piece)
            std::memset(piece, value, count);
    });
}

uint64_t AllocatedBytes() {
    return Space().allocatedBytes;
}

std::string Allocation::Describe() const {
    const std::string name = label.Get();
    return std::string(kind) + (name.empty() ? "" : " \"" + name + '"') + " of " + std::to_string(size) + " bytes";
}

// The region shares ownership of the buffer, which in turn holds its memory, so neither can die
// until UnregisterBuffer is called.
void RegisterBuffer(std::shared_ptr<Allocation> buffer) {
    std::scoped_lock lock(Space().mutex);
    AddressSpace::Region& region = Space().regions.at(buffer->memory->Address());
    const uint64_t offset = buffer->offset;
    region.buffers.emplace(offset, std::move(buffer));
}

void UnregisterBuffer(const Allocation& buffer) {
    std::scoped_lock lock(Space().mutex);
    AddressSpace::Region& region = Space().regions.at(buffer.memory->Address());
    const auto [first, last] = region.buffers.equal_range(buffer.offset);
    // The buffer must be registered, with its offset unchanged, or the search ends at last, which
    // must not be erased. The caller needs a reference of its own: if the last one went here,
    // ~Memory could ask for the mutex already held.
    region.buffers.erase(std::find_if(first, last, [&](const auto& entry) { return entry.second.get() == &buffer; }));
    region.lostBuffer = true;
}

BufferLookup FindBuffer(ZRLGPUAddress address, uint64_t size, const std::function<bool(const Allocation&)>& preferred) {
    std::scoped_lock lock(Space().mutex);
    if (address < kFirstAddress || address >= Space().next)
        return {};
    auto holder = Space().regions.upper_bound(address);
    // The address is below next, so it was reserved once; having no region now means that its
    // memory is gone.
    if (holder == Space().regions.begin())
        return {.failure = ReportKind::Freed};
    const auto& [base, region] = *--holder;
    const uint64_t offset = address - base;
    if (offset >= ReservedSize(region.size))
        return {.failure = ReportKind::Freed};

    BufferLookup best;
    std::pair<bool, uint64_t> bestRank;
    bool startsInBuffer = false;
    for (auto entry = region.buffers.begin(); entry != region.buffers.end() && entry->first <= offset; ++entry) {
        const Allocation& buffer = *entry->second;
        const uint64_t end = buffer.offset + buffer.size;
        startsInBuffer |= offset < end;
        if (!Fits(offset, size, end))
            continue;
        // A preferred buffer beats any other, then the larger end wins. Ends of 256 and 512 give
        // 512, unless only the first is preferred. The callback runs under the lock, so it must
        // not call back into the address space.
        if (const std::pair rank(preferred(buffer), end); rank > bestRank) {
            bestRank = rank;
            best.buffer = entry->second;
        }
        if (bestRank == std::pair(true, region.size))
            break;
    }
    // If a remaining buffer does contain the start, the access merely runs too far and stays
    // OutOfBounds.
    if (region.lostBuffer && !startsInBuffer && offset < region.size)
        best.failure = ReportKind::Freed;
    return best;
}

} // namespace reference::gpu
