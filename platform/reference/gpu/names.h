#pragma once

// Resource IDs. None is given out twice, so a stale ID cannot name a newer object.

#include "zirel/types.h"

#include <memory>

namespace reference::gpu {

// What shaders reach through an ID.
class Named {
public:
    virtual ~Named() = default;
};

// What has a run of IDs, each of which names something of its own.
class NamedSlots : public Named {
public:
    virtual std::shared_ptr<Named> Slot(uint64_t index) const = 0;
};

// Gives an object its ID for as long as this exists.
class Name {
public:
    explicit Name(std::shared_ptr<Named>, uint64_t count = 1);
    ~Name();
    Name(const Name&) = delete;

    ZRLResourceID ID() const { return m_id; }

private:
    ZRLResourceID m_id;
};

std::shared_ptr<Named> FindAnyNamed(ZRLResourceID);

template <class T>
std::shared_ptr<T> FindNamed(ZRLResourceID id) {
    return std::dynamic_pointer_cast<T>(FindAnyNamed(id));
}

// Whether the ID once named an object that is gone.
bool IsRetiredName(ZRLResourceID);

} // namespace reference::gpu
