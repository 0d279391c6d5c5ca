/*
 * Decides whether descriptions of heaps, buffers and textures from the application can be
 * accepted, answering true or false and leaving the descriptions untouched. The texture checks
 * build on one another: row limits, then shape, then samples, state and pixel format, with an
 * overload that first rules out staging heaps. Reserved textures, castable formats and the match
 * between heap flags and a resource have separate checks that do not call the general ones, so a
 * caller needing both must make both calls.
 */
#include "d3d12/resource_validation.h"

#include "boundary/log.h"
#include "core/format_table.h"
#include "d3d12/device.h"
#include "d3d12/resource_description.h"
#include "d3d12/tile_layout.h"

#include <algorithm>

namespace {

// Goes by the type alone, so a custom heap does not count as staging even if its pages are visible
// to the CPU.
bool IsStagingHeap(const D3D12_HEAP_PROPERTIES& properties) {
    return properties.Type == D3D12_HEAP_TYPE_UPLOAD || properties.Type == D3D12_HEAP_TYPE_READBACK;
}

// Sizes are rounded up to whole tiles, which must not wrap around.
bool IsValidSize(UINT64 size) {
    // At the largest size allowed, adding kTileSize - 1 gives exactly UINT64_MAX, so rounding up
    // cannot overflow.
    return size != 0 && size <= UINT64_MAX - (kTileSize - 1);
}

// Beyond this a row pitch would not fit the 32 bits that a footprint has for it.
constexpr UINT64 kMaxTextureWidth = UINT32_MAX / 32;

// Sample counts matter for 2D textures alone; other dimensions pass whatever they say. A count of
// 0 is refused before the device is asked.
bool HasValidSamples(const VLMDevice& device, const D3D12_RESOURCE_DESC& desc) {
    return desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D ||
           (desc.SampleDesc.Count && device.supportSampleCount(desc.SampleDesc.Count));
}

bool IsValidPlanarTexture(const D3D12_RESOURCE_DESC& desc) {
    const auto writable = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL |
                          D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    if (desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE2D && desc.MipLevels <= 1 && desc.SampleDesc.Count <= 1 &&
        !(desc.Flags & writable))
        return true;
    VLM_UNSUPPORTED("Planar texture (dimension/mips/MSAA/RT/DS/UAV)");
    return false;
}

struct StandardTileShape {
    UINT bytesPerElement, width, height;
};

// In elements: texels, or blocks of a compressed format.
constexpr StandardTileShape kStandardTileShapes[] = {{1, 256, 256}, {2, 256, 128}, {4, 128, 128},
                                                     {8, 128, 64},  {16, 64, 64},  {32, 64, 32}};
// Used for element sizes without a row, such as the 12 bytes of R32G32B32_FLOAT. It stays outside
// the table, so its 0 is never matched.
constexpr StandardTileShape kOddSizedTileShape = {0, 32, 32};

// Tells whether even the smallest mip covers a standard tile, so that no mip needs packing. With 4
// bytes per texel the tile is 128 by 128: a 1024 by 1024 texture passes with 4 mips, whose last is
// 128 wide, and fails with 5, whose last is 64.
bool LastMipFillsTile(const D3D12_RESOURCE_DESC& desc, const DXGIInfo& format) {
    // Zero asks for the full chain, which ends in a single texel and so cannot fill a tile.
    if (desc.MipLevels == 0)
        return false;
    const auto row =
        std::ranges::find(kStandardTileShapes, format.BytesPerElement(), &StandardTileShape::bytesPerElement);
    const StandardTileShape& tile = row != std::end(kStandardTileShapes) ? *row : kOddSizedTileShape;
    // Height has 32 bits, and shifting it by 32 or more would be undefined, so the shift stops at
    // 31.
    const int lastMip = std::min(desc.MipLevels - 1, 31);
    return desc.Width >> lastMip >= tile.width * format.blockWidth &&
           desc.Height >> lastMip >= tile.height * format.blockHeight;
}

} // namespace

bool validateTextureRows(const D3D12_RESOURCE_DESC& desc) {
    if (desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D &&
        (desc.Height != 1 || dxgi_info[desc.Format].IsCompressed()))
        return false;
    // The widest texture, 134217727 texels, at 32 bytes each makes a row of 4294967264 bytes,
    // which just fits 32 bits.
    return desc.Width <= kMaxTextureWidth;
}

bool validateTextureShape(const D3D12_RESOURCE_DESC& desc) {
    // A mip count of 0, the request for a full chain, passes the last test; otherwise a 256 by 64
    // texture may have up to 9 mips.
    return validateTextureRows(desc) && desc.Width && desc.Height && desc.DepthOrArraySize &&
           desc.MipLevels <= FullMipChain(desc);
}

