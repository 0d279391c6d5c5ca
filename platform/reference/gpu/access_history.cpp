/*
 * Remembers the latest accesses to each stretch of memory and tells whether a new one clashes with
 * them. RangeSet gathers the ranges of one command, and Merged sorts and joins them. AccessHistory
 * keeps a map of adjoining segments; Record splits it at both ends of a range, checks the stamps
 * in between and then enters the new one. Reads and atomics add to the stamps, while a write
 * replaces them.
 */
#include "reference/gpu/access_history.h"

namespace reference::gpu {
namespace {

void Enter(std::vector<Stamp>& stamps, const Stamp& stamp) {
    const auto same = std::ranges::find_if(
        stamps, [&](const Stamp& other) { return other.track == stamp.track && other.access == stamp.access; });
    if (same == stamps.end())
        stamps.push_back(stamp);
    else if (same->tick < stamp.tick)
        *same = stamp;
}

} // namespace

void RangeSet::Append(ByteRange range) {
    // Twice the merged count leaves room before the next sort, so ranges that do not join are not
    // sorted again at each append.
    if (m_ranges.size() >= m_mergeLimit)
        m_mergeLimit = std::max(kLeastMergeLimit, 2 * Merged().size());
    m_ranges.push_back(range);
}

std::span<const ByteRange> RangeSet::Merged() {
    std::ranges::sort(m_ranges, {}, &ByteRange::begin);
    size_t count = 0;
    for (const ByteRange range : m_ranges) {
        if (count != 0 && range.begin <= m_ranges[count - 1].end)
            m_ranges[count - 1].end = std::max(m_ranges[count - 1].end, range.end);
        else
            m_ranges[count++] = range;
    }
    m_ranges.resize(count);
    return m_ranges;
}

AccessHistory::Segments::iterator AccessHistory::SplitAt(uint64_t offset) {
    const auto next = m_segments.upper_bound(offset);
    const auto holder = std::prev(next);
    if (holder->first == offset)
        return holder;
    const auto rest = m_segments.emplace_hint(next, offset, holder->second);
    holder->second.end = offset;
    return rest;
}

std::optional<AccessHistory::Conflict> AccessHistory::Record(ByteRange range, const Stamp& stamp,
                                                             const std::function<bool(const Stamp&)>& follows) {
    if (range.begin == range.end)
        return std::nullopt;
    const bool writes = stamp.access == Access::Write;
    // Map iterators survive insertions, so the second split leaves first valid. On a fresh
    // history, 16 to 32 gives segments starting at 0, 16 and 32.
    const auto first = SplitAt(range.begin), last = SplitAt(range.end);

    std::optional<Conflict> conflict;
    for (auto segment = first; segment != last; ++segment) {
        for (const Stamp& earlier : segment->second.stamps) {
            // Two reads pass, as do two atomics; a read against an atomic is checked.
            if (!conflict && (writes || earlier.access != stamp.access) && !follows(earlier))
                conflict = Conflict{{segment->first, segment->second.end}, earlier};
        }
        if (!writes)
            Enter(segment->second.stamps, stamp);
    }
    if (writes) {
        first->second.end = range.end;
        first->second.stamps.assign(1, stamp);
        m_segments.erase(std::next(first), last);
    }
    return conflict;
}

} // namespace reference::gpu
