#include "os/process.h"

#include "reference/os/control.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <span>

namespace {

reference::Profile ProfileFromEnvironment() {
    reference::Profile profile;
    if (const char* os = std::getenv("VELMORA_PLATFORM_OS")) {
        profile.os = {};
        std::sscanf(os, "%" SCNd64 ".%" SCNd64 ".%" SCNd64, &profile.os.major, &profile.os.minor, &profile.os.patch);
    }
    if (const char* family = std::getenv("VELMORA_PLATFORM_GPU_FAMILY"))
        profile.gpuFamily = std::atoi(family);
    return profile;
}

std::string RunningExecutable() {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored);
}

std::string FolderOfThisLibrary() {
    Dl_info info{};
    dladdr(reinterpret_cast<const void*>(&FolderOfThisLibrary), &info);
    std::error_code ignored;
    return std::filesystem::weakly_canonical(info.dli_fname, ignored).parent_path();
}

struct Settings {
    reference::Profile profile = ProfileFromEnvironment();
    std::string executablePath = RunningExecutable();
    std::string bundlePath = FolderOfThisLibrary();
    std::map<std::string, std::string, std::less<>> userDefaults;
};

// The settings, locked until the end of the expression that uses them.
class LockedSettings {
public:
    Settings* operator->() const {
        static auto* const settings = new Settings;
        return settings;
    }

private:
    static inline constinit std::mutex s_mutex;
    std::scoped_lock<std::mutex> m_lock{s_mutex};
};

struct BuildIDSearch {
    uintptr_t address;
    std::array<uint8_t, 16> id{};
};

void ReadBuildID(const uint8_t* notes, size_t size, std::array<uint8_t, 16>& id) {
    const auto padded = [](size_t length) { return (length + 3) / 4 * 4; };
    for (size_t offset = 0; offset + sizeof(ElfW(Nhdr)) <= size;) {
        ElfW(Nhdr) note;
        std::memcpy(&note, notes + offset, sizeof note);
        const size_t description = offset + sizeof note + padded(note.n_namesz);
        if (note.n_type == NT_GNU_BUILD_ID)
            std::copy_n(notes + description, std::min<size_t>(note.n_descsz, id.size()), id.begin());
        offset = description + padded(note.n_descsz);
    }
}

int SearchImage(dl_phdr_info* image, size_t, void* context) {
    auto& search = *static_cast<BuildIDSearch*>(context);
    const std::span segments(image->dlpi_phdr, image->dlpi_phnum);
    const auto holdsAddress = [&](const ElfW(Phdr) & segment) {
        return segment.p_type == PT_LOAD && search.address - (image->dlpi_addr + segment.p_vaddr) < segment.p_memsz;
    };
    if (std::ranges::none_of(segments, holdsAddress))
        return 0;
    for (const auto& segment : segments) {
        if (segment.p_type == PT_NOTE)
            ReadBuildID(reinterpret_cast<const uint8_t*>(image->dlpi_addr + segment.p_vaddr), segment.p_memsz,
                        search.id);
    }
    return 1;
}

void AppendUTF8(std::string& text, char32_t code) {
    const int continuations = (code >= 0x80) + (code >= 0x800) + (code >= 0x10000);
    constexpr uint8_t kLeadBits[] = {0x00, 0xC0, 0xE0, 0xF0};
    text += char(kLeadBits[continuations] | code >> 6 * continuations);
    for (int remaining = continuations - 1; remaining >= 0; --remaining)
        text += char(0x80 | (code >> 6 * remaining & 0x3F));
}

} // namespace

std::optional<PKString> PKStringFromUTF16(std::u16string_view units) {
    constexpr char32_t kHighSurrogate = 0xD800, kLowSurrogate = 0xDC00, kSurrogateKind = 0xFC00;
    PKString text;
    for (size_t index = 0; index < units.size(); ++index) {
        char32_t code = units[index];
        if ((code & kSurrogateKind) == kLowSurrogate)
            return std::nullopt;
        if ((code & kSurrogateKind) == kHighSurrogate) {
            if (++index == units.size() || (units[index] & kSurrogateKind) != kLowSurrogate)
                return std::nullopt;
            code = 0x10000 + ((code - kHighSurrogate) << 10) + (units[index] - kLowSurrogate);
        }
        AppendUTF8(text, code);
    }
    return text;
}

