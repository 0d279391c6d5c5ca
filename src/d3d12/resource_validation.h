#pragma once

// The rules by which the device accepts or refuses the description of a heap or a resource.

#include <d3d12.h>

class VLMDevice;

// What every query asks of a texture description: rows that a footprint can describe, and a single row of texels for
// a one-dimensional texture.
bool validateTextureRows(const D3D12_RESOURCE_DESC&);
// What creation and the allocation query ask: those rows, at least one texel and one slice, and no more mips than the
// largest extent allows. A description that passes this one passes the footprint query.
bool validateTextureShape(const D3D12_RESOURCE_DESC&);

bool validateHeapDescriptor(const D3D12_HEAP_DESC*);
bool validateBufferDescriptor(const D3D12_RESOURCE_DESC&, const D3D12_HEAP_PROPERTIES&, D3D12_RESOURCE_STATES);
bool validateTextureDescriptor(const VLMDevice&, const D3D12_RESOURCE_DESC&, D3D12_RESOURCE_STATES);
bool validateTextureDescriptor(const VLMDevice&, const D3D12_RESOURCE_DESC&, const D3D12_HEAP_PROPERTIES&,
                               D3D12_RESOURCE_STATES);

// What a reserved two-dimensional texture must meet besides.
bool validateReservedTextureDescriptor(const D3D12_RESOURCE_DESC&);

// `needsView` tells whether one of the formats has another channel layout than the resource's own.
bool validateCastableFormats(DXGI_FORMAT, UINT count, const DXGI_FORMAT* formats, bool& needsView);

bool HeapAllowsResource(D3D12_HEAP_FLAGS, const D3D12_RESOURCE_DESC&);
