#pragma once

#include "boundary/export.h"

#include <host_interface.h>

// The host's services. TAVI_Initialize fills the slots before anything else runs; after that they are only read.
// Any of them may be null.
struct VLM_EXPORT TAVIOSInterface {
    static TAVIInstanceInterface* Instance;
    static TAVIEventInterface* Event;
    static TAVIMonitorInterface* Monitor;
    static TAVIAdapterInterface* Adapter;
    static TAVIRegistryInterface* Registry;
    static TAVIPathsInterface* Paths;
    static TAVIAllocationsInterface* Allocations;
    static TAVILibrariesInterface* Libraries;
    static TAVIIUnknownInterface* IUnknownIface;
};

inline bool HostOffers(TAVIInterface* service, uint32_t version) {
    return service && service->Version() >= version;
}

// IUnknown calls on an object of the Windows side: through the host where it offers to make them.
HRESULT QueryApplicationInterface(IUnknown* object, REFIID id, void** result);

struct ApplicationObjectCount {
    static void Retain(IUnknown* object);
    static void Release(IUnknown* object);
};

// The host's path conversions. Nothing when it lacks the service or refuses.
std::optional<std::string> ToHostPath(const std::u16string& windowsPath);
std::optional<std::u16string> ToWindowsPath(const std::string& hostPath);
std::optional<std::u16string> GetDefaultLibraryDirectory();
std::optional<std::string> GetHostExecutablePath();
