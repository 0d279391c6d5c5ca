#pragma once

#include "host/service.h"

#include <functional>
#include <set>

// Drive Z: is the root of the file system; there is no other.
class HostPaths final : public HostService<TAVIPathsInterface, 3> {
public:
    std::u16string defaultLibraryDirectory; // none when empty
    std::string executablePath;             // none when empty

    bool ToHostPath(const char16_t* windowsPath, char* buffer, uint64_t* size) override;
    bool ToWindowsPath(const char* hostPath, char16_t* buffer, uint64_t* size) override;
    bool GetDefaultLibraryDirectory(char16_t* buffer, uint64_t* size) override;
    uint32_t GetExecutablePath(char* buffer, uint32_t capacity) override;
};

// There is no Windows code to run here, so loading a library only finds it: by path if its file exists, by name if
// the name is listed.
class HostLibraries final : public HostService<TAVILibrariesInterface, 2> {
public:
    std::set<std::string> names{"nvapi64"};

    // Asked before each load, and may refuse it.
    std::function<bool(const std::string&)> admit;

    HMODULE LoadLibrary(const char* path) override;
    HMODULE LoadLibraryByName(const char* name) override;
    void FreeLibrary(HMODULE) override;

    // "load <path or name>" and "free <path or name>".
    Journal journal;

private:
    HMODULE Load(const std::string& library, bool exists);

    std::mutex m_mutex;
    std::vector<std::string> m_modules;
};
