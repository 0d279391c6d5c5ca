#pragma once

// The Direct3D 11 vendor extensions, for the compatibility layer's extension interfaces and for NvAPI. Each entry takes
// one of this library's own Direct3D 11 objects and acts on its context from the caller's thread; the contexts keep
// their own locking.

#include <d3d11.h>

// The context that a context, a device or the device's DXGI face stands for, or null for any other object. No
// reference is added: the caller's hold on the object keeps the context alive.
ID3D11DeviceContext* GetD3D11DeviceContext(IUnknown* object);

extern "C" {
void VLM_D3D11DeviceContext_BeginUAVOverlap(IUnknown* object);
void VLM_D3D11DeviceContext_EndUAVOverlap(IUnknown* object);
void VLM_D3D11DeviceContext_SetDepthBoundsTest(IUnknown* object, bool enable, float minDepth, float maxDepth);
void VLM_D3D11DeviceContext_MultiDrawInstancedIndirect(IUnknown* object, UINT drawCount, IUnknown* arguments,
                                                       UINT offset, UINT stride);
void VLM_D3D11DeviceContext_MultiDrawIndexedInstancedIndirect(IUnknown* object, UINT drawCount, IUnknown* arguments,
                                                              UINT offset, UINT stride);
HRESULT WINAPI AmdDxExtCreate11(ID3D11Device* device, void** extension);
}
