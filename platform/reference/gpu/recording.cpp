/*
 * Gathers the calls of one pass into commands and hands them over as a single step for the
 * timeline. A call is accepted first, which logs it and remembers its name, and only then added,
 * since Add stamps a command with the name accepted last. The pointer to the recording doubles as
 * the sign of an open pass: End moves it out, and Accept then reports a misuse and returns false.
 * Logging and execution are separate switches, read once when the pass opens, so a pass can be
 * logged without being executed.
 */
#include "reference/gpu/recording.h"

#include "reference/gpu/events.h"
#include "reference/gpu/switches.h"

namespace reference::gpu {

GpuLogEntry Note::ToEntry() const {
    return {.event = event,
            .call = call,
            .object = object,
            .label = labelled ? labelled->label() : std::string(),
            .after = after,
            .before = before,
            .value = value,
            .size = size};
}

// Ignores null, and compares by identity, so a set already in the list is not added again.
void AddOnce(ResidencySets& sets, ZRLResidencySet* set) {
    if (set && std::ranges::find(sets, set, &Ref<ResidencySet>::Get) == sets.end())
        sets.emplace_back(static_cast<ResidencySet*>(set));
}

void ReportMisuse(std::string_view call, std::string_view what) {
    ReportFault(ReportKind::Misuse, std::string(call).append(": ").append(what));
}

PassRecorder::PassRecorder(std::shared_ptr<Recording> recording, Generation generation, const Note& opening,
                           const char* kind, bool serial)
    : m_recording(std::move(recording)),
      m_generation(generation),
      m_executes(ExecutesCommands()),
      m_logs(IsLogging()),
      m_openingEntry(m_recording->log.size()),
      m_pass{.kind = kind, .order = {.serial = serial, .tracksResources = generation == Generation::Older}} {
    // The flag is set either way: a second pass opened too early is reported but still records.
    if (std::exchange(m_recording->passIsOpen, true))
        ReportMisuse(opening.call, "another pass is still open");
    // Also gives m_call its first value, for commands added before another call is accepted.
    Accept(opening);
}

bool PassRecorder::Accept(const Note& note) {
    if (m_logs && m_recording)
        m_recording->log.push_back(note.ToEntry());
    return AcceptUnlogged(note.call);
}

// With five commands and a first of 3, the last two move out in order and three stay. A first past
// the end is cut to the count and gives an empty result.
std::vector<Command> PassRecorder::TakeCommands(size_t first) {
    const auto begin = m_pass.commands.begin() + ptrdiff_t(std::min(first, m_pass.commands.size()));
    std::vector<Command> taken(std::make_move_iterator(begin), std::make_move_iterator(m_pass.commands.end()));
    m_pass.commands.erase(begin, m_pass.commands.end());
    return taken;
}

bool PassRecorder::AcceptUnlogged(const char* call) {
    if (!m_recording)
        ReportMisuse(call, "the pass has ended");
    m_call = call;
    return m_executes && m_recording;
}

// Does nothing for the newer generation, so callers need not ask which one they serve.
void PassRecorder::Name(const ZRLObject& object, const std::shared_ptr<Allocation>& storage) {
    if (m_generation != Generation::Older || !m_executes || !m_recording)
        return;
    if (m_recording->retains)
        m_recording->retained.emplace_back(&object);
    // Only the entry before is compared, so A, A, B, A is kept as A, B, A.
    if (m_pass.resident.empty() || m_pass.resident.back() != storage)
        m_pass.resident.push_back(storage);
}

ZRLGPUAddress PassRecorder::Name(ZRLBuffer* buffer, uint64_t offset) {
    if (!buffer)
        return 0;
    Name(*buffer, static_cast<Buffer*>(buffer)->Storage());
    return buffer->gpuAddress() + offset;
}

std::shared_ptr<const TextureView> PassRecorder::Name(ZRLTexture& texture) {
    const std::shared_ptr<TextureView>& view = static_cast<Texture&>(texture).View();
    Name(texture, view->Storage());
    return view;
}

std::shared_ptr<IndirectCommands> PassRecorder::Name(ZRLIndirectCommandBuffer& buffer) {
    const std::shared_ptr<IndirectCommands>& commands = static_cast<IndirectCommandBuffer&>(buffer).Commands();
    Name(buffer, commands->allocation);
    return commands;
}

// The cast gives null for a null object and for one without storage, and both are passed over
// silently.
void PassRecorder::Declare(const ZRLAllocation* object) {
    if (const auto* owner = m_executes ? dynamic_cast<const HasStorage*>(object) : nullptr)
        Name(*object, owner->Storage());
}

bool Require(const char* call, std::initializer_list<const void*> objects) {
    const bool complete = std::ranges::find(objects, nullptr) == objects.end();
    if (!complete)
        ReportMisuse(call, "an object is null");
    return complete;
}

bool RequireIndex(const char* call, uint32_t index, uint32_t limit) {
    if (index >= limit)
        ReportMisuse(call, "there is no index " + std::to_string(index));
    return index < limit;
}

// Refused before Accept, so such a barrier reaches neither the log nor the pass.
void PassRecorder::PassBarrier(const char* call, ZRLStages after, ZRLStages before, Flags<ZRLBarrierScope> scope) {
    if (after.Has(ZRLStage::Fragment | ZRLStage::Tile))
        return ReportMisuse(call, "nothing within a render pass can wait for its fragments");
    if (Accept(
            {.event = GpuEvent::PassBarrier, .call = call, .after = after, .before = before, .value = scope.ToBits()}))
        Add([=](Execution& execution) { execution.Order().PassBarrier(after, before, scope); });
}

void PassRecorder::QueueBarrier(ZRLStages after, ZRLStages before) {
    if (Accept({.event = GpuEvent::QueueBarrier, .call = "barrierAfterQueueStages", .after = after, .before = before}))
        Add([=](Execution& execution) { execution.Order().QueueBarrier(after, before); });
}

void PassRecorder::ProducerBarrier(ZRLStages after, ZRLStages before) {
    if (Accept({.event = GpuEvent::ProducerBarrier, .call = "barrierAfterStages", .after = after, .before = before}))
        Add([=](Execution& execution) { execution.Order().ProducerBarrier(after, before); });
}

void PassRecorder::UpdateFence(ZRLFence* fence, ZRLStages after) {
    if (Require("updateFence", {fence}) &&
        Accept({.event = GpuEvent::UpdateFence, .call = "updateFence", .object = fence, .after = after})) {
        // The command holds a reference, so the fence's clock is still there when the pass runs,
        // even if the caller has let go of the fence.
        Add([held = Ref<Fence>(static_cast<Fence*>(fence)), after](Execution& execution) {
            execution.Order().UpdateFence(held->clock, after);
        });
    }
}

void PassRecorder::WaitForFence(ZRLFence* fence, ZRLStages before) {
    if (Require("waitForFence", {fence}) &&
        Accept({.event = GpuEvent::WaitForFence, .call = "waitForFence", .object = fence, .before = before})) {
        Add([held = Ref<Fence>(static_cast<Fence*>(fence)), before](Execution& execution) {
            execution.Order().WaitForFence(held->clock, before);
        });
    }
}

void PassRecorder::End(std::string label, Command last) {
    const bool executes = Accept({GpuEvent::EndPass, "endEncoding"});
    // Accept above still needs the recording; from here on the pass counts as ended.
    const std::shared_ptr<Recording> recording = std::move(m_recording);
    if (!recording)
        return;
    recording->passIsOpen = false;
    // The label can be set while the pass is open, so the opening entry gets it only now.
    if (m_logs && m_openingEntry < recording->log.size())
        recording->log[m_openingEntry].label = label;
    if (!executes)
        return;

    if (last.run)
        m_pass.commands.push_back(std::move(last));
    m_pass.label = std::move(label);
    // By address; repeats that Name let through stay in the list, now side by side.
    std::ranges::sort(m_pass.resident);
    recording->steps.push_back({[pass = std::move(m_pass)](Timeline& timeline) { timeline.Run(pass); }});
}

} // namespace reference::gpu
