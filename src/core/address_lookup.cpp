/*
 * Finds the resource that holds a range of GPU addresses, using one table per kind of object. A
 * table is two parallel arrays in ascending order of end address, changed together under its lock.
 * A lookup bisects the ends for the first range that ends late enough, then walks forward to one
 * that also begins early enough. The running minimum of the bases, kept up to date by insertion
 * and removal, tells that walk when nothing further on can match.
 */
#include "core/address_lookup.h"

#include "boundary/arithmetic.h"

#include <algorithm>
#include <utility>

VLMVirtualMemoryLookup& VLMVirtualMemoryLookup::instance(Type type) {
    struct Tables {
        VLMVirtualMemoryLookup buffers{Type::Buffers}, accelerationStructures{Type::AccelerationStructures},
            heaps{Type::Heaps}, descriptorHeaps{Type::CPUDescriptorHeaps};
    };
    // Never freed, so that an object destroyed during process exit can still release its entry.
    static Tables& tables = *new Tables;

    switch (type) {
    case Type::AccelerationStructures: return tables.accelerationStructures;
    case Type::Heaps: return tables.heaps;
    case Type::CPUDescriptorHeaps: return tables.descriptorHeaps;
    default: return tables.buffers;
    }
}

auto VLMVirtualMemoryLookup::FindEntryWithAddress(uint64_t address, uint64_t size, Flags<Type> types) -> Result {
    for (Type type : {Type::Buffers, Type::AccelerationStructures, Type::CPUDescriptorHeaps, Type::Heaps}) {
        if (!types.Has(type))
            continue;
        if (const Result result = instance(type).findEntryWithAddress(address, size))
            return result;
    }
    // The loop skipped the buffers here, so they come last. The nested call asks for buffers alone
    // and cannot recurse again.
    if (types.Has(Type::Heaps) && !types.Has(Type::Buffers))
        return FindEntryWithAddress(address, size, Type::Buffers);
    return {};
}

size_t VLMVirtualMemoryLookup::FirstEndingAtOrAfter(uint64_t address) const {
    return std::ranges::lower_bound(m_ends, address) - m_ends.begin();
}

// After a change at `index`. It stops at the first entry that the change does not reach.
void VLMVirtualMemoryLookup::UpdateLowestBasesBefore(size_t index) {
    uint64_t lowest = index < m_entries.size() ? m_entries[index].lowestBase : UINT64_MAX;
    while (index-- > 0) {
        lowest = std::min(lowest, m_entries[index].base);
        // Earlier entries depend on this one only through its minimum, so once that is unchanged,
        // so are theirs.
        if (std::exchange(m_entries[index].lowestBase, lowest) == lowest)
            return;
    }
}

void VLMVirtualMemoryLookup::reserveRange(VLMResource* object, uint64_t base, uint64_t size) {
    const uint64_t end = CheckedAdd(base, size).value_or(UINT64_MAX);

    std::scoped_lock lock(m_lock);
    const size_t index = FirstEndingAtOrAfter(end);
    const uint64_t lowestBase = index < m_entries.size() ? std::min(base, m_entries[index].lowestBase) : base;
    m_ends.insert(m_ends.begin() + index, end);
    m_entries.insert(m_entries.begin() + index, {object, base, lowestBase});
    UpdateLowestBasesBefore(index);
}

void VLMVirtualMemoryLookup::releaseEntry(VLMResource* object, uint64_t base) {
    std::scoped_lock lock(m_lock);
    // The base only shortens the search: a range never ends below its base, so the entry cannot
    // lie earlier.
    const auto entry =
        std::ranges::find(m_entries.begin() + FirstEndingAtOrAfter(base), m_entries.end(), object, &Entry::object);
    if (entry == m_entries.end())
        return;
    const size_t index = entry - m_entries.begin();
    m_ends.erase(m_ends.begin() + index);
    m_entries.erase(entry);
    // The index now names the entry that followed the erased one, or the end.
    UpdateLowestBasesBefore(index);

    // The tables outlive every device, so the room that a peak took is given back.
    constexpr size_t kCapacityKept = 64;
    if (m_entries.capacity() > std::max(kCapacityKept, 4 * m_entries.size())) {
        m_ends.shrink_to_fit();
        m_entries.shrink_to_fit();
    }
}

auto VLMVirtualMemoryLookup::findEntryWithAddress(uint64_t address, uint64_t size) const -> Result {
    // A size of 0 is looked up as one byte, so an address equal to a range's exclusive end does
    // not match it.
    const std::optional<uint64_t> end = CheckedAdd(address, std::max<uint64_t>(size, 1));
    if (address == 0 || !end)
        return {.type = m_type};

    std::scoped_lock lock(m_lock);
    // With ranges 100-200 and 50-300, address 60 and size 10 start at the first, whose lowest base
    // is 50. Its own base of 100 is too high, so the second is returned, with size 250.
    for (size_t i = FirstEndingAtOrAfter(*end); i < m_entries.size() && m_entries[i].lowestBase <= address; ++i) {
        if (const Entry& entry = m_entries[i]; entry.base <= address && entry.object)
            return {entry.object, entry.base, m_ends[i] - entry.base, m_type};
    }
    return {.type = m_type};
}
