/*
 * Moves occlusion-query resolves and immediate buffer writes later in a recorded stream, so that
 * they gather in groups. Rewrite holds them in m_held, passes other commands straight to m_order,
 * and releases held ones just before a command that could depend on them. Held entries leave from
 * the front, so they keep their order among themselves.
 */
#include "d3d12/lists/reordering.h"

#include "core/address_lookup.h"
#include "d3d12/lists/call_arguments.h"

namespace {

// Programs that copy query results about repeat such copies, and each would need a pass.
bool RepeatsQueryCopy(const CommandHeader& record, const CommandHeader* previous) {
    // Compares neighbours in the stream, so in a run of three equal copies the second and third
    // are both repeats. Any other command in between ends the run.
    const auto* copy = record.As<CopyBufferRegionCommand>();
    const auto* before = previous ? previous->As<CopyBufferRegionCommand>() : nullptr;
    return copy && before && copy->size == sizeof(uint64_t) && copy->size == before->size &&
           copy->destination == before->destination && copy->destinationOffset == before->destinationOffset &&
           copy->source == before->source && copy->sourceOffset == before->sourceOffset;
}

} // namespace

// Releases the last match and everything held before it. With A, B, C and D held and B matching, A
// and B go out while C and D stay.
template <class Predicate>
void CommandReordering::Release(Predicate matches) {
    const auto last = std::find_if(m_held.rbegin(), m_held.rend(), matches);
    if (last == m_held.rend())
        return;

    // One immediate write can have several entries, one after another. The cut moves past them
    // all, or the rest would put the same command out a second time later.
    const auto end =
        std::find_if(last.base(), m_held.end(), [&](const Held& held) { return held.record != last->record; });
    for (const Held& held : std::span(m_held.begin(), end)) {
        // Entries of one command are adjacent, so comparing with the last one in m_order is enough
        // to add it once.
        if (m_order.empty() || m_order.back() != held.record)
            m_order.push_back(held.record);
    }
    m_held.erase(m_held.begin(), end);
}

void CommandReordering::Rewrite(CommandStream& stream) {
    m_order.clear();
    const CommandHeader* previous = nullptr;
    for (const CommandHeader& record : stream) {
        if (const auto* resolve = record.As<ResolveOcclusionQueryCommand>()) {
            m_held.push_back({resolve, resolve->destination});
        } else if (const auto* write = record.As<D3D12::WriteBufferImmediateCommand>()) {
            HoldImmediateWrite(*write);
        } else if (!RepeatsQueryCopy(record, previous)) {
            // Held commands must enter m_order before the record that needs them.
            if (!m_held.empty())
                ReleaseWhatPrecedes(record);
            m_order.push_back(&record);
        }
        previous = &record;
    }
    // Whatever is still held goes to the end of the stream, which also leaves m_held empty for the
    // next call.
    ReleaseAll();

    if (!m_spare)
        m_spare.emplace();
    stream.Reorder(m_order, *m_spare);
}

// One that writes to no buffer at all is dropped.
void CommandReordering::HoldImmediateWrite(const D3D12::WriteBufferImmediateCommand& command) {
    using Lookup = VLMVirtualMemoryLookup;
    for (const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER& write : Elements(command)) {
        // The entry names the platform buffer, which is what ReleaseWritesTo compares with.
        if (const Lookup::Result found = Lookup::FindEntryWithAddress(write.Dest, 1, Lookup::Type::Buffers))
            m_held.push_back({&command, found.object->GetCurrentEntry().Buffer()});
    }
}

void CommandReordering::ReleaseWhatPrecedes(const CommandHeader& record) {
    if (const auto* query = record.As<OcclusionQueryCommand>()) {
        // Beginning a query again would replace a result that a held resolve has yet to read.
        // Ending one releases nothing.
        if (query->begin)
            ReleaseResolvesOf(*query);
    } else if (const auto* barriers = record.As<D3D12::ResourceBarrierCommand>()) {
        for (const D3D12_RESOURCE_BARRIER& barrier : Elements(*barriers))
            ReleaseForBarrier(barrier);
    } else if (const auto* transition = record.As<TransitionBarrierCommand>()) {
        ReleaseWritesTo(transition->subresource.resource);
    } else if (const auto* copy = record.As<CopyBufferRegionCommand>()) {
        // The copy must read what held writes put in its source, and a held write to its
        // destination must not land on top of the copied data.
        ReleaseWritesTo(copy->source);
        ReleaseWritesTo(copy->destination);
    } else if (const auto* textureCopy = record.As<CopyBufferTextureRegionCommand>()) {
        ReleaseWritesTo(textureCopy->buffer);
    } else if (const auto* depthCopy = record.As<CopyD24BufferTextureCommand>()) {
        ReleaseWritesTo(depthCopy->buffer);
    }
}

void CommandReordering::ReleaseForBarrier(const D3D12_RESOURCE_BARRIER& barrier) {
    if (barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION) {
        ReleaseWritesTo(PlatformBufferOf(barrier.Transition.pResource));
    } else if (barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_ALIASING) {
        // Without a resource that it takes the memory from, it may be any. A global barrier is recorded so too.
        if (!barrier.Aliasing.pResourceBefore)
            return ReleaseAll();
        ReleaseWritesTo(PlatformBufferOf(barrier.Aliasing.pResourceBefore));
        ReleaseWritesTo(PlatformBufferOf(barrier.Aliasing.pResourceAfter));
    }
}

// A null buffer, as for a resource that is not a buffer, releases nothing.
void CommandReordering::ReleaseWritesTo(const ZRLResource* buffer) {
    if (buffer)
        Release([buffer](const Held& held) { return held.destination == buffer; });
}

void CommandReordering::ReleaseResolvesOf(const OcclusionQueryCommand& query) {
    Release([&query](const Held& held) {
        const auto* resolve = held.record->As<ResolveOcclusionQueryCommand>();
        // With unsigned indices one comparison checks both ends. For first 4 and count 3, index 6
        // gives 2 and matches, while index 3 wraps to a huge number and does not.
        return resolve && resolve->heap == query.heap && query.index - resolve->first < resolve->count;
    });
}

void CommandReordering::ReleaseAll() {
    Release([](const Held&) { return true; });
}
