#pragma once

// Between Direct3D 12's descriptions of heaps and resources and the core's.

#include "core/resource_desc.h"

#include <d3d12.h>

constexpr bool IsBuffer(const D3D12_RESOURCE_DESC& desc) {
    return desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER;
}

constexpr bool IsTexture(const D3D12_RESOURCE_DESC& desc) {
    return desc.Dimension >= D3D12_RESOURCE_DIMENSION_TEXTURE1D && desc.Dimension <= D3D12_RESOURCE_DIMENSION_TEXTURE3D;
}

constexpr UINT64 DefaultPlacementAlignment(const D3D12_RESOURCE_DESC& desc) {
    return IsTexture(desc) && desc.SampleDesc.Count > 1 ? D3D12_DEFAULT_MSAA_RESOURCE_PLACEMENT_ALIGNMENT
                                                        : D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT;
}

// The mips from a texture's largest extent down to a single texel; 0 when it has no texel.
UINT FullMipChain(const D3D12_RESOURCE_DESC&);

// Leaves out the sampler-feedback region, which nothing reads.
D3D12_RESOURCE_DESC ToResourceDesc(const D3D12_RESOURCE_DESC1&);
inline const D3D12_RESOURCE_DESC& ToResourceDesc(const D3D12_RESOURCE_DESC& desc) {
    return desc;
}

// `needsView` is for a texture that will be viewed with another channel layout.
VLMResourceDesc D3D12ToVLMResourceDesc(const D3D12_RESOURCE_DESC&, bool needsView = false);
D3D12_RESOURCE_DESC VLMToD3D12ResourceDesc(const VLMResourceDesc&);

VLMHeapCPUCaching D3D12ToVLMCPUCaching(const D3D12_HEAP_PROPERTIES&);
VLMHeapDesc D3D12ToVLMHeapDesc(const D3D12_HEAP_DESC&);
D3D12_HEAP_DESC VLMToD3D12HeapDesc(const VLMHeapDesc&);

D3D12_RESOURCE_STATES D3D12BarrierLayoutToD3D12ResourceState(D3D12_BARRIER_LAYOUT);
