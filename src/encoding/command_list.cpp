/*
 * Holds the state that command lists share and counts the submissions a queue has yet to encode. A
 * submission raises the count, MarkEncoded lowers it, and WaitUntilCanBeReset sleeps until it is
 * zero. Reset starts a recording afresh but does not wait itself.
 */
#include "encoding/command_list.h"

#include "Submodules/JRL/loader/jro_command_list.h"
#include "core/device.h"

VLMCommandList::VLMCommandList(VLMDevice* device, Type type, VLMCommandAllocator* allocator)
    : m_device(device), m_type(type), m_allocator(allocator) {}

VLMCommandList::~VLMCommandList() = default;

void VLMCommandList::Reset(VLMCommandAllocator* allocator) {
    m_allocator = allocator;
    m_transientBlock.Forget();
    m_serialEncoding = false;
    m_memoryRefused = false;
}

void VLMCommandList::WaitUntilCanBeReset() const {
    // The value slept on may be stale, so each wake-up loads the count again and only zero ends
    // the loop.
    while (const uint32_t submissions = m_unencodedSubmissions.load(std::memory_order_acquire))
        m_unencodedSubmissions.wait(submissions, std::memory_order_relaxed);
}

void VLMCommandList::MarkEncoded() {
    // The list may be gone by the wake-up, which only needs its address.
    std::atomic<uint32_t>& submissions = m_unencodedSubmissions;
    if (submissions.fetch_sub(1) == 1)
        submissions.notify_all();
}

VLMCommandListJRL::VLMCommandListJRL(VLMDevice* device, Type type, VLMCommandAllocator* allocator)
    : VLMCommandList(device, type, allocator), m_jroList(device->GetJROContext()->newCommandList()) {
    if (allocator)
        m_jroList->reset(allocator->GetJROAllocator());
}

// Waits here because m_jroList is released before the base destructor runs.
VLMCommandListJRL::~VLMCommandListJRL() {
    WaitUntilCanBeReset();
}

void VLMCommandListJRL::Reset(VLMCommandAllocator* allocator) {
    VLMCommandList::Reset(allocator);
    if (allocator)
        m_jroList->reset(allocator->GetJROAllocator());
}
