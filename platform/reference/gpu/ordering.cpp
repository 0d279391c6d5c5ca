/*
 * Tracks which work is known to be finished, as one clock for each stage of a queue, and judges
 * from that whether an access is ordered after an earlier one. BeginPass starts a pass from the
 * queue's floor, BeginCommand draws a new tick, and NoteWork records it as a stage's work.
 * Barriers and fences then join clocks from earlier stages into later ones, and Follows reads the
 * result. Ticks, track slots and the host clock are shared by all queues of the process.
 */
#include "reference/gpu/ordering.h"

#include "reference/gpu/object.h"

#include <algorithm>

namespace reference::gpu {
namespace {

constexpr ZRLStages kGeometryStages = ZRLStage::Vertex | ZRLStage::Object | ZRLStage::Mesh;
constexpr ZRLStages kFragmentStages = ZRLStage::Fragment | ZRLStage::Tile;

// Fragments come after their vertices: to wait for the former is to wait for both, to hold back the latter holds both.
constexpr std::array<ZRLStages, kStageCount> kAwaitedBy = {kGeometryStages | kFragmentStages, kFragmentStages,
                                                           ZRLStage::Dispatch, ZRLStage::Blit,
                                                           ZRLStage::AccelerationStructure};
constexpr std::array<ZRLStages, kStageCount> kHeldBackBy = {kGeometryStages, kGeometryStages | kFragmentStages,
                                                            ZRLStage::Dispatch, ZRLStage::Blit,
                                                            ZRLStage::AccelerationStructure};

void ForEachStage(const std::array<ZRLStages, kStageCount>& meaning, ZRLStages stages, auto visit) {
    for (size_t stage = 0; stage < kStageCount; ++stage) {
        if (stages.Has(meaning[stage]))
            visit(stage);
    }
}

// Visits each pair of an awaited and a held back stage. After vertex and before fragment gives one
// pair; after fragment and before vertex gives four, as both sides widen to geometry and fragment.
void ForEachPair(ZRLStages after, ZRLStages before, auto visit) {
    ForEachStage(kHeldBackBy, before, [&](size_t later) {
        ForEachStage(kAwaitedBy, after, [&](size_t earlier) { visit(earlier, later); });
    });
}

struct Shared {
    // One counter serves all queues, so a tick names one command in the whole process, and a new
    // queue in a reused slot gets higher ticks than the slot's former owner.
    std::atomic<Tick> lastTick = 0;
    UnfairLock lock;
    Clock host;
    uint32_t slotCount = 0;
    std::vector<uint32_t> freeSlots; // reused, so that clocks stay as short as the list of living queues
};

uint32_t TakeSlot() {
    Shared& shared = Immortal<Shared>();
    std::scoped_lock lock(shared.lock);
    if (shared.freeSlots.empty())
        return shared.slotCount++;
    const uint32_t slot = shared.freeSlots.back();
    shared.freeSlots.pop_back();
    return slot;
}

} // namespace

const char* NameOf(Stage stage) {
    constexpr const char* kNames[kStageCount] = {"vertex", "fragment", "dispatch", "blit", "acceleration structure"};
    return kNames[size_t(stage)];
}

void Clock::Advance(Track track, Tick tick) {
    // Missing entries read as 0, which means nothing is known, as the first tick is 1. Slot 1 and
    // stage 2 make track 7, so an empty clock grows to eight entries.
    if (track >= m_ticks.size())
        m_ticks.resize(track + 1);
    m_ticks[track] = std::max(m_ticks[track], tick);
}

// Keeps the later tick of each track, so joining never loses knowledge: {3, 5} joined with {4, 1,
// 2} becomes {4, 5, 2}.
void Clock::Join(const Clock& other) {
    if (other.m_ticks.size() > m_ticks.size())
        m_ticks.resize(other.m_ticks.size());
    for (size_t track = 0; track < other.m_ticks.size(); ++track)
        m_ticks[track] = std::max(m_ticks[track], other.m_ticks[track]);
}

Clock HostClock() {
    std::scoped_lock lock(Immortal<Shared>().lock);
    return Immortal<Shared>().host;
}

void HostObserves(const Clock& clock) {
    std::scoped_lock lock(Immortal<Shared>().lock);
    Immortal<Shared>().host.Join(clock);
}

QueueOrder::QueueOrder() : m_slot(TakeSlot()) {}

QueueOrder::~QueueOrder() {
    std::scoped_lock lock(Immortal<Shared>().lock);
    Immortal<Shared>().freeSlots.push_back(m_slot);
}

// Raises the floor alone. A pass that has already begun works from m_known and does not see the
// change.
void QueueOrder::Follow(const Clock& clock) {
    for (Clock& floor : m_floor)
        floor.Join(clock);
}

Clock QueueOrder::Finished() const {
    Clock clock;
    for (size_t stage = 0; stage < kStageCount; ++stage) {
        // The floor is included because knowledge gained between passes reaches m_finished only
        // when the next pass begins.
        clock.Join(m_floor[stage]);
        clock.Join(m_finished[stage]);
    }
    return clock;
}

void QueueOrder::BeginPass(PassOrder pass) {
    m_pass = pass;
    m_known = m_floor;
    // The floor must be joined before the copy to m_beforePass, or a QueueBarrier in this pass
    // would not hand on what the floor already held.
    for (size_t stage = 0; stage < kStageCount; ++stage)
        m_finished[stage].Join(m_floor[stage]);
    m_beforePass = m_finished;
    m_buffersInPass = m_texturesInPass = {};
    BeginCommand();
    // Ticks below this one belong to work begun before the pass, which is how Follows tells the
    // two apart.
    m_passTick = m_commandTick;
}

void QueueOrder::BeginCommand() {
    m_commandTick = ++Immortal<Shared>().lastTick;
}

void QueueOrder::NoteWork(Stage stage, Tick tick) {
    m_finished[size_t(stage)].Advance(TrackOf(stage), tick);
}

// Joining m_finished as well makes order transitive: whoever later waits for this stage also
// learns what the stage had waited for.
void QueueOrder::Learn(size_t stage, const Clock& clock) {
    m_known[stage].Join(clock);
    m_finished[stage].Join(clock);
}

void QueueOrder::PassBarrier(ZRLStages after, ZRLStages before, Flags<ZRLBarrierScope> scope) {
    ForEachPair(after, before, [&](size_t earlier, size_t later) {
        const auto order = [&](PassTicks& ticks) {
            // The later stage first inherits what earlier barriers gave the awaited stage, then
            // gets the current tick for that stage itself. The scope limits this order within the
            // pass, but not the knowledge of earlier work passed on by Learn.
            for (size_t stage = 0; stage < kStageCount; ++stage)
                ticks[later][stage] = std::max(ticks[later][stage], ticks[earlier][stage]);
            ticks[later][earlier] = m_commandTick;
        };
        if (scope.Has(ZRLBarrierScope::Buffers))
            order(m_buffersInPass);
        if (scope.Has(ZRLBarrierScope::Textures))
            order(m_texturesInPass);
        Learn(later, m_known[earlier]);
    });
}

// Takes m_beforePass, so work of the current pass is left out. It reaches both the next commands
// of this pass and, through the floor, later passes.
void QueueOrder::QueueBarrier(ZRLStages after, ZRLStages before) {
    ForEachPair(after, before, [&](size_t earlier, size_t later) {
        Learn(later, m_beforePass[earlier]);
        m_floor[later].Join(m_beforePass[earlier]);
    });
}

// Covers the work noted so far, this pass included, but raises only the floor, so it holds back
// later passes and not this one.
void QueueOrder::ProducerBarrier(ZRLStages after, ZRLStages before) {
    ForEachPair(after, before, [&](size_t earlier, size_t later) { m_floor[later].Join(m_finished[earlier]); });
}

void QueueOrder::UpdateFence(Clock& fence, ZRLStages after) const {
    ForEachStage(kAwaitedBy, after, [&](size_t stage) { fence.Join(m_finished[stage]); });
}

void QueueOrder::WaitForFence(const Clock& fence, ZRLStages before) {
    ForEachStage(kHeldBackBy, before, [&](size_t stage) { Learn(stage, fence); });
}

bool QueueOrder::Follows(Stage stage, Track track, Tick tick, ZRLBarrierScope scope, bool trackedResource) const {
    // A command does not conflict with itself, and tick 0 passes too, since no clock reads below
    // 0.
    if (tick == m_commandTick || tick <= m_known[size_t(stage)].At(track))
        return true;
    const Stage earlier = StageOf(track);
    // Work of another queue counts only if a clock has brought it here, which the test above has
    // ruled out.
    if (track != TrackOf(earlier))
        return false;
    if (tick < m_passTick)
        return trackedResource && m_pass.tracksResources;
    if (m_pass.serial || (earlier == Stage::Geometry && stage == Stage::Fragment))
        return true;
    const PassTicks& ticks = scope == ZRLBarrierScope::Buffers ? m_buffersInPass : m_texturesInPass;
    // A barrier at command tick 10 orders accesses up to 10 before its later stage; an access at
    // tick 11 needs another barrier.
    return tick <= ticks[size_t(stage)][size_t(earlier)];
}

} // namespace reference::gpu
