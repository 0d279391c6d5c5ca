/*
 * Translates Direct3D view descriptions into D3D11ViewDesc, checked against the resource they look
 * at. When a view is to cover the whole resource, DescribeDefaultView picks the dimension and
 * opens the counts. ToD3D11ViewDesc then splits by resource: buffers go to GetBufferView, textures
 * to a GetView overload that drives TextureSelection. Both write the resolved counts back into the
 * caller's description, so it must be read after the call, not before. An empty result means that
 * the description does not fit the resource.
 */
#include "d3d11/view_description.h"

#include "boundary/log.h"
#include "d3d11/buffer.h"
#include "d3d11/texture.h"

#include <algorithm>

namespace {

constexpr UINT kCubeFaces = 6;
// Direct3D's -1 in a count field, which asks for everything that is left.
constexpr UINT kAll = UINT32_MAX;

// Gives a count left open (kAll) what there is from `first` on. False for a range that holds nothing or does not fit
// in the resource, which Direct3D 11 refuses.
bool Fit(UINT first, UINT& count, uint64_t length) {
    // Must come first: the subtractions below are unsigned and would wrap if `first` lay beyond
    // the end.
    if (first >= length)
        return false;
    if (count == kAll)
        count = UINT(length - first);
    // Compared by subtraction because first + count could wrap in 32 bits. Of 10 levels from level
    // 4 on, an open count becomes 6, 6 itself passes, and 7 is refused.
    return count != 0 && count <= length - first;
}

// Builds the view of a texture from one member of a description's union, and fits that member to the texture. The
// members of all four kinds of view name their fields alike.
class TextureSelection {
public:
    // Starts with a view of the whole texture, which the Select methods then narrow. An unknown
    // format is replaced in the caller's description too, so code that reads it afterwards sees
    // the texture's own format.
    TextureSelection(D3D11Texture& texture, DXGI_FORMAT& format)
        : m_texture(texture), m_whole(texture.GetTextureDescriptor()) {
        if (format == DXGI_FORMAT_UNKNOWN)
            format = texture.GetResourceDesc().format;
        m_view.format = format;
        // The type is the texture's own, even when the description names another dimension. Only
        // the cube selections change it.
        m_view.texture = {.textureType = m_whole.textureType,
                          .pixelFormat = dxgi_info[format].PixelFormat(texture.IsDepthStencil()),
                          .levelCount = uint32_t(m_whole.mipmapLevelCount),
                          .sliceCount = uint32_t(m_whole.arrayLength)};
    }

    // One without slices means the first.
    template <class Fields>
    void Select(Fields& fields) {
        // The field names tell the cases apart: MipSlice means a single level, MostDetailedMip a
        // range. Multisampled members have neither and keep the full level count, which is one for
        // such textures.
        if constexpr (requires { fields.MipSlice; }) {
            UINT one = 1;
            SelectMips(fields.MipSlice, one);
        } else if constexpr (requires { fields.MostDetailedMip; }) {
            SelectMips(fields.MostDetailedMip, fields.MipLevels);
        }

        m_view.texture.sliceCount = 1;
        if constexpr (requires { fields.FirstArraySlice; }) {
            // With 6 slices, a first slice of 2 and an open size, ArraySize becomes 4 and the view
            // covers slices 2 to 5.
            m_valid &= Fit(fields.FirstArraySlice, fields.ArraySize, m_whole.arrayLength);
            m_view.texture.sliceStart = fields.FirstArraySlice;
            m_view.texture.sliceCount = m_view.layerCount = uint16_t(fields.ArraySize);
        } else if constexpr (requires { fields.FirstWSlice; }) {
            // The depth halves with each level but never drops below 1: a depth of 16 is 4 at
            // level 2 and 1 at level 5. An invalid level could shift by more bits than the type
            // has, so it is not used and the depth counts as 0, which Fit refuses.
            const uint64_t depth = m_valid ? std::max<uint64_t>(m_whole.depth >> fields.MipSlice, 1) : 0;
            m_valid &= Fit(fields.FirstWSlice, fields.WSize, depth);
            // Depth slices are layers, not subresources, so sliceCount stays 1. Two views of
            // different depth slices in one level therefore count as overlapping.
            m_view.firstDepthSlice = uint16_t(fields.FirstWSlice);
            m_view.layerCount = uint16_t(fields.WSize);
        }
    }

