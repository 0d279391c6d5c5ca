/*
 * Supplies the types, calling convention and interface identifiers with which Direct3D and DXGI
 * headers compile outside Windows while keeping the Windows binary layout. Identifiers are
 * attached to types by specialising vlm_uuid, which __uuidof reads and IID_PPV_ARGS and the typed
 * QueryInterface build on. The order matters: the base types come before winerror.h and midl.h,
 * and IID_IUnknown before the declaration that ties it to IUnknown.
 */
#pragma once

// The Windows base types that the Direct3D and DXGI declarations stand on, as they are on x86-64 Windows:
// LONG has 32 bits, WCHAR has 16, and every call uses the Windows x64 convention.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The compiler's default convention on other x86-64 systems passes arguments in different
// registers, so a function or function pointer shared with Windows code has to carry this
// attribute.
#define WINAPI __attribute__((ms_abi))
#define STDMETHODCALLTYPE WINAPI
#define APIENTRY WINAPI
#define CALLBACK WINAPI
#define __stdcall WINAPI

using BYTE = uint8_t;
using UCHAR = uint8_t;
using UINT8 = uint8_t;
using INT8 = int8_t;
using BOOLEAN = uint8_t;
using WORD = uint16_t;
using USHORT = uint16_t;
using UINT16 = uint16_t;
using SHORT = int16_t;
using INT16 = int16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using UINT32 = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using INT32 = int32_t;
using BOOL = int32_t;
using WINBOOL = BOOL;
using HRESULT = int32_t;
using UINT64 = uint64_t;
using ULONGLONG = uint64_t;
using INT64 = int64_t;
using LONGLONG = int64_t;
using SIZE_T = size_t;
using UINT_PTR = uintptr_t;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using FLOAT = float;
using DOUBLE = double;
using CHAR = char;
using WCHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;

using HANDLE = void*;
using HWND = struct HWND__*;
using HDC = struct HDC__*;
using HMONITOR = struct HMONITOR__*;
using HINSTANCE = struct HINSTANCE__*;
using HMODULE = HINSTANCE;
using RPC_IF_HANDLE = void*;

#define VOID void
#define CONST const
#define TRUE 1
#define FALSE 0
#define INFINITE 0xFFFFFFFFu
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(intptr_t{-1}))
// Works for true arrays only; a pointer would compile and give a meaningless count.
#define _countof(array) (sizeof(array) / sizeof((array)[0]))
#define ARRAYSIZE(array) _countof(array)
#define ZeroMemory(destination, size) std::memset((destination), 0, (size))

struct RECT {
    LONG left, top, right, bottom;
};

struct POINT {
    LONG x, y;
};

struct SIZE {
    LONG cx, cy;
};

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

// The low half comes first, as x86-64 is little-endian: a QuadPart of 0x100000002 reads as LowPart
// 2 and HighPart 1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};

#include "winerror.h"

// The fields fill 4 + 2 + 2 + 8 = 16 bytes with no padding, which is what allows comparison by
// memcmp.
struct GUID {
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];

    constexpr bool operator==(const GUID& other) const {
        // memcmp cannot run during constant evaluation, so that case compares field by field.
        if (!std::is_constant_evaluated())
            return std::memcmp(this, &other, sizeof(GUID)) == 0;
        bool equal = Data1 == other.Data1 && Data2 == other.Data2 && Data3 == other.Data3;
        for (size_t i = 0; i < sizeof Data4; ++i)
            equal = equal && Data4[i] == other.Data4[i];
        return equal;
    }
};
using IID = GUID;
using CLSID = GUID;
using UUID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}

// Identifiers are constants of every translation unit, so a program needs no library to link them from.
#ifndef VLM_GUID_ATTRIBUTES
#define VLM_GUID_ATTRIBUTES [[gnu::visibility("default")]]
#endif
#define DEFINE_GUID(name, l, w1, w2, ...)                                                                              \
    extern "C" VLM_GUID_ATTRIBUTES inline constexpr GUID name = {l, w1, w2, {__VA_ARGS__}}

// `vlm_uuid<T>::uuid` is the identifier of the interface or class T.
template <class T>
struct vlm_uuid;

// The value is variadic because braces do not protect commas from the preprocessor. A template may
// not have C linkage, hence extern "C++" for uses inside extern "C" blocks.
#define VLM_DECLARE_UUID(Type, ...)                                                                                    \
    extern "C++" {                                                                                                     \
    template <>                                                                                                        \
    struct [[gnu::visibility("default")]] vlm_uuid<Type> {                                                             \
        VLM_GUID_ATTRIBUTES static constexpr GUID uuid = __VA_ARGS__;                                                  \
    };                                                                                                                 \
    }
#define __CRT_UUID_DECL(Type, l, w1, w2, ...) VLM_DECLARE_UUID(Type, {l, w1, w2, {__VA_ARGS__}})
// Takes a type or an expression and strips references, one pointer level and const. A type without
// a declared identifier fails to compile, since the primary template is never defined.
#define __uuidof(typeOrValue)                                                                                          \
    vlm_uuid<std::remove_cv_t<std::remove_pointer_t<std::remove_cvref_t<__typeof__(typeOrValue)>>>>::uuid
// Expands to two arguments. Taking the identifier from the pointer's own type keeps the two from
// disagreeing.
#define IID_PPV_ARGS(out) __uuidof(**(out)), reinterpret_cast<void**>(out)

#include "midl.h"

DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// The order of these three functions fixes the first three slots of the function table of every
// derived interface. Another virtual function, even a destructor, would shift the slots that
// Windows callers use.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

    // Not virtual, so it takes no slot in the table.
    template <class Interface>
    HRESULT QueryInterface(Interface** object) {
        return QueryInterface(vlm_uuid<Interface>::uuid, reinterpret_cast<void**>(object));
    }
};
VLM_DECLARE_UUID(IUnknown, IID_IUnknown)
