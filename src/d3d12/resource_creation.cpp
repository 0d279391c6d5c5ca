/*
 * Creates committed, placed and reserved resources, for programs and for the core itself. The
 * newer public variants reduce their arguments to the older description and a resource state, then
 * call one of three Core methods. Those validate first, then answer S_FALSE if the caller gave no
 * place for the result, and only then construct a texture, buffer or acceleration structure. The
 * flag needsView goes from the check of castable formats to the allocation size and the texture,
 * so that check has to run before either. The internal creators at the end skip this validation
 * and return null on failure.
 */
#include "d3d12/device.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "d3d12/acceleration_structure.h"
#include "d3d12/buffer.h"
#include "d3d12/heap.h"
#include "d3d12/resource_description.h"
#include "d3d12/resource_validation.h"
#include "d3d12/texture.h"

namespace {

// Older programs say so by the initial state, those that use layouts by a flag.
bool HoldsAccelerationStructures(const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES state) {
    return state == D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE ||
           (desc.Flags & D3D12_RESOURCE_FLAG_RAYTRACING_ACCELERATION_STRUCTURE);
}

// A reserved resource comes without a heap, so it is validated and recorded as if in a default
// heap with no flags.
constexpr D3D12ResourceMemory kReservedMemory = {{D3D12_HEAP_TYPE_DEFAULT}};

HRESULT RefuseCommitted(void** resource) {
    VLM_UNSUPPORTED("Failed to create commited resource");
    return Refuse(resource);
}

HRESULT RefusePlaced(void** resource) {
    VLM_UNSUPPORTED("Failed to create placed resource");
    return Refuse(resource);
}

HRESULT RefuseReserved(void** resource) {
    VLM_UNSUPPORTED("Failed to create reserved resource");
    return Refuse(resource);
}

// Lets a description of the newer form, or its absence, be passed on as one of the older.
class OlderDesc {
public:
    // Leaves the copy empty for a null pointer, so that Get returns null and the Core methods
    // refuse it as a missing description.
    explicit OlderDesc(const D3D12_RESOURCE_DESC1* desc) {
        if (desc)
            m_desc = ToResourceDesc(*desc);
    }
    // Points into this object. The callers use a temporary, which lives until the end of the full
    // expression and so through the call it is passed to.
    const D3D12_RESOURCE_DESC* Get() const { return m_desc ? &*m_desc : nullptr; }

private:
    std::optional<D3D12_RESOURCE_DESC> m_desc;
};

// Adds DeviceHold::Internal as the last constructor argument and turns a failed construction into
// null, so callers need not look at the result code.
template <class Resource, class... Args>
InternalRef<VLMResource> MakeInternalResource(Args&&... args) {
    InternalRef<Resource> resource = MakeInternalRef<Resource>(std::forward<Args>(args)..., DeviceHold::Internal);
    return SUCCEEDED(resource->ConstructionResult()) ? resource : nullptr;
}

} // namespace

HRESULT D3D12Device::CreateCommittedResourceCore(const D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS flags,
                                                 const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                                 const D3D12_CLEAR_VALUE* clearValue, REFIID id, void** resource,
                                                 UINT castableCount, const DXGI_FORMAT* castableFormats) {
    bool needsView = false;
    // The pointer tests come first because the format check reads the description. That check also
    // sets needsView.
    if (!properties || !desc || !validateCastableFormats(desc->Format, castableCount, castableFormats, needsView))
        return RefuseCommitted(resource);
    const D3D12ResourceMemory memory{*properties, flags};

    if (IsTexture(*desc)) {
        // The clear value plays no part in this check of a texture, while for a buffer below it is
        // refused.
        if (!validateTextureDescriptor(*this, *desc, *properties, state) || !AllocationOf(*desc, needsView))
            return RefuseCommitted(resource);
        return resource ? CreateObject<D3D12Texture>(id, resource, *this, memory, *desc, false, needsView) : S_FALSE;
    }

    if (!IsBuffer(*desc) || clearValue || !validateBufferDescriptor(*desc, *properties, state))
        return RefuseCommitted(resource);
    // With nowhere to put the object the call is only a validation, and S_FALSE reports that it
    // passed.
    if (!resource)
        return S_FALSE;
    // Acceleration structures are described as buffers, so this test must come before the plain
    // buffer is made.
    if (HoldsAccelerationStructures(*desc, state))
        return CreateObject<D3D12AccelerationStructure>(id, resource, *this, memory, *desc);
    return CreateObject<D3D12Buffer>(id, resource, *this, memory, *desc);
}

