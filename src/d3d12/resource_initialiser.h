#pragma once

#include "core/device.h"
#include "d3d12/command_allocator.h"
#include "d3d12/command_queue.h"
#include "d3d12/lists/graphics_command_list.h"

// Gives new textures and heaps their first contents, on a queue of its own: everything that has been made since the
// last time goes in one submission. Used under the device's initialisation lock.
class ResourceInitialiser {
public:
    explicit ResourceInitialiser(D3D12Device&);
    ~ResourceInitialiser();

    // Each object is a VLMHeap or a D3D12Texture, and is held until it has been zeroed.
    void Initialise(std::span<const InternalRef<VLMUnknown>> objects);

    // What to wait for while a submission is still running.
    VLMDevice::InitialisationFence Outstanding() const;

private:
    class Batch;

    void ResetList();
    void SubmitBlits(ZRLCommandBuffer&);

    D3D12Device& m_device;
    const InternalRef<D3D12CommandQueue> m_queue;
    const InternalRef<D3D12CommandAllocator> m_allocator;
    InternalRef<D3D12GraphicsCommandList> m_list; // made when first needed
    const InternalRef<VLMFence> m_submitted, m_blitted;
    uint64_t m_submissionCount = 0, m_blitCount = 0;
};
