/*
 * Converts what a program passes in, resources and parameter blocks, into the textures, formats,
 * offsets and matrices that the effects take. A texture that cannot be used comes out as null,
 * which callers have to test for.
 */
#include "vendor/ngx/helpers.h"

#include "core/format_table.h"
#include "core/switches.h"
#include "d3d11/texture.h"
#include "d3d12/texture.h"
#include "vendor/ngx/parameter.h"

namespace ngx {
namespace {

// Arrays pass too; CreateTextureView narrows them to their first slice.
bool Is2D(const ZRLTexture& texture) {
    return texture.textureType() == ZRLTextureType::Type2D || texture.textureType() == ZRLTextureType::Type2DArray;
}

} // namespace

AppRef<D3D12Texture> GetInternalResource(ID3D12Resource* resource) {
    return FindOwnObject<D3D12Texture>(resource);
}

AppRef<D3D11Texture2D> GetInternalResource(ID3D11Resource* resource) {
    return FindOwnObject<D3D11Texture2D>(resource);
}

// The pointer carries no reference of its own; GpuTextureOf wraps it in a Ref for callers that
// keep it.
ZRLTexture* GetZirelTexture(VLMTexture* texture) {
    ZRLTexture* const gpuTexture = texture ? texture->GetCurrentEntry().Texture() : nullptr;
    return gpuTexture && Is2D(*gpuTexture) ? gpuTexture : nullptr;
}

// The temporary AppRef lasts until the end of the statement, so the Ref is made while the resource
// is still held.
Ref<ZRLTexture> GpuTextureOf(ID3D12Resource* resource) {
    return Ref<ZRLTexture>(GetZirelTexture(GetInternalResource(resource).Get()));
}

ZRLPixelFormat GetZRLPixelFormat(VLMTexture* texture) {
    if (!texture)
        return ZRLPixelFormat::Invalid;
    const DXGI_FORMAT format = texture->GetResourceDesc().format;
    const DXGIInfo& row = dxgi_info[format];
    return texture->IsDepthStencil() ? row.depthStencilPixelFormat : row.pixelFormat;
}

Ref<ZRLTexture> CreateTextureView(ZRLTexture* texture, ZRLPixelFormat format) {
    if (!texture || !Is2D(*texture))
        return nullptr;
    if (format == ZRLPixelFormat::Invalid)
        format = texture->pixelFormat();
    // A plain 2D texture already in the wanted format needs no view and is shared as it is.
    if (texture->textureType() == ZRLTextureType::Type2D && format == texture->pixelFormat())
        return Ref<ZRLTexture>(texture);
    // An array of 6 slices with 4 mip levels gives a view of slice 0 with levels 0 to 3.
    return texture->newTextureViewWithPixelFormat(format, ZRLTextureType::Type2D, {0, texture->mipmapLevelCount()},
                                                  {0, 1});
}

Ref<ZRLTexture> CreateTemporary2DTexture(ZRLDevice& device, ZRLPixelFormat format, uint64_t width, uint64_t height,
                                         Flags<ZRLTextureUsage> usage) {
    // Stops the Invalid that GetZRLPixelFormat gives for a null texture before it reaches the
    // device.
    if (format == ZRLPixelFormat::Invalid)
        return nullptr;
    ZRLTextureDescriptor descriptor{.pixelFormat = format, .width = width, .height = height, .usage = usage};
    descriptor.resourceOptions.storageMode = ZRLStorageMode::Private;
    return device.newTextureWithDescriptor(descriptor);
}

ZRLFXOffset OffsetOf(const NVSDK_NGX_Parameter& block, const char* x, const char* y) {
    return {block.GetOr(x, 0u), block.GetOr(y, 0u)};
}

// Each side falls back by itself: a width of 1280 with no height, against 1920 by 1080, gives 1280
// by 1080.
ZRLFXSize SizeOf(const NVSDK_NGX_Parameter& block, const char* width, const char* height, ZRLFXSize fallback) {
    return {block.GetOr(width, fallback.width), block.GetOr(height, fallback.height)};
}

// Consecutive floats fill a column, so the rows of a row-major source become columns. Null leaves
// the matrix as constructed.
ZRLFXMatrix convertMatrix(const float* values) {
    ZRLFXMatrix matrix;
    if (values) {
        for (auto& column : matrix.columns) {
            std::copy_n(values, column.size(), column.begin());
            values += column.size();
        }
    }
    return matrix;
}

uint32_t reactiveMaskMode() {
    // The version is checked once, on the first call.
    static const uint32_t mode = IsAtLeastOSVersions({26, 1}) ? 2 : 0;
    return mode;
}

} // namespace ngx
