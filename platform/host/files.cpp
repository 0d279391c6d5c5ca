/*
 * Translates paths between drive Z: and the host's file system, and keeps a record of simulated
 * library loads. The path functions share Deliver, which lets a caller ask for the size first and
 * fetch the text second. Library handles are positions in a list that only grows, so a handle
 * keeps its meaning after it has been freed.
 */
#include "host/files.h"

#include "os/process.h"

#include <algorithm>

#include <filesystem>
#include <utility>

namespace {

// Z:\a\b becomes /a/b; a path without the Z: prefix gives nothing.
std::optional<std::string> HostPathOf(std::string windowsPath) {
    if (!windowsPath.starts_with("Z:") && !windowsPath.starts_with("z:"))
        return std::nullopt;
    std::ranges::replace(windowsPath, '\\', '/');
    return windowsPath.substr(2);
}

// Sizes count units, not bytes, and include the terminator. For "/a", *size becomes 3 even when a
// capacity of 2 makes the call fail, so the caller can retry. A null buffer only asks for the size
// and succeeds.
template <class Unit>
bool Deliver(const std::basic_string<Unit>& text, Unit* buffer, uint64_t* size) {
    const uint64_t capacity = std::exchange(*size, text.size() + 1);
    if (buffer && capacity >= *size)
        std::copy_n(text.c_str(), *size, buffer);
    return !buffer || capacity >= *size;
}

} // namespace

bool HostPaths::ToHostPath(const char16_t* windowsPath, char* buffer, uint64_t* size) {
    const auto text = PKStringFromUTF16(windowsPath);
    const auto path = text ? HostPathOf(*text) : std::nullopt;
    return path && Deliver(*path, buffer, size);
}

bool HostPaths::ToWindowsPath(const char* hostPath, char16_t* buffer, uint64_t* size) {
    if (hostPath[0] != '/')
        return false;
    try {
        std::u16string path = u"Z:" + std::filesystem::path(hostPath).u16string();
        std::ranges::replace(path, u'/', u'\\');
        return Deliver(path, buffer, size);
    } catch (const std::filesystem::filesystem_error&) {
        return false; // not UTF-8
    }
}

bool HostPaths::GetDefaultLibraryDirectory(char16_t* buffer, uint64_t* size) {
    return !defaultLibraryDirectory.empty() && Deliver(defaultLibraryDirectory, buffer, size);
}

// The result leaves out the terminator, but the buffer must have room for it: "/bin/app" has 8
// characters and yields 0 at a capacity of 8.
uint32_t HostPaths::GetExecutablePath(char* buffer, uint32_t capacity) {
    if (!Has(2))
        return 0;
    uint64_t size = capacity;
    return Deliver(executablePath, buffer, &size) ? executablePath.size() : 0;
}

HMODULE HostLibraries::LoadLibrary(const char* path) {
    std::error_code ignored;
    const auto file = HostPathOf(path);
    return Load(path, file ? std::filesystem::is_regular_file(*file, ignored) : names.contains(path));
}

HMODULE HostLibraries::LoadLibraryByName(const char* name) {
    if (!Has(2))
        return nullptr;
    return Load(name, names.contains(name));
}

HMODULE HostLibraries::Load(const std::string& library, bool exists) {
    // Recorded before the checks, so refused loads appear too.
    journal.Add("load " + library);
    if (!exists || (admit && !admit(library)))
        return nullptr;
    std::scoped_lock lock(m_mutex);
    m_modules.push_back(library);
    // Counts from one, because a null handle means failure.
    return reinterpret_cast<HMODULE>(m_modules.size());
}

void HostLibraries::FreeLibrary(HMODULE module) {
    std::scoped_lock lock(m_mutex);
    journal.Add("free " + m_modules.at(reinterpret_cast<uintptr_t>(module) - 1));
}
