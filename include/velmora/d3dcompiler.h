/*
 * Declares the functions that compile HLSL from memory or from a file into blobs, and one that
 * creates a blob of a given size.
 */
#pragma once

// The shader compiler's entry points.

#include <windows.h>

#include <d3dcommon.h>

// The address 1 is a marker for the default include handler, not an object, so never call through
// it.
#define D3D_COMPILE_STANDARD_FILE_INCLUDE (reinterpret_cast<ID3DInclude*>(uintptr_t{1}))

extern "C" {
HRESULT WINAPI D3DCompile(LPCVOID source, SIZE_T sourceSize, LPCSTR sourceName, const D3D_SHADER_MACRO* defines,
                          ID3DInclude* include, LPCSTR entryPoint, LPCSTR target, UINT flags1, UINT flags2,
                          ID3DBlob** code, ID3DBlob** errors);
HRESULT WINAPI D3DCompileFromFile(LPCWSTR fileName, const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                                  LPCSTR entryPoint, LPCSTR target, UINT flags1, UINT flags2, ID3DBlob** code,
                                  ID3DBlob** errors);
HRESULT WINAPI D3D10CreateBlob(SIZE_T size, ID3D10Blob** blob);
}