HRESULT D3D12Device::CreatePlacedResourceCore(ID3D12Heap* heapInterface, UINT64 offset, const D3D12_RESOURCE_DESC* desc,
                                              D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clearValue,
                                              REFIID id, void** resource, UINT castableCount,
                                              const DXGI_FORMAT* castableFormats) {
    D3D12Heap* heap = ::As<D3D12Heap>(heapInterface);
    if (!heap || !desc)
        return RefusePlaced(resource);
    if (IsTexture(*desc) && !validateTextureDescriptor(*this, *desc, state))
        return Refuse(resource);

    bool needsView = false;
    const D3D12_HEAP_DESC heapDesc = heap->GetDesc();
    if (!validateCastableFormats(desc->Format, castableCount, castableFormats, needsView) ||
        !HeapAllowsResource(heapDesc.Flags, *desc) || (IsBuffer(*desc) && clearValue))
        return RefusePlaced(resource);
    // The size compared is that of the allocation, which may exceed what the description alone
    // suggests, and it counts from the offset. The test for an empty allocation comes first
    // because the size is read through it.
    const auto allocation = AllocationOf(*desc, needsView);
    if (!allocation || !FitsWithin(offset, allocation->SizeInBytes, heap->GetSize()))
        return RefusePlaced(resource);

    if (!resource)
        return S_FALSE;
    if (IsTexture(*desc))
        return CreateObject<D3D12Texture>(id, resource, *this, *heap, offset, *desc, needsView);
    // The resource reports the properties and flags of the heap it lies in.
    const D3D12ResourceMemory memory{heapDesc.Properties, heapDesc.Flags};
    if (HoldsAccelerationStructures(*desc, state))
        return CreateObject<D3D12AccelerationStructure>(id, resource, *this, *heap, offset, *desc, memory);
    return CreateObject<D3D12Buffer>(id, resource, *this, *heap, offset, *desc, memory);
}

HRESULT D3D12Device::CreateReservedResourceCore(const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                                const D3D12_CLEAR_VALUE* clearValue, REFIID id, void** resource,
                                                UINT castableCount, const DXGI_FORMAT* castableFormats) {
    if (!desc)
        return RefuseReserved(resource);
    bool needsView = false;
    // Kept for the cases below rather than acted on here, so that 1D and 3D textures return their
    // own codes whatever their castable formats.
    const bool castable = validateCastableFormats(desc->Format, castableCount, castableFormats, needsView);

    switch (desc->Dimension) {
    case D3D12_RESOURCE_DIMENSION_BUFFER:
        if (!castable || clearValue || !validateBufferDescriptor(*desc, kReservedMemory.properties, state) ||
            desc->Layout != D3D12_TEXTURE_LAYOUT_ROW_MAJOR)
            return RefuseReserved(resource);
        if (!resource)
            return S_FALSE;
        // Without placement sparse support the buffer is still made, by the constructor that a
        // committed buffer uses, and the gap is logged.
        if (PlacementSparseEnabled)
            return CreateObject<D3D12Buffer>(id, resource, *this, *desc);
        VLM_UNSUPPORTED("Sparse Buffers");
        return CreateObject<D3D12Buffer>(id, resource, *this, kReservedMemory, *desc);

    case D3D12_RESOURCE_DIMENSION_TEXTURE2D:
        if (!castable || !validateTextureDescriptor(*this, *desc, state) || !validateReservedTextureDescriptor(*desc))
            return RefuseReserved(resource);
        if (!resource)
            return S_FALSE;
        if (!PlacementSparseEnabled)
            VLM_UNSUPPORTED("Sparse 2D textures");
        // The committed path passes false where this passes PlacementSparseEnabled; when that is
        // off, the texture is made as a committed one would be.
        return CreateObject<D3D12Texture>(id, resource, *this, kReservedMemory, *desc, PlacementSparseEnabled,
                                          needsView);

    case D3D12_RESOURCE_DIMENSION_TEXTURE1D: return E_INVALIDARG;
    case D3D12_RESOURCE_DIMENSION_TEXTURE3D: VLM_UNSUPPORTED("Sparse 3D textures"); return E_NOTIMPL;
    default: return RefuseReserved(resource);
    }
}

