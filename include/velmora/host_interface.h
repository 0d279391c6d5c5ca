#pragma once

// The services that a host hands to TAVI_Initialize.
//
// The position of every virtual function is fixed, so these classes have no virtual destructor and fill the positions
// that the library never calls. A function marked with a version exists only in services of that version or later.
// Calls come from any thread, in the native convention.

#include <windows.h>

#include <optional>
#include <string>

struct DXGI_OUTPUT_DESC;
class TAVIWindowInterface;

class TAVIInterface {
public:
    virtual uint32_t Version() = 0;

protected:
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    ~TAVIInterface() = default;
};

class TAVIEventInterface : public TAVIInterface {
public:
    virtual void Reserved3() {}
    virtual void SetEvent(HANDLE event) = 0;
    virtual void Reserved5() {}
    virtual void Reserved6() {}
    virtual void CloseEvent(HANDLE event) = 0; // version 3
    virtual HANDLE CreateSemaphore(uint32_t initialCount, uint32_t maximumCount) = 0;
    virtual void Reserved9() {}
    virtual void ReleaseSemaphore(HANDLE semaphore, uint32_t count) = 0;
    virtual void CloseSemaphore(HANDLE semaphore) = 0;
    virtual HANDLE DuplicateEvent(HANDLE event) = 0; // version 3; the library closes the duplicate
    virtual HANDLE ExportHandle(HANDLE handle) = 0;  // version 2; the application closes the result

    // Version 3. Calls the function with the address of a copy of the data; with `wait`, before returning.
    virtual void RunCallback(void (*function)(void*), bool wait, const void* data, uint64_t size) = 0;
};

struct TAVIMonitorEntry {
    HMONITOR monitor;
    uint32_t refreshRate;
    uint32_t kept[2];
    uint32_t width, height;
};

struct TAVIMonitorInfo {
    int32_t top, left, right, bottom;
    char16_t deviceName[32];
};
static_assert(sizeof(TAVIMonitorInfo) == 80);

struct TAVIDisplayMode {
    uint32_t bitsPerPixel, width, height, refreshNumerator, refreshDenominator;
};

// Indices count from 0 until the answer is false.
class TAVIMonitorInterface : public TAVIInterface {
public:
    virtual bool EnumMonitors(uint32_t index, TAVIMonitorEntry*) = 0;
    virtual bool EnumDisplayModes(HMONITOR, const char16_t* deviceName, uint32_t index,
                                  TAVIDisplayMode*) = 0;         // version 2
    virtual bool GetMonitorInfo(HMONITOR, TAVIMonitorInfo*) = 0; // version 2

    // Version 2. The width and height that were set are written back.
    virtual bool SetDisplayMode(HMONITOR, const DXGI_OUTPUT_DESC*, TAVIDisplayMode*) = 0;
};

class TAVIAdapterInterface : public TAVIInterface {
public:
    // Non-zero when the LUID was written.
    virtual uint32_t GetAdapterLuid(LUID*, uint32_t count) = 0;
};

enum class TAVIRegistryRoot : uint32_t { CurrentUser = 1, LocalMachine = 2 };
using TAVIRegistryKey = struct TAVIRegistryKey__*;

class TAVIRegistryInterface : public TAVIInterface {
public:
    virtual TAVIRegistryKey OpenKey(TAVIRegistryRoot, const std::string& path) = 0;
    virtual TAVIRegistryKey CreateKey(TAVIRegistryRoot, const std::string& path, uint32_t option, void* reserved) = 0;
    virtual void CloseKey(TAVIRegistryKey) = 0;
    virtual void SetDWord(TAVIRegistryKey, const std::string& name, uint32_t value) = 0;
    virtual void SetQWord(TAVIRegistryKey, const std::string& name, uint64_t value) = 0;
    virtual void SetString(TAVIRegistryKey, const std::string& name, const std::string& value) = 0;
    virtual void Reserved9() {}
    virtual void Reserved10() {}
    virtual void Reserved11() {}
    virtual bool GetString(TAVIRegistryKey, const std::string& name, std::string& value) = 0;
    virtual void Reserved13() {}
    virtual void DeleteValue(TAVIRegistryKey, const std::string* subkey, const std::string& name) = 0; // version 2

    std::optional<std::string> GetValue(TAVIRegistryKey key, const std::string& name) {
        std::string value;
        return GetString(key, name, value) ? std::optional(value) : std::nullopt;
    }
};

// A call with a null buffer gives the size that is needed, in units of the buffer and with the final NUL.
class TAVIPathsInterface : public TAVIInterface {
public:
    virtual bool ToHostPath(const char16_t* windowsPath, char* buffer, uint64_t* size) = 0;
    virtual bool ToWindowsPath(const char* hostPath, char16_t* buffer, uint64_t* size) = 0;
    virtual bool GetDefaultLibraryDirectory(char16_t* buffer, uint64_t* size) = 0;
    virtual uint32_t GetExecutablePath(char* buffer, uint32_t capacity) = 0; // version 2; the length, or 0
};

class TAVILibrariesInterface : public TAVIInterface {
public:
    virtual HMODULE LoadLibrary(const char* path) = 0;
    virtual void Reserved4() {}
    virtual void Reserved5() {}
    virtual void FreeLibrary(HMODULE) = 0;
    virtual HMODULE LoadLibraryByName(const char* name) = 0; // version 2
};

class TAVIAllocationsInterface : public TAVIInterface {
public:
    virtual void* Allocate(uint64_t size) = 0;
    virtual void Reserved4() {}
    virtual void Reserved5() {}
    virtual void Reserved6() {}
    virtual void MakeExecutable(void* block, uint64_t size) = 0;
    virtual void* AllocateNamed(const char* name, uint64_t size) = 0; // version 2
};

// Calls on objects of the Windows side.
class TAVIIUnknownInterface : public TAVIInterface {
public:
    virtual HRESULT QueryInterface(IUnknown* object, const GUID* id, void** result) = 0;
    virtual ULONG AddRef(IUnknown* object) = 0;
    virtual ULONG Release(IUnknown* object) = 0;
};

// Each getter is given the version that the library would like, and may answer with an older one or with null.
class TAVIInstanceInterface : public TAVIInterface {
public:
    virtual TAVIMonitorInterface* GetMonitorInterface(uint64_t* version) = 0;
    virtual TAVIRegistryInterface* GetRegistryInterface(uint64_t* version) = 0;
    virtual TAVIEventInterface* GetEventInterface(uint64_t* version) = 0;
    virtual TAVIWindowInterface* CreateWindowInterface(uint64_t* version, void* device) = 0;
    virtual TAVIAdapterInterface* GetAdapterInterface(uint64_t* version) = 0;         // version 2
    virtual TAVIPathsInterface* GetPathsInterface(uint64_t* version) = 0;             // version 3
    virtual TAVIAllocationsInterface* GetAllocationsInterface(uint64_t* version) = 0; // version 4
    virtual TAVILibrariesInterface* GetLibrariesInterface(uint64_t* version) = 0;     // version 5
    virtual TAVIIUnknownInterface* GetIUnknownInterface(uint64_t* version) = 0;       // version 6
    virtual bool CallbacksSuppressed() = 0;                                           // version 7
    virtual void InvokeCallback(void* callback, void* context) = 0;                   // version 7
};

// To be called before any other entry point. The instance and its services must live as long as the process.
extern "C" bool TAVI_Initialize(TAVIInstanceInterface* instance);
