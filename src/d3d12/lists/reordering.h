#pragma once

// Query resolves and immediate writes would each end the render pass that they stand in. When a list is closed they are
// moved on to the first record that depends on them, or else to its end.

#include "encoding/command_list_zrl.h"

#include <optional>
#include <vector>

// Keeps its memory from one recording to the next.
class CommandReordering {
public:
    void Rewrite(CommandStream&);

private:
    // An immediate write has an entry for each buffer that it writes.
    struct Held {
        const CommandHeader* record;
        const ZRLResource* destination;
    };

    void HoldImmediateWrite(const D3D12::WriteBufferImmediateCommand&);
    void ReleaseWhatPrecedes(const CommandHeader&);
    void ReleaseForBarrier(const D3D12_RESOURCE_BARRIER&);
    void ReleaseWritesTo(const ZRLResource*);
    void ReleaseResolvesOf(const OcclusionQueryCommand&);
    void ReleaseAll();

    // Those held before a match go with it, so that writes to one place stay in order.
    template <class Predicate>
    void Release(Predicate);

    std::vector<Held> m_held;
    std::vector<const CommandHeader*> m_order;
    std::optional<CommandStream> m_spare;
};
