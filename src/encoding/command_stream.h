#pragma once

// Records back to back in chunks of virtual memory, with a summary of the passes that they need. A record never moves.
// Its offset counts the bytes of all records before it. One thread writes at a time; any number may read afterwards.

#include "encoding/command_header.h"

#include <array>
#include <iterator>
#include <vector>

class CommandStream {
public:
    static constexpr uint64_t kChunkUnit = 4 << 20;

    struct Chunk {
        // Maps whole units, at least one. Running out of address space ends the process.
        static Chunk Allocate(uint64_t size);
        static void Deallocate(const Chunk&);

        // Gives the touched pages beyond `keep` bytes back to the system.
        void Trim(uint64_t keep);
        uint64_t Used() const { return cursor - start; }

        std::byte* start;
        std::byte* cursor;
        uint64_t highWater; // of the pages touched, as of the last reset
        uint64_t mappedSize;
    };

    class Iterator {
    public:
        Iterator(const CommandStream&, uint64_t offset);

        CommandHeader& operator*() const { return *reinterpret_cast<CommandHeader*>(m_position); }
        Iterator& operator++() {
            m_position += (**this).Size();
            if (m_position == m_chunkEnd) [[unlikely]]
                Seek(m_chunk + 1, 0);
            return *this;
        }
        bool operator==(std::default_sentinel_t) const { return !m_position; }

    private:
        void Seek(size_t chunk, uint64_t offset);

        const CommandStream* m_stream;
        size_t m_chunk = 0;
        std::byte* m_position = nullptr;
        std::byte* m_chunkEnd = nullptr;
    };

    explicit CommandStream(uint64_t capacity = kChunkUnit);
    ~CommandStream();
    CommandStream(const CommandStream&) = delete;
    CommandStream& operator=(const CommandStream&) = delete;

    // Room for a record, whose header the caller writes. The size is a multiple of CommandHeader::kAlignment.
    [[gnu::always_inline]] void* Reserve(uint64_t size, EncoderTypes passes) {
        if (size > m_current.mappedSize - m_current.Used()) [[unlikely]]
            EnsureSpaceForCommandSlow(size);
        m_passes |= passes;
        for (EncoderType pass : Each(passes))
            m_lastOffsets[IndexOf(pass)] = Size();
        std::byte* record = m_current.cursor;
        m_current.cursor += size;
        return record;
    }

    // Empties the stream. One that had grown settles in a single chunk, of at least `capacity` bytes.
    void Reset(uint64_t capacity = 0);
    void RollbackToOffset(uint64_t offset);

    // Keeps only the given records of this stream, in the given order, with their chains linked anew. The records are
    // copied into the memory of `spare`, which gets this stream's in exchange.
    void Reorder(std::span<const CommandHeader* const> records, CommandStream& spare);

    uint64_t Size() const { return m_earlierSize + m_current.Used(); }
    uint64_t OffsetOf(const CommandHeader&) const;
    CommandHeader& At(uint64_t offset) const {
        return offset >= m_earlierSize ? *reinterpret_cast<CommandHeader*>(m_current.start + (offset - m_earlierSize))
                                       : *Iterator(*this, offset);
    }

    EncoderTypes Passes() const { return m_passes; }
    // Of the last record that may open the pass, or kNoOffset.
    uint64_t LastOffset(EncoderType pass) const { return m_lastOffsets[IndexOf(pass)]; }

    Iterator begin() const { return {*this, 0}; }
    std::default_sentinel_t end() const { return {}; }

private:
    [[gnu::cold]] void EnsureSpaceForCommandSlow(uint64_t size);
    void DeallocateChunks();

    Chunk m_current;
    uint64_t m_earlierSize = 0;
    EncoderTypes m_passes;
    std::array<uint64_t, kEncoderTypeCount> m_lastOffsets;
    std::vector<Chunk> m_earlier;
};
