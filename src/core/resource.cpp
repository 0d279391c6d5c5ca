/*
 * Holds what resources share whichever API they serve: the description, the tie to a heap,
 * registration for residency, and the bookkeeping of maps. Map and Unmap count for each
 * subresource and turn to the virtual MapImpl and UnmapImpl only at the first map and the last
 * unmap. The storage belongs to derived classes, and the default implementations of mapping and
 * copying refuse with an error code.
 */
#include "core/resource.h"

#include "core/conversions.h"
#include "core/device.h"
#include "core/format_table.h"
#include "core/heap.h"

#include <algorithm>
#include <dxgi.h>

// A null buffer gives an entry that tests false, with no address. Since block is declared before
// resource, it is destroyed after it: the reference to the GPU object goes first, then the
// allocation.
VLMResource::Entry::Entry(Ref<ZRLBuffer> buffer, VLMAllocator::Handle allocation)
    : block(std::move(allocation)),
      resource(buffer),
      contents(buffer ? buffer->contents() : nullptr),
      gpuAddress(buffer ? buffer->gpuAddress() : 0) {}

VLMResource::Entry::Entry(Ref<ZRLTexture> texture, VLMAllocator::Handle allocation)
    : block(std::move(allocation)), resource(texture), resourceID(texture ? texture->gpuResourceID() : 0) {}

VLMResource::VLMResource(VLMDevice* device, VLMHeapType heapType, VLMResourceType type, const VLMResourceDesc& desc,
                         bool sparse)
    : m_device(device),
      m_desc(desc),
      m_heapType(heapType),
      m_type(type),
      m_sparse(sparse),
      m_isD3D12(device->GetAPI() == VLMDevice::API::D3D12),
      m_usesTextureViewPools(sparse ? VLMDevice::TextureViewPoolsSupportSparse : VLMDevice::TextureViewPoolsEnabled) {
    ResolveTextureMipLevels(m_desc, type);
}

VLMResource::VLMResource(VLMDevice* device, VLMHeap* heap, VLMResourceType type, const VLMResourceDesc& desc,
                         bool heapNotHeld)
    : VLMResource(device, heap->GetHeapDesc().type, type, desc, false) {
    // m_heap is a plain pointer, and m_heapHold is what keeps the heap alive. A heap's own buffer
    // goes without the hold, as the two would otherwise keep each other alive.
    m_heap = heap;
    if (!heapNotHeld)
        m_heapHold = heap;
}

VLMResource::~VLMResource() = default;

HRESULT VLMResource::QueryInterface(REFIID id, void** object) {
    if (!object || id != IID_IDXGIResource)
        return VLMUnknown::QueryInterface(id, object);
    *object = m_device->CreateDXGIResource(*this);
    return *object ? S_OK : E_NOINTERFACE;
}

void* VLMResource::AsInterface(REFGUID id) {
    return IsOneOf<VLMResource>(id) ? this : VLMUnknown::AsInterface(id);
}

uint32_t VLMResource::GetSubresourceCount() const {
    if (m_desc.dimension == VLMResourceDimension::Buffer)
        return 1;
    return dxgi_info[m_desc.format].PlaneCount() * m_desc.SubresourcesPerPlane();
}

void VLMResource::Register() {
    // Storage in an allocator block is treated like storage in a heap. m_registered then stays
    // false, which makes Unregister do nothing.
    if (m_heap || GetCurrentEntry().block)
        return;
    m_device->RegisterResource(this);
    m_registered = true;
}

void VLMResource::Unregister() {
    if (std::exchange(m_registered, false))
        m_device->UnregisterResource(this);
}

HRESULT VLMResource::Map(const MapQueue* queue, uint32_t subresource, MapType type, const MapRange* range, void** data,
                         uint32_t& rowPitch, uint32_t& depthPitch) {
    if (m_sparse || subresource >= GetSubresourceCount())
        return E_INVALIDARG;
    if (!data)
        return S_OK;

    std::scoped_lock lock(m_mapLock);
    if (subresource >= m_mapRecords.size())
        m_mapRecords.resize(subresource + 1);
    MapRecord& record = m_mapRecords[subresource];

    if (record.count == 0) {
        // MapImpl writes straight into the record. If it fails, the count is still 0, so the next
        // Map tries again.
        const HRESULT result =
            MapImpl(queue, subresource, type, range, &record.data, record.rowPitch, record.depthPitch);
        if (FAILED(result))
            return result;
        record.type = type;
    } else if (record.type == MapType::Read && type != MapType::Read) {
        // Inner maps get the first one's pointer and pitches, and their queue and range go unused.
        // The type is widened here so that the last Unmap tells UnmapImpl of writes made inside a
        // read.
        record.type = MapType::ReadWrite;
    }

    ++record.count;
    *data = record.data;
    rowPitch = record.rowPitch;
    depthPitch = record.depthPitch;
    return S_OK;
}

void VLMResource::Unmap(uint32_t subresource, const MapRange* range) {
    std::scoped_lock lock(m_mapLock);
    if (subresource >= m_mapRecords.size())
        return;
    MapRecord& record = m_mapRecords[subresource];
    // An Unmap without a matching Map is ignored rather than wrapping the count. After two maps
    // only the second Unmap reaches UnmapImpl, and only its range is passed on. The data pointer
    // stays in the record for the next MapImpl.
    if (record.count != 0 && --record.count == 0)
        UnmapImpl(subresource, std::exchange(record.type, MapType::None), record.data, range);
}

void VLMResource::ReleaseMappedResources() {
    std::scoped_lock lock(m_mapLock);
    for (MapRecord& record : m_mapRecords)
        ReleaseMappedResource(record.data);
    // Counts of maps still open are dropped as well, so a late Unmap finds no record and returns.
    m_mapRecords.clear();
}

HRESULT VLMResource::MapImpl(const MapQueue*, uint32_t, MapType, const MapRange*, void**, uint32_t&, uint32_t&) {
    return E_FAIL;
}

HRESULT VLMResource::WriteToSubresourceImpl(uint32_t, const VLMBox*, const void*, uint32_t, uint32_t) {
    return E_INVALIDARG;
}

HRESULT VLMResource::ReadFromSubresourceImpl(void*, uint32_t, uint32_t, uint32_t, const VLMBox*) {
    return E_INVALIDARG;
}

void ResolveTextureMipLevels(VLMResourceDesc& desc, VLMResourceType type) {
    if (type != VLMResourceType::Texture)
        return;
    // The height of a 1D texture is left out of the reckoning. For a 2D texture of 256 by 64 the
    // full chain has 9 levels: a request for 0 or 12 becomes 9, and one for 5 stays.
    const uint32_t height = desc.dimension == VLMResourceDimension::Texture1D ? 1 : desc.height;
    const uint32_t fullChain = VLMCalculateMaxMipLevels(std::max<uint64_t>({desc.width, height, desc.Depth()}));
    if (desc.mipLevels == 0 || desc.mipLevels > fullChain)
        desc.mipLevels = uint16_t(fullChain);
}

void** GetStorage(VLMResource* resource) {
    // This points into the entry that is current now, and does not follow when another becomes
    // current.
    return &resource->GetCurrentEntry().contents;
}
