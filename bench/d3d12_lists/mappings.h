#pragma once

#include <cstdint>

// How often this thread has mapped memory.
uint64_t MappingCount();
