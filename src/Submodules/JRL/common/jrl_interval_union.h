#pragma once

#include <cstdint>
#include <vector>

namespace jrl {

// A set of half-open ranges, kept sorted and coalesced.
class IntervalUnion {
public:
    bool overlaps(uint64_t begin, uint64_t end) const;
    void insert(uint64_t begin, uint64_t end);
    bool empty() const { return m_intervals.empty(); }
    void clear() { m_intervals.clear(); }

private:
    struct Interval {
        uint64_t begin, end;
    };

    std::vector<Interval> m_intervals;
};

} // namespace jrl
