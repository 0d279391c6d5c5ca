/*
 * Answers a handful of Windows calls on a POSIX system. Event calls go to the installed host, so
 * Host::Install has to come first. Module calls go to the dynamic loader: a known DLL name yields
 * one shared handle, in which GetProcAddress then looks up symbols.
 */
#include "windows_calls.h"

#include "host/host.h"

#include <d3d12.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr std::string_view kVelmoraModules[] = {"d3d11.dll", "d3d12.dll", "dxgi.dll", "d3dcompiler_47.dll"};

// Windows compares module names without regard to case.
bool IsVelmoraModule(std::string_view name) {
    // Taken as unsigned char because std::tolower is undefined for negative values.
    const auto sameLetters = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
    return std::ranges::any_of(kVelmoraModules,
                               [&](std::string_view module) { return std::ranges::equal(name, module, sameLetters); });
}

// The handle of the library that D3D12CreateDevice lives in, without loading anything.
HMODULE VelmoraHandle() {
    // Looked up once, on first use; later calls return the same handle, or the same null.
    static const HMODULE handle = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&D3D12CreateDevice), &info))
            return HMODULE{};
        // RTLD_NOLOAD gives a handle only if the library is already in the process.
        return static_cast<HMODULE>(dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD));
    }();
    return handle;
}

} // namespace

HANDLE WINAPI CreateEvent(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR) {
    return Host::Instance().events.CreateEvent(manualReset, initialState);
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (Host::Instance().events.Wait(handle, milliseconds))
        return WAIT_OBJECT_0;
    // An endless wait ends without the object only when the handle is bad.
    return milliseconds == INFINITE ? WAIT_FAILED : WAIT_TIMEOUT;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    return Host::Instance().events.CloseHandle(handle);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    return name && IsVelmoraModule(name) ? VelmoraHandle() : nullptr;
}

// Loads nothing: a name outside kVelmoraModules gives null here too.
HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    return GetModuleHandleA(name);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    return module && name ? reinterpret_cast<FARPROC>(dlsym(module, name)) : nullptr;
}
