#include "boundary/log.h"

#include "boundary/text.h"
#include "os/process.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// The formatted text of the enclosing function's variable arguments.
#define MESSAGE(name, format)                                                                                          \
    va_list arguments;                                                                                                 \
    va_start(arguments, format);                                                                                       \
    const std::string name = StringPrintfV(format, arguments);                                                         \
    va_end(arguments)

namespace {

// One write, so that lines of different threads do not mix; flushed, so that a later crash does not lose it.
void WriteToOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void WriteToPlatformLog(OSLogType type, std::string_view text) {
    if (OSLog& log = VLMDefaultOSLog(); log.isEnabled(type))
        log.write(type, text);
}

std::string Location(logging::Site site) {
    return StringPrintf("[%s:%d]", site.function, site.line);
}

void WriteLine(const char* kind, logging::Site site, const std::string& text) {
    const auto thread = static_cast<unsigned long long>(PKThread::identifier());
    WriteToOutput(StringPrintf("[Velmora:%s:%llX]", kind, thread) + Location(site) + ' ' + text + '\n');
}

} // namespace

OSLog& VLMDefaultOSLog() {
    static OSLog* const log = OSLog::create("Velmora", "").Detach();
    return *log;
}

void CheckOptionalAssert() {
    // A place for a breakpoint on the first unsupported call.
    static constinit RunOnce once;
    once([] {});
}

void VLMPrintError(const char* format, ...) {
    MESSAGE(message, format);
    WriteToOutput(message);
}

namespace logging {

void Unsupported(Site site, const char* format, ...) {
    MESSAGE(message, format);
    const std::string text = "Unsupported: " + message;
    WriteToPlatformLog(OSLogType::Error, text);
    WriteLine("LOG", site, text);
}

void UnsupportedAPI(Site site, const char* name) {
    const std::string text = std::string("Unsupported API: ") + name;
    WriteToPlatformLog(OSLogType::Error, text);
    Warning(site, "%s", text.c_str());
    CheckOptionalAssert();
}

void Warning(Site site, const char* format, ...) {
    if (!CheckLogLevel(VLM_LOGLEVEL_WARNING))
        return;
    MESSAGE(message, format);
    const std::string text = "[WARNING] " + message;
    WriteToPlatformLog(OSLogType::Default, text);
    WriteLine("LOG", site, Location(site) + text);
}

void Error(Site site, const char* format, ...) {
    MESSAGE(message, format);
    const std::string text = Location(site) + "[ERROR] " + message;
    WriteToPlatformLog(OSLogType::Error, text);
    VLMPrintError("%s\n", text.c_str());
}

void Fatal(Site site, const char* format, ...) {
    MESSAGE(message, format);
    WriteLine("FATAL", site, Location(site));
    WriteLine("FATAL", site, message);
    WriteToPlatformLog(OSLogType::Fault, message);
    std::abort();
}

void Log(Site site, const char* format, ...) {
    MESSAGE(message, format);
    WriteLine("LOG", site, message);
}

void Notice(OSLogType type, const char* format, ...) {
    MESSAGE(message, format);
    WriteToPlatformLog(type, message);
}

} // namespace logging
