/*
 * Works out how the subresources of a texture or buffer lie one after another in linear memory.
 * GetCopyableFootprints builds a SubresourceLayout from the description, which checks it and
 * counts mips, slices and planes, then asks it for one Footprint per subresource and places each
 * at the next aligned offset. If the description or the range is not valid, the outputs are filled
 * with all-ones values instead. GetCopyableFootprints1 converts its newer description and takes
 * the same path.
 */
#include "d3d12/device.h"

#include "boundary/arithmetic.h"
#include "core/format_table.h"
#include "d3d12/resource_description.h"
#include "d3d12/resource_validation.h"

#include <algorithm>

namespace {

// One subresource as it lies in a buffer.
struct Footprint {
    D3D12_SUBRESOURCE_FOOTPRINT shape;
    UINT rowCount;
    UINT64 rowSize;
    UINT64 size; // the last row is not padded
};

constexpr Footprint kInvalidFootprint = {
    {DXGI_FORMAT_FORCE_UINT, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX}, UINT32_MAX, UINT64_MAX, UINT64_MAX};

// Refers to the caller's description rather than copying it, so it must not outlive it.
// FootprintOf checks nothing: ask Contains first.
class SubresourceLayout {
public:
    explicit SubresourceLayout(const D3D12_RESOURCE_DESC& desc) : m_desc(desc), m_format(dxgi_info[desc.Format]) {
        // A buffer keeps every count at 1, which leaves 0 as its one subresource.
        if (IsBuffer()) {
            m_valid = desc.Height == 1 && desc.DepthOrArraySize == 1 && desc.MipLevels == 1;
            return;
        }

        // For a volume this field is depth, which must not multiply the number of subresources.
        if (desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D)
            m_depth = desc.DepthOrArraySize;
        else
            m_arraySize = desc.DepthOrArraySize;
        const UINT fullChain = FullMipChain(desc);
        m_mipCount = desc.MipLevels ? desc.MipLevels : fullChain;
        m_planeCount = m_format.PlaneCount();
        // More mips than the size allows are laid out as 1-texel levels, up to the most that any texture has.
        m_valid = validateTextureRows(desc) && m_mipCount <= std::max<UINT>(D3D12_REQ_MIP_LEVELS, fullChain);
    }

    bool Contains(UINT first, UINT count) const {
        // Done in 64 bits so that the sum cannot wrap: first = UINT32_MAX with count = 2 would
        // otherwise come to 1 and pass.
        return m_valid && UINT64{first} + count <= UINT64{m_mipCount} * m_arraySize * m_planeCount;
    }

    Footprint FootprintOf(UINT subresource) const {
        return IsBuffer() ? BufferFootprint() : TextureFootprint(subresource);
    }

private:
    bool IsBuffer() const { return m_desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER; }

    Footprint BufferFootprint() const {
        // Only the pitch is rounded up: 1000 bytes get a pitch of 1024 but a size of 1000.
        const UINT64 rowPitch = AlignUp(m_desc.Width, UINT64{D3D12_TEXTURE_DATA_PITCH_ALIGNMENT});
        return {{m_desc.Format, static_cast<UINT>(m_desc.Width), 1, 1, static_cast<UINT>(rowPitch)},
                1,
                m_desc.Width,
                m_desc.Width};
    }

    // The planes of the other planar formats are laid out in the format itself.
    DXGI_FORMAT PlaneFormat(bool secondPlane) const {
        if (m_desc.Format == DXGI_FORMAT_NV12)
            return secondPlane ? DXGI_FORMAT_R8G8_TYPELESS : DXGI_FORMAT_R8_TYPELESS;
        // Depth is laid out with 4 bytes a texel and stencil with 1, whatever the depth takes up
        // in the format itself.
        if (m_planeCount == 2 && m_format.Has(FormatFlagDepth | FormatFlagStencil))
            return secondPlane ? DXGI_FORMAT_R8_TYPELESS : DXGI_FORMAT_R32_TYPELESS;
        return m_desc.Format;
    }

    // The two planes of a depth-stencil format need twice the usual alignment, 512 bytes. A row of
    // 100 texels thus has a pitch of 512 in both planes, though it holds 400 bytes of depth and
    // 100 of stencil.
    UINT64 RowPitchAlignment() const {
        return D3D12_TEXTURE_DATA_PITCH_ALIGNMENT * (IsPlanarVideoFormat(m_desc.Format) ? 1 : m_planeCount);
    }

