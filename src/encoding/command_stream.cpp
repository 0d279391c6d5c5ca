/*
 * Records are appended at the current chunk's cursor, and when one does not fit, that chunk joins
 * the earlier ones and a new one is mapped. Offsets leave out the unused tail of a chunk, so
 * finding a record in an earlier chunk means walking the used sizes. Chunks are plain values
 * without a destructor; the stream that holds them unmaps them.
 */
#include "encoding/command_stream.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace {

uint64_t RoundToPages(uint64_t size) {
    static const uint64_t pageSize = sysconf(_SC_PAGESIZE);
    return AlignUp(size, pageSize);
}

// Fresh pages, in place of those at the address if one is given.
std::byte* MapPages(std::byte* address, uint64_t size) {
    // MAP_FIXED replaces the old pages in one step, which drops their contents and gives their
    // memory back while the address range stays reserved.
    void* pages =
        mmap(address, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (address ? MAP_FIXED : 0), -1, 0);
    if (pages == MAP_FAILED)
        VLM_FATAL("Out of memory mapping %" PRIu64 " bytes for a command list", size);
    madvise(pages, size, MADV_DONTFORK);
    return static_cast<std::byte*>(pages);
}

} // namespace

CommandStream::Chunk CommandStream::Chunk::Allocate(uint64_t size) {
    // A size of 0 still maps 4 MiB, and 5 MiB becomes 8 MiB.
    const uint64_t mappedSize = std::max(AlignUp(size, kChunkUnit), kChunkUnit);
    std::byte* start = MapPages(nullptr, mappedSize);
    return {start, start, 0, mappedSize};
}

void CommandStream::Chunk::Deallocate(const Chunk& chunk) {
    munmap(chunk.start, chunk.mappedSize);
}

void CommandStream::Chunk::Trim(uint64_t keep) {
    keep = RoundToPages(keep);
    MapPages(start + keep, highWater - keep);
    highWater = keep;
}

CommandStream::Iterator::Iterator(const CommandStream& stream, uint64_t offset) : m_stream(&stream) {
    Seek(0, offset);
}

void CommandStream::Iterator::Seek(size_t chunk, uint64_t offset) {
    const std::vector<Chunk>& earlier = m_stream->m_earlier;
    // The index one past the earlier chunks stands for the current one. With 96 and 64 bytes used,
    // offset 128 is byte 32 of the second chunk. Chunks emptied by a rollback are passed over, and
    // an offset at the end leaves a null position, which ends iteration.
    for (m_chunk = chunk; m_chunk <= earlier.size(); ++m_chunk) {
        const Chunk& candidate = m_chunk < earlier.size() ? earlier[m_chunk] : m_stream->m_current;
        if (offset < candidate.Used()) {
            m_position = candidate.start + offset;
            m_chunkEnd = candidate.cursor;
            return;
        }
        offset -= candidate.Used();
    }
    m_position = nullptr;
}

CommandStream::CommandStream(uint64_t capacity) : m_current(Chunk::Allocate(capacity)) {
    m_lastOffsets.fill(kNoOffset);
}

CommandStream::~CommandStream() {
    DeallocateChunks();
}

void CommandStream::DeallocateChunks() {
    std::ranges::for_each(m_earlier, Chunk::Deallocate);
    m_earlier.clear();
    Chunk::Deallocate(m_current);
}

void CommandStream::EnsureSpaceForCommandSlow(uint64_t size) {
    // Has to be read while the full chunk is still current. If 4,194,240 bytes are used and a
    // record of 96 does not fit, that record gets offset 4,194,240 in the new chunk.
    m_earlierSize = Size();
    m_earlier.push_back(m_current);
    m_current = Chunk::Allocate(size);
}

