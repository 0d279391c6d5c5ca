/*
 * Gives C++ code two-, three- and four-component vectors with component-wise arithmetic and a few
 * intrinsics. Components stores the values under their names, together with a table of member
 * pointers through which Vector indexes them. Constructors and intrinsics are loops over that
 * index; most of the operators and component-wise functions go through Zip, and Map is Zip with an
 * ignored operand. The constructor from parts counts components at compile time with kSizeOf, then
 * Fill copies them in order.
 */
#pragma once

// The vectors of HLSL and the intrinsics on them.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace hlsl {

using uint = uint32_t;

template <class T, uint N>
struct Vector;

namespace detail {

// What an input or a buffer's element stands for.
template <class T>
struct PlainType {
    using Type = T;
};
// A type that names a ValueType is counted and read as that value, so a wrapper around a
// three-component vector supplies three components.
template <class T>
    requires requires { typename T::ValueType; }
struct PlainType<T> {
    using Type = typename T::ValueType;
};
template <class T>
using Plain = typename PlainType<T>::Type;

template <class T>
struct Shape {
    using Scalar = T;
    // Zero marks a type that cannot be a part of a vector; the constructor from parts refuses it.
    static constexpr uint kSize = std::is_arithmetic_v<T> ? 1 : 0;
};
template <class T, uint N>
struct Shape<Vector<T, N>> {
    using Scalar = T;
    static constexpr uint kSize = N;
};
template <class T>
inline constexpr uint kSizeOf = Shape<Plain<T>>::kSize;

// With N = 1 this is T itself. Vector<T, 1> is merely named here, never instantiated, which
// matters because Components has no definition for one component.
template <class T, uint N>
using VectorOrScalar = std::conditional_t<N == 1, T, Vector<T, N>>;

template <class T>
constexpr auto Component(const T& value, uint index) {
    // A scalar ignores the index, so Fill can read scalars and vectors through the same call.
    if constexpr (std::is_arithmetic_v<T>)
        return value;
    else
        return value[index];
}

// Left undefined, so a Vector of any size other than 2, 3 or 4 does not compile.
template <class T, uint N>
struct Components;
template <class T>
struct Components<T, 2> {
    T x{}, y{};
    // Must list the members in component order, since index i means entry i.
    static constexpr T Components::* kMembers[] = {&Components::x, &Components::y};
};
template <class T>
struct Components<T, 3> {
    T x{}, y{}, z{};
    static constexpr T Components::* kMembers[] = {&Components::x, &Components::y, &Components::z};
};
template <class T>
struct Components<T, 4> {
    T x{}, y{}, z{}, w{};
    static constexpr T Components::* kMembers[] = {&Components::x, &Components::y, &Components::z, &Components::w};
};

} // namespace detail

template <class T, uint N>
struct Vector : detail::Components<T, N> {
    constexpr Vector() = default;

    // From any scalars and vectors that have N components between them.
    template <class... Parts>
        requires((detail::kSizeOf<Parts> + ... + 0) == N && ((detail::kSizeOf<Parts> > 0) && ...))
    constexpr explicit(sizeof...(Parts) == 1) Vector(const Parts&... parts) {
        // Fill advances this by reference, and the comma fold runs left to right, so each part
        // starts where the last one ended: float4(float2(1, 2), 3, 4) writes x and y, then z, then
        // w.
        uint next = 0;
        (Fill<detail::Plain<Parts>>(next, parts), ...);
    }

    // A lone scalar lands here because its size of 1 never equals N.
    constexpr explicit Vector(T all) {
        for (uint i = 0; i < N; ++i)
            (*this)[i] = all;
    }

    // The index is not checked and must be below N.
    constexpr T& operator[](uint index) { return this->*Vector::kMembers[index]; }
    constexpr const T& operator[](uint index) const { return this->*Vector::kMembers[index]; }

    constexpr Vector<T, 2> xy() const { return {this->x, this->y}; }
    // A member of a template is compiled only when used, so a two-component vector can carry this
    // as long as nobody calls it.
    constexpr Vector<T, 3> xyz() const { return {this->x, this->y, this->z}; }

