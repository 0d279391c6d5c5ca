/*
 * Wakes programs that wait for a change in their video-memory budget. AddEvent and RemoveEvent
 * keep a map from cookie to event, and a background task that the constructor starts sets the
 * events in it every 10 seconds. One lock guards the map for all three.
 */
#include "dxgi/budget_notifications.h"

#include "boundary/background_executor.h"
#include "boundary/host_services.h"

namespace {

constexpr uint64_t kPeriodMilliseconds = 10'000;

bool HostDuplicatesEvents() {
    return HostOffers(TAVIOSInterface::Event, 3);
}

} // namespace

BudgetNotificationHandler& BudgetNotificationHandler::Instance() {
    // Never deleted, because the background task keeps a pointer to it.
    static auto* handler = new BudgetNotificationHandler;
    return *handler;
}

BudgetNotificationHandler::BudgetNotificationHandler() {
    VLMBackgroundExecutor::Instance().AddTask([this] { Notify(); }, kPeriodMilliseconds);
}

uint32_t BudgetNotificationHandler::AddEvent(HANDLE event) {
    std::scoped_lock lock(m_lock);
    const uint32_t cookie = m_nextCookie++;
    if (TAVIOSInterface::Event)
        m_events[cookie] = HostDuplicatesEvents() ? TAVIOSInterface::Event->DuplicateEvent(event) : event;
    return cookie;
}

void BudgetNotificationHandler::RemoveEvent(uint32_t cookie) {
    std::scoped_lock lock(m_lock);
    const auto entry = m_events.find(cookie);
    if (entry == m_events.end())
        return;
    // This must answer as it did in AddEvent: a duplicate is ours to close, the program's own
    // handle is not.
    if (HostDuplicatesEvents())
        TAVIOSInterface::Event->CloseEvent(entry->second);
    m_events.erase(entry);
}

void BudgetNotificationHandler::Notify() {
    const bool onHostSide = HostOffers(TAVIOSInterface::Event, 3);
    std::scoped_lock lock(m_lock);
    if (!onHostSide)
        return SetEvents();

    // The call returns only when the function has run, so the lock covers it on whichever thread that is.
    const BudgetNotificationHandler* self = this;
    // A lambda without captures converts to a plain function pointer, so the handler's address
    // travels as the call's data.
    const auto setEvents = [](void* copy) { (*static_cast<const BudgetNotificationHandler**>(copy))->SetEvents(); };
    TAVIOSInterface::Event->RunCallback(setEvents, /*wait=*/true, &self, sizeof self);
}

void BudgetNotificationHandler::SetEvents() const {
    // Without the host's event interface nothing was added to the map, so the null pointer is
    // never reached.
    for (const auto& [cookie, event] : m_events)
        TAVIOSInterface::Event->SetEvent(event);
}
