#pragma once

#include "os/log.h"

#include <mutex>
#include <string>
#include <vector>

// Collects the platform log while it lives. Every form but the plain log line passes through there.
class CapturedLog {
public:
    struct Entry {
        OSLogType type;
        std::string message;
    };

    CapturedLog();
    ~CapturedLog();

    std::vector<Entry> Entries() const;
    size_t Count(std::string_view text) const;
    bool Contains(std::string_view text) const { return Count(text) != 0; }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};
