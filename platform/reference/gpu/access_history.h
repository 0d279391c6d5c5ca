#pragma once

// Who has touched which bytes, so that a later access can be checked against them.

#include "reference/gpu/ordering.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <span>

namespace reference::gpu {

enum class Access : uint8_t { Read, Write, Atomic };
inline constexpr size_t kAccessCount = 3;

struct ByteRange {
    uint64_t begin, end;
};

// The bytes that one command touches. A shader comes back to a few places again and again, so those are tried first.
class RangeSet {
public:
    void Add(ByteRange range) {
        const size_t oldest = m_ranges.size() - std::min(m_ranges.size(), kRecentRanges);
        for (size_t i = m_ranges.size(); i-- > oldest;) {
            ByteRange& recent = m_ranges[i];
            if (range.begin <= recent.end && recent.begin <= range.end) {
                recent = {std::min(recent.begin, range.begin), std::max(recent.end, range.end)};
                return;
            }
        }
        Append(range);
    }

    // In order and apart.
    std::span<const ByteRange> Merged();

private:
    static constexpr size_t kRecentRanges = 12, kLeastMergeLimit = 1024;

    void Append(ByteRange);

    std::vector<ByteRange> m_ranges;
    size_t m_mergeLimit = kLeastMergeLimit;
};

struct Stamp {
    Tick tick;
    Track track;
    Access access;
    const char* call;
};

class AccessHistory {
public:
    struct Conflict {
        ByteRange range;
        Stamp earlier;
    };

    // Enters an access and gives the first earlier one that conflicts with it and that it does not follow.
    std::optional<Conflict> Record(ByteRange, const Stamp&, const std::function<bool(const Stamp&)>& follows);

private:
    struct Segment {
        uint64_t end;
        std::vector<Stamp> stamps; // the last write, and since then the last read and atomic of each track
    };
    using Segments = std::map<uint64_t, Segment>;

    Segments::iterator SplitAt(uint64_t offset);

    Segments m_segments{{0, Segment{UINT64_MAX}}}; // without gaps
};

} // namespace reference::gpu
