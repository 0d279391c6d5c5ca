/*
 * Moves a store from one segment of memory to the next, and rewinds it for reuse.
 */
#include "Submodules/JRL/runtime/jrl_command_store.h"

namespace jrl {

void CommandStore::Rewind() {
    NoteUsedBytes();
    for (size_t segment = 1; segment < m_segmentsInUse; ++segment)
        m_segments[segment]->Trim(0);
    // The segment objects stay in m_segments, so later records take them again in the same order.
    m_segmentsInUse = 0;
    m_cursor = m_limit = nullptr;
}

void CommandStore::StartNextSegment() {
    NoteUsedBytes();
    if (m_segmentsInUse == m_segments.size())
        m_segments.push_back(std::make_unique<JRLVAStorage>());
    const std::span<std::byte> next = m_segments[m_segmentsInUse++]->Bytes();
    // Before the first segment there is no cursor and nothing to link. Otherwise the link fits,
    // because m_limit kept its room free.
    if (m_cursor) {
        new (m_cursor) NextSegmentCommand{{sizeof(NextSegmentCommand), Opcode::NextSegment},
                                          reinterpret_cast<const JRLCommand*>(next.data())};
    }
    m_cursor = next.data();
    m_limit = next.data() + next.size() - sizeof(NextSegmentCommand);
}

void CommandStore::NoteUsedBytes() {
    if (m_segmentsInUse == 0)
        return;
    JRLVAStorage& current = *m_segments[m_segmentsInUse - 1];
    current.NoteUsed(m_cursor - current.Bytes().data() + sizeof(NextSegmentCommand));
}

} // namespace jrl
