// Finds the NGX library on the Windows side, and makes sure that programs will be able to load it.

#include "dxgi/adapter.h"

#include "boundary/diagnostics.h"
#include "boundary/host_services.h"
#include "boundary/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr size_t kLongestDirectory = 129;

std::optional<std::u16string> WindowsDirectory() {
    if (const char* directory = std::getenv("VLM_NVNGX_PATH"))
        return wstringFromLPCSTR(directory);
    return GetDefaultLibraryDirectory();
}

bool IsFile(const std::string& hostPath) {
    struct stat status;
    return stat(hostPath.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

bool LibrariesLoad(TAVILibrariesInterface& libraries, const std::string& hostPath) {
    const auto loaded = [&](HMODULE module) {
        if (module)
            libraries.FreeLibrary(module);
        return module != nullptr;
    };

    // The host takes eight bits of each unit, so a wider one would turn the path into another file's.
    const std::u16string path = ToWindowsPath(hostPath).value_or(u"");
    if (std::ranges::any_of(path, [](char16_t unit) { return unit > UINT8_MAX; }))
        return false;

    return loaded(libraries.LoadLibrary(stringFromLPCWSTR(path.c_str()).c_str())) &&
           loaded(libraries.Version() >= 2 ? libraries.LoadLibraryByName("nvapi64") : libraries.LoadLibrary("nvapi64"));
}

std::optional<std::string> LocateLibrary() {
    if (!getEnvBoolPublic("VLM_ENABLE_ZIRELFX", false) || !TAVIOSInterface::Paths)
        return std::nullopt;

    const std::optional<std::u16string> directory = WindowsDirectory();
    const std::optional<std::string> hostDirectory = directory ? ToHostPath(*directory) : std::nullopt;
    if (!hostDirectory || directory->size() > kLongestDirectory)
        return std::nullopt;

    const std::string library = *hostDirectory + (hostDirectory->ends_with('/') ? "" : "/") + "nvngx.dll";
    if (!IsFile(library) || (TAVIOSInterface::Libraries && !LibrariesLoad(*TAVIOSInterface::Libraries, library)))
        return std::nullopt;
    return PKStringFromLPCWSTR(directory->c_str());
}

} // namespace

const std::optional<std::string>& DXGIAdapter::nvngxDLLLocation() {
    static const auto* location = new std::optional(LocateLibrary());
    return *location;
}