    // The dimension has no field for a first face or a number of cubes, so it takes faces 0 to 5.
    // A texture with fewer than 6 slices is refused.
    void SelectCube(D3D11_TEXCUBE_SRV& cube) {
        UINT one = 1;
        SelectMips(cube.MostDetailedMip, cube.MipLevels);
        SelectFaces(ZRLTextureType::Cube, 0, one);
    }

    void SelectCubes(D3D11_TEXCUBE_ARRAY_SRV& cubes) {
        SelectMips(cubes.MostDetailedMip, cubes.MipLevels);
        SelectFaces(ZRLTextureType::CubeArray, cubes.First2DArrayFace, cubes.NumCubes);
    }

    // Shaders see a format's missing channels as Direct3D defines them, and a video format plane by plane.
    void ForSampling(uint32_t plane) {
        m_view.texture.swizzle = dxgi_info[m_view.format].Swizzle();
        m_view.plane = plane;
    }

    // Gives the view only if every selection fitted. The aspects in `untouched` stay part of the
    // view but are left out of its subresources, so they cause no hazard.
    std::optional<D3D11ViewDesc> Finish(Flags<FormatAspect> untouched = {}) {
        if (!m_valid)
            return std::nullopt;
        const VLMTextureViewDesc& view = m_view.texture;
        // The bounds are inclusive, hence the - 1. It cannot wrap, since Fit refuses a count of 0.
        const D3D11SubresourceSet set{uint16_t(view.sliceStart), uint16_t(view.sliceStart + view.sliceCount - 1),
                                      uint16_t(view.levelStart), uint16_t(view.levelStart + view.levelCount - 1)};
        // The mip count is the texture's and not the view's, so that a subresource has the same
        // bit in all views of one texture.
        m_view.subresources =
            D3D11SubresourceDesc::OfTexture(set, Aspects().Without(untouched), uint32_t(m_whole.mipmapLevelCount));
        return m_view;
    }

private:
    // Combines with &=, so that a range that fits cannot hide an earlier one that did not.
    void SelectMips(UINT first, UINT& count) {
        m_valid &= Fit(first, count, m_whole.mipmapLevelCount);
        m_view.texture.levelStart = first;
        m_view.texture.levelCount = count;
    }

    void SelectFaces(ZRLTextureType type, UINT firstFace, UINT& cubes) {
        // The clamp keeps a first face beyond the end from wrapping; it leaves 0 faces, and Fit
        // refuses.
        const uint64_t faces = m_whole.arrayLength - std::min<uint64_t>(firstFace, m_whole.arrayLength);
        // Counts whole cubes from the first face on, which need not be a multiple of 6. Of 20
        // slices from face 6 on, 14 faces remain: an open count becomes 2 cubes, or 12 slices, and
        // the last two faces are left out.
        m_valid &= Fit(0, cubes, faces / kCubeFaces);
        m_view.texture.textureType = type;
        m_view.texture.sliceStart = firstFace;
        m_view.texture.sliceCount = cubes * kCubeFaces;
    }

    // A typeless format names no aspect. Taken at its word, such a view would conflict with nothing.
    Flags<FormatAspect> Aspects() const {
        const DXGIInfo& format = dxgi_info[m_view.format];
        // The replacement depends on whether the texture is a depth-stencil one, because the same
        // typeless format can stand for color or for depth.
        return format.aspectMask ? format.aspectMask
                                 : dxgi_info[format.ViewFormat(m_texture.IsDepthStencil())].aspectMask;
    }