std::u16string PKStringToUTF16(std::string_view text) {
    std::u16string units;
    for (size_t index = 0; index < text.size();) {
        const auto lead = static_cast<uint8_t>(text[index++]);
        const int length = std::countl_one(lead);
        char32_t code = lead & (0x7F >> length);
        for (int byte = 1; byte < length && index < text.size(); ++byte)
            code = code << 6 | (text[index++] & 0x3F);
        if (code >= 0x10000)
            units += {char16_t(0xD800 + ((code - 0x10000) >> 10)), char16_t(0xDC00 + (code & 0x3FF))};
        else
            units += char16_t(code);
    }
    return units;
}

bool PKProcessInfo::isTranslated() {
    return false;
}

// Programs are plain files here.
std::optional<PKString> PKProcessInfo::mainBundleIdentifier() {
    return std::nullopt;
}

PKOperatingSystemVersion PKProcessInfo::operatingSystemVersion() {
    return reference::CurrentProfile().os;
}

PKString PKProcessInfo::processName() {
    const PKString path = executablePath();
    return path.substr(path.find_last_of('/') + 1);
}

PKString PKProcessInfo::executablePath() {
    return LockedSettings()->executablePath;
}

std::vector<PKString> PKProcessInfo::arguments() {
    std::vector<PKString> arguments;
    std::ifstream commandLine("/proc/self/cmdline");
    for (PKString argument; std::getline(commandLine, argument, '\0');)
        arguments.push_back(arguments.empty() ? executablePath() : argument);
    return arguments;
}

uint64_t PKProcessInfo::physicalMemory() {
    return uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
}

bool PKProcessInfo::isTraced() {
    constexpr std::string_view kField = "TracerPid:";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(kField))
            return std::atoi(line.c_str() + kField.size()) != 0;
    }
    return false;
}

std::optional<PKString> PKProcessInfo::userCacheDirectory() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (!(cache && *cache) && !(home && *home))
        return std::nullopt;
    PKString directory = cache && *cache ? cache : PKString(home) + "/.cache";
    while (directory.size() > 1 && directory.ends_with('/'))
        directory.pop_back();
    return directory;
}

std::array<uint8_t, 16> PKProcessInfo::imageUUID(const void* address) {
    BuildIDSearch search{reinterpret_cast<uintptr_t>(address)};
    dl_iterate_phdr(&SearchImage, &search);
    return search.id;
}

uint64_t PKThread::identifier() {
    return gettid();
}

void PKThread::setName(std::string_view name) {
    constexpr size_t kLongestName = 15;
    pthread_setname_np(pthread_self(), std::string(name.substr(0, kLongestName)).c_str());
}

std::vector<PKString> PKThread::callStackSymbols() {
    std::array<void*, 128> frames;
    const int count = backtrace(frames.data(), frames.size());
    const std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames.data(), count), &std::free);
    return {symbols.get(), symbols.get() + (symbols ? count : 0)};
}

std::optional<PKString> PKUserDefaults::globalValueForKey(std::string_view key) {
    const LockedSettings settings;
    const auto found = settings->userDefaults.find(key);
    return found == settings->userDefaults.end() ? std::nullopt : std::optional(found->second);
}

PKString PKBundle::bundlePath() {
    return LockedSettings()->bundlePath;
}

PKString PKBundle::version() {
    return "4.0b3";
}

// The only resources are the shader libraries, which are compiled into the platform and known by their file names.
std::optional<PKString> PKBundle::pathForResource(std::string_view name, std::string_view type) {
    if (type != "zirellib" || bundlePath().empty())
        return std::nullopt;
    return bundlePath() + "/Resources/" + PKString(name) + '.' + PKString(type);
}

namespace reference {

Profile CurrentProfile() {
    return LockedSettings()->profile;
}

void SetProfile(const Profile& profile) {
    LockedSettings()->profile = profile;
}

void SetExecutablePath(std::string path) {
    LockedSettings()->executablePath = std::move(path);
}

void SetBundlePath(std::string path) {
    LockedSettings()->bundlePath = std::move(path);
}

void SetUserDefault(std::string key, std::string value) {
    LockedSettings()->userDefaults[std::move(key)] = std::move(value);
}

} // namespace reference
