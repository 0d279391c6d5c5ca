#pragma once

// What every NvAPI function shares. Programs get the functions by id from nvapi_QueryInterface and call them from any
// thread, in the Windows convention. Unless a function says otherwise, a null pointer is refused before any effect.

#include <windows.h>

#include <algorithm>
#include <string>

class DXGIFactory;

enum NvAPI_Status : int32_t {
    NVAPI_OK = 0,
    NVAPI_ERROR = -1,
    NVAPI_INVALID_ARGUMENT = -5,
    NVAPI_INCOMPATIBLE_STRUCT_VERSION = -9,
    NVAPI_INVALID_COMBINATION = -103,
    NVAPI_SETTING_NOT_FOUND = -160,
    NVAPI_MOSAIC_NOT_ACTIVE = -176,
};

namespace nvapi {

// Null until a program has initialised NvAPI.
DXGIFactory* factory();

// Enters a function in the table under its name. The first of a name stays.
struct EntryPointRegistration {
    EntryPointRegistration(std::string name, void* implementation);
};

// The word with which a structure begins.
constexpr uint32_t VersionWord(uint32_t version, size_t size) {
    return version << 16 | static_cast<uint32_t>(size);
}

// Checks a structure against its kVersions. Families of functions differ in what they answer to another version.
template <class Structure>
NvAPI_Status CheckVersion(const Structure* structure, NvAPI_Status onMismatch) {
    if (!structure)
        return NVAPI_INVALID_ARGUMENT;
    return std::ranges::count(Structure::kVersions, structure->version) ? NVAPI_OK : onMismatch;
}

// Fills a structure if it is of a known version.
template <class Structure>
NvAPI_Status Fill(Structure* structure, NvAPI_Status onMismatch, auto fill) {
    const NvAPI_Status status = CheckVersion(structure, onMismatch);
    if (status == NVAPI_OK)
        fill(*structure);
    return status;
}

template <class T>
NvAPI_Status Answer(T* out, std::type_identity_t<T> value) {
    if (!out)
        return NVAPI_INVALID_ARGUMENT;
    *out = value;
    return NVAPI_OK;
}

// For an out pointer that the caller may leave null.
template <class T>
void AnswerIfAsked(T* out, std::type_identity_t<T> value) {
    Answer(out, value);
}

inline constexpr size_t kShortStringSize = 64;

// Writes the text and its NUL, and leaves the rest of the short string alone.
template <size_t kSize>
NvAPI_Status AnswerText(char* out, const char (&text)[kSize]) {
    static_assert(kSize <= kShortStringSize);
    if (!out)
        return NVAPI_INVALID_ARGUMENT;
    std::ranges::copy(text, out);
    return NVAPI_OK;
}

} // namespace nvapi

// Registers a function under a name.
#define NVAPI_REGISTER(name, function)                                                                                 \
    static const nvapi::EntryPointRegistration name##Registration(#name, reinterpret_cast<void*>(&function))

// Begins the definition of a function, and registers it.
#define NVAPI_FUNCTION(name, ...)                                                                                      \
    static NvAPI_Status WINAPI name(__VA_ARGS__);                                                                      \
    NVAPI_REGISTER(name, name);                                                                                        \
    static NvAPI_Status WINAPI name(__VA_ARGS__)

// A function that reads none of its arguments, and so may be called with any.
template <NvAPI_Status kStatus>
NvAPI_Status WINAPI NvAPI_Constant() {
    return kStatus;
}
#define NVAPI_CONSTANT(name, status) NVAPI_REGISTER(name, NvAPI_Constant<status>)