    D3D11Texture& m_texture;
    // Refers to the texture's own descriptor, so a selection must not outlive the texture. Each
    // one here lasts for a single GetView call.
    const ZRLTextureDescriptor& m_whole;
    D3D11ViewDesc m_view;
    // Only ever cleared. Selections carry on after a failure with values that may be out of range,
    // and Finish discards them.
    bool m_valid = true;
};

std::optional<uint32_t> PlaneWithFormat(const D3D11Texture& texture, DXGI_FORMAT viewFormat) {
    // An ordinary texture has just plane 0, and its view format is not checked here.
    if (!texture.GetChromaPlane())
        return 0;
    const DXGI_FORMAT format = texture.GetResourceDesc().format;
    for (uint32_t plane = 0; plane < dxgi_info[format].PlaneCount(); ++plane) {
        // An NV12 texture is viewed through the format of one of its planes: R8 for luma, R8G8 for
        // chroma. Other planar formats must be named as they are.
        const DXGI_FORMAT ofNV12 = plane == 0 ? DXGI_FORMAT_R8_UNORM : DXGI_FORMAT_R8G8_UNORM;
        if (viewFormat == (format == DXGI_FORMAT_NV12 ? ofNV12 : format))
            return plane;
    }
    return std::nullopt;
}

// With a dimension that is not a texture's, these give the whole texture.

std::optional<D3D11ViewDesc> GetView(D3D11Texture& texture, D3D11_SHADER_RESOURCE_VIEW_DESC& desc) {
    // Has to come before PlaneWithFormat, which needs the format filled in. An NV12 view that
    // names no format thus becomes NV12 itself, matches neither plane, and is refused.
    TextureSelection view(texture, desc.Format);
    const std::optional<uint32_t> plane = PlaneWithFormat(texture, desc.Format);
    if (!plane) {
        VLM_ERROR("SRV format %u does not describe a plane of planar format %u", desc.Format,
                  texture.GetResourceDesc().format);
        return std::nullopt;
    }
    view.ForSampling(*plane);

    switch (desc.ViewDimension) {
    case D3D11_SRV_DIMENSION_TEXTURE1D: view.Select(desc.Texture1D); break;
    case D3D11_SRV_DIMENSION_TEXTURE1DARRAY: view.Select(desc.Texture1DArray); break;
    case D3D11_SRV_DIMENSION_TEXTURE2D: view.Select(desc.Texture2D); break;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY: view.Select(desc.Texture2DArray); break;
    case D3D11_SRV_DIMENSION_TEXTURE2DMS: view.Select(desc.Texture2DMS); break;
    case D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY: view.Select(desc.Texture2DMSArray); break;
    case D3D11_SRV_DIMENSION_TEXTURE3D: view.Select(desc.Texture3D); break;
    case D3D11_SRV_DIMENSION_TEXTURECUBE: view.SelectCube(desc.TextureCube); break;
    case D3D11_SRV_DIMENSION_TEXTURECUBEARRAY: view.SelectCubes(desc.TextureCubeArray); break;
    default: VLM_ERROR("Invalid d3d11 srv view dimension %u", desc.ViewDimension);
    }
    return view.Finish();
}

std::optional<D3D11ViewDesc> GetView(D3D11Texture& texture, D3D11_UNORDERED_ACCESS_VIEW_DESC& desc) {
    TextureSelection view(texture, desc.Format);
    switch (desc.ViewDimension) {
    case D3D11_UAV_DIMENSION_TEXTURE1D: view.Select(desc.Texture1D); break;
    case D3D11_UAV_DIMENSION_TEXTURE1DARRAY: view.Select(desc.Texture1DArray); break;
    case D3D11_UAV_DIMENSION_TEXTURE2D: view.Select(desc.Texture2D); break;
    case D3D11_UAV_DIMENSION_TEXTURE2DARRAY: view.Select(desc.Texture2DArray); break;
    case D3D11_UAV_DIMENSION_TEXTURE3D: view.Select(desc.Texture3D); break;
    default: VLM_ERROR("Invalid d3d11 uav view dimension %u", desc.ViewDimension);
    }
    return view.Finish();
}

// Apart from the multisampled ones, each member names a single level. A 3D texture gives a range
// of its depth slices as layers.
std::optional<D3D11ViewDesc> GetView(D3D11Texture& texture, D3D11_RENDER_TARGET_VIEW_DESC& desc) {
    TextureSelection view(texture, desc.Format);
    switch (desc.ViewDimension) {
    case D3D11_RTV_DIMENSION_TEXTURE1D: view.Select(desc.Texture1D); break;
    case D3D11_RTV_DIMENSION_TEXTURE1DARRAY: view.Select(desc.Texture1DArray); break;
    case D3D11_RTV_DIMENSION_TEXTURE2D: view.Select(desc.Texture2D); break;
    case D3D11_RTV_DIMENSION_TEXTURE2DARRAY: view.Select(desc.Texture2DArray); break;
    case D3D11_RTV_DIMENSION_TEXTURE2DMS: view.Select(desc.Texture2DMS); break;
    case D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY: view.Select(desc.Texture2DMSArray); break;
    case D3D11_RTV_DIMENSION_TEXTURE3D: view.Select(desc.Texture3D); break;
    default: VLM_ERROR("Invalid d3d11 rtv view dimension %u", desc.ViewDimension);
    }
    return view.Finish();
}

std::optional<D3D11ViewDesc> GetView(D3D11Texture& texture, D3D11_DEPTH_STENCIL_VIEW_DESC& desc) {
    TextureSelection view(texture, desc.Format);
    switch (desc.ViewDimension) {
    case D3D11_DSV_DIMENSION_TEXTURE1D: view.Select(desc.Texture1D); break;
    case D3D11_DSV_DIMENSION_TEXTURE1DARRAY: view.Select(desc.Texture1DArray); break;
    case D3D11_DSV_DIMENSION_TEXTURE2D: view.Select(desc.Texture2D); break;
    case D3D11_DSV_DIMENSION_TEXTURE2DARRAY: view.Select(desc.Texture2DArray); break;
    case D3D11_DSV_DIMENSION_TEXTURE2DMS: view.Select(desc.Texture2DMS); break;
    case D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY: view.Select(desc.Texture2DMSArray); break;
    default: break;
    }

    // An aspect that is only read does not count as touched. With read-only depth and writable
    // stencil, only the stencil is tracked, so shaders can sample the depth while it is bound.
    Flags<FormatAspect> readOnly;
    readOnly.Set(FormatAspect::Depth, desc.Flags & D3D11_DSV_READ_ONLY_DEPTH);
    readOnly.Set(FormatAspect::Stencil, desc.Flags & D3D11_DSV_READ_ONLY_STENCIL);
    return view.Finish(readOnly);
}

// The resource decides that a view is a buffer's, whatever dimension its description names.
std::optional<D3D11ViewDesc> GetBufferView(const D3D11Buffer& buffer, DXGI_FORMAT format, UINT first, UINT& count,
                                           bool raw) {
    const uint64_t width = buffer.Desc().ByteWidth;
    const UINT structureStride = buffer.Desc().StructureByteStride;
    // Raw views count in 4-byte words, typed ones in texels and the rest in structures. The 64-bit
    // type keeps the products below from wrapping.
    const uint64_t stride = raw ? sizeof(UINT) : format ? dxgi_info[format].bytesPerPixel : structureStride;
    const uint64_t begin = first * stride;
    // With neither a format nor a structure the stride is 0, and the test on it prevents a
    // division by zero. Otherwise the division drops an incomplete last element. For 1024 bytes of
    // 16-byte texels from element 8 on, an open count becomes 64 - 8 = 56.
    if (begin >= width || (stride != 0 && !Fit(first, count, width / stride)))
        return std::nullopt;

    return D3D11ViewDesc{
        .format = format,
        .subresources = D3D11SubresourceDesc::OfBuffer(uint32_t(begin), uint32_t(begin + count * stride)),
        .buffer = {.format = format,
                   .firstElement = first,
                   .elementCount = count,
                   .structureStride = structureStride,
                   .raw = raw},
    };
}

// The cast is unchecked, here and in TextureOf, so the caller must already know which kind of
// resource it has.
D3D11Buffer& BufferOf(D3D11Resource& resource) {
    return static_cast<D3D11Buffer&>(resource.Core());
}

D3D11Texture& TextureOf(D3D11Resource& resource) {
    return static_cast<D3D11Texture&>(resource.Core());
}

// The kinds of default view. Counts are left open in each, for ToD3D11ViewDesc to fill.
enum class Kind { Buffer, Line, LineArray, Plane, PlaneArray, Multisampled, MultisampledArray, Volume };

Kind KindOf(const D3D11Resource& resource) {
    const VLMResourceDesc& desc = resource.Core().GetResourceDesc();
    // A texture with a single slice gets the plain view, even if the application thinks of it as
    // an array.
    const bool array = desc.ArraySize() > 1;
    switch (desc.dimension) {
    case VLMResourceDimension::Texture1D: return array ? Kind::LineArray : Kind::Line;
    case VLMResourceDimension::Texture2D:
        if (desc.sampleCount > 1)
            return array ? Kind::MultisampledArray : Kind::Multisampled;
        return array ? Kind::PlaneArray : Kind::Plane;
    case VLMResourceDimension::Texture3D: return Kind::Volume;
    default: return Kind::Buffer;
    }
}

// Sets the dimension, and opens the counts of the member that it selects.
template <class Dimension, class Fields>
bool Whole(Dimension& dimension, std::type_identity_t<Dimension> value, Fields& fields) {
    // Start fields and format are not touched. They must come in as zero if the view is to cover
    // everything from the first element on. The result is true in every case, so that callers can
    // return it directly.
    dimension = value;
    if constexpr (requires { fields.MipLevels; })
        fields.MipLevels = kAll;
    if constexpr (requires { fields.ArraySize; })
        fields.ArraySize = kAll;
    if constexpr (requires { fields.NumCubes; })
        fields.NumCubes = kAll;
    if constexpr (requires { fields.WSize; })
        fields.WSize = kAll;
    return true;
}

UINT DefaultElementCount(D3D11Resource& resource) {
    const D3D11_BUFFER_DESC& desc = BufferOf(resource).Desc();
    // A buffer without a structure is counted in 4-byte elements: 1024 bytes give 256 of them, or
    // 64 with a structure of 16 bytes.
    return desc.ByteWidth / (desc.StructureByteStride ? desc.StructureByteStride : sizeof(UINT));
}

uint32_t DimensionOf(const D3D11Resource& resource) {
    return uint32_t(resource.Core().GetResourceDesc().dimension);
}

} // namespace

