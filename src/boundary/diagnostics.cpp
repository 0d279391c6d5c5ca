/*
 * Reads settings from the environment anew at each call, and turns identifiers, root signature
 * entry types and the call stack into text. The system version and the debugger check are asked
 * for once and remembered, so a debugger attached after the first check goes unseen.
 */
#include "boundary/diagnostics.h"

#include "boundary/text.h"
#include "zirel/resources.h"

#include <cstdlib>

bool getEnvBoolPublic(const char* name, bool defaultValue) {
    // A set variable never falls back to the default: text without a leading number, such as yes,
    // reads as 0 and gives false.
    const char* value = std::getenv(name);
    return value ? std::atoi(value) != 0 : defaultValue;
}

uint64_t getEnvUint64Public(const char* name, uint64_t defaultValue) {
    const char* value = std::getenv(name);
    return value ? std::strtoull(value, nullptr, 0) : defaultValue;
}

PKOperatingSystemVersion GetOSVersion() {
    static const PKOperatingSystemVersion version = PKProcessInfo::operatingSystemVersion();
    return version;
}

std::string to_string(const GUID& guid) {
    const uint8_t* tail = guid.Data4;
    return StringPrintf("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid.Data1, guid.Data2, guid.Data3, tail[0],
                        tail[1], tail[2], tail[3], tail[4], tail[5], tail[6], tail[7]);
}

std::string_view to_string(RootSigEntryType type) {
    // In the order of RootSigEntryType, whose value is the index: 2 gives CBV, and 6 or more is
    // invalid.
    constexpr std::string_view kNames[] = {"Table", "Constant", "CBV", "SRV", "UAV", "Sampler"};
    const auto index = static_cast<size_t>(type);
    return index < std::size(kNames) ? kNames[index] : "<INVALID>";
}

std::string get_backtrace() {
    std::string text;
    for (const PKString& frame : PKThread::callStackSymbols())
        text += (text.empty() ? "" : "\n") + frame;
    return text;
}

static bool DebuggerIsAttached() {
    return PKProcessInfo::isTraced();
}

bool IsDebuggerPresent() {
    static const bool present = DebuggerIsAttached();
    return present;
}

bool IsZRLDebugObject(const ZRLObject* object) {
    return object && object->hasBaseObject();
}

void VLMWaitForDebugger() {}
