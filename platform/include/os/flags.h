#pragma once

#include <type_traits>

// A set of the one-bit enumerators of E. It has the size of E, so it can stand in a record.
template <class E>
class Flags {
public:
    using Bits = std::underlying_type_t<E>;

    constexpr Flags() = default;
    constexpr Flags(E flag) : m_bits(static_cast<Bits>(flag)) {}
    static constexpr Flags FromBits(Bits bits) { return static_cast<E>(bits); }

    constexpr Bits ToBits() const { return m_bits; }
    constexpr bool Has(Flags any) const { return (m_bits & any.m_bits) != 0; }
    constexpr bool HasAll(Flags all) const { return (m_bits & all.m_bits) == all.m_bits; }
    constexpr bool Empty() const { return m_bits == 0; }
    constexpr explicit operator bool() const { return m_bits != 0; }

    constexpr void Set(Flags flags, bool on = true) { *this = on ? *this | flags : Without(flags); }
    constexpr void Clear(Flags flags) { *this = Without(flags); }
    constexpr Flags Without(Flags flags) const { return FromBits(m_bits & ~flags.m_bits); }

    // Clears the flags and tells whether any of them was set.
    constexpr bool Take(Flags flags) {
        const bool had = Has(flags);
        Clear(flags);
        return had;
    }

    constexpr Flags& operator|=(Flags other) { return *this = *this | other; }
    constexpr Flags& operator&=(Flags other) { return *this = *this & other; }
    friend constexpr Flags operator|(Flags a, Flags b) { return FromBits(a.m_bits | b.m_bits); }
    friend constexpr Flags operator&(Flags a, Flags b) { return FromBits(a.m_bits & b.m_bits); }
    friend constexpr bool operator==(Flags a, Flags b) { return a.m_bits == b.m_bits; }

private:
    Bits m_bits = 0;
};

// Lets `E::A | E::B` make a Flags<E>. Used at namespace scope, after the enumeration.
#define PK_FLAGS(E)                                                                                                    \
    [[maybe_unused]] constexpr Flags<E> operator|(E a, E b) {                                                          \
        return Flags<E>(a) | b;                                                                                        \
    }                                                                                                                  \
    static_assert(std::is_enum_v<E>)
