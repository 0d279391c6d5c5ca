/*
 * Implements the host's small services and the parts of Host that tie them together. Calls on
 * Windows objects are counted and passed on through the objects' own function tables, and memory
 * comes straight from the system in pages.
 */
#include "host/host.h"

#include <sys/mman.h>

uint32_t HostAdapter::GetAdapterLuid(LUID* result, uint32_t) {
    if (luid)
        *result = *luid;
    return luid.has_value();
}

// The journal entry is written first, so failed requests are listed as well. The inner parentheses
// build a string; name + ' ' alone would be pointer arithmetic.
void* HostAllocations::Map(const char* name, uint64_t size) {
    journal.Add(name + (' ' + std::to_string(size)));
    void* block =
        exhausted ? MAP_FAILED : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

// Write access ends here, so the contents must be written beforehand.
void HostAllocations::MakeExecutable(void* block, uint64_t size) {
    mprotect(block, size, PROT_READ | PROT_EXEC);
}

HRESULT HostObjects::QueryInterface(IUnknown* object, const GUID* id, void** result) {
    ++calls;
    return object->QueryInterface(*id, result);
}

ULONG HostObjects::AddRef(IUnknown* object) {
    ++calls;
    return object->AddRef();
}

ULONG HostObjects::Release(IUnknown* object) {
    ++calls;
    return object->Release();
}

Host& Host::Instance() {
    // Allocated and never deleted, so no destructor runs at exit while other threads may still use
    // the host.
    static auto* const host = new Host;
    return *host;
}

TAVIWindowInterface* Host::CreateWindowInterface(uint64_t*, void* device) {
    return windows.CreateObject(static_cast<ZRLDevice*>(device));
}

void Host::InvokeCallback(void* callback, void* context) {
    if (!Has(7))
        return;
    // The cast carries the Windows convention, without which the callback would look for its
    // argument in the wrong register.
    reinterpret_cast<void(WINAPI*)(void*)>(callback)(context);
}

size_t Host::CallsBeyondVersion() const {
    return callsBeyondVersion + events.callsBeyondVersion + monitors.callsBeyondVersion + adapter.callsBeyondVersion +
           registry.callsBeyondVersion + paths.callsBeyondVersion + allocations.callsBeyondVersion +
           libraries.callsBeyondVersion + objects.callsBeyondVersion + windows.callsBeyondVersion;
}
