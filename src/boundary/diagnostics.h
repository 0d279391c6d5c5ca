#pragma once

// Settings from the environment, and small aids for whoever debugs the library.

#include "boundary/export.h"
#include "os/process.h"

#include <windows.h>

class ZRLObject;

// A set variable is true when its leading decimal integer is not 0.
bool getEnvBoolPublic(const char* name, bool defaultValue);

// A set variable is read as a C integer literal: decimal, 0x hexadecimal or 0 octal.
uint64_t getEnvUint64Public(const char* name, uint64_t defaultValue);

// Compares as a whole: `GetOSVersion() >= PKOperatingSystemVersion{14, 4}`.
PKOperatingSystemVersion GetOSVersion();

enum class RootSigEntryType : uint32_t { Table, Constant, CBV, SRV, UAV, Sampler };

VLM_EXPORT std::string to_string(const GUID& guid);
VLM_EXPORT std::string_view to_string(RootSigEntryType type);
VLM_EXPORT std::string get_backtrace();
VLM_EXPORT bool IsDebuggerPresent();
VLM_EXPORT bool IsZRLDebugObject(const ZRLObject* object);
VLM_EXPORT void VLMWaitForDebugger();
