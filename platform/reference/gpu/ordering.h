#pragma once

// What a real GPU would guarantee about the order of work, although this one runs everything in turn.
//
// Every command has a tick, and runs on a track: one stage of one queue. A track finishes its commands in order, so
// "what is known to be finished" is one tick for each track. Barriers, fences, events and CPU waits pass such
// knowledge on, and nothing else does.

#include "zirel/types.h"

#include <array>
#include <cstddef>
#include <vector>

namespace reference::gpu {

// The vertex, object and mesh stages are one stage to the hardware, as are the fragment and tile stages.
enum class Stage : uint8_t { Geometry, Fragment, Dispatch, Blit, AccelerationStructure };
inline constexpr size_t kStageCount = 5;

using Tick = uint64_t;
using Track = uint32_t;

constexpr Stage StageOf(Track track) {
    return Stage(track % kStageCount);
}

const char* NameOf(Stage);

class Clock {
public:
    Tick At(Track track) const { return track < m_ticks.size() ? m_ticks[track] : 0; }
    void Advance(Track, Tick);
    void Join(const Clock&);

private:
    std::vector<Tick> m_ticks;
};

// What the CPU has seen finish. Whatever it commits afterwards comes after that.
Clock HostClock();
void HostObserves(const Clock&);

struct PassOrder {
    bool serial = false;          // each command follows those before it in the pass
    bool tracksResources = false; // a tracked resource orders the passes that use it
};

// The knowledge of one queue. Used by the thread that is running the queue.
class QueueOrder {
public:
    QueueOrder();
    ~QueueOrder();
    QueueOrder(const QueueOrder&) = delete;

    // Between passes: all later work follows the clock; the clock of all earlier work.
    void Follow(const Clock&);
    Clock Finished() const;

    void BeginPass(PassOrder);
    void BeginCommand();

    Track TrackOf(Stage stage) const { return Track(m_slot * kStageCount + size_t(stage)); }
    Tick PassTick() const { return m_passTick; }
    Tick CommandTick() const { return m_commandTick; }
    void NoteWork(Stage, Tick);

    void PassBarrier(ZRLStages after, ZRLStages before, Flags<ZRLBarrierScope>);
    void QueueBarrier(ZRLStages after, ZRLStages before);
    void ProducerBarrier(ZRLStages after, ZRLStages before);
    void UpdateFence(Clock& fence, ZRLStages after) const;
    void WaitForFence(const Clock& fence, ZRLStages before);

    // Whether a stage of the current command follows an earlier access to a resource of this scope.
    bool Follows(Stage, Track, Tick, ZRLBarrierScope, bool trackedResource) const;

private:
    template <class T>
    using ByStage = std::array<T, kStageCount>;
    using PassTicks = ByStage<ByStage<Tick>>; // by later stage, then by earlier stage

    void Learn(size_t stage, const Clock&);

    const uint32_t m_slot;
    ByStage<Clock> m_floor;      // known to every pass that begins from now on
    ByStage<Clock> m_known;      // known to the next command of this pass
    ByStage<Clock> m_finished;   // known to whoever waits for the stage's work so far
    ByStage<Clock> m_beforePass; // m_finished as this pass began
    PassTicks m_buffersInPass{}, m_texturesInPass{};
    PassOrder m_pass;
    Tick m_passTick = 0, m_commandTick = 0;
};

} // namespace reference::gpu
