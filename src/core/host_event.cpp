/*
 * Sets an event through the host's event service. With duplication, the constructor takes a
 * duplicate, which Set or else the destructor passes to a callback on the host's side; without it,
 * the application's own handle is set and stays open.
 */
#include "core/host_event.h"

#include "boundary/host_services.h"

namespace {

constexpr uint32_t kVersionThatDuplicates = 3;

void Close(void* handle) {
    TAVIOSInterface::Event->CloseEvent(*static_cast<HANDLE*>(handle));
}

void SetAndClose(void* handle) {
    HostEvent::SetNow(*static_cast<HANDLE*>(handle));
    Close(handle);
}

// A duplicate is both set and closed on the host's side.
void RunOnHost(void (*function)(void*), HANDLE handle) {
    // The handle is null after Set or a move, so the destructor does not close a duplicate twice.
    if (handle)
        TAVIOSInterface::Event->RunCallback(function, false, &handle, sizeof handle);
}

} // namespace

bool HostEvent::HostDuplicates() {
    return HostOffers(TAVIOSInterface::Event, kVersionThatDuplicates);
}

void HostEvent::SetNow(HANDLE event) {
    if (TAVIOSInterface::Event)
        TAVIOSInterface::Event->SetEvent(event);
}

HostEvent::HostEvent(HANDLE event)
    : m_duplicated(HostDuplicates()), m_handle(m_duplicated ? TAVIOSInterface::Event->DuplicateEvent(event) : event) {}

HostEvent::~HostEvent() {
    if (m_duplicated)
        RunOnHost(Close, m_handle);
}

void HostEvent::Set() {
    if (m_duplicated)
        RunOnHost(SetAndClose, std::exchange(m_handle, nullptr));
    else
        SetNow(m_handle);
}
