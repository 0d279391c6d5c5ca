#include "boundary/host_services.h"

#include <algorithm>

TAVIInstanceInterface* TAVIOSInterface::Instance;
TAVIEventInterface* TAVIOSInterface::Event;
TAVIMonitorInterface* TAVIOSInterface::Monitor;
TAVIAdapterInterface* TAVIOSInterface::Adapter;
TAVIRegistryInterface* TAVIOSInterface::Registry;
TAVIPathsInterface* TAVIOSInterface::Paths;
TAVIAllocationsInterface* TAVIOSInterface::Allocations;
TAVILibrariesInterface* TAVIOSInterface::Libraries;
TAVIIUnknownInterface* TAVIOSInterface::IUnknownIface;

namespace {

struct ServiceRequest {
    uint64_t version;
    uint32_t sinceInstanceVersion = 0;
};

template <class Service>
void Connect(Service*& slot, Service* (TAVIInstanceInterface::*getter)(uint64_t*), ServiceRequest request) {
    TAVIInstanceInterface* instance = TAVIOSInterface::Instance;
    if (request.sinceInstanceVersion != 0 && instance->Version() < request.sinceInstanceVersion)
        return;
    slot = (instance->*getter)(&request.version);
    if (slot)
        slot->Version();
}

// Asks a path operation for its size, then for its text.
template <class Unit, class Operation>
std::optional<std::basic_string<Unit>> ReadPath(Operation operation) {
    if (!TAVIOSInterface::Paths)
        return std::nullopt;
    uint64_t size = 0;
    operation(nullptr, &size);
    std::basic_string<Unit> path(size, Unit{});
    if (size == 0 || !operation(path.data(), &size))
        return std::nullopt;
    return path.c_str();
}

} // namespace

extern "C" VLM_EXPORT bool TAVI_Initialize(TAVIInstanceInterface* instance) {
    using Host = TAVIInstanceInterface;
    using Slots = TAVIOSInterface;
    if (!instance)
        return false;

    instance->Version();
    Slots::Instance = instance;
    Connect(Slots::Event, &Host::GetEventInterface, {.version = 3});
    Connect(Slots::Monitor, &Host::GetMonitorInterface, {.version = 2});
    Connect(Slots::Adapter, &Host::GetAdapterInterface, {.version = 1, .sinceInstanceVersion = 2});
    Connect(Slots::Registry, &Host::GetRegistryInterface, {.version = 2});
    Connect(Slots::Paths, &Host::GetPathsInterface, {.version = 3, .sinceInstanceVersion = 3});
    Connect(Slots::Allocations, &Host::GetAllocationsInterface, {.version = 2, .sinceInstanceVersion = 4});
    Connect(Slots::Libraries, &Host::GetLibrariesInterface, {.version = 2, .sinceInstanceVersion = 5});
    Connect(Slots::IUnknownIface, &Host::GetIUnknownInterface, {.version = 1, .sinceInstanceVersion = 6});
    return true;
}

HRESULT QueryApplicationInterface(IUnknown* object, REFIID id, void** result) {
    auto* host = TAVIOSInterface::IUnknownIface;
    return host ? host->QueryInterface(object, &id, result) : object->QueryInterface(id, result);
}

void ApplicationObjectCount::Retain(IUnknown* object) {
    auto* host = TAVIOSInterface::IUnknownIface;
    host ? host->AddRef(object) : object->AddRef();
}

void ApplicationObjectCount::Release(IUnknown* object) {
    auto* host = TAVIOSInterface::IUnknownIface;
    host ? host->Release(object) : object->Release();
}

std::optional<std::string> ToHostPath(const std::u16string& windowsPath) {
    return ReadPath<char>([&](char* buffer, uint64_t* size) {
        return TAVIOSInterface::Paths->ToHostPath(windowsPath.c_str(), buffer, size);
    });
}

std::optional<std::u16string> ToWindowsPath(const std::string& hostPath) {
    return ReadPath<char16_t>([&](char16_t* buffer, uint64_t* size) {
        return TAVIOSInterface::Paths->ToWindowsPath(hostPath.c_str(), buffer, size);
    });
}

std::optional<std::u16string> GetDefaultLibraryDirectory() {
    return ReadPath<char16_t>([](char16_t* buffer, uint64_t* size) {
        return TAVIOSInterface::Paths->GetDefaultLibraryDirectory(buffer, size);
    });
}

std::optional<std::string> GetHostExecutablePath() {
    constexpr uint32_t kCapacity = 16384;
    if (!HostOffers(TAVIOSInterface::Paths, 2))
        return std::nullopt;
    std::string path(kCapacity, '\0');
    path.resize(std::min(TAVIOSInterface::Paths->GetExecutablePath(path.data(), kCapacity), kCapacity));
    return path.empty() ? std::nullopt : std::optional<std::string>(path.c_str());
}
