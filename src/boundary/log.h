#pragma once

// The forms in which the library reports. Each takes a printf format and its arguments, adds its own prefix and
// newline, and may be used from any thread.

#include "os/lock.h"
#include "os/log.h"

enum VLMLogLevel { VLM_LOGLEVEL_NONE, VLM_LOGLEVEL_ERROR, VLM_LOGLEVEL_WARNING, VLM_LOGLEVEL_INFO };

constexpr bool CheckLogLevel(int level) {
    return level <= VLM_LOGLEVEL_INFO;
}

OSLog& VLMDefaultOSLog();
void CheckOptionalAssert();

// Writes to standard output, adding nothing.
[[gnu::format(printf, 1, 2)]] void VLMPrintError(const char* format, ...);

namespace logging {
struct Site {
    const char* function;
    int line;
};

// The call site of a helper that reports on its callers' behalf, made by VLM_CALL_SITE(): the caller's place, and a
// once-flag that belongs to that call alone.
struct CallSite {
    Site site;
    std::atomic<bool>& reported;
};

[[gnu::cold, gnu::format(printf, 2, 3)]] void Unsupported(Site, const char* format, ...);
[[gnu::cold]] void UnsupportedAPI(Site, const char* name);
[[gnu::cold, gnu::format(printf, 2, 3)]] void Warning(Site, const char* format, ...);
[[gnu::cold, gnu::format(printf, 2, 3)]] void Error(Site, const char* format, ...);
[[noreturn, gnu::cold, gnu::format(printf, 2, 3)]] void Fatal(Site, const char* format, ...);
[[gnu::cold, gnu::format(printf, 2, 3)]] void Log(Site, const char* format, ...);
[[gnu::format(printf, 2, 3)]] void Notice(OSLogType, const char* format, ...);
} // namespace logging

#define VLM_REPORT_ONCE(form, ...)                                                                                     \
    do {                                                                                                               \
        static constinit std::atomic<bool> reported = false;                                                           \
        if (!reported.load(std::memory_order_relaxed) && !reported.exchange(true, std::memory_order_relaxed))          \
            logging::form({__func__, __LINE__}, __VA_ARGS__);                                                          \
    } while (false)

// Once for each site. "Unsupported: " is put before the message.
#define VLM_UNSUPPORTED(...) VLM_REPORT_ONCE(Unsupported, __VA_ARGS__)

// A flag in a helper would be shared by all who call it, so the helper takes its caller's site and reports there.
#define VLM_CALL_SITE()                                                                                                \
    (logging::CallSite{{__func__, __LINE__}, []() -> std::atomic<bool>& {                                              \
                           static constinit std::atomic<bool> reported = false;                                        \
                           return reported;                                                                            \
                       }()})
// Once for the call site given, with its place.
#define VLM_UNSUPPORTED_AT(callSite, ...)                                                                              \
    do {                                                                                                               \
        const logging::CallSite& at = (callSite);                                                                      \
        if (!at.reported.load(std::memory_order_relaxed) && !at.reported.exchange(true, std::memory_order_relaxed))    \
            logging::Unsupported(at.site, __VA_ARGS__);                                                                \
    } while (false)
// Once for each site: "Unsupported API: " and the name, as an error and as a warning.
#define VLM_UNSUPPORTED_API(name) VLM_REPORT_ONCE(UnsupportedAPI, name)

#define VLM_WARNING(...) logging::Warning({__func__, __LINE__}, __VA_ARGS__)
#define VLM_WARNING_ONCE(...) VLM_REPORT_ONCE(Warning, __VA_ARGS__)
#define VLM_ERROR(...) logging::Error({__func__, __LINE__}, __VA_ARGS__)
#define VLM_ERROR_ONCE(...) VLM_REPORT_ONCE(Error, __VA_ARGS__)
#define VLM_FATAL(...) logging::Fatal({__func__, __LINE__}, __VA_ARGS__)

// To standard output alone.
#define VLM_LOG(...) logging::Log({__func__, __LINE__}, __VA_ARGS__)
#define VLM_LOG_ONCE(...) VLM_REPORT_ONCE(Log, __VA_ARGS__)

// To the platform log alone, as Info, Error or Fault: VLM_NOTICE(Info, "Created %s", name).
#define VLM_NOTICE(type, ...) logging::Notice(OSLogType::type, __VA_ARGS__)
