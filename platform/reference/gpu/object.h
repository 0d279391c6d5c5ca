/*
 * Sets the device's limits and gives its objects common helpers: arithmetic for sizes and ranges,
 * a label behind a lock, a count of living objects, and state that outlasts static destruction.
 * Labelled puts one Label behind an interface's two label methods, so setting and reading share
 * its lock.
 */
#pragma once

// What the reference GPU's objects have in common, and the limits of the device.

#include "os/lock.h"
#include "zirel/resources.h"

#include <atomic>
#include <string>

namespace reference::gpu {

inline constexpr uint64_t kMaxBufferLength = uint64_t(8) << 30;
inline constexpr uint64_t kMaxTextureExtent = 16384, kMaxTextureDepth = 2048, kMaxTextureSlices = 2048;
inline constexpr uint64_t kMaxTextureBufferWidth = 1 << 28;
inline constexpr uint32_t kMaxSamples = 8;
inline constexpr uint64_t kMaxInlineBytes = 4096;
inline constexpr uint64_t kMaxVisibilityOffset = 256 * 1024;
inline constexpr uint64_t kMaxThreadsPerThreadgroup = 1024, kThreadExecutionWidth = 32;
inline constexpr uint64_t kBufferAlignment = 256, kTextureAlignment = 4096, kTextureBufferAlignment = 16;
inline constexpr uint64_t kSparsePageSize = 64 * 1024;

// The remainder adds the extra unit, so nothing wraps as value + divisor - 1 could: 10 by 4 gives
// 2 + 1. The divisor must not be zero.
constexpr uint64_t DivideUp(uint64_t value, uint64_t divisor) {
    return value / divisor + (value % divisor != 0);
}

constexpr uint64_t RoundUp(uint64_t value, uint64_t multiple) {
    return DivideUp(value, multiple) * multiple;
}

// Subtracting after the first test avoids a sum that could wrap. With a limit of 16, offset 5 and
// size 12 fail, as 12 > 11.
constexpr bool Fits(uint64_t offset, uint64_t size, uint64_t limit) {
    return offset <= limit && size <= limit - offset;
}

class Label {
public:
    void Set(std::string_view text) {
        std::scoped_lock lock(m_lock);
        m_text = text;
    }
    std::string Get() const {
        std::scoped_lock lock(m_lock);
        return m_text;
    }

private:
    mutable UnfairLock m_lock;
    std::string m_text;
};

template <class Interface>
class Labelled : public Interface {
public:
    void setLabel(std::string_view label) override { m_label.Set(label); }
    std::string label() const override { return m_label.Get(); }

private:
    Label m_label;
};

// A member that counts the living objects of its owner's class.
template <class Owner>
struct Census {
    static inline std::atomic<uint64_t> alive = 0;

    Census() { ++alive; }
    // A default copy would skip the increment, yet its destructor would still count down.
    Census(const Census&) = delete;
    ~Census() { --alive; }
};

// Process-wide state, which threads may still use while the process exits.
template <class T>
T& Immortal() {
    // Nothing deletes the instance, so no destructor runs at exit.
    static T* const instance = new T;
    return *instance;
}

} // namespace reference::gpu
