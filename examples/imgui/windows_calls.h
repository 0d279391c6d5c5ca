#pragma once

// The few Windows calls that ImGui's renderers make besides Direct3D and DXGI. Events are the host's; the Direct3D and
// DXGI modules are all one library, libvelmora.so, already loaded by the program.

#include <windows.h>

using FARPROC = LONG_PTR(WINAPI*)();

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

HANDLE WINAPI CreateEvent(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCSTR name);
DWORD WINAPI WaitForSingleObject(HANDLE, DWORD milliseconds);
BOOL WINAPI CloseHandle(HANDLE);

// Null for a module that is not one of Velmora's.
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
HMODULE WINAPI LoadLibraryA(LPCSTR name);
FARPROC WINAPI GetProcAddress(HMODULE, LPCSTR name);
