// How the CPU reads and writes a VLMTexture. It cannot be mapped in place, so each mapped subresource has a copy,
// kept for the texture's life.

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/switches.h"
#include "core/texture.h"
#include "core/texture_transfer.h"

namespace {

// Whole pages, so that the GPU can write into a copy where it lies.
constexpr uint64_t kCopyAlignment = 16 * 1024;

// Nothing for an index past the texture, or of a stencil plane, which the CPU sees only together with the depth.
std::optional<TextureTransfer> Locate(VLMTexture& resource, uint32_t subresource) {
    const auto [texture, index, desc] = resource.ResolveSubresource(subresource);
    if (index >= desc->SubresourcesPerPlane())
        return std::nullopt;
    return TextureTransfer(resource.GetCoreDevice(), *texture, *desc, desc->LevelOf(index), desc->SliceOf(index));
}

MemoryLayout LayoutOfCopy(const TextureTransfer& transfer) {
    static const uint64_t rowAlignment = VLMSwitches::RemapOffsets ? 128 : 1;
    const uint64_t rowPitch = AlignUp(transfer.RowBytes(), rowAlignment);
    return {rowPitch, rowPitch * transfer.RowCount(transfer.Extent().height)};
}

// An edge lies between blocks. The far one may also be that of the level, as it is or rounded up to a block.
bool AreValidEdges(uint32_t near, uint32_t far, uint64_t size, uint64_t block) {
    return near <= size && near % block == 0 && (far == size || (far % block == 0 && far <= AlignUp(size, block)));
}

// S_FALSE for a box that is valid but empty.
HRESULT ResolveBox(const TextureTransfer& transfer, const VLMBox* box, ZRLRegion& region) {
    if (!box) {
        region = {{}, transfer.AlignedExtent()};
        return S_OK;
    }

    const ZRLSize extent = transfer.Extent(), block = transfer.AlignToBlocks({1, 1, 1});
    if (!AreValidEdges(box->left, box->right, extent.width, block.width) ||
        !AreValidEdges(box->top, box->bottom, extent.height, block.height) ||
        !AreValidEdges(box->front, box->back, extent.depth, block.depth))
        return E_INVALIDARG;
    if (box->right <= box->left || box->bottom <= box->top || box->back <= box->front)
        return S_FALSE;
    region = {{box->left, box->top, box->front},
              transfer.AlignToBlocks({box->right - box->left, box->bottom - box->top, box->back - box->front})};
    return S_OK;
}

// Checks a direct copy of a box, and makes it through copy(transfer, region).
template <class Copy>
HRESULT CopyBox(VLMTexture& texture, uint32_t subresource, const VLMBox* box, Copy copy) {
    const std::optional<TextureTransfer> transfer = Locate(texture, subresource);
    if (!transfer)
        return E_INVALIDARG;

    ZRLRegion region;
    if (const HRESULT result = ResolveBox(*transfer, box, region); result != S_OK)
        return FAILED(result) ? result : S_OK;
    if (texture.GetHeapType() != VLMHeapType::Upload || !transfer->IsInSharedStorage())
        return E_NOTIMPL;
    return transfer->InterleavesDepthAndStencil() ? E_INVALIDARG : copy(*transfer, region);
}

} // namespace

HRESULT VLMTexture::MapImpl(const MapQueue* queue, uint32_t subresource, MapType type, const MapRange*, void** data,
                            uint32_t& rowPitch, uint32_t& depthPitch) {
    const std::optional<TextureTransfer> transfer = Locate(*this, subresource);
    if (!transfer)
        return E_INVALIDARG;
    if (!transfer->IsInSharedStorage())
        return E_FAIL;

    const MemoryLayout layout = LayoutOfCopy(*transfer);
    if (layout.depthPitch > UINT32_MAX)
        return E_OUTOFMEMORY;
    if (!*data)
        *data =
            std::aligned_alloc(kCopyAlignment, AlignUp(layout.depthPitch * transfer->Extent().depth, kCopyAlignment));
    if (!*data)
        return E_OUTOFMEMORY;
    rowPitch = uint32_t(layout.rowPitch);
    depthPitch = uint32_t(layout.depthPitch);

    SettleInitialisation();
    return type == MapType::WriteDiscard ? S_OK : transfer->ReadAll(*data, layout, queue);
}

void VLMTexture::UnmapImpl(uint32_t subresource, MapType type, void* data, const MapRange*) {
    if (type == MapType::Read || !data)
        return;
    if (const std::optional<TextureTransfer> transfer = Locate(*this, subresource))
        transfer->WriteAll(data, LayoutOfCopy(*transfer));
}

void VLMTexture::ReleaseMappedResource(void*& data) {
    std::free(std::exchange(data, nullptr));
}

void VLMTexture::ReplaceRegion(const ZRLRegion& region, uint32_t level, uint32_t slice, const void* bytes,
                               uint64_t rowPitch, uint64_t depthPitch) {
    if (!bytes)
        return;
    const TextureTransfer transfer(GetCoreDevice(), *GetCurrentEntry().Texture(), GetResourceDesc(), level, slice);
    if (rowPitch == 0)
        rowPitch = transfer.RowBytes();
    if (depthPitch == 0)
        depthPitch = rowPitch * transfer.RowCount(region.size.height);

    SettleInitialisation();
    transfer.WriteAll(bytes, {rowPitch, depthPitch});
}

HRESULT VLMTexture::WriteToSubresourceImpl(uint32_t subresource, const VLMBox* box, const void* source,
                                           uint32_t rowPitch, uint32_t depthPitch) {
    if (m_chromaPlane) {
        VLM_UNSUPPORTED("WriteToSubresource on a planar texture");
        return E_NOTIMPL;
    }
    return CopyBox(*this, subresource, box, [&](const TextureTransfer& transfer, const ZRLRegion& region) {
        SettleInitialisation();
        return transfer.Write(region, source, {rowPitch, depthPitch});
    });
}

HRESULT VLMTexture::ReadFromSubresourceImpl(void* destination, uint32_t rowPitch, uint32_t depthPitch,
                                            uint32_t subresource, const VLMBox* box) {
    return CopyBox(*this, subresource, box, [&](const TextureTransfer& transfer, const ZRLRegion& region) {
        SettleInitialisation();
        return transfer.Read(region, destination, {rowPitch, depthPitch});
    });
}
