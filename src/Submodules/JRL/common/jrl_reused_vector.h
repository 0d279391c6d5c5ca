#pragma once

#include <span>
#include <vector>

namespace jrl {

// An array of elements that own storage. Emptying it keeps them, so that a later Append allocates nothing: the element
// that it hands out again has been reset by its Clear().
template <class T>
class ReusedVector {
public:
    T& Append() {
        if (m_count == m_elements.size())
            m_elements.emplace_back();
        else
            m_elements[m_count].Clear();
        return m_elements[m_count++];
    }

    void Reserve(size_t capacity) { m_elements.reserve(capacity); }
    void Clear() { m_count = 0; }
    uint32_t Count() const { return m_count; }

    T& operator[](size_t index) { return m_elements[index]; }
    const T& operator[](size_t index) const { return m_elements[index]; }
    std::span<T> Elements() { return {m_elements.data(), m_count}; }

private:
    std::vector<T> m_elements;
    uint32_t m_count = 0;
};

} // namespace jrl
