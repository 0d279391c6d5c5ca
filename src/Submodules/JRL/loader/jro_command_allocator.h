#pragma once

#include "Submodules/JRL/loader/jro_context.h"

namespace jrl {
class JRLCommandAllocator;
}

// The GPU memory that recorded commands point to. Used by one recording thread at a time.
class JROCommandAllocator final : public PKObject {
public:
    JROCommandAllocator(JROContext&, std::unique_ptr<jrl::JRLCommandAllocator>);

    // Reuses the memory. The GPU must have finished every list that was recorded with it.
    void reset();

    jrl::JRLCommandAllocator& commandAllocator() const { return *m_allocator; }

private:
    ~JROCommandAllocator() override;

    Ref<JROContext> m_context;
    std::unique_ptr<jrl::JRLCommandAllocator> m_allocator;
};
