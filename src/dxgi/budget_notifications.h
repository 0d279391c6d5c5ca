#pragma once

#include "boundary/hash_map.h"
#include "os/lock.h"

#include <windows.h>

// The events of programs that watch their video-memory budget, for all adapters. Budgets never change here, so the
// events are set periodically instead, which lets those programs see their usage. Usable from any thread.
class BudgetNotificationHandler {
public:
    static BudgetNotificationHandler& Instance();

    // Gives the registration's cookie. A host without events has nothing to set, and nothing is kept.
    uint32_t AddEvent(HANDLE event);
    void RemoveEvent(uint32_t cookie);

private:
    BudgetNotificationHandler();

    void Notify();
    void SetEvents() const;

    UnfairLock m_lock;
    HashMap<uint32_t, HANDLE> m_events;
    uint32_t m_nextCookie = 0;
};
