#include "os/log.h"

#include "reference/os/control.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

void WriteToStandardError(std::string_view subsystem, OSLogType type, std::string_view message) {
    constexpr const char* kTypeNames[] = {"default", "info", "error", "fault"};
    std::fprintf(stderr, "%.*s <%s> %.*s\n", int(subsystem.size()), subsystem.data(), kTypeNames[size_t(type)],
                 int(message.size()), message.data());
}

struct Destination {
    std::mutex mutex;
    reference::LogSink sink = std::getenv("VELMORA_PLATFORM_LOG") ? &WriteToStandardError : nullptr;

    static Destination& Instance() {
        static auto* const destination = new Destination;
        return *destination;
    }
};

class Log final : public OSLog {
public:
    explicit Log(std::string_view subsystem) : m_subsystem(subsystem) {}

    bool isEnabled(OSLogType) const override {
        std::scoped_lock lock(m_destination.mutex);
        return m_destination.sink != nullptr;
    }

    void write(OSLogType type, std::string_view message) override {
        std::scoped_lock lock(m_destination.mutex);
        if (m_destination.sink)
            m_destination.sink(m_subsystem, type, message);
    }

private:
    std::string m_subsystem;
    Destination& m_destination = Destination::Instance();
};

} // namespace

Ref<OSLog> OSLog::create(std::string_view subsystem, std::string_view) {
    return MakeRef<Log>(subsystem);
}

void reference::SetLogSink(LogSink sink) {
    Destination& destination = Destination::Instance();
    std::scoped_lock lock(destination.mutex);
    destination.sink = std::move(sink);
}
