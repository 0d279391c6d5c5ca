/*
 * Imitates Windows events and semaphores with one counted object type, shared by the handles that
 * name it. An event is a semaphore with a maximum of one, and a manual-reset event is one whose
 * count a wait does not lower. One mutex guards the handle table and the counts, and one condition
 * variable serves all objects, so a signal wakes every waiter to check its own count. Callbacks
 * run without that mutex and may call back into this class.
 */
#include "host/events.h"

// Call with m_mutex held. The first handle is 4, so none is null.
HANDLE HostEvents::Open(std::shared_ptr<Waitable> waitable) {
    // Windows handles are multiples of four. Ours are never used twice, so that a stale one is noticed.
    const auto handle = reinterpret_cast<HANDLE>(m_lastHandle += 4);
    m_handles.emplace(handle, std::move(waitable));
    return handle;
}

// Call with m_mutex held. A miss, null included, counts as a bad use.
std::shared_ptr<HostEvents::Waitable> HostEvents::Find(HANDLE handle) {
    if (const auto found = m_handles.find(handle); found != m_handles.end())
        return found->second;
    ++m_badHandleUses;
    return nullptr;
}

HANDLE HostEvents::CreateEvent(bool manualReset, bool initiallySet) {
    std::scoped_lock lock(m_mutex);
    return Open(std::make_shared<Waitable>(Waitable{.count = initiallySet, .maximum = 1, .staysSet = manualReset}));
}

HANDLE HostEvents::CreateSemaphore(uint32_t initialCount, uint32_t maximumCount) {
    if (maximumCount == 0 || initialCount > maximumCount)
        return nullptr;
    std::scoped_lock lock(m_mutex);
    return Open(
        std::make_shared<Waitable>(Waitable{.count = initialCount, .maximum = maximumCount, .staysSet = false}));
}

void HostEvents::SetEvent(HANDLE event) {
    ReleaseSemaphore(event, 1);
}

// All or nothing: with a maximum of 3 and a count of 2, releasing 2 leaves the count at 2. The
// signal is recorded even then, so setting an event that is already set still shows in
// TimesSignalled.
void HostEvents::ReleaseSemaphore(HANDLE semaphore, uint32_t count) {
    std::scoped_lock lock(m_mutex);
    const auto waitable = Find(semaphore);
    if (!waitable)
        return;
    ++waitable->signals;
    if (count <= waitable->maximum - waitable->count)
        waitable->count += count;
    m_signalled.notify_all();
}

void HostEvents::ResetEvent(HANDLE event) {
    std::scoped_lock lock(m_mutex);
    if (const auto waitable = Find(event))
        waitable->count = 0;
}

bool HostEvents::Wait(HANDLE handle, uint32_t milliseconds) {
    std::unique_lock lock(m_mutex);
    // This reference keeps the object alive if its handle is closed during the wait.
    const auto waitable = Find(handle);
    if (!waitable)
        return false;
    const auto isSet = [&] { return waitable->count != 0; };
    if (milliseconds == INFINITE)
        m_signalled.wait(lock, isSet);
    else if (!m_signalled.wait_for(lock, std::chrono::milliseconds(milliseconds), isSet))
        return false;
    // The lock is held again here, so only one waiter can take this unit.
    if (!waitable->staysSet)
        --waitable->count;
    return true;
}

HANDLE HostEvents::Duplicate(HANDLE event) {
    std::scoped_lock lock(m_mutex);
    const auto waitable = Find(event);
    return waitable ? Open(waitable) : nullptr;
}

bool HostEvents::CloseHandle(HANDLE handle) {
    std::scoped_lock lock(m_mutex);
    return Find(handle) && m_handles.erase(handle);
}

void HostEvents::RunCallback(void (*function)(void*), bool wait, const void* data, uint64_t size) {
    if (!Has(3))
        return;
    const auto* bytes = static_cast<const std::byte*>(data);
    // The bytes are copied because the caller's data may be gone when the queue runs the call.
    auto call = [function, copy = std::vector(bytes, bytes + size)]() mutable { function(copy.data()); };
    if (wait)
        call();
    else
        m_callbacks->async(std::move(call));
}

size_t HostEvents::OpenHandles() const {
    std::scoped_lock lock(m_mutex);
    return m_handles.size();
}

size_t HostEvents::BadHandleUses() const {
    std::scoped_lock lock(m_mutex);
    return m_badHandleUses;
}

uint64_t HostEvents::TimesSignalled(HANDLE handle) {
    std::scoped_lock lock(m_mutex);
    const auto waitable = Find(handle);
    return waitable ? waitable->signals : 0;
}
