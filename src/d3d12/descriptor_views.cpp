/*
 * Writes resource views, attachments and samplers into descriptor memory at CPU handles. The
 * functions for resource views tell textures from buffers, obtain a view and encode its ID into an
 * ABEntry. Render-target and depth-stencil views share WriteAttachment, which stores the view
 * itself with its format and slices. With view pools in use, shader views of textures and all
 * views of buffers go into the pool slot that matches the descriptor, while other texture views
 * come from the texture. A missing resource generally gives a null descriptor.
 */
#include "d3d12/device.h"

#include "d3d12/acceleration_structure.h"
#include "d3d12/buffer.h"
#include "d3d12/resource_description.h"
#include "d3d12/texture.h"

#include <algorithm>

namespace {

// As a count of mips or slices: all that there are.
constexpr UINT kAll = UINT32_MAX;

// The slot has the same index as the descriptor, so writing a descriptor again replaces its old
// view, and copying between heaps can work out which slots to copy.
struct PoolSlot {
    ZRLTextureViewPool* pool = nullptr;
    uint32_t index = 0;
};

// Where a view of the resource goes that is written at the handle. No pool: into the resource's own cache.
PoolSlot PoolSlotFor(const D3D12Device& device, const VLMResource& resource, D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    // Both must hold: the resource takes part in pooling, and the handle names a heap that has a
    // pool.
    const D3D12DescriptorHeap* heap = resource.UsesTextureViewPools() ? device.GetDescriptorHeap(handle) : nullptr;
    return heap ? PoolSlot{heap->ViewPool(), heap->IndexOf({handle.ptr})} : PoolSlot{};
}

// The class of a resource follows from its type.
template <class Resource>
Resource* ResourceOfType(VLMResource* resource, VLMResourceType type) {
    return resource && resource->GetResourceType() == type ? static_cast<Resource*>(resource) : nullptr;
}

D3D12Texture* AsTexture(VLMResource* resource) {
    return ResourceOfType<D3D12Texture>(resource, VLMResourceType::Texture);
}

D3D12Buffer* AsBuffer(VLMResource* resource) {
    return ResourceOfType<D3D12Buffer>(resource, VLMResourceType::Buffer);
}

// A view takes its type from its texture, so one array form serves for all the slices of any kind.
D3D12_SHADER_RESOURCE_VIEW_DESC WholeTextureSRV(DXGI_FORMAT format) {
    // The first mip and first slice are left at 0, so the view starts at the beginning.
    return {.Format = format,
            .ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY,
            .Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING,
            .Texture2DArray = {.MipLevels = kAll, .ArraySize = kAll}};
}

D3D12_UNORDERED_ACCESS_VIEW_DESC FirstMipUAV() {
    // Format stays DXGI_FORMAT_UNKNOWN and the mip slice 0.
    return {.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY, .Texture2DArray = {.ArraySize = kAll}};
}

VLMBufferViewDesc WholeBufferView(const D3D12Buffer& buffer) {
    // With a stride of 1 the elements are bytes: a buffer of 1024 bytes has 1024 of them.
    return {.format = buffer.Desc().Format,
            .elementCount = static_cast<uint32_t>(buffer.Desc().Width),
            .structureStride = 1};
}

// Serves both shader-resource and unordered-access descriptions, whose buffer fields share their
// names. Their raw flags are of different types, so the caller tests those.
template <class ViewDesc>
VLMBufferViewDesc BufferViewOf(const ViewDesc& desc, bool raw) {
    return {.format = desc.Format,
            .firstElement = static_cast<uint32_t>(desc.Buffer.FirstElement),
            .elementCount = desc.Buffer.NumElements,
            .structureStride = desc.Buffer.StructureByteStride,
            .raw = raw};
}

template <class ViewDesc>
void WriteAttachment(VLMAttachmentDescriptor* descriptor, ID3D12Resource* resource, const ViewDesc* desc,
                     uint16_t flags, const VLMAttachmentDescriptor& nullDescriptor) {
    if (!descriptor)
        return;
    D3D12Texture* texture = AsTexture(As<VLMResource>(resource));
    const D3D12Texture::AttachmentView view = texture ? texture->GetView(desc) : D3D12Texture::AttachmentView{};
    // No resource, one that is not a texture, and a view that cannot be had all end here, so the
    // old contents never stay behind.
    if (!view.view) {
        *descriptor = nullDescriptor;
        return;
    }
    // The descriptor records the format as the texture resolves it, since the description may be
    // absent or leave it unknown.
    const DXGI_FORMAT format = texture->ResolveViewFormat(desc ? desc->Format : DXGI_FORMAT_UNKNOWN);
    *descriptor = {view.view, format, view.firstDepthSlice, view.layerCount, flags};
}

} // namespace

