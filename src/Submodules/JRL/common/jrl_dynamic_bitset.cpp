/*
 * Works on the set a 64-bit word at a time, treating words past the end of the vector as zero.
 * Sets of different lengths can therefore be combined, and trailing zero words do not change a
 * result.
 */
#include "Submodules/JRL/common/jrl_dynamic_bitset.h"

namespace jrl {

void JRLDynamicBitset::Fill(uint32_t count) {
    // Fill(70) makes one full word and a second holding 63, its low six bits; Fill(64) adds a zero
    // word.
    m_words.assign(WordOf(count), ~uint64_t(0));
    m_words.push_back(MaskOf(count) - 1);
}

void JRLDynamicBitset::MaskBitsAbove(uint32_t bit) {
    if (WordOf(bit) >= m_words.size())
        return;
    m_words.resize(WordOf(bit) + 1);
    m_words.back() &= MaskOf(bit) | (MaskOf(bit) - 1);
}

bool JRLDynamicBitset::Add(const JRLDynamicBitset& other) {
    Grow(other.m_words.size());
    uint64_t added = 0;
    for (size_t word = 0; word < other.m_words.size(); ++word) {
        // New bits must be gathered before the merge below hides them.
        added |= other.m_words[word] & ~m_words[word];
        m_words[word] |= other.m_words[word];
    }
    return added != 0;
}

void JRLDynamicBitset::Remove(const JRLDynamicBitset& other) {
    const size_t common = std::min(m_words.size(), other.m_words.size());
    for (size_t word = 0; word < common; ++word)
        m_words[word] &= ~other.m_words[word];
}

uint32_t JRLDynamicBitset::FindFirstSet(uint32_t from) const {
    // From 70, this drops bits 0 to 5 of word 1; later words are searched whole.
    uint64_t wanted = ~(MaskOf(from) - 1);
    for (size_t word = WordOf(from); word < m_words.size(); ++word) {
        if (const uint64_t bits = m_words[word] & wanted)
            return word * kWordBits + std::countr_zero(bits);
        wanted = ~uint64_t(0);
    }
    return kNone;
}

uint32_t JRLDynamicBitset::FindLastCommon(const JRLDynamicBitset& other) const {
    // Bits beyond the shorter set cannot be common.
    for (size_t word = std::min(m_words.size(), other.m_words.size()); word-- > 0;) {
        if (const uint64_t bits = m_words[word] & other.m_words[word])
            return word * kWordBits + std::bit_width(bits) - 1;
    }
    return kNone;
}

} // namespace jrl
