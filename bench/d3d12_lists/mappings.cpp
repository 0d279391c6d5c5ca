#include "mappings.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
thread_local uint64_t t_mappings = 0;
}

uint64_t MappingCount() {
    return t_mappings;
}

// Stands in for the C library's, so that the library's own calls are counted.
extern "C" void* mmap(void* address, size_t length, int protection, int flags, int file, off_t offset) {
    ++t_mappings;
    return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, file, offset));
}
