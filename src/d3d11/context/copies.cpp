// The encoder checks formats and extents, and drops a copy that the GPU cannot make.

#include "d3d11/context/immediate_context.h"

#include "d3d11/context/footprint.h"

namespace {

using Location = VLMTexture::ResolvedSubresource;

// The cast is not checked, so the resource must not be a buffer. Both callers test IsBuffer()
// first.
VLMTexture& TextureOf(D3D11Resource& resource) {
    return static_cast<VLMTexture&>(resource.Core());
}

// Subresource::kAll lets one record cover the whole plane. Only the address of the description is
// kept, so it must not be a temporary.
Location WholePlane(const VLMResource::Entry& entry, const VLMResourceDesc& desc) {
    return {entry.Texture(), Subresource::kAll, &desc};
}

void CopyTexture(VLMCommandListZRL& list, Location destination, UINT x, UINT y, UINT z, Location source,
                 const D3D11_BOX* box) {
    // The box is optional, and the flag after it tells the encoder whether there was one.
    list.Append<CopyTextureRegionCommand>(destination.texture, destination.subresource, destination.desc, x, y, z,
                                          source.texture, source.subresource, source.desc, ToVLMBox(box),
                                          box != nullptr, false);
}

void CopyWholeTexture(VLMCommandListZRL& list, VLMTexture& destination, VLMTexture& source) {
    CopyTexture(list, WholePlane(destination.GetCurrentEntry(), destination.GetResourceDesc()), 0, 0, 0,
                WholePlane(source.GetCurrentEntry(), source.GetResourceDesc()), nullptr);
    // The chroma plane is a texture of its own with its own description, so it takes a second
    // record. That record is made only if both textures have such a plane.
    const VLMTexture::ChromaPlane *to = destination.GetChromaPlane(), *from = source.GetChromaPlane();
    if (to && from)
        CopyTexture(list, WholePlane(to->entry, to->desc), 0, 0, 0, WholePlane(from->entry, from->desc), nullptr);
}

// Offsets and sizes are in bytes. A box from 16 to 48 copies 32 bytes starting at 16, and no box
// copies the full width of the source. The subtraction is unsigned, so a box whose right edge lies
// before its left must not get here.
void CopyBuffer(VLMCommandListZRL& list, D3D11Resource& destination, uint64_t offset, D3D11Resource& source,
                const D3D11_BOX* box) {
    list.Append<CopyBufferRegionCommand>(destination.Storage().Current().Buffer(), offset,
                                         source.Storage().Current().Buffer(), box ? box->left : 0,
                                         box ? box->right - box->left : source.Core().GetResourceDesc().width);
}

// Also turns away a null on either side, so the entries can pass on the result of ::As untested.
bool AreOfOneKind(const D3D11Resource* a, const D3D11Resource* b) {
    return a && b && a->IsBuffer() == b->IsBuffer();
}

} // namespace

void D3D11DeviceContext::CopyResource(ID3D11Resource* destinationPointer, ID3D11Resource* sourcePointer) {
    const auto lock = Lock();
    D3D11Resource *destination = ::As<D3D11Resource>(destinationPointer), *source = ::As<D3D11Resource>(sourcePointer);
    // A copy of a resource onto itself would change nothing and is dropped.
    if (!AreOfOneKind(destination, source) || destination == source)
        return;

    if (source->IsBuffer())
        CopyBuffer(*m_list, *destination, 0, *source, nullptr);
    else
        CopyWholeTexture(*m_list, TextureOf(*destination), TextureOf(*source));
    FinishCopy(*destination, *source, EncoderType::Blit);
    FlushWritesToStagingResource(*destination);
}

void D3D11DeviceContext::CopySubresourceRegion(ID3D11Resource* destinationPointer, UINT destinationSubresource, UINT x,
                                               UINT y, UINT z, ID3D11Resource* sourcePointer, UINT sourceSubresource,
                                               const D3D11_BOX* box) {
    const auto lock = Lock();
    D3D11Resource *destination = ::As<D3D11Resource>(destinationPointer), *source = ::As<D3D11Resource>(sourcePointer);
    // Source and destination may be the same resource here, unlike in CopyResource, since the copy
    // can go from one subresource or region to another.
    if (!AreOfOneKind(destination, source) || (box && IsEmpty(*box)))
        return;

    // For a buffer x is the byte offset in the destination; y, z and the subresource numbers have
    // no meaning and are not used.
    if (source->IsBuffer())
        CopyBuffer(*m_list, *destination, x, *source, box);
    else
        CopyTexture(*m_list, TextureOf(*destination).ResolveSubresource(destinationSubresource), x, y, z,
                    TextureOf(*source).ResolveSubresource(sourceSubresource), box);
    FinishCopy(*destination, *source, EncoderType::Blit);
    FlushWritesToStagingResource(*destination);
}

