#pragma once

// A host for programs that run without a compatibility layer: the tests, benchmarks and examples. It offers every
// service at its newest version unless told otherwise before Install.

#include "host/events.h"
#include "host/files.h"
#include "host/monitors.h"
#include "host/registry.h"
#include "host/window.h"

#include <atomic>

class HostAdapter final : public HostService<TAVIAdapterInterface, 1> {
public:
    std::optional<LUID> luid;

    uint32_t GetAdapterLuid(LUID* result, uint32_t count) override;
};

// Whole pages, never given back.
class HostAllocations final : public HostService<TAVIAllocationsInterface, 2> {
public:
    bool exhausted = false;

    void* Allocate(uint64_t size) override { return Map("", size); }
    void* AllocateNamed(const char* name, uint64_t size) override { return Has(2) ? Map(name, size) : nullptr; }
    void MakeExecutable(void* block, uint64_t size) override;

    // "<name> <size>" for each block.
    Journal journal;

private:
    void* Map(const char* name, uint64_t size);
};

// The Windows side lives in this process, so its objects are called through their own tables.
class HostObjects final : public HostService<TAVIIUnknownInterface, 1> {
public:
    std::atomic<size_t> calls = 0;

    HRESULT QueryInterface(IUnknown* object, const GUID* id, void** result) override;
    ULONG AddRef(IUnknown* object) override;
    ULONG Release(IUnknown* object) override;
};

class Host final : public HostService<TAVIInstanceInterface, 7> {
public:
    // The process's host, which lives until the process ends.
    static Host& Instance();

    // Hands it to the library.
    static Host& Install() {
        TAVI_Initialize(&Instance());
        return Instance();
    }

    HostEvents events;
    HostMonitors monitors;
    HostAdapter adapter;
    HostRegistry registry;
    HostPaths paths;
    HostAllocations allocations;
    HostLibraries libraries;
    HostObjects objects;
    HostWindows windows;

    // As when the Windows side is shutting down and its code can no longer be called.
    std::atomic<bool> callbacksSuppressed = false;

    // "<service> <version>" for each service that was asked for.
    Journal journal;

    // Of all services, the window objects and the instance itself.
    size_t CallsBeyondVersion() const;

    TAVIMonitorInterface* GetMonitorInterface(uint64_t* wanted) override {
        return Offer("monitor", monitors, *wanted, 1);
    }
    TAVIRegistryInterface* GetRegistryInterface(uint64_t* wanted) override {
        return Offer("registry", registry, *wanted, 1);
    }
    TAVIEventInterface* GetEventInterface(uint64_t* wanted) override { return Offer("event", events, *wanted, 1); }
    TAVIAdapterInterface* GetAdapterInterface(uint64_t* wanted) override {
        return Offer("adapter", adapter, *wanted, 2);
    }
    TAVIPathsInterface* GetPathsInterface(uint64_t* wanted) override { return Offer("paths", paths, *wanted, 3); }
    TAVIAllocationsInterface* GetAllocationsInterface(uint64_t* wanted) override {
        return Offer("allocations", allocations, *wanted, 4);
    }
    TAVILibrariesInterface* GetLibrariesInterface(uint64_t* wanted) override {
        return Offer("libraries", libraries, *wanted, 5);
    }
    TAVIIUnknownInterface* GetIUnknownInterface(uint64_t* wanted) override {
        return Offer("unknown", objects, *wanted, 6);
    }
    TAVIWindowInterface* CreateWindowInterface(uint64_t* wanted, void* device) override;
    bool CallbacksSuppressed() override { return Has(7) && callbacksSuppressed; }
    void InvokeCallback(void* callback, void* context) override;

private:
    Host() = default;

    template <class Service>
    Service* Offer(const std::string& name, Service& service, uint64_t wanted, uint32_t since) {
        if (!Has(since))
            return nullptr;
        journal.Add(name + ' ' + std::to_string(wanted));
        return service.offered ? &service : nullptr;
    }
};
