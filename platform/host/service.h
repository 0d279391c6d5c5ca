#pragma once

#include <host_interface.h>

#include <mutex>
#include <vector>

// A service of the host, at a version that can be chosen before the host is installed.
template <class Interface, uint32_t kNewestVersion>
class HostService : public Interface {
public:
    uint32_t version = kNewestVersion;
    bool offered = true;

    uint32_t Version() override { return version; }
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

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
