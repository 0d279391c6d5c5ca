#pragma once

// The texture flavour of VLMResource. A front end builds one in this order: the constructor, CreateTexture or
// PlaceTexture, CreateChromaPlane, Register, Finalize. The CPU reaches its contents through copies.

#include "core/resource.h"
#include "core/view_cache.h"
#include "core/views.h"

class ZRLBlitCommandEncoder;
struct JRLTextureView;

class VLMTexture : public VLMResource {
public:
    struct ChromaPlane {
        Entry entry;
        VLMResourceDesc desc;
    };

    struct ResolvedSubresource {
        ZRLTexture* texture;
        uint32_t subresource; // within that texture
        const VLMResourceDesc* desc;
    };

    const ZRLTextureDescriptor& GetTextureDescriptor() const { return m_descriptor; }
    bool IsDepthStencil() const { return GetResourceDesc().flags.Has(VLMResourceFlag::DepthStencil); }
    const ChromaPlane* GetChromaPlane() const { return m_chromaPlane.get(); }

    // Finds the texture of a video format's plane. Depth and stencil share one, and keep their indices.
    ResolvedSubresource ResolveSubresource(uint32_t subresource);

    // A cached view of the current entry, or of the chroma plane for a plane above 0; null when the GPU refuses. The
    // description is cut to the texture in place. Direct3D 11, whose current entry changes, names the viewed texture
    // itself, and gives each view back.
    ZRLTexture* GetView(VLMTextureViewDesc&, DXGI_FORMAT, uint32_t plane = 0);
    ZRLTexture* GetView(ZRLTexture* viewed, VLMTextureViewDesc&, DXGI_FORMAT);
    void ReleaseTexView(ZRLTexture* viewed, const VLMTextureViewDesc& desc) { m_views.Release({viewed, desc}); }

    // Writes the view into a slot of the pool instead.
    ZRLResourceID CreateView(VLMTextureViewDesc&, DXGI_FORMAT, ZRLTextureViewPool*, uint32_t index, uint32_t plane = 0);

    // Uploads a whole subresource of the first plane. A depth pitch of 0 is that of the region's rows.
    void ReplaceRegion(const ZRLRegion&, uint32_t level, uint32_t slice, const void* bytes, uint64_t rowPitch,
                       uint64_t depthPitch);

    HRESULT WriteToSubresourceImpl(uint32_t subresource, const VLMBox*, const void* source, uint32_t rowPitch,
                                   uint32_t depthPitch) override;
    HRESULT ReadFromSubresourceImpl(void* destination, uint32_t rowPitch, uint32_t depthPitch, uint32_t subresource,
                                    const VLMBox*) override;

protected:
    VLMTexture(VLMDevice*, VLMHeapType, VLMHeapCPUCaching, VLMHeapFlag, const VLMResourceDesc&, bool sparse);
    VLMTexture(VLMDevice*, VLMHeap*, const VLMResourceDesc&); // placed
    ~VLMTexture() override;

    // Storage for a committed or a placed texture, cached as its own default view; empty when the GPU refuses.
    // Sparse textures must bypass the allocator with `forceDirect`.
    Entry CreateTexture(bool forceDirect = false);
    Entry PlaceTexture(uint64_t offset);

    // Adds the second plane where the format has one, and fails only when the GPU refuses it. The offset is that of
    // a placed texture.
    [[nodiscard]] bool CreateChromaPlane(uint64_t offset = 0);

    // Sees to it that the texture reads as zero, where it must.
    void Finalize();

    HRESULT MapImpl(const MapQueue*, uint32_t subresource, MapType, const MapRange*, void** data, uint32_t& rowPitch,
                    uint32_t& depthPitch) override;
    void UnmapImpl(uint32_t subresource, MapType, void* data, const MapRange*) override;
    void ReleaseMappedResource(void*& data) override;

private:
    struct View {
        ZRLTexture* texture;
        VLMTextureViewDesc desc;

        bool operator==(const View&) const = default;
    };
    struct ViewHash {
        size_t operator()(const View&) const;
    };

    Entry CreateTexture(const ZRLTextureDescriptor&, DXGI_FORMAT viewFormat, bool forceDirect);
    void CacheDefaultView(ZRLTexture*, DXGI_FORMAT viewFormat);
    DXGI_FORMAT ViewFormat(DXGI_FORMAT) const;
    ZRLTexture* PlaneTexture(uint32_t plane);
    void EnqueueInitialisation();
    void SettleInitialisation();
    bool ZeroOnCPU();

    ZRLTextureDescriptor m_descriptor;
    VLMHeapFlag m_heapFlags;
    bool m_initialisationEnqueued = false;
    RunOnce m_settleOnce;
    std::unique_ptr<ChromaPlane> m_chromaPlane;
    VLMViewCache<View, ViewHash> m_views;
};

ZRLTextureDescriptor CreateTextureDescriptorFromResourceDesc(const VLMResourceDesc&, ZRLResourceOptions, bool sparse);

// What an unordered-access texture or texture buffer of the format may do beyond reading and writing.
Flags<ZRLTextureUsage> VLMAtomicUsageForFormat(DXGI_FORMAT);

VLMResourceDesc VLMGetChromaPlaneDesc(const VLMResourceDesc&);

// How the two planes of a video texture lie in a heap.
struct VLMPlanarPlacement {
    uint64_t chromaOffset, size, alignment;
};
VLMPlanarPlacement VLMComputePlanarPlacement(ZRLDevice&, const VLMResourceDesc&, ZRLResourceOptions);

// Fills every level and slice of the current entry.
void ZRLFillTexture(ZRLBlitCommandEncoder&, VLMTexture&, const float rgba[4]);

JRLTextureView SingleSubresourceTextureView(const VLMTexture&, uint32_t subresource);