std::optional<D3D11ViewDesc> ToD3D11ViewDesc(D3D11Resource& resource, D3D11_SHADER_RESOURCE_VIEW_DESC& desc) {
    if (!resource.IsBuffer())
        return GetView(TextureOf(resource), desc);
    // The plain buffer member shares the union and begins with the same two fields, so this one
    // serves both dimensions. Its flags lie beyond the plain member and may be leftovers, which is
    // why the dimension is tested before they are read.
    D3D11_BUFFEREX_SRV& elements = desc.BufferEx;
    const bool raw =
        desc.ViewDimension == D3D11_SRV_DIMENSION_BUFFEREX && elements.Flags == D3D11_BUFFEREX_SRV_FLAG_RAW;
    return GetBufferView(BufferOf(resource), desc.Format, elements.FirstElement, elements.NumElements, raw);
}

std::optional<D3D11ViewDesc> ToD3D11ViewDesc(D3D11Resource& resource, D3D11_UNORDERED_ACCESS_VIEW_DESC& desc) {
    if (!resource.IsBuffer())
        return GetView(TextureOf(resource), desc);
    D3D11_BUFFER_UAV& elements = desc.Buffer;
    const bool raw = desc.ViewDimension == D3D11_UAV_DIMENSION_BUFFER && (elements.Flags & D3D11_BUFFER_UAV_FLAG_RAW);
    auto view = GetBufferView(BufferOf(resource), desc.Format, elements.FirstElement, elements.NumElements, raw);
    // Append and counter views both come with a hidden counter. A refused view has nowhere to
    // record it.
    if (view)
        view->hasCounter = elements.Flags & (D3D11_BUFFER_UAV_FLAG_APPEND | D3D11_BUFFER_UAV_FLAG_COUNTER);
    return view;
}

