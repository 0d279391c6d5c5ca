#pragma once

// The converted stages of one kind, by key and by index. The first to ask for a key converts it with no lock held, and
// whoever else asks waits for that result. A failure is a null result, and is remembered like any other.

#include "boundary/hash_map.h"
#include "os/lock.h"
#include "shaders/hashing.h"
#include "shaders/stage_result.h"

#include <deque>

template <class K>
class VLMStageTable {
public:
    using Key = K;

    class ValueWrapper {
    public:
        explicit ValueWrapper(uint32_t index) : m_index(index) {}

        uint32_t Index() const { return m_index; }

        const VLMStageResult* getValue() const {
            m_ready.wait(false, std::memory_order_acquire);
            return m_value.get();
        }

        const VLMStageResult* setValue(std::unique_ptr<VLMStageResult> value) {
            m_value = std::move(value);
            m_ready.store(true, std::memory_order_release);
            m_ready.notify_all();
            return m_value.get();
        }

    private:
        std::unique_ptr<VLMStageResult> m_value;
        const uint32_t m_index;
        std::atomic<bool> m_ready = false;
    };

    // The key's wrapper, and whether it is new and so the caller's to fill.
    std::pair<ValueWrapper&, bool> lookupOrCreate(const Key& key) {
        std::scoped_lock lock(m_lock);
        auto [position, isNew] = m_byKey.try_emplace(key, nullptr);
        if (isNew)
            position.value() = &AddWrapper(m_byIndex.size() + 1);
        return {*position->second, isNew};
    }

    // Null for an index that no stage has.
    const VLMStageResult* lookup(uint32_t index) {
        std::unique_lock lock(m_lock);
        const ValueWrapper* wrapper = index >= 1 && index <= m_byIndex.size() ? m_byIndex[index - 1] : nullptr;
        lock.unlock();
        return wrapper ? wrapper->getValue() : nullptr;
    }

    // Enters a stage from the disk cache under the index it has. False when that cannot be an index we gave out.
    bool Restore(const Key& key, std::unique_ptr<VLMStageResult> result) {
        // A conversion that failed took an index and left no record.
        constexpr uint32_t kMaxMissingRecords = 65536;

        std::scoped_lock lock(m_lock);
        if (result->index == 0 || result->index > m_wrappers.size() + kMaxMissingRecords)
            return false;
        ValueWrapper& wrapper = AddWrapper(result->index);
        wrapper.setValue(std::move(result));
        m_byKey.insert_or_assign(key, &wrapper);
        return true;
    }

    // Only while nothing else uses the table or its results.
    void Clear() {
        m_byKey.clear();
        m_byIndex.clear();
        m_wrappers.clear();
    }

private:
    ValueWrapper& AddWrapper(uint32_t index) {
        if (m_byIndex.size() < index)
            m_byIndex.resize(index);
        return *(m_byIndex[index - 1] = &m_wrappers.emplace_back(index));
    }

    UnfairLock m_lock;
    std::deque<ValueWrapper> m_wrappers;
    HashMap<Key, ValueWrapper*, KeyBytesHash, KeyBytesEqual> m_byKey;
    std::vector<ValueWrapper*> m_byIndex;
};
