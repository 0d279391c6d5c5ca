#pragma once

#include <host_interface.h>

#include <atomic>
#include <mutex>
#include <vector>

// A service of the host, at a version that can be chosen before the host is installed.
template <class Interface, uint32_t kNewestVersion>
class HostService : public Interface {
public:
    uint32_t version = kNewestVersion;
    bool offered = true;

    // Calls of operations that are newer than the service's version. A real host of that version has nothing in their
    // place, so each of them is a fault of the caller; here they are counted and do nothing.
    std::atomic<size_t> callsBeyondVersion = 0;

    uint32_t Version() override { return version; }

protected:
    // Whether the service has an operation that came with `since`.
    bool Has(uint32_t since) {
        if (version >= since)
            return true;
        ++callsBeyondVersion;
        return false;
    }
};

// What a service has been asked to do, a line for each request, for tests to read.
class Journal {
public:
    void Add(std::string line) {
        std::scoped_lock lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    std::vector<std::string> Lines() const {
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }
    // For a long run that would otherwise measure the journal's own growth.
    void Clear() {
        std::scoped_lock lock(m_mutex);
        m_lines = {};
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
