/*
 * Gives the CPU access to buffers and textures, by mapping their memory or by recording GPU work
 * on m_list. An update takes one of two routes: a buffer that is replaced whole, or that comes
 * with copy flags, is mapped and written at once, while other data goes to transient memory with a
 * copy command behind it. Map and the first route share MapResource, which decides whether the CPU
 * must wait for the GPU. The public calls take the lock, and the helpers below them do not.
 */
#include "d3d11/context/immediate_context.h"

#include "core/rgb32_texels.h"
#include "d3d11/context/footprint.h"

#include <cstring>

HRESULT D3D11DeviceContext::Map(ID3D11Resource* pointer, UINT subresource, D3D11_MAP type, UINT flags,
                                D3D11_MAPPED_SUBRESOURCE* mapped) {
    const auto lock = Lock();
    if (!mapped)
        return S_OK;
    D3D11Resource* const resource = ::As<D3D11Resource>(pointer);
    if (!resource || !resource->AllowsMap(type))
        return E_INVALIDARG;
    return MapResource(*resource, subresource, type, flags, *mapped);
}

HRESULT D3D11DeviceContext::MapResource(D3D11Resource& resource, UINT subresource, D3D11_MAP type, UINT flags,
                                        D3D11_MAPPED_SUBRESOURCE& mapped) {
    const uint64_t lastUse = resource.Storage().LastUse();
    // Discarding and no-overwrite maps skip the wait. For the others, with submission 7 completed
    // and 9 next, a last use of 7 maps at once, 8 waits, and 9 must be submitted before it can be
    // waited for.
    if (type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE && lastUse > CompletedSubmissionID()) {
        if (flags == D3D11_MAP_FLAG_DO_NOT_WAIT)
            return DXGI_ERROR_WAS_STILL_DRAWING;
        // The last use is still in the list being recorded, so a wait without this submission
        // would never end.
        if (lastUse == NextSubmissionID())
            ExecuteCommandList(false);
        WaitUntilSubmission(lastUse);
    }
    const VLMResource::MapQueue queue{&GetZirelQueue(), CompletedSubmissionID(), CollectsStatistics()};
    // Taken before the map, which may move the resource to other storage. A different generation
    // afterwards means that what was bound from the old storage is out of date.
    const uint64_t generation = resource.Storage().Generation();
    const HRESULT result = resource.Core().Map(&queue, subresource, VLMResource::MapType(type), nullptr, &mapped.pData,
                                               mapped.RowPitch, mapped.DepthPitch);
    if (resource.Storage().Generation() != generation)
        m_dirty.Set(Dirty::Instances);
    return result;
}

void D3D11DeviceContext::Unmap(ID3D11Resource* pointer, UINT subresource) {
    const auto lock = Lock();
    if (D3D11Resource* resource = ::As<D3D11Resource>(pointer))
        resource->Core().Unmap(subresource, nullptr);
}

void D3D11DeviceContext::UpdateSubresource1(ID3D11Resource* pointer, UINT subresource, const D3D11_BOX* box,
                                            const void* data, UINT rowPitch, UINT depthPitch, UINT copyFlags) {
    const auto lock = Lock();
    D3D11Resource* const resource = ::As<D3D11Resource>(pointer);
    if (!resource || !data)
        return;
    const auto footprint = GetResourceFootprint(resource->Core(), subresource, rowPitch, depthPitch, box);
    if (!footprint)
        return;

    // A partial update without flags must keep the bytes around it, which a discarding map would
    // lose. For a buffer of 256 bytes, an update of all 256 is mapped, and one of 64 goes through
    // a copy. The copy route ignores the flags.
    if (resource->IsBuffer() && (copyFlags || footprint->size == resource->Core().GetResourceDesc().width))
        UpdateThroughMap(*resource, box ? box->left : 0, {static_cast<const std::byte*>(data), footprint->size},
                         copyFlags);
    else
        UpdateThroughCopy(*resource, subresource, box, data, *footprint);
}