void CommandStream::Reset(uint64_t capacity) {
    if (m_earlier.empty() && capacity <= m_current.mappedSize) {
        const uint64_t used = RoundToPages(m_current.Used());
        m_current.highWater = std::max(m_current.highWater, used);
        // After a peak of 6 MiB, a use of 1 MiB trims the chunk, while one of 4 MiB keeps the
        // pages and saves faulting them in again.
        if (m_current.highWater - used > kChunkUnit)
            m_current.Trim(used);
        m_current.cursor = m_current.start;
    } else {
        capacity = std::max(capacity, Size());
        DeallocateChunks();
        m_current = Chunk::Allocate(capacity);
    }
    m_earlierSize = 0;
    m_passes = {};
    m_lastOffsets.fill(kNoOffset);
}

void CommandStream::RollbackToOffset(uint64_t offset) {
    uint64_t remaining = offset;
    const auto truncate = [&](Chunk& chunk) {
        // A rollback to 128 over chunks with 96 and 64 bytes used keeps 96 and 32. Later chunks
        // become empty but stay mapped until the next reset.
        chunk.cursor = chunk.start + std::min(remaining, chunk.Used());
        remaining -= chunk.Used();
    };
    std::ranges::for_each(m_earlier, truncate);
    m_earlierSize = offset - remaining;
    truncate(m_current);

    // A pass last needed beyond the cut now points at the cut itself, an upper bound for where its
    // last remaining record lies.
    for (EncoderType pass : Each(m_passes))
        m_lastOffsets[IndexOf(pass)] = std::min(LastOffset(pass), offset);
}

uint64_t CommandStream::OffsetOf(const CommandHeader& record) const {
    const auto offsetIn = [&](const Chunk& chunk) {
        // Unsigned, so an address below the chunk wraps to a huge value and one comparison with
        // the used size checks both ends.
        return reinterpret_cast<uintptr_t>(&record) - reinterpret_cast<uintptr_t>(chunk.start);
    };
    uint64_t base = 0;
    for (const Chunk& chunk : m_earlier) {
        if (offsetIn(chunk) < chunk.Used())
            return base + offsetIn(chunk);
        base += chunk.Used();
    }
    return base + offsetIn(m_current);
}

void CommandStream::Reorder(std::span<const CommandHeader* const> records, CommandStream& spare) {
    constexpr float kHeadroom = 1.2f;
    spare.Reset(spare.m_current.mappedSize < Size() ? uint64_t(float(Size()) * kHeadroom) : Size());
    spare.m_passes = m_passes;
    spare.m_lastOffsets = m_lastOffsets;

    // The copies whose links still hold an old offset, by that offset. No more than one for each open chain.
    std::vector<ChainedCommand*> unlinked;
    for (const CommandHeader* record : records) {
        const uint64_t offset = spare.Size();
        void* copy = std::memcpy(spare.Reserve(record->Size(), record->Passes()), record, record->Size());
        if (!IsChained(record->Type()))
            continue;

        const uint64_t oldOffset = OffsetOf(*record);
        // This matches only if a chain's records come in chain order. Linked copies leave the list
        // because their new offsets could pass for old ones. Take chained records of 64 bytes, A
        // at 0 linking to C at 128, and B at 64, reordered as A, C, B: A's link becomes 64, which
        // is also B's old offset.
        const auto previous = std::ranges::find_if(unlinked, [&](auto* other) { return other->next == oldOffset; });
        if (previous != unlinked.end()) {
            (*previous)->next = offset;
            unlinked.erase(previous);
        }
        if (auto* chained = static_cast<ChainedCommand*>(copy); chained->next != ChainedCommand::kEndOfChain)
            unlinked.push_back(chained);
    }

    std::swap(m_current, spare.m_current);
    std::swap(m_earlier, spare.m_earlier);
    std::swap(m_earlierSize, spare.m_earlierSize);
    m_lastOffsets = spare.m_lastOffsets;
    // From here on, pointers to the old records must not be used, as their memory is unmapped or
    // will be written over.
    spare.Reset();
}
