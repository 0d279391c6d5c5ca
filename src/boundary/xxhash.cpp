// The packaged header's implementation, compiled here because the library also exports these functions.
#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

#define XXH_IMPLEMENTATION
#pragma GCC visibility push(default)
#include <xxhash.h>
#pragma GCC visibility pop