void D3D11DeviceContext::CopyStructureCount(ID3D11Buffer* destination, UINT offset,
                                            ID3D11UnorderedAccessView* pointer) {
    const auto lock = Lock();
    D3D11UnorderedAccessView* const view = D3D11UnorderedAccessView::FromInterface(pointer);
    if (!view)
        return;
    // The counter is copied as an ordinary buffer copy, with the offset travelling as x. With no
    // box the length is the whole width of the counter buffer.
    CopySubresourceRegion(destination, 0, offset, 0, 0, InterfaceOf<ID3D11Resource>(view->CounterBuffer()), 0, nullptr);
    // The copy has dealt with the counter buffer only, so the buffer that the view itself shows is
    // stamped here.
    if (view->IsBuffer())
        Stamp(view->Resource());
}

void D3D11DeviceContext::ResolveSubresource(ID3D11Resource* destinationPointer, UINT destinationSubresource,
                                            ID3D11Resource* sourcePointer, UINT sourceSubresource, DXGI_FORMAT format) {
    const auto lock = Lock();
    D3D11Texture2D* const destination = ::As<D3D11Texture2D>(destinationPointer);
    D3D11Texture2D* const source = ::As<D3D11Texture2D>(sourcePointer);
    if (!destination || !source)
        return;
    // With one sample there is nothing to resolve, so a plain copy does the work and `format` is
    // not used. That call also does the bookkeeping, hence the return.
    if (source->GetResourceDesc().sampleCount == 1) {
        CopySubresourceRegion(destinationPointer, destinationSubresource, 0, 0, 0, sourcePointer, sourceSubresource,
                              nullptr);
        return;
    }
    m_list->Append<ResolveSubresourceCommand>(destination->GetZirelTexture(), destinationSubresource,
                                              source->GetZirelTexture(), sourceSubresource, format);
    FinishCopy(*destination, *source, {});
}

void D3D11DeviceContext::GenerateMips(ID3D11ShaderResourceView* pointer) {
    const auto lock = Lock();
    D3D11ShaderResourceView* const view = D3D11ShaderResourceView::FromInterface(pointer);
    Ref<ZRLTexture> texture = view && !view->IsBuffer() ? view->GetTexture() : nullptr;

    // The GPU cannot render the levels of a format that has only alpha, but the bytes are the same as those of red.
    if (texture && texture->pixelFormat() == ZRLPixelFormat::A8Unorm) {
        // The new view belongs to nobody but this function's reference, while the record names it
        // for longer, so it is retained for the command buffer. If it cannot be made, texture is
        // null and the call ends below.
        texture = texture->newTextureViewWithPixelFormat(ZRLPixelFormat::R8Unorm);
        if (texture)
            RetainResourceForCurrentCommandBuffer(texture.Get());
    }
    if (!texture)
        return;

    m_list->Append<D3D11::GenerateMipsCommand>(texture.Get());
    Retain(view);
    Stamp(*view);
    ForgetAccesses(view->Resource());
    CountOperation({});
}

// Runs after the record is appended. Both sides are marked as used and their noted accesses
// dropped, but the copy counts as one operation.
void D3D11DeviceContext::FinishCopy(D3D11Resource& destination, D3D11Resource& source, EncoderTypes pass) {
    for (D3D11Resource* resource : {&destination, &source}) {
        Use(*resource);
        ForgetAccesses(*resource);
    }
    CountOperation(pass);
}

// The program is likely to map it before long, so the copy goes to the GPU ahead of the next draw or dispatch.
void D3D11DeviceContext::FlushWritesToStagingResource(const D3D11Resource& resource) {
    // A staging resource that the CPU cannot read has no one waiting for the copy, so only one
    // with read access sets the flag.
    if (resource.Usage() == D3D11_USAGE_STAGING && (resource.CPUAccessFlags() & D3D11_CPU_ACCESS_READ))
        m_stagingWritePending = true;
}
