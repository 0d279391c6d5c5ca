#pragma once

// The buffer flavour of VLMResource: mapped in place, with a cache of the typed views over it.

#include "core/resource.h"
#include "core/view_cache.h"
#include "core/views.h"

class VLMBuffer : public VLMResource {
public:
    // Storage for a committed buffer; empty when the GPU refuses. What the allocator gives is not zeroed.
    static Entry CreateBuffer(VLMDevice*, uint64_t length, ZRLResourceOptions, uint64_t alignment, bool fromAllocator);

    bool IsCPUAccessible() const { return m_cpuAccessible; }

    // A view of the current entry, or of the one named. Its texture-buffer view goes into the pool's slot when a pool
    // is given, and into the cache otherwise, from where Direct3D 11 gives it back by its key.
    VLMBufferView GetView(const VLMBufferViewDesc&, ZRLTextureViewPool* pool = nullptr, uint32_t index = 0);
    VLMBufferView GetView(const Entry& viewed, const VLMBufferViewDesc&, ZRLTextureViewPool* = nullptr, uint32_t = 0);
    void ReleaseTexView(const VLMTextureBufferViewDesc& key) { m_views.Release(key); }

    ZRLTextureDescriptor CreateTextureDescriptor(DXGI_FORMAT, uint64_t width);

protected:
    VLMBuffer(VLMDevice*, VLMHeapType, const VLMResourceDesc&);                // committed
    VLMBuffer(VLMDevice*, VLMHeap*, const VLMResourceDesc&, bool heapNotHeld); // placed
    VLMBuffer(VLMDevice*, const VLMResourceDesc&);                             // reserved
    ~VLMBuffer() override;

    HRESULT MapImpl(const MapQueue*, uint32_t subresource, MapType, const MapRange*, void** data, uint32_t& rowPitch,
                    uint32_t& depthPitch) override;

private:
    struct Elements;
    struct KeyHash {
        size_t operator()(const VLMTextureBufferViewDesc&) const;
    };

    void AddTextureView(VLMBufferView&, VLMResource& source, const Entry&, Elements, ZRLTextureViewPool*,
                        uint32_t index);

    bool m_cpuAccessible;
    VLMViewCache<VLMTextureBufferViewDesc, KeyHash> m_views;
};
