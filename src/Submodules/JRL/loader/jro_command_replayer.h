#pragma once

#include "Submodules/JRL/loader/jro_context.h"

#include <mutex>
#include <vector>

namespace jrl {
class JRLCommandList;
class JRLCommandReplayer;
} // namespace jrl

class ZRL4CommandBuffer;

using JROReplayStatistics = JRLReplayStats;

// Turns closed command lists into the passes of a command buffer. Replays on one replayer take turns; a list may be
// replayed any number of times, also by several replayers at once.
class JROCommandReplayer final : public PKObject {
public:
    JROCommandReplayer(JROContext&, std::unique_ptr<jrl::JRLCommandReplayer>);

    // The command buffer has been begun, and is left open. Fails only on missing parameters, having encoded nothing.
    bool encodeCommandLists(std::span<JROCommandList* const>, ZRL4CommandBuffer*, JROReplayStatistics* = nullptr,
                            PKError* = nullptr);

    jrl::JRLCommandReplayer& commandReplayer() const { return *m_replayer; }

private:
    ~JROCommandReplayer() override;

    Ref<JROContext> m_context;
    std::unique_ptr<jrl::JRLCommandReplayer> m_replayer;

    std::mutex m_lock;
    std::vector<const jrl::JRLCommandList*> m_lists; // of the replay in progress
};