std::optional<D3D11ViewDesc> ToD3D11ViewDesc(D3D11Resource& resource, D3D11_RENDER_TARGET_VIEW_DESC& desc) {
    if (!resource.IsBuffer())
        return GetView(TextureOf(resource), desc);
    // A buffer cannot become a render target here, whatever the description says, just as
    // DescribeDefaultView offers none for it.
    VLM_ERROR("Invalid RTV dimension: %u", DimensionOf(resource));
    return std::nullopt;
}

std::optional<D3D11ViewDesc> ToD3D11ViewDesc(D3D11Resource& resource, D3D11_DEPTH_STENCIL_VIEW_DESC& desc) {
    if (!resource.IsBuffer())
        return GetView(TextureOf(resource), desc);
    VLM_ERROR("Invalid DSV dimension: %u", DimensionOf(resource));
    return std::nullopt;
}

bool DescribeDefaultView(D3D11Resource& resource, D3D11_SHADER_RESOURCE_VIEW_DESC& desc) {
    auto& dimension = desc.ViewDimension;
    switch (KindOf(resource)) {
    case Kind::Buffer:
        // Set outright, because Whole does not open NumElements.
        desc.Buffer.NumElements = DefaultElementCount(resource);
        return Whole(dimension, D3D11_SRV_DIMENSION_BUFFER, desc.Buffer);
    case Kind::Line: return Whole(dimension, D3D11_SRV_DIMENSION_TEXTURE1D, desc.Texture1D);
    case Kind::LineArray: return Whole(dimension, D3D11_SRV_DIMENSION_TEXTURE1DARRAY, desc.Texture1DArray);
    case Kind::Plane: return Whole(dimension, D3D11_SRV_DIMENSION_TEXTURE2D, desc.Texture2D);
    case Kind::Multisampled: return Whole(dimension, D3D11_SRV_DIMENSION_TEXTURE2DMS, desc.Texture2DMS);
    case Kind::MultisampledArray: return Whole(dimension, D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY, desc.Texture2DMSArray);
    case Kind::Volume: return Whole(dimension, D3D11_SRV_DIMENSION_TEXTURE3D, desc.Texture3D);
    case Kind::PlaneArray: break;
    }
    // Cube textures have at least 6 slices, so they arrive here as plane arrays and only the flag
    // tells them apart.
    if (!(resource.MiscFlags() & D3D11_RESOURCE_MISC_TEXTURECUBE))
        return Whole(dimension, D3D11_SRV_DIMENSION_TEXTURE2DARRAY, desc.Texture2DArray);
    // Exactly 6 slices make a single cube. With 12, the view is a cube array, whose open count
    // later becomes 2.
    if (resource.Core().GetResourceDesc().ArraySize() == kCubeFaces)
        return Whole(dimension, D3D11_SRV_DIMENSION_TEXTURECUBE, desc.TextureCube);
    return Whole(dimension, D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, desc.TextureCubeArray);
}

