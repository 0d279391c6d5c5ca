#pragma once

#include "boundary/external_interface.h"

// A copy of one of the library's tables in the host's memory, made of jump stubs, so that tools which patch tables or
// entry points in place patch the copy. Where no copy can be made, the table itself. The copy is never freed.
CallTable CreateHookableVTable(const char* name, CallTable table, unsigned long count);
