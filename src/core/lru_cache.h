/*
 * Joins a hash map from keys to slots with a doubly linked list, from newest to oldest, whose
 * links are indices into a vector. A slot's number is its node's index. Fetch takes the slot out
 * of the list, or obtains one, and puts it back as the newest, so the list needs no searching.
 */
#pragma once

#include "boundary/hash_map.h"

#include <limits>
#include <vector>

// Binds keys to a fixed number of slots. When all are taken, a new key gets the one that has gone unused longest.
// The caller does the locking.
template <class Key, class Slot>
class VLMLRUCache {
public:
    explicit VLMLRUCache(Slot capacity) : m_capacity(capacity) {
        m_nodes.reserve(capacity);
        m_slots.reserve(capacity);
    }

    // With a capacity of 2, fetching A, B, A, C gives 0, 1, 0, 1: the second A makes B the oldest,
    // so C takes over its slot.
    Slot Fetch(const Key& key) {
        const auto found = m_slots.find(key);
        const bool known = found != m_slots.end();
        const Slot slot = known ? Unlink(found->second) : TakeSlot();
        if (!known) {
            m_nodes[slot].key = key;
            m_slots.emplace(key, slot);
        }
        LinkAsNewest(slot);
        return slot;
    }

private:
    // Marks the ends of the list, so it can't be a slot number. The capacity must be at least one.
    static constexpr Slot kNone = std::numeric_limits<Slot>::max();

    struct Node {
        Key key{};
        Slot newer = kNone, older = kNone;
    };

    Slot TakeSlot() {
        if (m_nodes.size() < m_capacity) {
            m_nodes.emplace_back();
            return Slot(m_nodes.size() - 1);
        }
        // The old key has to leave the map before Fetch overwrites it in the node.
        m_slots.erase(m_nodes[m_oldest].key);
        return Unlink(m_oldest);
    }

    Slot Unlink(Slot slot) {
        const Node& node = m_nodes[slot];
        (node.newer == kNone ? m_newest : m_nodes[node.newer].older) = node.older;
        (node.older == kNone ? m_oldest : m_nodes[node.older].newer) = node.newer;
        return slot;
    }

    void LinkAsNewest(Slot slot) {
        m_nodes[slot].newer = kNone;
        m_nodes[slot].older = m_newest;
        (m_newest == kNone ? m_oldest : m_nodes[m_newest].newer) = slot;
        m_newest = slot;
    }

    Slot m_capacity;
    std::vector<Node> m_nodes;
    HashMap<Key, Slot> m_slots;
    Slot m_newest = kNone, m_oldest = kNone;
};