bool DescribeDefaultView(D3D11Resource& resource, D3D11_UNORDERED_ACCESS_VIEW_DESC& desc) {
    auto& dimension = desc.ViewDimension;
    switch (KindOf(resource)) {
    case Kind::Line: return Whole(dimension, D3D11_UAV_DIMENSION_TEXTURE1D, desc.Texture1D);
    case Kind::LineArray: return Whole(dimension, D3D11_UAV_DIMENSION_TEXTURE1DARRAY, desc.Texture1DArray);
    // Direct3D 11 has no multisampled dimension for unordered access, so these textures share the
    // plain ones.
    case Kind::Plane:
    case Kind::Multisampled: return Whole(dimension, D3D11_UAV_DIMENSION_TEXTURE2D, desc.Texture2D);
    case Kind::PlaneArray:
    case Kind::MultisampledArray: return Whole(dimension, D3D11_UAV_DIMENSION_TEXTURE2DARRAY, desc.Texture2DArray);
    case Kind::Volume: return Whole(dimension, D3D11_UAV_DIMENSION_TEXTURE3D, desc.Texture3D);
    case Kind::Buffer: break;
    }
    desc.Buffer.NumElements = DefaultElementCount(resource);
    return Whole(dimension, D3D11_UAV_DIMENSION_BUFFER, desc.Buffer);
}

