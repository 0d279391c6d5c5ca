#pragma once

// The hash containers of the library: open addressing over one dense array. Inserting moves the elements, and erasing
// puts the last one in the gap. A map's iterator gives the mutable value through value(), not through `second`.

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <vector>

constexpr uint64_t CombineHash(uint64_t seed, uint64_t value) {
    return seed ^ (value + 0x9E3779B9 + (seed << 6) + (seed >> 2));
}

// The containers index by the low bits, in which pointers and many integer keys hardly differ.
template <class Hash>
struct MixedHash : Hash {
    template <class Key>
    size_t operator()(const Key& key) const {
        const auto product = static_cast<unsigned __int128>(Hash::operator()(key)) * 0x9E3779B97F4A7C15u;
        return static_cast<size_t>(product >> 64) ^ static_cast<size_t>(product);
    }
};

// The packaged containers keep their order when erasing, which takes linear time.
template <class Container>
class UnorderedErase : public Container {
public:
    using Container::Container;

    template <class KeyOrIterator>
    auto erase(const KeyOrIterator& what) {
        return this->unordered_erase(what);
    }
};

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
using HashMap =
    UnorderedErase<tsl::ordered_map<Key, Value, MixedHash<Hash>, Equal, std::allocator<std::pair<Key, Value>>,
                                    std::vector<std::pair<Key, Value>>>>;

template <class Key, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
using HashSet = UnorderedErase<tsl::ordered_set<Key, MixedHash<Hash>, Equal, std::allocator<Key>, std::vector<Key>>>;
