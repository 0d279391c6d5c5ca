/*
 * Puts the Direct3D queue interface, the core submission queue and the source of a swap chain's
 * presents into one object. Public calls resolve interface pointers and pass the work down to
 * VLMCommandQueue. In the other direction, private overrides supply the encoder to the core queue,
 * and the device and queue to the presenting side.
 */
#pragma once

#include "d3d12/device_child.h"
#include "dxgi/front_end.h"
#include "encoding/command_queue.h"

// Direct3D's face of a submission queue. Usable from any thread. The device's internal queue has no worker thread: what
// it is given is encoded and committed by the caller.
class D3D12CommandQueue final : public D3D12ChildObject<D3D12CommandQueue, ID3D12CommandQueue, ID3D12Pageable>,
                                public VLMCommandQueue,
                                public DXGIPresentSource {
public:
    D3D12CommandQueue(D3D12Device&, const D3D12_COMMAND_QUEUE_DESC&, bool statistics,
                      DeviceHold = DeviceHold::Application);

    void* AsInterface(REFGUID id) override;

    // Does nothing when the array is null and the count is not zero. Lists keep their order even
    // when the call is split into several submissions.
    void ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists);
    // Returns E_INVALIDARG when the interface does not resolve to a D3D12Fence, as Wait does.
    HRESULT Signal(ID3D12Fence*, UINT64 value);
    HRESULT Wait(ID3D12Fence*, UINT64 value);

    // Has an effect only where placement sparse is enabled and the resource is reserved. A null
    // heap is allowed.
    void UpdateTileMappings(ID3D12Resource*, UINT regionCount, const D3D12_TILED_RESOURCE_COORDINATE* regionStarts,
                            const D3D12_TILE_REGION_SIZE* regionSizes, ID3D12Heap*, UINT rangeCount,
                            const D3D12_TILE_RANGE_FLAGS* rangeFlags, const UINT* heapOffsets, const UINT* tileCounts,
                            D3D12_TILE_MAPPING_FLAGS);
    void CopyTileMappings(ID3D12Resource* destination, const D3D12_TILED_RESOURCE_COORDINATE* destinationStart,
                          ID3D12Resource* source, const D3D12_TILED_RESOURCE_COORDINATE* sourceStart,
                          const D3D12_TILE_REGION_SIZE*, D3D12_TILE_MAPPING_FLAGS);

    void SetMarker(UINT, const void*, UINT) {}
    void BeginEvent(UINT, const void*, UINT) {}
    void EndEvent() {}
    HRESULT GetTimestampFrequency(UINT64* frequency);
    HRESULT GetClockCalibration(UINT64* gpuTimestamp, UINT64* cpuTimestamp);
    D3D12_COMMAND_QUEUE_DESC GetDesc() const { return m_creationDesc; }

private:
    std::unique_ptr<VLMCommandEncoder> CreateEncoderInstance() override;

    DXGISwapchainAPI PresentAPI() const override { return DXGISwapchainAPI::D3D12; }
    VLMDevice& PresentDevice() override { return GetCoreDevice(); }
    VLMCommandQueue* PresentQueue() override { return this; }
    bool PresentsRaytracing() const override;

    void Submit(std::span<ID3D12CommandList* const>);
    void CountTileUpdate() const;

    // What GetDesc reports: the description given at creation, with a node mask of at least 1.
    D3D12_COMMAND_QUEUE_DESC m_creationDesc;
};