    template <class Operation>
    constexpr Vector Map(Operation operation) const {
        return Zip(*this, [&](T value, T) { return operation(value); });
    }
    template <class Operation>
    constexpr Vector Zip(const Vector& other, Operation operation) const {
        Vector result;
        for (uint i = 0; i < N; ++i)
            result[i] = operation((*this)[i], other[i]);
        return result;
    }

// A scalar operand is first spread over all components, so 2 * float2(3, 4) is float2(6, 8). The
// compound forms are built from the binary ones.
#define HLSL_OPERATOR(op)                                                                                              \
    friend constexpr Vector operator op(const Vector& a, const Vector& b) {                                            \
        return a.Zip(b, [](T left, T right) { return left op right; });                                                \
    }                                                                                                                  \
    friend constexpr Vector operator op(const Vector& a, T b) { return a op Vector(b); }                               \
    friend constexpr Vector operator op(T a, const Vector& b) { return Vector(a) op b; }                               \
    constexpr Vector& operator op##=(const Vector & b) { return *this = *this op b; }                                  \
    constexpr Vector& operator op##=(T b) { return *this = *this op b; }
    HLSL_OPERATOR(+)
    HLSL_OPERATOR(-)
    HLSL_OPERATOR(*)
    HLSL_OPERATOR(/)
#undef HLSL_OPERATOR

    friend constexpr Vector operator-(const Vector& a) { return T(0) - a; }
    // Compares by value: a NaN component makes a vector unequal even to itself, while 0 and -0 are
    // equal.
    friend constexpr bool operator==(const Vector& a, const Vector& b) {
        for (uint i = 0; i < N; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

    friend constexpr T dot(const Vector& a, const Vector& b) {
        T sum{};
        for (uint i = 0; i < N; ++i)
            sum += a[i] * b[i];
        return sum;
    }
    friend constexpr Vector min(const Vector& a, const Vector& b) {
        return a.Zip(b, [](T left, T right) { return std::min(left, right); });
    }
    friend constexpr Vector max(const Vector& a, const Vector& b) {
        return a.Zip(b, [](T left, T right) { return std::max(left, right); });
    }
    // Zero has to be the left operand of max: std::max keeps its left value when the comparison
    // fails, so NaN becomes 0. Otherwise -2 gives 0, 0.25 stays and 3 gives 1.
    friend constexpr Vector saturate(const Vector& a) { return min(max(Vector(0), a), Vector(1)); }
    // t is not clamped: from 2 to 6, t = 0.25 gives 3 and t = 2 gives 10.
    friend constexpr Vector lerp(const Vector& a, const Vector& b, T t) { return a + (b - a) * t; }
    friend Vector floor(const Vector& a) {
        return a.Map([](T value) { return std::floor(value); });
    }
    // Never negative for finite input, as floor rounds down: -0.25 gives -0.25 - (-1) = 0.75.
    friend Vector frac(const Vector& a) { return a - floor(a); }
    friend T length(const Vector& a) { return std::sqrt(dot(a, a)); }
    // A zero vector divides 0 by 0, which makes every component NaN.
    friend Vector normalize(const Vector& a) { return a / length(a); }

private:
    // Part is named explicitly by the constructor, so a wrapper converts to its plain value once,
    // at the call. The cast follows C++ rules: 2.7 becomes 2 in an integer vector.
    template <class Part>
    constexpr void Fill(uint& next, const Part& part) {
        for (uint i = 0; i < detail::kSizeOf<Part>; ++i)
            (*this)[next++] = static_cast<T>(detail::Component(part, i));
    }
};

using float2 = Vector<float, 2>;
using float3 = Vector<float, 3>;
using float4 = Vector<float, 4>;
using int2 = Vector<int32_t, 2>;
using int3 = Vector<int32_t, 3>;
using int4 = Vector<int32_t, 4>;
using uint2 = Vector<uint, 2>;
using uint3 = Vector<uint, 3>;
using uint4 = Vector<uint, 4>;

// Row-major.
struct float4x4 {
    float4 rows[4];
};

// Takes v as a column. With an identity matrix whose rows[0].w is 5, (0, 0, 0, 1) becomes (5, 0,
// 0, 1).
constexpr float4 mul(const float4x4& m, const float4& v) {
    return {dot(m.rows[0], v), dot(m.rows[1], v), dot(m.rows[2], v), dot(m.rows[3], v)};
}
// Takes v as a row, which equals multiplying the transposed matrix by a column. The same matrix
// and vector as above give rows[3], (0, 0, 0, 1).
constexpr float4 mul(const float4& v, const float4x4& m) {
    return v.x * m.rows[0] + v.y * m.rows[1] + v.z * m.rows[2] + v.w * m.rows[3];
}
constexpr float3 cross(const float3& a, const float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// As in the vector form, the operand order turns NaN into 0.
constexpr float saturate(float value) {
    return std::min(std::max(0.0f, value), 1.0f);
}
// Keeps the bits, not the value: 1.0f gives 0x3F800000.
constexpr uint asuint(float value) {
    return std::bit_cast<uint>(value);
}
constexpr float asfloat(uint bits) {
    return std::bit_cast<float>(bits);
}

} // namespace hlsl
