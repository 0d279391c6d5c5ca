#pragma once

// The GPU side of every buffer, texture and acceleration structure. A front end's class derives from it, keeps the
// storage in one or more entries and says which is current. Maps may come from any thread.

#include "boundary/export.h"
#include "boundary/ref.h"
#include "boundary/unknown.h"
#include "core/allocator.h"
#include "core/resource_desc.h"

#include <functional>
#include <vector>

class VLMDevice;
class VLMHeap;
class ZRLCommandQueue;

class VLMResource : public virtual VLMUnknown {
public:
    // One backing instance, and the owner of its storage.
    struct Entry {
        Entry() = default;
        explicit Entry(Ref<ZRLBuffer>, VLMAllocator::Handle = {});
        explicit Entry(Ref<ZRLTexture>, VLMAllocator::Handle = {});

        explicit operator bool() const { return bool(resource); }
        ZRLBuffer* Buffer() const { return static_cast<ZRLBuffer*>(resource.Get()); }
        ZRLTexture* Texture() const { return static_cast<ZRLTexture*>(resource.Get()); }

        VLMAllocator::Handle block;
        Ref<ZRLResource> resource;
        uint64_t lastUse = 0;         // the front end's: the last submission that referred to it
        void* contents = nullptr;     // of a buffer that the CPU can see
        ZRLGPUAddress gpuAddress = 0; // of a buffer
        ZRLResourceID resourceID = 0; // of a texture
    };

    // Numbered as in Direct3D 11.
    enum class MapType : uint32_t { None, Read, Write, ReadWrite, WriteDiscard, WriteNoOverwrite };

    struct MapRange {
        uint64_t begin, end;
    };

    // What a map needs to know of the command queue on whose behalf it is made.
    struct MapQueue {
        ZRLCommandQueue* gpuQueue;
        uint64_t completedSubmission;
        bool countsStatistics;
    };

    using ResourceVisitor = std::function<void(ZRLResource*)>;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override;
    void* AsInterface(REFGUID) override;

    virtual Entry& GetCurrentEntry() = 0;

    // Visits every GPU object: each backing instance, and a texture's chroma plane.
    virtual void IterateResources(const ResourceVisitor&) const = 0;

    // Maps nest. The queue and the range may be null; with a null `data` the arguments are only checked.
    HRESULT Map(const MapQueue*, uint32_t subresource, MapType, const MapRange*, void** data, uint32_t& rowPitch,
                uint32_t& depthPitch);
    void Unmap(uint32_t subresource, const MapRange*);

    // A null box is the whole subresource. Only textures serve these.
    virtual HRESULT WriteToSubresourceImpl(uint32_t subresource, const VLMBox*, const void* source, uint32_t rowPitch,
                                           uint32_t depthPitch);
    virtual HRESULT ReadFromSubresourceImpl(void* destination, uint32_t rowPitch, uint32_t depthPitch,
                                            uint32_t subresource, const VLMBox*);

    VLMDevice& GetCoreDevice() const { return *m_device; }
    const VLMResourceDesc& GetResourceDesc() const { return m_desc; }
    VLMResourceType GetResourceType() const { return m_type; }
    VLMHeapType GetHeapType() const { return m_heapType; }
    VLMHeap* GetHeap() const { return m_heap; } // null unless placed
    uint32_t GetSubresourceCount() const;
    bool IsSparse() const { return m_sparse; }
    bool IsD3D12() const { return m_isD3D12; }
    bool IsRegistered() const { return m_registered; }
    bool UsesTextureViewPools() const { return m_usesTextureViewPools; }

protected:
    VLMResource(VLMDevice*, VLMHeapType, VLMResourceType, const VLMResourceDesc&, bool sparse);

    // A heap's own buffer does not hold the heap.
    VLMResource(VLMDevice*, VLMHeap*, VLMResourceType, const VLMResourceDesc&, bool heapNotHeld);
    ~VLMResource() override;

    // Makes a resource resident that lies in no heap; one that does is resident with it, and this does nothing.
    // Both go through the virtual functions: call the one once the storage exists, and the other first thing in the
    // destructor of the class that owns the storage.
    void Register();
    void Unregister();

    // Called for the first map and the last unmap of a subresource, under the map lock. `*data` comes in as the
    // previous map left it.
    virtual HRESULT MapImpl(const MapQueue*, uint32_t subresource, MapType, const MapRange*, void** data,
                            uint32_t& rowPitch, uint32_t& depthPitch);
    virtual void UnmapImpl(uint32_t subresource, MapType, void* data, const MapRange*) {}
    virtual void ReleaseMappedResource(void*& data) { data = nullptr; }
    void ReleaseMappedResources();

private:
    struct MapRecord {
        void* data = nullptr;
        uint32_t count = 0;
        MapType type = MapType::None;
        uint32_t rowPitch = 0, depthPitch = 0;
    };

    InternalRef<VLMDevice> m_device;
    VLMHeap* m_heap = nullptr;
    InternalRef<VLMHeap> m_heapHold;
    VLMResourceDesc m_desc;
    VLMHeapType m_heapType;
    VLMResourceType m_type;
    bool m_sparse;
    bool m_isD3D12;
    bool m_usesTextureViewPools;
    bool m_registered = false;
    UnfairLock m_mapLock;
    std::vector<MapRecord> m_mapRecords;
};

// Replaces a texture's mip count of 0, or one that is too large, by the length of the full chain.
void ResolveTextureMipLevels(VLMResourceDesc&, VLMResourceType);

// For tools: where a resource keeps the address of its contents.
extern "C" VLM_EXPORT void** GetStorage(VLMResource*);
