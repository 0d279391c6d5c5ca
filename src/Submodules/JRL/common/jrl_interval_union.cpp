/*
 * Finds ranges by binary search, which works because insert() keeps them sorted and apart.
 */
#include "Submodules/JRL/common/jrl_interval_union.h"

#include <algorithm>

namespace jrl {

bool IntervalUnion::overlaps(uint64_t begin, uint64_t end) const {
    // A range that ends at `begin` is passed over.
    const auto first = std::ranges::upper_bound(m_intervals, begin, {}, &Interval::end);
    return first != m_intervals.end() && first->begin < end;
}

void IntervalUnion::insert(uint64_t begin, uint64_t end) {
    // Touching ranges count too: inserting [4, 8) between [0, 4) and [8, 10) leaves [0, 10).
    const auto first = std::ranges::lower_bound(m_intervals, begin, {}, &Interval::end);
    const auto last = std::ranges::upper_bound(first, m_intervals.end(), end, {}, &Interval::begin);
    if (first == last) {
        m_intervals.insert(first, {begin, end});
        return;
    }
    *first = {std::min(begin, first->begin), std::max(end, std::prev(last)->end)};
    m_intervals.erase(std::next(first), last);
}

} // namespace jrl
