#pragma once

// Caps the process's address space, while it lives, at what the process has mapped now and a margin. An allocation
// larger than the margin then fails at once, where it would otherwise take whatever memory the machine has.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(uint64_t margin) {
        getrlimit(RLIMIT_AS, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = std::min<uint64_t>(MappedBytes() + margin, m_previous.rlim_max);
        setrlimit(RLIMIT_AS, &limit);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_previous); }

    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    static uint64_t MappedBytes() {
        uint64_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        return pages * uint64_t(sysconf(_SC_PAGESIZE));
    }

    rlimit m_previous;
};
