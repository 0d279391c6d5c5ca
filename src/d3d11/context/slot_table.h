#pragma once

// The numbered binding points of one kind, and sets of them.

#include "boundary/ref.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <utility>

struct SlotRange {
    // The part that a table of so many slots has.
    constexpr SlotRange Within(uint32_t slots) const {
        return {first, first < slots ? std::min(count, slots - first) : 0};
    }

    constexpr uint32_t End() const { return first + count; }

    uint32_t first, count;
};

// `for (uint32_t slot : mask)` visits the members, lowest first, as they were when the loop began.
template <uint32_t kSlots>
class SlotMask {
    static constexpr uint32_t kWordBits = 64, kWordCount = (kSlots + kWordBits - 1) / kWordBits;

public:
    using Words = std::array<uint64_t, kWordCount>;

    constexpr SlotMask() = default;
    constexpr SlotMask(const Words& words) : m_words(words) {}

    // Bits beyond the last slot are dropped.
    constexpr explicit SlotMask(uint64_t bits) : m_words{bits & ~uint64_t{0} >> (kWordBits - kSlots)} {}

    constexpr bool Has(uint32_t slot) const { return m_words[slot / kWordBits] >> slot % kWordBits & 1; }
    constexpr void Set(uint32_t slot, bool on = true) {
        uint64_t& word = m_words[slot / kWordBits];
        word = (word & ~(uint64_t{1} << slot % kWordBits)) | uint64_t{on} << slot % kWordBits;
    }
    constexpr void Clear(const SlotMask& others) {
        for (uint32_t i = 0; i < kWordCount; ++i)
            m_words[i] &= ~others.m_words[i];
    }

    constexpr explicit operator bool() const { return (m_words.front() | m_words.back()) != 0; }
    constexpr uint64_t ToBits() const
        requires(kWordCount == 1)
    {
        return m_words[0];
    }

    // From the lowest member to the highest, of a mask that has one.
    constexpr SlotRange Extent() const {
        const uint32_t end = kWordCount > 1 && m_words.back() ? kWordBits + std::bit_width(m_words.back())
                                                              : std::bit_width(m_words.front());
        return {**this, end - **this};
    }

    constexpr SlotMask operator&(SlotMask other) const {
        for (uint32_t i = 0; i < kWordCount; ++i)
            other.m_words[i] &= m_words[i];
        return other;
    }
    constexpr SlotMask operator|(SlotMask other) const { return other |= *this; }
    constexpr SlotMask& operator|=(const SlotMask& other) {
        for (uint32_t i = 0; i < kWordCount; ++i)
            m_words[i] |= other.m_words[i];
        return *this;
    }

    constexpr SlotMask begin() const { return *this; }
    constexpr std::default_sentinel_t end() const { return {}; }
    constexpr bool operator==(std::default_sentinel_t) const { return !*this; }
    constexpr uint32_t operator*() const {
        return InFirstWord() ? std::countr_zero(m_words.front()) : kWordBits + std::countr_zero(m_words.back());
    }
    constexpr void operator++() {
        if (InFirstWord())
            m_words.front() &= m_words.front() - 1;
        else
            m_words.back() &= m_words.back() - 1;
    }

private:
    static_assert(kWordCount <= 2);

    constexpr bool InFirstWord() const { return kWordCount == 1 || m_words.front() != 0; }

    Words m_words{};
};

// The interface pointer of an object that presents Interface or a later version of it. Adds no reference.
template <class Interface, class Object>
Interface* InterfaceOf(const Object* object) {
    return object ? reinterpret_cast<Interface*>(object->GetInterface()) : nullptr;
}

// What a getter does with a bound object. Either may be null.
template <class Interface, class Object>
void HandOutBinding(Object* object, Interface** result) {
    if (result)
        *result = InterfaceOf<Interface>(AppRef<Object>(object).Detach());
}

struct NoSlotValues {
    bool operator==(const NoSlotValues&) const = default;
};

// Each slot has an application reference on its object, and the values that were bound with it.
template <class Object, uint32_t kSlots, class Values = NoSlotValues>
class SlotTable {
public:
    using Mask = SlotMask<kSlots>;
    static constexpr uint32_t kSize = kSlots;

    SlotTable() = default;
    SlotTable(const SlotTable& other) { *this = other; }

    // Touches only the slots that are bound in either.
    SlotTable& operator=(const SlotTable& other) {
        for (uint32_t slot : m_bound | other.m_bound)
            m_slots[slot] = other.m_slots[slot];
        m_bound = other.m_bound;
        return *this;
    }

    Object* operator[](uint32_t slot) const { return m_slots[slot].object.Get(); }
    const Values& ValuesOf(uint32_t slot) const { return m_slots[slot].values; }
    const Mask& Bound() const { return m_bound; }

    // Binds the application's array, for which null stands for nulls, with valuesAt(index) for each element. Tells
    // which slots have changed, and calls replaced(old, new) for each before it lets go of the old object.
    template <class Interface, class Replaced, class ValuesAt>
    Mask Assign(SlotRange range, Interface* const* objects, Replaced&& replaced, ValuesAt&& valuesAt) {
        Mask changed;
        for (uint32_t i = 0, count = range.Within(kSize).count; i < count; ++i) {
            Slot& slot = m_slots[range.first + i];
            Object* const object = objects ? Object::FromInterface(objects[i]) : nullptr;
            const Values values = valuesAt(i);
            if (slot.object == object && slot.values == values)
                continue;
            slot.values = values;
            changed.Set(range.first + i);
            if (slot.object == object)
                continue;
            m_bound.Set(range.first + i, object != nullptr);
            replaced(std::exchange(slot.object, object).Get(), object);
        }
        return changed;
    }
    template <class Interface, class Replaced>
    Mask Assign(SlotRange range, Interface* const* objects, Replaced&& replaced) {
        return Assign(range, objects, replaced, [](uint32_t) { return Values(); });
    }

    // For getters. Slots that do not exist read as null and zero, and a null array is left out.
    template <class Interface>
    void Get(SlotRange range, Interface** objects) const {
        const uint32_t existing = range.Within(kSize).count;
        for (uint32_t i = 0; objects && i < range.count; ++i)
            HandOutBinding(i < existing ? (*this)[range.first + i] : nullptr, &objects[i]);
    }
    template <std::same_as<Values> Owner>
    void Get(SlotRange range, uint32_t Owner::* member, uint32_t* values) const {
        const uint32_t existing = range.Within(kSize).count;
        for (uint32_t i = 0; values && i < range.count; ++i)
            values[i] = i < existing ? ValuesOf(range.first + i).*member : 0;
    }

private:
    struct Slot {
        AppRef<Object> object;
        [[no_unique_address]] Values values;
    };

    Mask m_bound;
    std::array<Slot, kSize> m_slots;
};
