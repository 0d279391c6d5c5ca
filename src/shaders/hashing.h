#pragma once

// The mixing steps that cache keys and pipeline identities are made with. Their results are stored in cache files and
// pipeline libraries, so they cannot change.

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>
#include <xxhash.h>

// One merge round of XXH64.
constexpr uint64_t HashMerge(uint64_t accumulator, uint64_t value) {
    constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87, kPrime2 = 0xC2B2AE3D27D4EB4F, kPrime4 = 0x85EBCA77C2B2AE63;
    return (accumulator ^ std::rotl(value * kPrime2, 31) * kPrime1) * kPrime1 + kPrime4;
}

constexpr uint64_t HashFold(uint64_t seed, uint64_t value) {
    constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
    return seed ^ (value + kGoldenRatio + (seed << 6) + (seed >> 2));
}

template <class T>
uint64_t HashRecords(std::span<const T> records) {
    return XXH3_64bits(records.data(), records.size_bytes());
}

inline uint64_t HashName(std::string_view name) {
    return XXH3_64bits(name.data(), name.size());
}

// A gap in a stream-output declaration has no name.
inline std::string_view SemanticName(const char* name) {
    return name ? name : "";
}

inline uint64_t MergeSemanticNames(uint64_t accumulator, std::span<const char* const> names) {
    for (const char* name : names)
        accumulator = HashMerge(accumulator, HashName(SemanticName(name)));
    return accumulator;
}

// XXH64 over the pieces added, as if they lay end to end.
class HashStream {
public:
    explicit HashStream(uint64_t seed) { XXH64_reset(&m_state, seed); }

    void AddBytes(std::span<const std::byte> bytes) { XXH64_update(&m_state, bytes.data(), bytes.size()); }
    void AddText(std::string_view text) { AddBytes(std::as_bytes(std::span(text))); }

    template <class... T>
    void Add(const T&... values) {
        (AddBytes(std::as_bytes(std::span(&values, 1))), ...);
    }

    uint64_t Digest() const { return XXH64_digest(&m_state); }

private:
    XXH64_state_t m_state;
};

// Hashing and equality for a table key that has no padding, so that its bytes are its value.
struct KeyBytesHash {
    template <class Key>
    size_t operator()(const Key& key) const {
        static_assert(std::has_unique_object_representations_v<Key>);
        return XXH3_64bits(&key, sizeof key);
    }
};

struct KeyBytesEqual {
    template <class Key>
    bool operator()(const Key& a, const Key& b) const {
        return __builtin_memcmp(&a, &b, sizeof a) == 0;
    }
};
