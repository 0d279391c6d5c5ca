#pragma once

// A value for each index of some half-open ranges, where a later assignment replaces what it covers. A range is one
// entry however long it is, so that a resolve of thousands of queries costs what a resolve of one does. The ranges are
// kept sorted, apart, and joined where neighbours have one value; clearing keeps the storage for the next frame.

#include "boundary/hash_map.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace jrl {

template <class Value>
class RangeMap {
public:
    struct Range {
        uint32_t begin, end;
        Value value;
    };

    void Assign(uint32_t begin, uint32_t end, Value value) {
        if (begin >= end)
            return;
        const auto first = std::ranges::upper_bound(m_ranges, begin, {}, &Range::end);
        const auto last = std::ranges::lower_bound(first, m_ranges.end(), end, {}, &Range::begin);

        std::array<Range, 3> pieces;
        size_t count = 0;
        if (first != last && first->begin < begin)
            pieces[count++] = {first->begin, begin, first->value};
        pieces[count++] = {begin, end, value};
        if (first != last && std::prev(last)->end > end)
            pieces[count++] = {end, std::prev(last)->end, std::prev(last)->value};

        const size_t at = first - m_ranges.begin(), replaced = last - first;
        if (replaced > count)
            m_ranges.erase(m_ranges.begin() + at + count, m_ranges.begin() + at + replaced);
        else
            m_ranges.insert(m_ranges.begin() + at + replaced, count - replaced, Range{});
        std::ranges::copy(std::span(pieces).first(count), m_ranges.begin() + at);
        JoinAround(at, count);
    }

    // The value of the index, or null.
    const Value* Find(uint32_t index) const {
        const auto found = std::ranges::upper_bound(m_ranges, index, {}, &Range::end);
        return found != m_ranges.end() && found->begin <= index ? &found->value : nullptr;
    }

    // Calls `visit` with the value of each range that shares an index with [begin, end).
    template <class Visit>
    void ForEachOverlapping(uint32_t begin, uint32_t end, Visit&& visit) const {
        auto range = std::ranges::upper_bound(m_ranges, begin, {}, &Range::end);
        for (; begin < end && range != m_ranges.end() && range->begin < end; ++range)
            visit(range->value);
    }

    bool empty() const { return m_ranges.empty(); }
    void clear() { m_ranges.clear(); }
    auto begin() const { return m_ranges.begin(); }
    auto end() const { return m_ranges.end(); }

private:
    // Joins the `count` ranges from `at` and their two neighbours wherever they touch and agree.
    void JoinAround(size_t at, size_t count) {
        size_t from = at > 0 ? at - 1 : at;
        size_t to = std::min(at + count + 1, m_ranges.size());
        for (size_t index = from; index + 1 < to;) {
            Range &left = m_ranges[index], &right = m_ranges[index + 1];
            if (left.end == right.begin && left.value == right.value) {
                left.end = right.end;
                m_ranges.erase(m_ranges.begin() + index + 1);
                --to;
            } else {
                ++index;
            }
        }
    }

    std::vector<Range> m_ranges;
};

// Calls `visit` with the value of each key of the map in [begin, end), walking whichever of the two is shorter.
template <class Value, class Visit>
void ForEachKeyInRange(const HashMap<uint32_t, Value>& map, uint32_t begin, uint32_t end, Visit&& visit) {
    if (end - begin <= map.size()) {
        for (uint32_t key = begin; key < end; ++key) {
            if (const auto found = map.find(key); found != map.end())
                visit(found->second);
        }
        return;
    }
    for (const auto& [key, value] : map) {
        if (key >= begin && key < end)
            visit(value);
    }
}

} // namespace jrl
