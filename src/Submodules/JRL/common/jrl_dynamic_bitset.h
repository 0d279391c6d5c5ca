#pragma once

#include "Submodules/JRL/common/jrl_stages.h"

#include <vector>

namespace jrl {

// A set of encoder indices that grows as needed. Emptying it keeps its storage.
class JRLDynamicBitset {
public:
    static constexpr uint32_t kNone = kNoEncoder;

    void Clear() { m_words.clear(); }
    bool Empty() const { return FindFirstSet(0) == kNone; }

    bool Test(uint32_t bit) const { return WordOf(bit) < m_words.size() && (m_words[WordOf(bit)] & MaskOf(bit)); }
    void Set(uint32_t bit) {
        Grow(WordOf(bit) + 1);
        m_words[WordOf(bit)] |= MaskOf(bit);
    }
    void Reset(uint32_t bit) {
        if (WordOf(bit) < m_words.size())
            m_words[WordOf(bit)] &= ~MaskOf(bit);
    }

    // Makes the set hold 0 to count - 1.
    void Fill(uint32_t count);

    // Keeps the bits from 0 to `bit`, inclusive.
    void MaskBitsAbove(uint32_t bit);

    // Tells whether any bit was new.
    bool Add(const JRLDynamicBitset&);
    void Remove(const JRLDynamicBitset&);

    uint32_t FindFirstSet(uint32_t from) const;
    uint32_t FindLastSet() const { return FindLastCommon(*this); }
    uint32_t FindLastCommon(const JRLDynamicBitset&) const;
    bool Intersects(const JRLDynamicBitset& other) const { return FindLastCommon(other) != kNone; }

    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (uint32_t word = 0; word < m_words.size(); ++word) {
            for (uint32_t bit : EachBit(m_words[word]))
                visit(word * kWordBits + bit);
        }
    }

private:
    static constexpr uint32_t kWordBits = 64;
    static constexpr size_t WordOf(uint32_t bit) { return bit / kWordBits; }
    static constexpr uint64_t MaskOf(uint32_t bit) { return uint64_t(1) << bit % kWordBits; }

    void Grow(size_t wordCount) {
        if (m_words.size() < wordCount)
            m_words.resize(wordCount);
    }

    std::vector<uint64_t> m_words;
};

} // namespace jrl
