/*
 * Places a heap's descriptors in one upload buffer behind an 8-byte header, and records where
 * descriptor 0 lies for the CPU and the GPU.
 */
#include "core/descriptor_heap.h"

#include "core/device.h"

VLMDescriptorHeap::VLMDescriptorHeap(VLMDevice* device, uint32_t count, uint32_t descriptorSize)
    : m_device(device),
      m_count(count),
      m_descriptorSize(descriptorSize),
      m_buffer(device->CreateResource({.type = VLMHeapType::Upload},
                                      VLMResourceDesc::Buffer(kHeaderSize + uint64_t{count} * descriptorSize), true)) {
    if (!m_buffer) {
        m_constructionResult = E_OUTOFMEMORY;
        return;
    }
    const VLMResource::Entry& entry = m_buffer->GetCurrentEntry();
    // Descriptor i begins 8 + i * descriptorSize bytes into the buffer.
    m_cpuStart = static_cast<std::byte*>(entry.contents) + kHeaderSize;
    m_gpuStart = entry.gpuAddress + kHeaderSize;
}

VLMDescriptorHeap::~VLMDescriptorHeap() = default;
