#pragma once

#include "Submodules/JRL/common/jrl_va_storage.h"
#include "Submodules/JRL/runtime/jrl_commands.h"

#include <memory>

namespace jrl {

// The records of one type of encoder, in a chain of reservations. A record never moves, so it can be patched later.
class CommandStore {
public:
    template <class Record, class... Fields>
    Record& Append(const Fields&... fields) {
        return AppendAs<Record>(Record::kOpcode, 0, fields...);
    }

    // For a record that has several opcodes or a variable part.
    template <class Record, class... Fields>
    Record& AppendAs(JRLCommandOpcode opcode, size_t trailingBytes, const Fields&... fields) {
        const size_t size = (sizeof(Record) + trailingBytes + kCommandAlignment - 1) & ~(kCommandAlignment - 1);
        if (size > size_t(m_limit - m_cursor)) [[unlikely]]
            StartNextSegment();
        return *new (std::exchange(m_cursor, m_cursor + size)) Record{{uint32_t(size), opcode}, fields...};
    }

    // Discards the records. The first segment keeps its pages.
    void Rewind();

private:
    void StartNextSegment();
    void NoteUsedBytes();

    std::byte* m_cursor = nullptr;
    std::byte* m_limit = nullptr; // leaves room for the record that leads to the next segment
    size_t m_segmentsInUse = 0;
    std::vector<std::unique_ptr<JRLVAStorage>> m_segments;
};

} // namespace jrl
