#pragma once

// What an encoder or an argument table has bound for one stage.

#include "reference/gpu/shader.h"

namespace reference::gpu {

struct BufferSlot {
    ZRLGPUAddress address = 0;
    std::optional<ZRLRange> buffer;                      // the addresses of the buffer, when it was bound as an object
    std::shared_ptr<const std::vector<std::byte>> bytes; // inline, in place of an address
    ZRLResourceID resource = 0;
};

struct Bindings {
    std::array<BufferSlot, kZRLMaxBufferBindings> buffers;
    std::vector<ZRLResourceID> textures, samplers;
};

// The length of each block of threadgroup memory, by index.
using ThreadgroupLengths = std::vector<uint64_t>;

template <class T>
void SetGrowing(std::vector<T>& values, size_t index, const T& value) {
    if (index >= values.size())
        values.resize(index + 1);
    values[index] = value;
}

// State that changes between commands. Commands that see the same state share one copy of it.
template <class T>
class Versioned {
public:
    const T* operator->() const { return &m_value; }

    T& Edit() {
        m_snapshot.reset();
        return m_value;
    }

    const std::shared_ptr<const T>& Snapshot() {
        if (!m_snapshot)
            m_snapshot = std::make_shared<const T>(m_value);
        return m_snapshot;
    }

private:
    T m_value;
    std::shared_ptr<const T> m_snapshot;
};

} // namespace reference::gpu
