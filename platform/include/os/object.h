#pragma once

#include "os/intrusive_ptr.h"

#include <atomic>
#include <cstdint>
#include <string>

// Base of every platform object: counted from one, held by Ref, usable from any thread.
class PKObject {
public:
    PKObject(const PKObject&) = delete;
    PKObject& operator=(const PKObject&) = delete;

    void retain() const { m_retainCount.fetch_add(1, std::memory_order_relaxed); }
    void release() const {
        if (m_retainCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // For tables that list objects without owning them: fails once the object has begun to die.
    bool tryRetain() const {
        uint32_t count = m_retainCount.load(std::memory_order_relaxed);
        while (count != 0 && !m_retainCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) {
        }
        return count != 0;
    }

    uint32_t retainCount() const { return m_retainCount.load(std::memory_order_acquire); }

protected:
    PKObject() = default;
    virtual ~PKObject() = default;

private:
    mutable std::atomic<uint32_t> m_retainCount = 1;
};

struct PKObjectCount {
    static void Retain(const PKObject* object) { object->retain(); }
    static void Release(const PKObject* object) { object->release(); }
};

// One hold on a platform object.
template <class T>
using Ref = IntrusivePtr<T, PKObjectCount>;

template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
    return Ref<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Why a platform call failed. Calls take an optional pointer to one and fill it only on failure.
struct PKError {
    std::string domain;
    int64_t code = 0;
    std::string description;

    explicit operator bool() const { return code != 0 || !description.empty(); }
};
