/*
 * Hands out runs of resource IDs and finds the object behind an ID. Each Name enters its run in a
 * shared map and removes it when destroyed, while the counter never goes back. An ID below the
 * counter but without an entry is therefore retired.
 */
#include "reference/gpu/names.h"

#include "reference/gpu/object.h"

#include <map>

namespace reference::gpu {
namespace {

struct Names {
    struct Entry {
        std::shared_ptr<Named> object;
        uint64_t count;
    };
    using Entries = std::map<ZRLResourceID, Entry>;

    // The caller must hold the mutex. With a run of 4 from 10, ID 12 is slot 2, and 14 finds
    // nothing.
    const Entries::value_type* Find(ZRLResourceID id) const {
        auto entry = entries.upper_bound(id);
        if (entry == entries.begin())
            return nullptr;
        --entry;
        return id - entry->first < entry->second.count ? &*entry : nullptr;
    }

    std::mutex mutex;
    Entries entries;
    ZRLResourceID next = 1;
};

} // namespace

Name::Name(std::shared_ptr<Named> object, uint64_t count) {
    Names& names = Immortal<Names>();
    std::scoped_lock lock(names.mutex);
    m_id = std::exchange(names.next, names.next + count);
    names.entries.emplace_hint(names.entries.end(), m_id, Names::Entry{std::move(object), count});
}

Name::~Name() {
    Names& names = Immortal<Names>();
    // Declared before the lock and so destroyed after it: the object's destructor may destroy
    // Names, which need the mutex.
    Names::Entries::node_type dyingOutsideLock;
    std::scoped_lock lock(names.mutex);
    dyingOutsideLock = names.entries.extract(m_id);
}

std::shared_ptr<Named> FindAnyNamed(ZRLResourceID id) {
    Names& names = Immortal<Names>();
    std::scoped_lock lock(names.mutex);
    const auto* entry = names.Find(id);
    if (!entry)
        return nullptr;
    const auto* slots = dynamic_cast<const NamedSlots*>(entry->second.object.get());
    return slots ? slots->Slot(id - entry->first) : entry->second.object;
}

bool IsRetiredName(ZRLResourceID id) {
    Names& names = Immortal<Names>();
    std::scoped_lock lock(names.mutex);
    return id != 0 && id < names.next && !names.Find(id);
}

} // namespace reference::gpu