bool validateHeapDescriptor(const D3D12_HEAP_DESC* desc) {
    if (!desc || !IsValidSize(desc->SizeInBytes) || (desc->Flags & D3D12_HEAP_FLAG_ALLOW_DISPLAY))
        return false;
    if (desc->Alignment != 0 && desc->Alignment != D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT &&
        desc->Alignment != D3D12_DEFAULT_MSAA_RESOURCE_PLACEMENT_ALIGNMENT)
        return false;

    const D3D12_CPU_PAGE_PROPERTY pages = desc->Properties.CPUPageProperty;
    const D3D12_MEMORY_POOL pool = desc->Properties.MemoryPoolPreference;
    // The predefined heap types imply their page property and pool, so both must be left UNKNOWN.
    // A custom heap has to name both, and write-back pages cannot be combined with pool L1.
    if (desc->Properties.Type != D3D12_HEAP_TYPE_CUSTOM)
        return pages == D3D12_CPU_PAGE_PROPERTY_UNKNOWN && pool == D3D12_MEMORY_POOL_UNKNOWN;
    return pages != D3D12_CPU_PAGE_PROPERTY_UNKNOWN && pool != D3D12_MEMORY_POOL_UNKNOWN &&
           !(pages == D3D12_CPU_PAGE_PROPERTY_WRITE_BACK && pool == D3D12_MEMORY_POOL_L1);
}

bool validateBufferDescriptor(const D3D12_RESOURCE_DESC& desc, const D3D12_HEAP_PROPERTIES& properties,
                              D3D12_RESOURCE_STATES state) {
    if (desc.MipLevels == 0 || !IsValidSize(desc.Width))
        return false;
    // State 0 is COMMON and passes for either staging type. For upload, sharing one bit with
    // GENERIC_READ is enough, as COPY_SOURCE does; readback below needs COPY_DEST exactly.
    if (properties.Type == D3D12_HEAP_TYPE_UPLOAD && state && !(state & D3D12_RESOURCE_STATE_GENERIC_READ))
        return false;
    if (properties.Type == D3D12_HEAP_TYPE_READBACK && state && state != D3D12_RESOURCE_STATE_COPY_DEST)
        return false;
    if (IsStagingHeap(properties) &&
        (desc.Flags & (D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS)))
        return false;
    return !(desc.Flags & (D3D12_RESOURCE_FLAG_ALLOW_SIMULTANEOUS_ACCESS | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL));
}

bool validateTextureDescriptor(const VLMDevice& device, const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES state) {
    if (!validateTextureShape(desc) || !HasValidSamples(device, desc))
        return false;
    // A render target state cannot be combined with any shader resource bit, and needs the flag
    // that allows render targets.
    if ((state & D3D12_RESOURCE_STATE_RENDER_TARGET) &&
        ((state & D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE) || !(desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET)))
        return false;

    const DXGIInfo& format = dxgi_info[desc.Format];
    if (IsPlanarVideoFormat(desc.Format) && !IsValidPlanarTexture(desc))
        return false;
    // The flag selects which pixel format is looked up, so one DXGI format may be valid for a
    // depth-stencil texture and invalid otherwise, or the reverse.
    const bool depthStencil = desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    return format.PixelFormat(depthStencil) != ZRLPixelFormat::Invalid;
}

bool validateTextureDescriptor(const VLMDevice& device, const D3D12_RESOURCE_DESC& desc,
                               const D3D12_HEAP_PROPERTIES& properties, D3D12_RESOURCE_STATES state) {
    return !IsStagingHeap(properties) && validateTextureDescriptor(device, desc, state);
}

bool validateReservedTextureDescriptor(const D3D12_RESOURCE_DESC& desc) {
    const DXGIInfo& format = dxgi_info[desc.Format];
    if (desc.Layout != D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE || format.PlaneCount() > 1)
        return false;
    // Arrays with packed mips come only with the fourth tier.
    return desc.DepthOrArraySize < 2 || D3D12Device::tiledSupport > D3D12_TILED_RESOURCES_TIER_3 ||
           LastMipFillsTile(desc, format);
}

// Casts must keep the element size. R8G8B8A8_UNORM to R32_UINT is accepted and sets `needsView`,
// as the channels differ; a compressed resource may be cast to an uncompressed format of equal
// size, without setting it. An empty list may come with a null pointer.
bool validateCastableFormats(DXGI_FORMAT resourceFormat, UINT count, const DXGI_FORMAT* formats, bool& needsView) {
    needsView = false;
    if (count && !formats)
        return false;

    const DXGIInfo& own = dxgi_info[resourceFormat];
    const bool compressed = own.IsCompressed();
    bool layoutDiffers = false;
    for (const DXGI_FORMAT format : std::span(formats, count)) {
        const DXGIInfo& cast = dxgi_info[format];
        if ((!compressed && cast.IsCompressed()) || cast.BytesPerElement() != own.BytesPerElement())
            return false;
        layoutDiffers |= !compressed && cast.channelBits != own.channelBits;
    }
    // Stored once the whole list has passed, so a refused list leaves `needsView` false.
    needsView = layoutDiffers;
    return true;
}

// D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS is made of the two texture deny bits, so it refuses both
// kinds of texture here without a case of its own.
bool HeapAllowsResource(D3D12_HEAP_FLAGS flags, const D3D12_RESOURCE_DESC& desc) {
    if (!IsTexture(desc))
        return !(flags & D3D12_HEAP_FLAG_DENY_BUFFERS);
    const bool target =
        desc.Flags & (D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
    return !(flags & (target ? D3D12_HEAP_FLAG_DENY_RT_DS_TEXTURES : D3D12_HEAP_FLAG_DENY_NON_RT_DS_TEXTURES));
}