bool DescribeDefaultView(D3D11Resource& resource, D3D11_RENDER_TARGET_VIEW_DESC& desc) {
    auto& dimension = desc.ViewDimension;
    switch (KindOf(resource)) {
    case Kind::Line: return Whole(dimension, D3D11_RTV_DIMENSION_TEXTURE1D, desc.Texture1D);
    case Kind::LineArray: return Whole(dimension, D3D11_RTV_DIMENSION_TEXTURE1DARRAY, desc.Texture1DArray);
    case Kind::Plane: return Whole(dimension, D3D11_RTV_DIMENSION_TEXTURE2D, desc.Texture2D);
    case Kind::PlaneArray: return Whole(dimension, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, desc.Texture2DArray);
    case Kind::Multisampled: return Whole(dimension, D3D11_RTV_DIMENSION_TEXTURE2DMS, desc.Texture2DMS);
    case Kind::MultisampledArray: return Whole(dimension, D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY, desc.Texture2DMSArray);
    case Kind::Volume: return Whole(dimension, D3D11_RTV_DIMENSION_TEXTURE3D, desc.Texture3D);
    // Returns with the description unchanged, so there is nothing for ToD3D11ViewDesc to work on.
    default: VLM_ERROR("Invalid RTV dimension: %u", DimensionOf(resource)); return false;
    }
}

bool DescribeDefaultView(D3D11Resource& resource, D3D11_DEPTH_STENCIL_VIEW_DESC& desc) {
    auto& dimension = desc.ViewDimension;
    switch (KindOf(resource)) {
    case Kind::Line: return Whole(dimension, D3D11_DSV_DIMENSION_TEXTURE1D, desc.Texture1D);
    case Kind::LineArray: return Whole(dimension, D3D11_DSV_DIMENSION_TEXTURE1DARRAY, desc.Texture1DArray);
    case Kind::Plane: return Whole(dimension, D3D11_DSV_DIMENSION_TEXTURE2D, desc.Texture2D);
    case Kind::PlaneArray: return Whole(dimension, D3D11_DSV_DIMENSION_TEXTURE2DARRAY, desc.Texture2DArray);
    case Kind::Multisampled: return Whole(dimension, D3D11_DSV_DIMENSION_TEXTURE2DMS, desc.Texture2DMS);
    case Kind::MultisampledArray: return Whole(dimension, D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY, desc.Texture2DMSArray);
    // Volumes end here as well as buffers, since Direct3D has no 3D dimension for depth-stencil
    // views.
    default: VLM_ERROR("Invalid DSV dimension: %u", DimensionOf(resource)); return false;
    }
}