// Never waits: unless the program has promised not to overwrite, a busy buffer moves on to another instance.
void D3D11DeviceContext::UpdateThroughMap(D3D11Resource& buffer, uint32_t offset, std::span<const std::byte> data,
                                          UINT copyFlags) {
    // Flags of 0 also end up as a discard, so callers that pass 0 must supply the whole contents.
    // The offset and data must fit in the buffer.
    const D3D11_MAP type =
        copyFlags == D3D11_COPY_NO_OVERWRITE ? D3D11_MAP_WRITE_NO_OVERWRITE : D3D11_MAP_WRITE_DISCARD;
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (FAILED(MapResource(buffer, 0, type, 0, mapped)))
        return;
    std::memcpy(static_cast<std::byte*>(mapped.pData) + offset, data.data(), data.size());
    buffer.Core().Unmap(0, nullptr);
}

// The GPU holds texels of three 32-bit channels in 16 bytes, so the copy that it is given has them so.
void D3D11DeviceContext::UpdateThroughCopy(D3D11Resource& resource, UINT subresource, const D3D11_BOX* box,
                                           const void* data, const ResourceFootprint& footprint) {
    const DXGI_FORMAT format = resource.Core().GetResourceDesc().format;
    const bool widens = !resource.IsBuffer() && IsRGB32Format(format);
    // Counts texels from the packed row: 48 bytes make 4 texels, which need 64 bytes once widened.
    // Used only when widening.
    const ZRLSize texels{footprint.rowBytes / kRGB32TexelBytes, footprint.rowCount, footprint.imageCount};
    const rgb32_texels::Layout wide = WideRGB32Layout(texels);
    // Kept in 64 bits so that an oversized region is caught below and dropped, not cut short to 32
    // bits.
    const uint64_t size = widens ? RegionBytes(wide, texels) : footprint.size;
    const TransientAllocation source =
        size <= UINT32_MAX ? m_list->AllocateTransientMemory(uint32_t(size)) : TransientAllocation{};
    if (!source)
        return;
    if (widens)
        CopyRGB32Texels(static_cast<const std::byte*>(data),
                        {footprint.rowPitch, footprint.depthPitch, kRGB32TexelBytes}, source.cpuAddress, wide, texels,
                        RGB32Alpha(format));
    else
        std::memcpy(source.cpuAddress, data, footprint.size);

    ZRLResource* destination = resource.Storage().Current().resource.Get();
    if (!resource.IsBuffer()) {
        // A texture's subresource can live in a texture of its own, so both the destination and
        // the index are replaced before the command takes them.
        const auto plane = static_cast<VLMTexture&>(resource.Core()).ResolveSubresource(subresource);
        destination = plane.texture;
        subresource = plane.subresource;
    }
    // The pitches describe the transient copy, so widened texels need the wide layout's and not
    // the caller's.
    m_list->Append<D3D11::UpdateSubresourceCommand>(destination, subresource, resource.Core().GetResourceType(),
                                                    ToVLMBox(box), box != nullptr, source.buffer, source.offset,
                                                    widens ? uint32_t(wide.rowPitch) : footprint.rowPitch,
                                                    widens ? uint32_t(wide.imagePitch) : footprint.depthPitch);
    Use(resource);
    ForgetAccesses(resource);
    CountOperation(EncoderType::Blit);
}

void D3D11DeviceContext::FillTexture(VLMTexture* texture, const float color[4]) {
    const auto lock = Lock();
    // The colour is copied into the command, because the caller's array need not outlive this
    // call.
    m_list->Append<FillTextureCommand>(texture->GetCurrentEntry().Texture(), texture->GetResourceDesc().format,
                                       std::array{color[0], color[1], color[2], color[3]});
    Use(static_cast<D3D11Texture&>(*texture));
}