void D3D12Device::CreateShaderResourceView(ID3D12Resource* resourceInterface,
                                           const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                           D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    ABEntry* entry = DescriptorAt<ABEntry>(handle);
    if (!entry)
        return;

    VLMResource* resource = ::As<VLMResource>(resourceInterface);
    if (D3D12Texture* texture = AsTexture(resource)) {
        // Built even when a description is given, and kept in a local because CreateView takes a
        // pointer to it.
        const D3D12_SHADER_RESOURCE_VIEW_DESC whole = WholeTextureSRV(texture->Desc().Format);
        const PoolSlot slot = PoolSlotFor(*this, *texture, handle);
        const auto view = texture->CreateView(desc ? desc : &whole, slot.pool, slot.index);
        // The view does not carry the lowest mip it may sample; that goes into the entry's
        // metadata.
        ABEncoder::SetTexture(*entry, view.resourceID, ABEncoder::GetTextureSRVMetadata(view.minLODClamp));
    } else if (D3D12Buffer* buffer = AsBuffer(resource)) {
        const VLMBufferViewDesc view =
            desc ? BufferViewOf(*desc, desc->Buffer.Flags == D3D12_BUFFER_SRV_FLAG_RAW) : WholeBufferView(*buffer);
        const PoolSlot slot = PoolSlotFor(*this, *buffer, handle);
        ABEncoder::SetBuffer(*entry, buffer->GetView(view, slot.pool, slot.index));
    } else if (desc && (resource || desc->ViewDimension == D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE)) {
        // Here the structure is named by the address in the description, so the resource may be
        // null when the view's dimension says what it is.
        ABEncoder::SetAccelerationStructure(*entry, desc->RaytracingAccelerationStructure.Location);
    } else {
        *entry = {};
    }
}

void D3D12Device::CreateUnorderedAccessView(ID3D12Resource* resourceInterface, ID3D12Resource* counter,
                                            const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                            D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    ABEntry* entry = DescriptorAt<ABEntry>(handle);
    if (!entry)
        return;

    VLMResource* resource = ::As<VLMResource>(resourceInterface);
    if (D3D12Texture* texture = AsTexture(resource)) {
        const D3D12_UNORDERED_ACCESS_VIEW_DESC firstMip = FirstMipUAV();
        // This view does not go into the heap's pool. Its ID therefore lies outside the pool's
        // slots, and CopyPooledDescriptors carries the entry over unchanged.
        const ZRLTexture* view = texture->GetView(desc ? desc : &firstMip);
        // A view that could not be made is written as ID 0, the null descriptor.
        ABEncoder::SetTexture(*entry, view ? view->gpuResourceID() : 0, 0);
    } else if (D3D12Buffer* buffer = AsBuffer(resource)) {
        VLMBufferViewDesc view =
            desc ? BufferViewOf(*desc, desc->Buffer.Flags == D3D12_BUFFER_UAV_FLAG_RAW) : WholeBufferView(*buffer);
        // The counter is optional: a null one, or one that is not a buffer, leaves the view
        // without a counter.
        view.counter = AsBuffer(::As<VLMResource>(counter));
        view.counterOffset = desc ? static_cast<uint32_t>(desc->Buffer.CounterOffsetInBytes) : 0;
        const PoolSlot slot = PoolSlotFor(*this, *buffer, handle);
        ABEncoder::SetBuffer(*entry, buffer->GetView(view, slot.pool, slot.index));
    } else if (auto* structure = ::As<D3D12AccelerationStructure>(resourceInterface)) {
        // Unlike a shader resource view, this takes the address from the resource itself and needs
        // no description.
        ABEncoder::SetAccelerationStructure(*entry, structure->GetGPUVirtualAddress());
    } else {
        *entry = {};
    }
}

void D3D12Device::CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                         D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    WriteAttachment(AttachmentAt(handle), resource, desc, 0, kNullRenderTargetDescriptor);
}

void D3D12Device::CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                         D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    // The description's flags are kept in the descriptor; a render target has none and passes 0.
    WriteAttachment(AttachmentAt(handle), resource, desc, desc ? static_cast<uint16_t>(desc->Flags) : 0,
                    kNullDepthStencilDescriptor);
}

void D3D12Device::CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    // Without a description the entry keeps what it held. The LOD bias goes into the entry's
    // metadata, next to the sampler.
    if (ABEntry* entry = DescriptorAt<ABEntry>(handle); entry && desc)
        ABEncoder::SetSampler(*entry, m_samplers.Get(*GetZirelDevice(), *desc),
                              ABEncoder::GetSamplerMetadata(desc->MipLODBias));
}
