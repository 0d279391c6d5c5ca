/*
 * Turns Direct3D view descriptions into views of a texture. Each path starts from WholeView,
 * narrows it with Select to the levels and slices that the description names, and ends in the base
 * class's GetView or CreateView. Shader resource views also settle a plane, a swizzle and a level
 * clamp, and can go into a pool instead of becoming a texture object. Render target and depth
 * views carry a layer count too, cut to the layers that exist.
 */
#include "d3d12/texture.h"

#include "boundary/log.h"
#include "core/format_table.h"

#include <algorithm>

namespace {

constexpr uint32_t kCubeFaces = 6;
constexpr ZRLTextureSwizzleChannels kAllRed = {ZRLTextureSwizzle::Red, ZRLTextureSwizzle::Red, ZRLTextureSwizzle::Red,
                                               ZRLTextureSwizzle::Red};

// Narrows a view to what one member of a description's union selects. The members of all the kinds of view name their
// fields alike. One without slices means the first.
template <class Fields>
void Select(VLMTextureViewDesc& view, const Fields& fields) {
    // Multisampled members have neither field, so their views keep the level range they came with.
    if constexpr (requires { fields.MipSlice; }) {
        view.levelStart = fields.MipSlice;
        view.levelCount = 1;
    } else if constexpr (requires { fields.MostDetailedMip; }) {
        // With MostDetailedMip 2, a clamp of 3.5 becomes 1.5 in the view, and a clamp of 1 becomes
        // 0 because the view has no finer level to exclude.
        view.levelStart = fields.MostDetailedMip;
        view.levelCount = fields.MipLevels;
        // Direct3D counts the clamp from the texture's first level, the shaders from the view's.
        view.minLODClamp = std::max(0.0f, fields.ResourceMinLODClamp - float(fields.MostDetailedMip));
    }
    if constexpr (requires { fields.FirstArraySlice; }) {
        view.sliceStart = fields.FirstArraySlice;
        view.sliceCount = fields.ArraySize;
    } else {
        view.sliceCount = 1;
    }
}

void SelectCubes(VLMTextureViewDesc& view, const D3D12_TEXCUBE_ARRAY_SRV& cubes, uint32_t arrayLength) {
    // The inner min keeps the subtraction from wrapping when the first face lies past the end,
    // which then leaves no cubes. With 20 slices and first face 7, 13 slices remain, enough for 2
    // whole cubes.
    const uint32_t available = (arrayLength - std::min(cubes.First2DArrayFace, arrayLength)) / kCubeFaces;
    // Has to come before the slice fields are set: this union member has no FirstArraySlice, so
    // Select leaves a slice count of 1.
    Select(view, cubes);
    view.textureType = ZRLTextureType::CubeArray;
    view.sliceStart = cubes.First2DArrayFace;
    // NumCubes is limited before the multiplication, so a count of UINT32_MAX, meaning all that
    // remain, cannot overflow. In the example above it gives 12 slices.
    view.sliceCount = kCubeFaces * std::min(cubes.NumCubes, available);
}

void SelectShaderResource(VLMTextureViewDesc& view, const D3D12_SHADER_RESOURCE_VIEW_DESC& desc, uint32_t arrayLength) {
    switch (desc.ViewDimension) {
    case D3D12_SRV_DIMENSION_TEXTURE1D: return Select(view, desc.Texture1D);
    case D3D12_SRV_DIMENSION_TEXTURE1DARRAY: return Select(view, desc.Texture1DArray);
    case D3D12_SRV_DIMENSION_TEXTURE2D: return Select(view, desc.Texture2D);
    case D3D12_SRV_DIMENSION_TEXTURE2DARRAY: return Select(view, desc.Texture2DArray);
    case D3D12_SRV_DIMENSION_TEXTURE2DMS: return Select(view, desc.Texture2DMS);
    case D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY: return Select(view, desc.Texture2DMSArray);
    case D3D12_SRV_DIMENSION_TEXTURE3D: return Select(view, desc.Texture3D);
    case D3D12_SRV_DIMENSION_TEXTURECUBEARRAY: return SelectCubes(view, desc.TextureCubeArray, arrayLength);
    case D3D12_SRV_DIMENSION_TEXTURECUBE:
        // As with cube arrays, Select sets one slice, which the six faces must then replace.
        Select(view, desc.TextureCube);
        view.textureType = ZRLTextureType::Cube;
        view.sliceCount = kCubeFaces;
        return;
    default: return;
    }
}

// Nothing for the dimensions that cannot select a plane.
std::optional<uint32_t> PlaneSliceOf(const D3D12_SHADER_RESOURCE_VIEW_DESC& desc) {
    if (desc.ViewDimension == D3D12_SRV_DIMENSION_TEXTURE2D)
        return desc.Texture2D.PlaneSlice;
    if (desc.ViewDimension == D3D12_SRV_DIMENSION_TEXTURE2DARRAY)
        return desc.Texture2DArray.PlaneSlice;
    return std::nullopt;
}

uint32_t DepthOfLevel(const ZRLTextureDescriptor& texture, uint32_t level) {
    // The level is held to the last one, so the shift stays in range, and the depth never drops
    // below 1. A depth of 20 gives 5 at level 2; with 5 levels, level 9 counts as level 4 and
    // gives 1.
    return static_cast<uint32_t>(
        std::max<uint64_t>(texture.depth >> std::min<uint64_t>(level, texture.mipmapLevelCount - 1), 1));
}

// How many of `count` layers from `first` on exist.
uint16_t LayersWithin(uint64_t first, uint64_t count, uint64_t length) {
    // From layer 8 of 10, a count of UINT32_MAX gives 2; from layer 12 it gives 0. The result
    // never exceeds the length, so the narrowing loses nothing while the length fits 16 bits.
    return static_cast<uint16_t>(std::min(count, length - std::min(first, length)));
}

} // namespace

