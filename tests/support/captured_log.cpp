/*
 * Gathers log messages from a sink installed for the object's lifetime, with a mutex guarding the
 * list between writers and readers.
 */
#include "support/captured_log.h"

#include "reference/os/control.h"

#include <algorithm>

CapturedLog::CapturedLog() {
    reference::SetLogSink([this](std::string_view, OSLogType type, std::string_view message) {
        std::scoped_lock lock(m_mutex);
        m_entries.push_back({type, std::string(message)});
    });
}

CapturedLog::~CapturedLog() {
    // The sink holds `this`, so it is removed before the members go.
    reference::SetLogSink(nullptr);
}

std::vector<CapturedLog::Entry> CapturedLog::Entries() const {
    std::scoped_lock lock(m_mutex);
    return m_entries;
}

// Counts matching entries, not occurrences; Entries() takes the non-recursive mutex, so it must
// not be held here.
size_t CapturedLog::Count(std::string_view text) const {
    return std::ranges::count_if(Entries(),
                                 [&](const Entry& entry) { return entry.message.find(text) != std::string::npos; });
}
