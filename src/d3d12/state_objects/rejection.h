#pragma once

#include "boundary/log.h"

// Logs why a description is invalid, and is false: `return VLM_REJECT("No export %s", name);`
#define VLM_REJECT(...) (VLM_ERROR(__VA_ARGS__), false)