std::optional<uint32_t> GetSRVPlane(const D3D12_SHADER_RESOURCE_VIEW_DESC& desc, DXGI_FORMAT resourceFormat) {
    // The 0 here is a valid plane, unlike the empty result of a refusal. PlaneSlice goes unread
    // for these formats, so CreateView has to pick out the stencil plane itself.
    if (!IsPlanarVideoFormat(resourceFormat))
        return 0;
    const std::optional<uint32_t> plane = PlaneSliceOf(desc);
    if (!plane) {
        VLM_ERROR("Unsupported SRV dimension %u on planar format %u", desc.ViewDimension, resourceFormat);
        return std::nullopt;
    }

    DXGI_FORMAT planeFormat = resourceFormat;
    if (resourceFormat == DXGI_FORMAT_NV12)
        planeFormat = *plane == 0 ? DXGI_FORMAT_R8_UNORM : DXGI_FORMAT_R8G8_UNORM;
    // The view's format is compared unresolved, so DXGI_FORMAT_UNKNOWN is refused for a planar
    // texture. The count is needed as well: plane 2 of NV12 would otherwise pass with the
    // two-channel format.
    if (*plane >= dxgi_info[resourceFormat].PlaneCount() || desc.Format != planeFormat) {
        VLM_ERROR("SRV format %u does not describe plane %u of planar format %u", desc.Format, *plane, resourceFormat);
        return std::nullopt;
    }
    return plane;
}

// Takes the texture's own type, which only the cube views replace later. Levels and slices stay at
// the defaults of the struct until Select sets them.
VLMTextureViewDesc D3D12Texture::WholeView(DXGI_FORMAT format) const {
    return {.textureType = GetTextureDescriptor().textureType,
            .pixelFormat = dxgi_info[format].PixelFormat(IsDepthStencil())};
}

D3D12Texture::ShaderResourceView D3D12Texture::CreateView(const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                                          ZRLTextureViewPool* pool, uint32_t index) {
    if (!desc)
        return {m_entry.Texture(), m_entry.resourceID};
    const std::optional<uint32_t> plane = GetSRVPlane(*desc, Desc().Format);
    if (!plane)
        return {};

    const DXGI_FORMAT format = ResolveViewFormat(desc->Format);
    VLMTextureViewDesc view = WholeView(format);
    view.swizzle = Shader4ComponentMappingToSwizzle(dxgi_info[format].Swizzle(), desc->Shader4ComponentMapping);
    SelectShaderResource(view, *desc, static_cast<uint32_t>(GetTextureDescriptor().arrayLength));
    // Must follow the general swizzle, which it overrides: every channel reads red, whatever
    // mapping the description asks for. A dimension without a plane field compares unequal to 1
    // and so keeps the depth format.
    if (GetTextureDescriptor().pixelFormat == ZRLPixelFormat::Depth32Float_Stencil8 && PlaneSliceOf(*desc) == 1u) {
        view.pixelFormat = ZRLPixelFormat::X32_Stencil8;
        view.swizzle = kAllRed;
    }

    // Where the GPU cannot clamp in the view, the shader does it from the descriptor.
    const float minLODClamp = view.minLODClamp;
    // The pool's slot holds the view, so only its resource ID is returned, with no texture object.
    if (pool)
        return {nullptr, CreateView(view, format, pool, index, *plane), minLODClamp};
    ZRLTexture* texture = GetView(view, format, *plane);
    // A view that could not be made has a null pointer and ID 0.
    return {texture, texture ? texture->gpuResourceID() : 0, minLODClamp};
}

