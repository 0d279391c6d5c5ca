#pragma once

// What the platform knows of this process, its user and the framework's bundle.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The platform's string, in UTF-8.
using PKString = std::string;

// Nothing when the units are not well-formed UTF-16.
std::optional<PKString> PKStringFromUTF16(std::u16string_view units);

// The text must be well-formed.
std::u16string PKStringToUTF16(std::string_view text);

struct PKOperatingSystemVersion {
    int64_t major = 0, minor = 0, patch = 0;

    auto operator<=>(const PKOperatingSystemVersion&) const = default;
};

namespace PKProcessInfo {
PKOperatingSystemVersion operatingSystemVersion();
PKString processName();
PKString executablePath();
std::vector<PKString> arguments();
uint64_t physicalMemory();
bool isTraced();

// Whether the process runs under the x86 translator.
bool isTranslated();

// Of the program's own bundle. Nothing when it has none.
std::optional<PKString> mainBundleIdentifier();

// The per-user cache directory, without a final slash. Nothing when the user has none.
std::optional<PKString> userCacheDirectory();

// Identifies the build of the loaded image that holds the address. All zero when there is none.
std::array<uint8_t, 16> imageUUID(const void* address);
} // namespace PKProcessInfo

namespace PKThread {
uint64_t identifier();
void setName(std::string_view name);
std::vector<PKString> callStackSymbols();
} // namespace PKThread

namespace PKUserDefaults {
// A value of the global domain, in its text form.
std::optional<PKString> globalValueForKey(std::string_view key);
} // namespace PKUserDefaults

// The bundle that the framework is shipped in.
namespace PKBundle {
PKString bundlePath();
PKString version();
std::optional<PKString> pathForResource(std::string_view name, std::string_view type);
} // namespace PKBundle
