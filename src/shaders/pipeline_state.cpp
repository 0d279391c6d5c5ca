/*
 * Gives each pipeline state its ID, turns shader reflection into slot masks, and runs the first
 * compilation either in place or on a shared concurrent queue. A queued compilation uses the state
 * itself, so destruction has to wait for its signal.
 */
#include "shaders/pipeline_state.h"

#include "converter/reflection.h"
#include "core/device.h"

#include <limits>

namespace {

uint32_t NextPipelineID() {
    static constinit std::atomic<uint32_t> count = 0;
    // Only distinct values matter, not ordering with other memory, so relaxed is enough.
    return count.fetch_add(1, std::memory_order_relaxed);
}

DispatchQueue& CompileQueue() {
    static DispatchQueue& queue =
        *DispatchQueue::concurrent("Velmora.PSOCompilationQueue", QualityOfService::UserInitiated).Detach();
    return queue;
}

// A bit for each slot in use, of as many from `first` on as the mask has bits.
template <class Mask>
void AddUsedSlots(Mask& mask, std::span<const uint16_t> entries, size_t first = 0) {
    // With 128 entries, `first` at 64 and a 64-bit mask, this covers slots 64 to 127, and slot 70
    // sets bit 6.
    const size_t end = std::min(entries.size(), first + std::numeric_limits<Mask>::digits);
    for (size_t slot = first; slot < end; ++slot) {
        if (entries[slot] != IRShaderReflection::kUnusedSlot)
            mask |= Mask(1) << (slot - first);
    }
}

} // namespace

VLMPipelineState::VLMPipelineState(VLMDevice* device, Type type)
    : m_device(device), m_type(type), m_id(NextPipelineID()) {
    device->GetZirelDevice()->setShouldMaximizeConcurrentCompilation(true);
}

void VLMPipelineState::PopulateBindingSlots(BindingSlots& slots, const IRShaderReflection& reflection) {
    if (!reflection.hasSlotTables)
        return;
    AddUsedSlots(slots.constantBuffers, reflection.constantBufferSlots);
    AddUsedSlots(slots.shaderResources[0], reflection.shaderResourceSlots);
    AddUsedSlots(slots.shaderResources[1], reflection.shaderResourceSlots, 64);
    AddUsedSlots(slots.unorderedAccessViews, reflection.unorderedAccessSlots);
    AddUsedSlots(slots.samplers, reflection.samplerSlots);
}

void VLMPipelineState::CompileFirstVariant(Block<void()> compile) {
    if (m_device->GetAPI() == VLMDevice::API::D3D12) {
        compile();
        return;
    }

    // Stays false on the Direct3D 12 path, where no signal would ever come to end a wait.
    m_compileQueued = true;
    CompileQueue().async([this, compile = std::move(compile)] {
        compile();
        // Comes last, because the state may be destroyed once the waiting thread wakes.
        m_compileFinished.signal();
    });
}

void VLMPipelineState::WaitForFirstVariant() {
    if (m_compileQueued)
        m_compileFinished.wait();
}
