#pragma once

#include "os/object.h"

#include <string_view>

enum class OSLogType { Default, Info, Error, Fault };

// A handle on the platform's system log.
class OSLog : public PKObject {
public:
    static Ref<OSLog> create(std::string_view subsystem, std::string_view category);

    virtual bool isEnabled(OSLogType type) const = 0;
    virtual void write(OSLogType type, std::string_view message) = 0;
};
