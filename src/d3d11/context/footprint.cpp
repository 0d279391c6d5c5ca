/*
 * Works out how many bytes the data of an update or a map spans in the application's memory, and
 * copies such data into a mapping. GetResourceFootprint checks the subresource and the box, treats
 * a buffer as a single row and hands textures to TextureFootprint; both end in LayOut, which
 * settles the pitches and the size. CopyToMapping then walks the rows and images of that result.
 * Nothing is kept between calls.
 */
#include "d3d11/context/footprint.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/format_table.h"
#include "core/texture.h"

#include <cstring>

namespace {

// Both counts must be at least 1, or the subtractions below would wrap.
std::optional<ResourceFootprint> LayOut(uint64_t rowBytes, uint32_t rowCount, uint32_t imageCount, uint64_t rowPitch,
                                        uint64_t depthPitch) {
    // The row pitch is settled first, because a tight depth pitch is derived from it.
    if (rowPitch == kTightPitch)
        rowPitch = rowBytes;
    if (depthPitch == kTightPitch)
        depthPitch = rowPitch * rowCount;
    // The last row counts only its own bytes, not a full pitch. Two images of 3 rows of 100 bytes,
    // with pitches of 256 and 1024, take 100 + 512 + 1024 = 1636 bytes.
    const uint64_t size = rowBytes + rowPitch * (rowCount - 1) + depthPitch * (imageCount - 1);
    if (size > UINT32_MAX)
        return std::nullopt;
    return ResourceFootprint{uint32_t(size),     uint32_t(rowPitch), uint32_t(depthPitch),
                             uint32_t(rowBytes), rowCount,           imageCount};
}

std::optional<ResourceFootprint> TextureFootprint(VLMTexture& texture, uint32_t subresource, uint32_t rowPitch,
                                                  uint32_t depthPitch, const D3D11_BOX* box) {
    const VLMTexture::ResolvedSubresource plane = texture.ResolveSubresource(subresource);
    const VLMResourceDesc& desc = *plane.desc;
    const DXGIInfo& format = dxgi_info[desc.format];
    if (plane.subresource >= desc.SubresourcesPerPlane())
        return std::nullopt;

    const uint32_t level = desc.LevelOf(plane.subresource);
    const auto atLevel = [level](uint64_t extent) { return uint32_t(ExtentAtLevel(extent, level)); };
    const uint32_t blockWidth = format.IsCompressed() ? format.blockWidth : 1;
    const uint32_t blockHeight = format.IsCompressed() ? format.blockHeight : 1;
    // Sizes are rounded up to whole blocks, so a level 10 texels wide with blocks of 4 has a right
    // edge of 12, and a box may reach that far.
    const D3D11_BOX whole{.right = AlignUp(atLevel(desc.width), blockWidth),
                          .bottom = AlignUp(atLevel(desc.height), blockHeight),
                          .back = atLevel(desc.Depth())};
    const D3D11_BOX& region = box ? *box : whole;
    // The near edges need no test: a box that gets here is not empty, so they lie below the far
    // ones.
    if (region.right > whole.right || region.bottom > whole.bottom || region.back > whole.back)
        return std::nullopt;

    return LayOut(uint64_t{DivideRoundingUp(region.right - region.left, blockWidth)} * format.BytesPerElement(),
                  DivideRoundingUp(region.bottom - region.top, blockHeight), region.back - region.front, rowPitch,
                  depthPitch);
}

} // namespace

std::optional<ResourceFootprint> GetResourceFootprint(VLMResource& resource, uint32_t subresource, uint32_t rowPitch,
                                                      uint32_t depthPitch, const D3D11_BOX* box) {
    // Must come first, as the differences taken later are unsigned and would wrap for a reversed
    // box.
    if (box && IsEmpty(*box))
        return std::nullopt;

    const VLMResourceDesc& desc = resource.GetResourceDesc();
    switch (desc.dimension) {
    case VLMResourceDimension::Buffer:
        if (subresource != 0 || (box && box->right > desc.width))
            return std::nullopt;
        // With one row and one image the pitches drop out of the size, which is just the number of
        // bytes.
        return LayOut(box ? box->right - box->left : desc.width, 1, 1, rowPitch, depthPitch);
    case VLMResourceDimension::Texture1D:
    case VLMResourceDimension::Texture2D:
    case VLMResourceDimension::Texture3D:
        return TextureFootprint(static_cast<VLMTexture&>(resource), subresource, rowPitch, depthPitch, box);
    default: VLM_ERROR("Invalid resource dimension %u", unsigned(desc.dimension)); return std::nullopt;
    }
}

void CopyToMapping(const D3D11_MAPPED_SUBRESOURCE& destination, const std::byte* source,
                   const ResourceFootprint& footprint) {
    for (size_t image = 0; image < footprint.imageCount; ++image) {
        std::byte* const to = static_cast<std::byte*>(destination.pData) + image * destination.DepthPitch;
        const std::byte* const from = source + image * footprint.depthPitch;
        // Only the bytes of the row are copied, so padding between the rows of the mapping stays
        // untouched.
        for (size_t row = 0; row < footprint.rowCount; ++row)
            std::memcpy(to + row * destination.RowPitch, from + row * footprint.rowPitch, footprint.rowBytes);
    }
}
