// A stage's shader reads its resources from a table of ABEntry in transient memory. Recorded work keeps reading the
// table that it was given, so a change is written into a copy.

#include "d3d11/context/immediate_context.h"

#include "converter/reflection.h"

namespace {

// The hull, domain and geometry stages count as the vertex side, so the accesses of all four are
// tracked together.
constexpr StageType SideOf(D3DShaderStage stage) {
    return stage == D3DShaderStage::Compute ? StageType::Compute
           : stage == D3DShaderStage::Pixel ? StageType::Fragment
                                            : StageType::Vertex;
}

void WriteConstantBuffer(ABEntry& entry, const D3D11Buffer* buffer, ConstantRange range) {
    if (!buffer) {
        entry = {};
        return;
    }
    // Ranges count constants of 16 bytes. With first = 16 and count = 4096, a buffer of 1024 bytes
    // is bound at offset 256 with min(768, 65536) = 768 bytes. From an offset at or past the end,
    // the size is 0.
    const uint64_t offset = uint64_t{range.first} * ConstantRange::kConstantSize;
    const uint64_t size = uint64_t{range.count} * ConstantRange::kConstantSize;
    ABEncoder::SetBuffer(entry, buffer->Storage().Current().gpuAddress + offset,
                         std::min<uint64_t>(buffer->BytesFrom(offset), size));
}

template <class Table>
void WriteViews(ABEntry* entries, std::span<const uint16_t> entryOfSlot, const Table& views,
                typename Table::Mask slots) {
    for (uint32_t slot : slots)
        entries[entryOfSlot[slot]] = views[slot] ? views[slot]->GetDescriptor() : ABEntry();
}

// The slots to write. They are no longer dirty afterwards.
template <class Mask>
Mask TakeStale(Mask& dirty, Mask used, bool wholeTable) {
    // With dirty slots {1, 5} and used slots {0, 1}, only 1 is written; 5 stays dirty until a
    // shader uses it. A new table has nothing to copy from, so there both 0 and 1 are written.
    const Mask stale = wholeTable ? used : dirty & used;
    dirty.Clear(stale);
    return stale;
}

} // namespace

// Collects the stale slots of all four kinds first, and makes a new table only if there are any.
// The slots of the reflection turn a binding's slot into the index of its entry.
void D3D11DeviceContext::PushBindings(D3DShaderStage stage, const IRShaderReflection& reflection,
                                      const VLMPipelineState::BindingSlots& slots) {
    const D3D11Bindings::Stage& bound = m_bindings.stages[stage];
    StageArguments& arguments = m_arguments[stage];
    const bool whole = !arguments.table;

    const ConstantBufferTable::Mask usedBuffers(slots.constantBuffers);
    // An entry holds the address of the buffer's current instance, so it can go stale without a
    // call to the setter. Empty slots have no instance to compare.
    arguments.constantBuffers.dirty |=
        arguments.constantBuffers.TakeMoved(bound.constantBuffers, usedBuffers & bound.constantBuffers.Bound());
    const auto buffers = TakeStale(arguments.constantBuffers.dirty, usedBuffers, whole);
    // These two must run for each push, even if the table turns out to be current, because they
    // also gather the accesses from which barriers are made.
    const auto resources = PrepareShaderResources(stage, slots.shaderResources);
    const auto writable = PrepareUnorderedAccessViews(stage, UnorderedAccessTable::Mask(slots.unorderedAccessViews));
    const auto samplers = TakeStale(arguments.dirtySamplers, SamplerTable::Mask(slots.samplers), whole);
    if (!whole && !buffers && !resources && !writable && !samplers)
        return;

    // The dirty marks are already cleared by now. A failure loses nothing by that, since without a
    // table the next push writes every used slot.
    ABEntry* const entries = AllocateStageArguments(stage, reflection.argumentEntryCount);
    if (!entries) [[unlikely]]
        return;
    for (uint32_t slot : buffers)
        WriteConstantBuffer(entries[reflection.constantBufferSlots[slot]], bound.constantBuffers[slot],
                            bound.constantBuffers.ValuesOf(slot));
    WriteViews(entries, reflection.shaderResourceSlots, bound.shaderResources, resources);
    WriteViews(entries, reflection.unorderedAccessSlots, bound.unorderedAccessViews, writable);
    for (uint32_t slot : samplers) {
        ABEntry& entry = entries[reflection.samplerSlots[slot]];
        // An empty sampler slot gets the device's default sampler, where the other kinds of slot
        // get an empty entry.
        if (const D3D11SamplerState* sampler = bound.samplers[slot])
            entry = sampler->GetDescriptor();
        else
            ABEncoder::SetSampler(entry, OwningDevice().GetDefaultSampler(), 0);
    }
}

