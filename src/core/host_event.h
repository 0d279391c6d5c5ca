#pragma once

#include <windows.h>

#include <utility>

// An application's event that is to be set later, once, from any thread. Where the host can, this is a handle of our
// own, so that the application may close its one meanwhile.
class HostEvent {
public:
    static bool HostDuplicates();
    static void SetNow(HANDLE event);

    explicit HostEvent(HANDLE event);
    HostEvent(HostEvent&& other) noexcept
        : m_duplicated(other.m_duplicated), m_handle(std::exchange(other.m_handle, nullptr)) {}
    ~HostEvent();

    void Set();

private:
    bool m_duplicated;
    HANDLE m_handle;
};
