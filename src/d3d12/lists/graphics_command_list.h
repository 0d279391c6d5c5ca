#pragma once

#include "boundary/ref.h"
#include "d3d12/device_child.h"
#include "encoding/command_list.h"

#include <span>

class D3D12CommandAllocator;
class VLMTexture;
class ZRLBuffer;

constexpr VLMCommandList::Type D3D12ToVLMCommandListType(D3D12_COMMAND_LIST_TYPE type) {
    switch (type) {
    case D3D12_COMMAND_LIST_TYPE_BUNDLE: return VLMCommandList::Type::Bundle;
    case D3D12_COMMAND_LIST_TYPE_COMPUTE: return VLMCommandList::Type::Compute;
    case D3D12_COMMAND_LIST_TYPE_COPY: return VLMCommandList::Type::Copy;
    default: return VLMCommandList::Type::Direct;
    }
}

// What the lists of both paths and the bundles share. Each answers this class's identifier with this part. One thread
// records a list at a time.
class D3D12GraphicsCommandList : public virtual VLMUnknown {
public:
    // What a queue submits: the current recording. Null for a bundle.
    virtual VLMCommandList* BackingList() = 0;

    virtual HRESULT Close() = 0;
    virtual HRESULT Reset(ID3D12CommandAllocator*, ID3D12PipelineState* initialState) = 0;
    virtual void SetPipelineState(ID3D12PipelineState*) = 0;

    // The descriptors are read during the call.
    virtual void ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE, const FLOAT color[4], UINT rectCount,
                                       const D3D12_RECT*) = 0;
    virtual void ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE, D3D12_CLEAR_FLAGS, FLOAT depth, UINT8 stencil,
                                       UINT rectCount, const D3D12_RECT*) = 0;
    virtual void ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE, ID3D12Resource*,
                                              const UINT values[4], UINT rectCount, const D3D12_RECT*) = 0;

    // Of every level and slice, and of every byte. The device asks these of a direct-path list only.
    virtual void FillTexture(VLMTexture&, const FLOAT color[4]) {}
    virtual void FillBuffer(ZRLBuffer*, uint8_t value) {}
};

// A bundle, or else a list of the device's path. The type is direct, bundle, compute or copy. With an allocator, which
// is of that type and has no list bound, it comes out open; without one, closed.
AppRef<D3D12GraphicsCommandList> MakeD3D12GraphicsCommandList(D3D12Device&, D3D12_COMMAND_LIST_TYPE,
                                                              D3D12CommandAllocator*, DeviceHold);