    Footprint TextureFootprint(UINT subresource) const {
        // Subresources count through mips first, then slices, then planes. With 3 mips, 2 slices
        // and 2 planes, number 7 is mip 1, and 7 / 3 = 2 reaches the slice count, so it lies in
        // the second plane.
        const UINT mip = subresource % m_mipCount;
        const bool secondPlane = subresource / m_mipCount >= m_arraySize;
        const DXGI_FORMAT format = PlaneFormat(secondPlane);
        const DXGIInfo& plane = dxgi_info[format];

        // A level smaller than a block still fills a whole one: 2 texels become 4 in a format with
        // 4-texel blocks.
        const auto mipExtent = [mip](UINT64 extent, UINT64 unit) { return AlignUp(ExtentAtLevel(extent, mip), unit); };
        UINT64 width = mipExtent(m_desc.Width, plane.BlockWidth());
        UINT64 height = mipExtent(m_desc.Height, plane.BlockHeight());
        const UINT64 depth = mipExtent(m_depth, 1);
        if (secondPlane && m_desc.Format == DXGI_FORMAT_NV12) {
            // The second plane has half the size, rounded up so that an odd edge keeps its sample:
            // 5 becomes 3.
            width = (width + 1) / 2;
            height = (height + 1) / 2;
        }

        const UINT64 rowSize = FormatRowSize(format, width);
        const UINT64 rowCount = height / plane.BlockHeight();
        const UINT64 rowPitch = AlignUp(rowSize, RowPitchAlignment());
        // Each row but the very last takes the full pitch, across all depth slices. With 4 rows, a
        // depth of 2, a pitch of 256 and a row size of 100, that is 7 * 256 + 100 = 1892.
        return {{format, static_cast<UINT>(width), static_cast<UINT>(height), static_cast<UINT>(depth),
                 static_cast<UINT>(rowPitch)},
                static_cast<UINT>(rowCount),
                rowSize,
                (rowCount * depth - 1) * rowPitch + rowSize};
    }

    const D3D12_RESOURCE_DESC& m_desc;
    const DXGIInfo& m_format;
    UINT m_depth = 1, m_mipCount = 1, m_arraySize = 1, m_planeCount = 1;
    bool m_valid;
};

} // namespace

void D3D12Device::GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT firstSubresource, UINT subresourceCount,
                                        UINT64 baseOffset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* rowCounts,
                                        UINT64* rowSizes, UINT64* totalBytes) {
    if (!desc)
        return;

    const SubresourceLayout layout(*desc);
    const bool valid = layout.Contains(firstSubresource, subresourceCount);
    UINT64 end = 0;
    for (UINT i = 0; i < subresourceCount; ++i) {
        const Footprint footprint = valid ? layout.FootprintOf(firstSubresource + i) : kInvalidFootprint;
        // Alignment is counted from the first subresource, not from baseOffset, which is added
        // only on output. After a footprint of 1892 bytes the next starts at 2048. For an invalid
        // request these sums may wrap, but they are not reported.
        const UINT64 offset = AlignUp(end, UINT64{D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT});
        end = offset + footprint.size;
        if (layouts)
            layouts[i] = {valid ? baseOffset + offset : UINT64_MAX, footprint.shape};
        if (rowCounts)
            rowCounts[i] = footprint.rowCount;
        if (rowSizes)
            rowSizes[i] = footprint.rowSize;
    }
    // The total leaves out baseOffset and has no padding after the last subresource. It is 0 for a
    // valid request of none.
    if (totalBytes)
        *totalBytes = valid ? end : UINT64_MAX;
}

void D3D12Device::GetCopyableFootprints1(const D3D12_RESOURCE_DESC1* desc, UINT firstSubresource, UINT subresourceCount,
                                         UINT64 baseOffset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts,
                                         UINT* rowCounts, UINT64* rowSizes, UINT64* totalBytes) {
    if (!desc)
        return;
    const D3D12_RESOURCE_DESC olderDesc = ToResourceDesc(*desc);
    GetCopyableFootprints(&olderDesc, firstSubresource, subresourceCount, baseOffset, layouts, rowCounts, rowSizes,
                          totalBytes);
}
