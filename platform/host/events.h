#pragma once

#include "host/service.h"
#include "os/dispatch.h"

#include <condition_variable>
#include <map>
#include <memory>

// Windows events and semaphores. Several handles may name one object; a call with a closed handle is counted and
// does nothing else.
class HostEvents final : public HostService<TAVIEventInterface, 3> {
public:
    void SetEvent(HANDLE event) override;
    void CloseEvent(HANDLE event) override {
        if (Has(3))
            CloseHandle(event);
    }
    HANDLE CreateSemaphore(uint32_t initialCount, uint32_t maximumCount) override;
    void ReleaseSemaphore(HANDLE semaphore, uint32_t count) override;
    void CloseSemaphore(HANDLE semaphore) override { CloseHandle(semaphore); }
    HANDLE DuplicateEvent(HANDLE event) override { return Has(3) ? Duplicate(event) : nullptr; }
    HANDLE ExportHandle(HANDLE handle) override { return Has(2) ? Duplicate(handle) : nullptr; }
    void RunCallback(void (*function)(void*), bool wait, const void* data, uint64_t size) override;

    // The application's side.
    HANDLE CreateEvent(bool manualReset = false, bool initiallySet = false);
    void ResetEvent(HANDLE event);
    bool Wait(HANDLE handle, uint32_t milliseconds = INFINITE); // false on a time-out or a bad handle
    bool CloseHandle(HANDLE handle);

    size_t OpenHandles() const;
    size_t BadHandleUses() const;
    uint64_t TimesSignalled(HANDLE handle);

private:
    struct Waitable {
        uint32_t count, maximum;
        bool staysSet;
        uint64_t signals = 0;
    };

    HANDLE Open(std::shared_ptr<Waitable> waitable);
    HANDLE Duplicate(HANDLE handle);
    std::shared_ptr<Waitable> Find(HANDLE handle);

    // In order, so that a handle is not closed before an earlier callback has used it.
    const Ref<DispatchQueue> m_callbacks = DispatchQueue::serial("Host callbacks");

    mutable std::mutex m_mutex;
    std::condition_variable m_signalled;
    std::map<HANDLE, std::shared_ptr<Waitable>> m_handles;
    uintptr_t m_lastHandle = 0;
    size_t m_badHandleUses = 0;
};
