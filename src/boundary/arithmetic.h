#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>

template <std::integral T>
constexpr T DivideRoundingUp(T value, std::type_identity_t<T> divisor) {
    return value / divisor + (value % divisor != 0);
}

// The alignment need not be a power of two.
template <std::integral T>
constexpr T AlignUp(T value, std::type_identity_t<T> alignment) {
    return DivideRoundingUp(value, alignment) * alignment;
}

// A width, height or depth at a mip level: halved for each level, rounding down, and never less than 1.
constexpr uint64_t ExtentAtLevel(uint64_t extent, uint32_t level) {
    const uint64_t shrunk = extent >> level;
    return shrunk ? shrunk : 1;
}

template <std::integral T>
constexpr T AlignDown(T value, std::type_identity_t<T> alignment) {
    return value - value % alignment;
}

// Whether [offset, offset + size) lies in [0, length), however large the numbers are.
constexpr bool FitsWithin(uint64_t offset, uint64_t size, uint64_t length) {
    return offset <= length && size <= length - offset;
}

constexpr std::optional<uint64_t> CheckedAdd(uint64_t a, uint64_t b) {
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::nullopt : std::optional(sum);
}

constexpr std::optional<uint64_t> CheckedMultiply(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::nullopt : std::optional(product);
}