ZRLTexture* D3D12Texture::GetView(const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc) {
    if (!desc)
        return m_entry.Texture();

    const DXGI_FORMAT format = ResolveViewFormat(desc->Format);
    VLMTextureViewDesc view = WholeView(format);
    switch (desc->ViewDimension) {
    case D3D12_UAV_DIMENSION_TEXTURE1D: Select(view, desc->Texture1D); break;
    case D3D12_UAV_DIMENSION_TEXTURE1DARRAY: Select(view, desc->Texture1DArray); break;
    case D3D12_UAV_DIMENSION_TEXTURE2D: Select(view, desc->Texture2D); break;
    case D3D12_UAV_DIMENSION_TEXTURE2DARRAY: Select(view, desc->Texture2DArray); break;
    case D3D12_UAV_DIMENSION_TEXTURE3D: {
        const D3D12_TEX3D_UAV& volume = desc->Texture3D;
        Select(view, volume);
        // Accepts the full depth of the chosen level, given as UINT32_MAX or as the exact number:
        // for a volume 16 deep, WSize 8 at level 1.
        if (volume.FirstWSlice != 0 ||
            (volume.WSize != UINT32_MAX && volume.WSize != DepthOfLevel(GetTextureDescriptor(), volume.MipSlice)))
            VLM_UNSUPPORTED("Creating a partial view of a 3D texture is not supported!");
        break;
    }
    default: break;
    }
    return GetView(view, format);
}

D3D12Texture::AttachmentView D3D12Texture::GetLayeredView(VLMTextureViewDesc view, DXGI_FORMAT format) {
    const uint16_t layerCount = LayersWithin(view.sliceStart, view.sliceCount, GetTextureDescriptor().arrayLength);
    // The empty result still has the default layerCount of 1, so callers must test the view
    // pointer to see that there is nothing to attach.
    if (layerCount == 0)
        return {};
    view.sliceCount = layerCount;
    // The first depth slice is 0 because the view itself already starts at the chosen array slice.
    return {GetView(view, format), 0, layerCount};
}

D3D12Texture::AttachmentView D3D12Texture::GetView(const D3D12_RENDER_TARGET_VIEW_DESC* desc) {
    const ZRLTextureDescriptor& texture = GetTextureDescriptor();
    // Direct3D has no arrays of volumes, so one factor is 1: a volume 8 deep gives 8 layers, an
    // array of 6 slices gives 6.
    if (!desc)
        return {m_entry.Texture(), 0, static_cast<uint16_t>(texture.depth * texture.arrayLength)};

    const DXGI_FORMAT format = ResolveViewFormat(desc->Format);
    VLMTextureViewDesc view = WholeView(format);
    switch (desc->ViewDimension) {
    case D3D12_RTV_DIMENSION_TEXTURE1D: Select(view, desc->Texture1D); break;
    case D3D12_RTV_DIMENSION_TEXTURE1DARRAY: Select(view, desc->Texture1DArray); break;
    case D3D12_RTV_DIMENSION_TEXTURE2D: Select(view, desc->Texture2D); break;
    case D3D12_RTV_DIMENSION_TEXTURE2DARRAY: Select(view, desc->Texture2DArray); break;
    case D3D12_RTV_DIMENSION_TEXTURE2DMS: Select(view, desc->Texture2DMS); break;
    case D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY: Select(view, desc->Texture2DMSArray); break;
    case D3D12_RTV_DIMENSION_TEXTURE3D: {
        const D3D12_TEX3D_RTV& volume = desc->Texture3D;
        // Layers of a volume are depth slices, which shrink with the level. For a depth of 16 at
        // level 1, FirstWSlice 6 with WSize UINT32_MAX leaves 2 layers.
        const uint16_t layerCount =
            LayersWithin(volume.FirstWSlice, volume.WSize, DepthOfLevel(texture, volume.MipSlice));
        if (layerCount == 0)
            return {};
        Select(view, volume);
        // Select narrows only the level here, so the range of depth slices travels beside the
        // view. Returning at once also avoids GetLayeredView, which would count against the array
        // length instead of the depth.
        return {GetView(view, format), static_cast<uint16_t>(volume.FirstWSlice), layerCount};
    }
    default: return {GetView(view, format)};
    }
    return GetLayeredView(view, format);
}

D3D12Texture::AttachmentView D3D12Texture::GetView(const D3D12_DEPTH_STENCIL_VIEW_DESC* desc) {
    // Depth textures are never volumes in Direct3D, so the array length alone gives the layers.
    if (!desc)
        return {m_entry.Texture(), 0, static_cast<uint16_t>(GetTextureDescriptor().arrayLength)};

    const DXGI_FORMAT format = ResolveViewFormat(desc->Format);
    VLMTextureViewDesc view = WholeView(format);
    switch (desc->ViewDimension) {
    case D3D12_DSV_DIMENSION_TEXTURE1D: Select(view, desc->Texture1D); break;
    case D3D12_DSV_DIMENSION_TEXTURE1DARRAY: Select(view, desc->Texture1DArray); break;
    case D3D12_DSV_DIMENSION_TEXTURE2D: Select(view, desc->Texture2D); break;
    case D3D12_DSV_DIMENSION_TEXTURE2DARRAY: Select(view, desc->Texture2DArray); break;
    case D3D12_DSV_DIMENSION_TEXTURE2DMS: Select(view, desc->Texture2DMS); break;
    case D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY: Select(view, desc->Texture2DMSArray); break;
    default: return {GetView(view, format)};
    }
    // Members without slices arrive here with a count of 1, so the same clipping serves single
    // textures and arrays.
    return GetLayeredView(view, format);
}