HRESULT D3D12Device::CreateCommittedResource2(const D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS flags,
                                              const D3D12_RESOURCE_DESC1* desc, D3D12_RESOURCE_STATES state,
                                              const D3D12_CLEAR_VALUE* clearValue, ID3D12ProtectedResourceSession*,
                                              REFIID id, void** resource) {
    return CreateCommittedResourceCore(properties, flags, OlderDesc(desc).Get(), state, clearValue, id, resource);
}

HRESULT D3D12Device::CreateCommittedResource3(const D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS flags,
                                              const D3D12_RESOURCE_DESC1* desc, D3D12_BARRIER_LAYOUT layout,
                                              const D3D12_CLEAR_VALUE* clearValue, ID3D12ProtectedResourceSession*,
                                              UINT32 castableCount, const DXGI_FORMAT* castableFormats, REFIID id,
                                              void** resource) {
    // Buffers have no layout, so only the undefined one is accepted for them.
    if (desc && desc->Dimension == D3D12_RESOURCE_DIMENSION_BUFFER && layout != D3D12_BARRIER_LAYOUT_UNDEFINED)
        return Refuse(resource);
    // The layout is turned into a state so that both kinds of caller share one validation.
    return CreateCommittedResourceCore(properties, flags, OlderDesc(desc).Get(),
                                       D3D12BarrierLayoutToD3D12ResourceState(layout), clearValue, id, resource,
                                       castableCount, castableFormats);
}

HRESULT D3D12Device::CreatePlacedResource1(ID3D12Heap* heap, UINT64 offset, const D3D12_RESOURCE_DESC1* desc,
                                           D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clearValue, REFIID id,
                                           void** resource) {
    return CreatePlacedResourceCore(heap, offset, OlderDesc(desc).Get(), state, clearValue, id, resource);
}

HRESULT D3D12Device::CreatePlacedResource2(ID3D12Heap* heap, UINT64 offset, const D3D12_RESOURCE_DESC1* desc,
                                           D3D12_BARRIER_LAYOUT layout, const D3D12_CLEAR_VALUE* clearValue,
                                           UINT32 castableCount, const DXGI_FORMAT* castableFormats, REFIID id,
                                           void** resource) {
    return CreatePlacedResourceCore(heap, offset, OlderDesc(desc).Get(), D3D12BarrierLayoutToD3D12ResourceState(layout),
                                    clearValue, id, resource, castableCount, castableFormats);
}

HRESULT D3D12Device::CreateReservedResource2(const D3D12_RESOURCE_DESC* desc, D3D12_BARRIER_LAYOUT layout,
                                             const D3D12_CLEAR_VALUE* clearValue, ID3D12ProtectedResourceSession*,
                                             UINT32 castableCount, const DXGI_FORMAT* castableFormats, REFIID id,
                                             void** resource) {
    // This variant already takes the older description, so just the layout needs converting.
    return CreateReservedResourceCore(desc, D3D12BarrierLayoutToD3D12ResourceState(layout), clearValue, id, resource,
                                      castableCount, castableFormats);
}

// Makes a resource that is described in the core's own terms. The descriptions are converted to
// Direct3D form, so the result is of the same classes that programs get. Callers must pass valid
// ones, since none of the validators above run, and must expect null.
InternalRef<VLMResource> D3D12Device::CreateResource(const VLMHeapDesc& heapDesc, const VLMResourceDesc& resourceDesc,
                                                     bool listAddress) {
    const D3D12_HEAP_DESC heap = VLMToD3D12HeapDesc(heapDesc);
    const D3D12ResourceMemory memory{heap.Properties, heap.Flags};
    const D3D12_RESOURCE_DESC desc = VLMToD3D12ResourceDesc(resourceDesc);
    if (IsBuffer(desc))
        return MakeInternalResource<D3D12Buffer>(*this, memory, desc, AddressLookup{listAddress});
    // Neither sparse nor in need of a view.
    return MakeInternalResource<D3D12Texture>(*this, memory, desc, false, false);
}

InternalRef<VLMResource> D3D12Device::CreateBufferForHeap(VLMHeap* heap) {
    // One buffer from offset 0 that is as long as the heap, so an offset in the heap is the same
    // offset in the buffer: byte 65536 of one is byte 65536 of the other.
    const D3D12_RESOURCE_DESC desc = VLMToD3D12ResourceDesc(VLMResourceDesc::Buffer(heap->GetSize()));
    return MakeInternalResource<D3D12Buffer>(*this, *heap, 0, desc, D3D12ResourceMemory{});
}
