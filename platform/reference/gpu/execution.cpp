/*
 * Runs the recorded commands of a pass one after another and checks the memory they touch. A
 * command opens allocations through an Accesses, whose Footprints collect byte ranges for each
 * kind of access. When the Accesses is destroyed, those ranges are compared with the history of
 * the memory and recorded in it, and the QueueOrder decides what counts as ordered. Faults end up
 * in Execution::Report, which names the command being run, so RunCommands sets the call before the
 * command starts.
 */
#include "reference/gpu/execution.h"

#include "reference/gpu/switches.h"

#include <sstream>

namespace reference::gpu {
namespace {

const char* VerbFor(Access access) {
    // Indexed by the value of Access, so the verbs must stand in the order of its enumerators.
    constexpr const char* kVerbs[kAccessCount] = {"reads", "writes", "atomically updates"};
    return kVerbs[size_t(access)];
}

} // namespace

std::mutex& Executor() {
    // Allocated once and not destroyed, so the lock still exists for a thread that runs a pass
    // while the process exits.
    static auto* const executor = new std::mutex;
    return *executor;
}

void Execution::Run(const Pass& pass, QueueOrder& order, const ResidencySets& sets) {
    std::scoped_lock lock(Executor());
    Execution execution(pass, order, sets);
    order.BeginPass(pass.order);
    execution.RunCommands(pass.commands);
}

void Execution::RunCommands(std::span<const Command> commands) {
    // A command that is run again by a loop gets its own BeginCommand and may report each kind of
    // fault once more.
    for (const Command& command : commands) {
        m_call = command.call;
        m_reportedKinds = 0;
        m_order.BeginCommand();
        command.run(*this);
    }
}

void Execution::Report(ReportKind kind, std::string_view what) {
    const uint32_t bit = 1u << uint32_t(kind);
    // The exchange hands back the old set, so the first fault of a kind gets through and repeats
    // within the command are dropped. A kind of value 2 has bit 4: the set goes from 0 to 4, and
    // the next time 4 & 4 is not zero. Values must stay below 32.
    if (std::exchange(m_reportedKinds, m_reportedKinds | bit) & bit)
        return;
    std::ostringstream message;
    message << m_call << " in a " << m_pass.kind << " pass";
    if (!m_pass.label.empty())
        message << " \"" << m_pass.label << '"';
    message << ": " << what;
    ReportFault(kind, message.str());
}

bool Execution::IsResident(const Allocation& allocation) const {
    const auto inSet = [&](const Ref<ResidencySet>& set) { return set->MakesResident(allocation); };
    const auto pointer = [](const std::shared_ptr<const Allocation>& held) { return held.get(); };
    // The binary search compares addresses, so m_pass.resident must be sorted by pointer before
    // the pass runs. An allocation placed in a heap is also resident when its heap is, which the
    // recursion finds out.
    return allocation.alwaysResident || std::ranges::binary_search(m_pass.resident, &allocation, {}, pointer) ||
           std::ranges::any_of(m_sets, inSet) || (allocation.heap && IsResident(*allocation.heap));
}

void Footprint::Touch(Access access, const Box& box) {
    // A box that covers its surface is added as one range, rather than as a run for each row or
    // tile.
    if (box.extent == box.surface->extent)
        Touch(access, box.surface->SliceOffset(box.slice), box.surface->size);
    else
        box.ForEachRun([&](uint64_t offset, uint64_t, uint64_t size) { Touch(access, offset, size); });
}

// The ranges are complete only when the stage has made its last access, so the check waits until
// here. An Accesses must therefore end before the work that is to be checked against it.
Accesses::~Accesses() {
    m_execution.Order().NoteWork(m_stage, m_tick);
    for (Footprint& footprint : m_footprints) {
        for (const Access access : {Access::Read, Access::Atomic, Access::Write})
            CheckForHazards(footprint, access);
    }
}

void Accesses::CheckForHazards(Footprint& footprint, Access access) {
    const Allocation& storage = footprint.Storage();
    const QueueOrder& order = m_execution.Order();
    const Stamp stamp{m_tick, order.TrackOf(m_stage), access, m_execution.Call()};
    const auto follows = [&](const Stamp& earlier) {
        // Accesses that share a tick count as ordered, so a stage may read and write the same
        // bytes without a conflict with itself.
        return earlier.tick == m_tick ||
               order.Follows(m_stage, earlier.track, earlier.tick, storage.scope, storage.tracked);
    };
    // Only the first conflict is reported, but the loop goes on, because Record must still see the
    // remaining ranges.
    bool reported = false;
    for (const ByteRange range : footprint.Touched(access)) {
        // The history counts from the start of the memory, not of the allocation. With an offset
        // of 4096, bytes 16 to 32 are recorded as 4112 to 4128, and the message subtracts the
        // offset again.
        const ByteRange inMemory{storage.offset + range.begin, storage.offset + range.end};
        const auto conflict = storage.memory->History().Record(inMemory, stamp, std::ref(follows));
        if (!conflict || std::exchange(reported, true))
            continue;
        const Stamp& earlier = conflict->earlier;
        const Stage earlierStage = StageOf(earlier.track);
        // The queue is compared first, so ticks are weighed only against those of the same queue.
        // With a PassTick of 40, tick 37 lies in an earlier pass and tick 41 in this one.
        const char* where = earlier.track != order.TrackOf(earlierStage) ? "on another queue"
                            : earlier.tick < order.PassTick()            ? "in an earlier pass"
                                                                         : "in this pass";
        std::ostringstream message;
        message << "the " << NameOf(m_stage) << " stage " << VerbFor(access) << " bytes "
                << conflict->range.begin - storage.offset << " to " << conflict->range.end - storage.offset
                << " of the " << storage.Describe() << ", and nothing orders it after the " << NameOf(earlierStage)
                << " stage of " << earlier.call << ' ' << where << ", which " << VerbFor(earlier.access) << " them";
        m_execution.Report(ReportKind::Hazard, message.str());
    }
}

Footprint* Accesses::Open(const std::shared_ptr<Allocation>& allocation) {
    // Sharing one footprint for an allocation keeps its ranges together, and the checks below are
    // not repeated once it is open.
    for (Footprint& footprint : m_footprints) {
        if (&footprint.Storage() == allocation.get())
            return &footprint;
    }
    if (allocation->freed) {
        m_execution.Report(ReportKind::Freed, "the " + allocation->Describe() + " has been released");
        return nullptr;
    }
    if (!m_execution.IsResident(*allocation)) {
        m_execution.Report(ReportKind::NotResident, "the " + allocation->Describe() + " is not resident");
        return nullptr;
    }
    // A list does not move its elements, so pointers handed out earlier, and those in m_addressed,
    // stay valid.
    return &m_footprints.emplace_back(allocation);
}

Footprint* Accesses::Open(const std::shared_ptr<Allocation>& allocation, uint64_t offset, uint64_t size) {
    if (Fits(offset, size, allocation->size))
        return Open(allocation);
    m_execution.Report(ReportKind::OutOfBounds, std::to_string(size) + " bytes at " + std::to_string(offset) +
                                                    " do not fit the " + allocation->Describe());
    return nullptr;
}

Footprint* Accesses::Open(const TextureView& view) {
    // The view can be released while its storage lives on. Storage that has itself been released
    // is caught by the Open for allocations.
    if (!view.freed)
        return Open(view.Storage());
    m_execution.Report(ReportKind::Freed, "the " + view.Storage()->Describe() + ", or this view, has been released");
    return nullptr;
}

Footprint* Accesses::LookUpAddress(ZRLGPUAddress address, uint64_t size) {
    const BufferLookup found =
        FindBuffer(address, size, [&](const Allocation& buffer) { return m_execution.IsResident(buffer); });
    if (!found.buffer) {
        std::ostringstream message;
        // The size is written before std::hex takes effect, so it stays decimal while the address
        // is hexadecimal.
        message << "the " << NameOf(m_stage) << " stage uses " << size << " bytes at 0x" << std::hex << address
                << (found.failure == ReportKind::Freed ? ", whose buffer has been released" : ", outside any buffer");
        m_execution.Report(found.failure, message.str());
        return nullptr;
    }
    Footprint* footprint = Open(found.buffer);
    // Open may still refuse the buffer, and OpenAddress dereferences what is in m_addressed, so a
    // null must not get in.
    if (footprint)
        m_addressed.push_back(footprint);
    return footprint;
}

void Accesses::Read(ZRLGPUAddress address, void* bytes, uint64_t size) {
    if (Footprint* buffer = OpenAddress(address, size))
        buffer->Read(address - buffer->Address(), bytes, size);
    else
        std::memset(bytes, 0, size);
}

uint64_t BytesAfterAddress(ZRLGPUAddress address) {
    // Looks for a single byte and accepts a buffer whether or not it is resident, and reports
    // nothing. For a buffer of 256 bytes at 0x1000, address 0x10F0 gives 0x1100 - 0x10F0 = 16.
    const BufferLookup found = FindBuffer(address, 1, [](const Allocation&) { return true; });
    return found.buffer ? found.buffer->Address() + found.buffer->size - address : 0;
}

} // namespace reference::gpu