// These two gather the views' accesses, and give the slots to write.
inline ShaderResourceTable::Mask D3D11DeviceContext::PrepareShaderResources(D3DShaderStage stage,
                                                                            ShaderResourceTable::Mask used) {
    const ShaderResourceTable& views = m_bindings.stages[stage].shaderResources;
    StageArguments& arguments = m_arguments[stage];
    WrittenSlots<ShaderResourceTable>& written = arguments.shaderResources;
    const bool whole = !arguments.table;
    if (!used)
        return {};

    if (stage != D3DShaderStage::Compute) {
        // A view can newly clash with a render target only if either was changed. After a change
        // of targets, or without a table, all used slots are looked at, otherwise just the dirty
        // ones.
        const auto unchecked = m_renderTargetsSet || whole ? used : used & written.dirty;
        if (const auto candidates = unchecked & arguments.hazardTracked)
            CheckSRVsHazards(stage, candidates);
    }
    // The mask is read again here because the check above may have unbound views. Each slot in it
    // is dereferenced, so it must hold no empty ones.
    for (uint32_t slot : used& arguments.hazardTracked)
        AddAccess(views[slot]->Resource(), views[slot]->Subresources(), D3D11::ReadBy(SideOf(stage)));
    written.dirty |= written.TakeMoved(views, used & arguments.rotating);
    return TakeStale(written.dirty, used, whole);
}

inline UnorderedAccessTable::Mask D3D11DeviceContext::PrepareUnorderedAccessViews(D3DShaderStage stage,
                                                                                  UnorderedAccessTable::Mask used) {
    const UnorderedAccessTable& views = m_bindings.stages[stage].unorderedAccessViews;
    WrittenSlots<UnorderedAccessTable>& written = m_arguments[stage].unorderedAccessViews;
    if (!used)
        return {};

    // Any bound view in a used slot counts as written, even if the shader only reads it.
    for (uint32_t slot : used& views.Bound())
        AddAccess(views[slot]->Resource(), views[slot]->Subresources(), D3D11::WrittenBy(SideOf(stage)));
    written.dirty |= written.TakeMoved(views, used & views.Bound());
    return TakeStale(written.dirty, used, !m_arguments[stage].table);
}

// Null when the GPU refuses the memory. The list is then dropped at submission, and the stage is left without a table,
// so that the next push writes one whole.
ABEntry* D3D11DeviceContext::AllocateStageArguments(D3DShaderStage stage, uint32_t entryCount) {
    // A reference, so the assignment below replaces the stage's table. The old address has to be
    // saved before that.
    TransientAllocation& table = m_arguments[stage].table;
    // The new table is made in place: a copy of it from the stack would wait on its own stores.
    const ABEntry* const previous = table ? table.As<ABEntry>() : nullptr;
    table = m_list->AllocateTransientMemory(entryCount * sizeof(ABEntry));
    if (!table) [[unlikely]] {
        table = {};
        return nullptr;
    }

    ABEntry* const entries = table.As<ABEntry>();
    // Slots that are not stale are carried over as they are. The old table must therefore have at
    // least `entryCount` entries, laid out in the same way.
    if (previous)
        std::copy_n(previous, entryCount, entries);
    else
        std::fill_n(entries, entryCount, ABEntry());
    // Recorded before the caller fills in the stale entries, which is in time, as they are read
    // only when the list runs.
    m_list->Append<D3D11::SetStageArgumentsCommand>(stage, table.buffer, table.offset);
    return entries;
}

// Direct3D does not let a draw read what it renders to: the view is unbound, silently.
void D3D11DeviceContext::CheckSRVsHazards(D3DShaderStage stage, ShaderResourceTable::Mask candidates) {
    for (uint32_t slot : candidates) {
        // The loop runs over its own copy of the mask, so unbinding does not disturb it. Going
        // through the setter makes the change visible to the getters too.
        if (IsRenderedTo(*m_bindings.stages[stage].shaderResources[slot]))
            SetShaderResources(stage, slot, 1, nullptr);
    }
}

bool D3D11DeviceContext::IsRenderedTo(const D3D11View& view) const {
    bool rendered = false;
    m_pushedTargets.ForEach([&](const D3D11View& target) {
        // Both the resource and the subresources must match: a draw may read mip 1 of a texture
        // while it renders to mip 0.
        rendered |= &target.Resource() == &view.Resource() && target.Subresources().Overlaps(view.Subresources());
    });
    return rendered;
}
