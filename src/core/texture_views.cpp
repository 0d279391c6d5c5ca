// The views of a VLMTexture.

#include "Submodules/JRL/common/jrl_types.h"
#include "core/conversions.h"
#include "core/switches.h"
#include "core/texture.h"

#include <algorithm>

namespace {

// Cuts a range to what exists; available must be at least 1, or the subtraction wraps. Of 10
// levels, a start of 3 with a count of UINT32_MAX becomes 3 and 7, and a start of 12 becomes 9,
// leaving a count of at most 1. The start goes first, since the count depends on it.
void ClampRange(uint32_t& start, uint32_t& count, uint64_t available) {
    start = std::min(start, uint32_t(available) - 1);
    count = std::min(count, uint32_t(available) - start);
}

// Must run before a description serves as a cache key, so that different ways to ask for the same
// range, such as an exact count and one too large, end in one entry.
void Normalise(VLMTextureViewDesc& desc, const ZRLTexture& texture) {
    if (!VLMSwitches::SupportFamily11)
        desc.minLODClamp = 0;
    ClampRange(desc.levelStart, desc.levelCount, texture.mipmapLevelCount());
    ClampRange(desc.sliceStart, desc.sliceCount, texture.arrayLength());
    desc.textureType = RemapToArrayTextureType(desc.textureType);
}

JRLTexturePlane PlaneOf(ZRLPixelFormat format, bool inFirstPlane) {
    switch (format) {
    case ZRLPixelFormat::Depth16Unorm:
    case ZRLPixelFormat::Depth32Float:
    case ZRLPixelFormat::Depth32Float_Stencil8: return inFirstPlane ? JRLTexturePlane::Depth : JRLTexturePlane::Stencil;
    case ZRLPixelFormat::Stencil8:
    case ZRLPixelFormat::X32_Stencil8: return JRLTexturePlane::Stencil;
    default: return JRLTexturePlane::Color;
    }
}

} // namespace

// Equal views must hash alike, but unequal ones may collide, so a field can be left out here, as
// minLODClamp is; operator== on View has the last word.
size_t VLMTexture::ViewHash::operator()(const View& view) const {
    const VLMTextureViewDesc& desc = view.desc;
    uint64_t hash = reinterpret_cast<uintptr_t>(view.texture);
    for (uint32_t field :
         {ZRLTextureSwizzleChannelsToKey(desc.swizzle), uint32_t(desc.textureType), uint32_t(desc.pixelFormat),
          desc.levelStart, desc.levelCount, desc.sliceStart, desc.sliceCount})
        hash = CombineHash(hash, field);
    return hash;
}

// Plane 1 of a depth-stencil texture, which has no chroma plane, falls back to the current entry,
// where both planes live.
ZRLTexture* VLMTexture::PlaneTexture(uint32_t plane) {
    return (plane != 0 && m_chromaPlane ? m_chromaPlane->entry : GetCurrentEntry()).Texture();
}

void VLMTexture::CacheDefaultView(ZRLTexture* texture, DXGI_FORMAT viewFormat) {
    if (!texture)
        return;
    const VLMTextureViewDesc whole{.swizzle = texture->swizzle(),
                                   .textureType = texture->textureType(),
                                   .pixelFormat = texture->pixelFormat(),
                                   .levelCount = uint32_t(texture->mipmapLevelCount()),
                                   .sliceCount = uint32_t(texture->arrayLength())};
    // The maker hands back the texture itself, so a request that matches this description needs no
    // new view object.
    m_views.FindOrMake(GetCoreDevice(), {texture, whole}, viewFormat, true, [&] { return texture; });
}

ZRLTexture* VLMTexture::GetView(VLMTextureViewDesc& desc, DXGI_FORMAT format, uint32_t plane) {
    return GetView(PlaneTexture(plane), desc, format);
}

ZRLTexture* VLMTexture::GetView(ZRLTexture* texture, VLMTextureViewDesc& desc, DXGI_FORMAT format) {
    Normalise(desc, *texture);
    return m_views.FindOrMake(GetCoreDevice(), {texture, desc}, ViewFormat(format), !IsD3D12(), [&] {
        return texture->newTextureViewWithPixelFormat(desc.pixelFormat, desc.textureType,
                                                      {desc.levelStart, desc.levelCount},
                                                      {desc.sliceStart, desc.sliceCount}, desc.swizzle);
    });
}

// Does not go through m_views, so asking twice writes the slot twice.
ZRLResourceID VLMTexture::CreateView(VLMTextureViewDesc& desc, DXGI_FORMAT, ZRLTextureViewPool* pool, uint32_t index,
                                     uint32_t plane) {
    ZRLTexture* texture = PlaneTexture(plane);
    Normalise(desc, *texture);
    return pool->setTextureView(texture,
                                {.pixelFormat = desc.pixelFormat,
                                 .textureType = desc.textureType,
                                 .levelRange = {desc.levelStart, desc.levelCount},
                                 .sliceRange = {desc.sliceStart, desc.sliceCount},
                                 .swizzle = desc.swizzle},
                                index);
}

// The index counts levels first, then slices, then planes. With 5 levels and 2 slices, 17 is level
// 2 of slice 1 in the second plane, as the first plane ends at 9; for Depth32Float_Stencil8 that
// is the stencil.
JRLTextureView SingleSubresourceTextureView(const VLMTexture& texture, uint32_t subresource) {
    const VLMResourceDesc& desc = texture.GetResourceDesc();
    return {.baseLevel = uint16_t(desc.LevelOf(subresource)),
            .levelCount = 1,
            .baseSlice = uint16_t(desc.SliceOf(subresource)),
            .sliceCount = 1,
            .planes = PlaneOf(texture.GetTextureDescriptor().pixelFormat, subresource < desc.SubresourcesPerPlane())};
}
