/*
 * Creates 1D, 2D and 3D textures for the device, with their initial contents. The device methods
 * widen an older description to the newer form, check it, and either refuse or construct the final
 * class. Its constructor translates the description for the base class, takes over the resolved
 * number of mip levels, and calls Complete. That makes the texture and, for planar video formats,
 * a second one for chroma, then registers, uploads and finalizes.
 */
#include "d3d11/texture.h"

#include "boundary/log.h"
#include "core/texture_transfer.h"
#include "d3d11/device.h"

#include <algorithm>

namespace {

// Replaces a sample count that the device lacks. The texture keeps the changed description, so
// GetDesc reports this count and not the one asked for.
constexpr UINT kFallbackSampleCount = 4;

// An unknown value is logged and then treated like the undefined layout, so creation goes on.
VLMTextureLayout D3D11ToVLMLayout(D3D11_TEXTURE_LAYOUT layout) {
    switch (layout) {
    case D3D11_TEXTURE_LAYOUT_UNDEFINED: break;
    case D3D11_TEXTURE_LAYOUT_ROW_MAJOR: return VLMTextureLayout::RowMajor;
    case D3D11_TEXTURE_LAYOUT_64K_STANDARD_SWIZZLE: return VLMTextureLayout::StandardSwizzle64KB;
    default: VLM_ERROR("Invalid layout: %u", uint32_t(layout));
    }
    return VLMTextureLayout::UndefinedSwizzle64KB;
}

// The layout of a texture whose description cannot name one.
D3D11_TEXTURE_LAYOUT ImpliedLayout(const auto& desc) {
    return desc.CPUAccessFlags ? D3D11_TEXTURE_LAYOUT_ROW_MAJOR : D3D11_TEXTURE_LAYOUT_UNDEFINED;
}

// The older description has no layout field to copy, so the field is set after widening, from the
// older CPU access flags.
template <class Newer>
Newer WithImpliedLayout(const auto& older) {
    Newer desc = Widen<Newer>(older);
    desc.TextureLayout = ImpliedLayout(older);
    return desc;
}

// What of the three kinds of description is not named alike.
struct Shape {
    VLMResourceDimension dimension;
    UINT height, depthOrArraySize;
    DXGI_SAMPLE_DESC samples;
    D3D11_TEXTURE_LAYOUT layout;
};

// A 1D description has neither height, samples nor layout: it counts as one row with one sample.
Shape ShapeOf(const D3D11_TEXTURE1D_DESC& desc) {
    return {VLMResourceDimension::Texture1D, 1, desc.ArraySize, {1, 0}, ImpliedLayout(desc)};
}
Shape ShapeOf(const D3D11_TEXTURE2D_DESC1& desc) {
    return {VLMResourceDimension::Texture2D, desc.Height, desc.ArraySize, desc.SampleDesc, desc.TextureLayout};
}
// The depth takes the place that the other two kinds use for their number of slices.
Shape ShapeOf(const D3D11_TEXTURE3D_DESC1& desc) {
    return {VLMResourceDimension::Texture3D, desc.Height, desc.Depth, {1, 0}, desc.TextureLayout};
}

// IsValid uses this form to count subresources, which spares it the layout conversion and the
// error that an invalid layout logs there. The slice count is cast without a clamp, so IsValid has
// to compare it with UINT16_MAX before it calls this. The mip count is clamped, because a bare
// cast would turn 65536 into 0, Direct3D's request for a full chain.
VLMResourceDesc ToResourceDescWithoutLayout(const auto& desc) {
    const Shape shape = ShapeOf(desc);
    VLMResourceDesc core{.dimension = shape.dimension,
                         .width = desc.Width,
                         .height = shape.height,
                         .depthOrArraySize = static_cast<uint16_t>(shape.depthOrArraySize),
                         .mipLevels = static_cast<uint16_t>(std::min<UINT>(desc.MipLevels, UINT16_MAX)),
                         .format = desc.Format,
                         .sampleCount = shape.samples.Count,
                         .sampleQuality = shape.samples.Quality,
                         .flags = D3D11ToVLMResourceFlags(desc.BindFlags)};
    // Settles the mip count, by which the initial data is indexed and which the constructors copy
    // back into their descriptions.
    ResolveTextureMipLevels(core, VLMResourceType::Texture);
    return core;
}

VLMResourceDesc ToResourceDesc(const auto& desc) {
    VLMResourceDesc core = ToResourceDescWithoutLayout(desc);
    core.layout = D3D11ToVLMLayout(ShapeOf(desc).layout);
    return core;
}

// There is no layout in which the CPU could give samples.
bool IsUsableInitialData(const VLMResourceDesc& desc, const D3D11_SUBRESOURCE_DATA* data) {
    // Upload reads one entry for each level of each slice, so 3 slices of 4 levels need entries 0
    // to 11, each with a pointer. The sample count is tested first, so the array of a multisampled
    // texture is not read.
    return desc.sampleCount == 1 && std::ranges::all_of(std::span(data, desc.SubresourcesPerPlane()),
                                                        [](const auto& subresource) { return subresource.pSysMem; });
}

bool IsValid(const auto& desc, const D3D11_SUBRESOURCE_DATA* initialData) {
    const Shape shape = ShapeOf(desc);
    const DXGIInfo& format = dxgi_info[desc.Format];
    const bool depthStencil = desc.BindFlags & D3D11_BIND_DEPTH_STENCIL;
    // The order matters: the initial data comes last, since counting its entries needs a slice
    // count already known to fit in 16 bits.
    return desc.Width != 0 && shape.height != 0 && shape.samples.Count != 0 && shape.depthOrArraySize <= UINT16_MAX &&
           (!depthStencil || format.Has(FormatFlagDepthCapable)) &&
           format.PixelFormat(depthStencil) != ZRLPixelFormat::Invalid &&
           (!initialData || IsUsableInitialData(ToResourceDescWithoutLayout(desc), initialData));
}

// Planar textures are limited to one level, one sample and reading by the GPU. UploadChroma relies
// on this, as it fills level 0 only.
bool IsUnsupportedPlanarTexture(const D3D11_TEXTURE2D_DESC1& desc) {
    constexpr UINT kWritable = D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS;
    return IsPlanarVideoFormat(desc.Format) &&
           (desc.MipLevels > 1 || desc.SampleDesc.Count > 1 || (desc.BindFlags & kWritable) || desc.CPUAccessFlags);
}

// Each of the two interfaces has its own instance of this, and so its own report.
template <class Interface>
HRESULT NewTexture2D(D3D11Device& device, D3D11_TEXTURE2D_DESC1 desc, const D3D11_SUBRESOURCE_DATA* initialData,
                     Interface** texture) {
    // Done before the checks, so that they judge the count that will be used: 8 samples on a
    // device without them become 4. A count of 0 is left alone, and IsValid refuses it.
    if (desc.SampleDesc.Count != 0 && !device.supportSampleCount(desc.SampleDesc.Count))
        desc.SampleDesc.Count = kFallbackSampleCount;
    if (IsUnsupportedPlanarTexture(desc)) {
        VLM_UNSUPPORTED("Planar texture (mips/MSAA/RT/DS/UAV/CPU access)");
        return RefuseChild(texture);
    }
    if (!IsValid(desc, initialData))
        return RefuseChild(texture);
    return CreateChild<D3D11Texture2D>(texture, device, desc, initialData);
}

template <class Interface>
HRESULT NewTexture3D(D3D11Device& device, const D3D11_TEXTURE3D_DESC1& desc, const D3D11_SUBRESOURCE_DATA* initialData,
                     Interface** texture) {
    // IsValid bounds the depth only from above, so a depth of 0 has to be caught here.
    if (desc.Depth == 0 || !IsValid(desc, initialData))
        return RefuseChild(texture);
    return CreateChild<D3D11Texture3D>(texture, device, desc, initialData);
}

// Write-combined memory is quick for the CPU to fill but very slow to read back. It is chosen for
// write access alone; read access, or no access at all, gets the default.
VLMHeapCPUCaching CachingFor(UINT cpuAccessFlags) {
    const bool onlyWritten = cpuAccessFlags != 0 && !(cpuAccessFlags & D3D11_CPU_ACCESS_READ);
    return onlyWritten ? VLMHeapCPUCaching::WriteCombined : VLMHeapCPUCaching::Default;
}

} // namespace

// Initial data overwrites every subresource, so memory need not be cleared for it first. The
// texture itself is made later, in Complete.
D3D11Texture::D3D11Texture(D3D11Device& device, Access access, const VLMResourceDesc& desc, bool hasInitialData)
    : D3D11ResourceBase(device, access, &device, VLMHeapType::Upload, CachingFor(access.cpuAccessFlags),
                        hasInitialData ? VLMHeapFlag::NotZeroed : VLMHeapFlag::None, desc, false) {}

// Complete can stop before Register, so this also runs for a texture that was never registered.
D3D11Texture::~D3D11Texture() {
    Unregister();
}

// The order is fixed: both planes must exist before Upload writes to them, and Finalize follows
// the upload. A failure returns before Register, and the construction result carries it to the
// caller.
void D3D11Texture::Complete(const D3D11_SUBRESOURCE_DATA* initialData) {
    if (!Adopt(CreateTexture()))
        return;
    // Also succeeds for formats without a second plane. The rest of the code asks GetChromaPlane
    // whether a texture is planar, so a failure must end the construction here.
    if (!CreateChromaPlane()) {
        m_constructionResult = E_OUTOFMEMORY;
        return;
    }
    Register();
    if (initialData)
        Upload(initialData);
    Finalize();
}

void D3D11Texture::Upload(const D3D11_SUBRESOURCE_DATA* subresources) {
    const VLMResourceDesc& desc = GetResourceDesc();
    for (uint32_t slice = 0; slice < desc.ArraySize(); ++slice) {
        // Direct3D orders the entries slice by slice, each with all its levels: with 4 levels,
        // level 1 of slice 2 is entry 9.
        const D3D11_SUBRESOURCE_DATA* levels = subresources + slice * desc.mipLevels;
        for (uint32_t mip = 0; mip < desc.mipLevels; ++mip) {
            const D3D11_SUBRESOURCE_DATA& data = levels[mip];
            const ZRLSize size = TextureTransfer(GetCoreDevice(), *GetZirelTexture(), desc, mip, slice).AlignedExtent();
            // Direct3D gives the slice pitch a meaning for 3D textures only. Elsewhere the field
            // may hold anything, so 0 is passed.
            ReplaceRegion({{}, size}, mip, slice, data.pSysMem, data.SysMemPitch,
                          desc.Is3D() ? data.SysMemSlicePitch : 0);
        }
        // The chroma rows have no entry of their own but lie behind the luma rows in the slice's
        // first entry.
        if (GetChromaPlane())
            UploadChroma(slice, levels[0]);
    }
}

// The rows of the second plane follow those of the first, at the same pitch.
void D3D11Texture::UploadChroma(uint32_t slice, const D3D11_SUBRESOURCE_DATA& frame) {
    const ChromaPlane& plane = *GetChromaPlane();
    const TextureTransfer luma(GetCoreDevice(), *GetZirelTexture(), GetResourceDesc(), 0, slice);
    const TextureTransfer chroma(GetCoreDevice(), *plane.entry.Texture(), plane.desc, 0, slice);
    // A pitch of 0 is taken as tightly packed rows, and each plane then uses its own row size.
    const auto pitchOf = [&frame](const TextureTransfer& transfer) {
        return frame.SysMemPitch ? frame.SysMemPitch : transfer.RowBytes();
    };
    // For a 1920x1080 NV12 frame with a pitch of 2048, chroma starts at byte 2048 * 1080 =
    // 2211840.
    chroma.WriteAll(static_cast<const std::byte*>(frame.pSysMem) + pitchOf(luma) * luma.Extent().height,
                    {pitchOf(chroma), pitchOf(chroma) * chroma.Extent().height});
}

// A planar texture consists of two resources. Without the second visit, whoever iterates would
// miss the chroma plane.
void D3D11Texture::IterateResources(const ResourceVisitor& visit) const {
    D3D11ResourceBase::IterateResources(visit);
    if (const ChromaPlane* chroma = GetChromaPlane())
        visit(chroma->entry.resource.Get());
}

D3D11Texture1D::D3D11Texture1D(D3D11Device& device, const D3D11_TEXTURE1D_DESC& desc,
                               const D3D11_SUBRESOURCE_DATA* initialData)
    : D3D11Object(device, Access(desc), ToResourceDesc(desc), initialData != nullptr), m_description(desc) {
    // Set before Complete, after which other threads may reach the texture. A request for 0
    // levels, the full chain, reads back as a real number.
    m_description.MipLevels = GetResourceDesc().mipLevels;
    Complete(initialData);
}

D3D11Texture2D::D3D11Texture2D(D3D11Device& device, const D3D11_TEXTURE2D_DESC1& desc,
                               const D3D11_SUBRESOURCE_DATA* initialData)
    : D3D11Object(device, Access(desc), ToResourceDesc(desc), initialData != nullptr), m_description(desc) {
    m_description.MipLevels = GetResourceDesc().mipLevels;
    Complete(initialData);
}

D3D11Texture3D::D3D11Texture3D(D3D11Device& device, const D3D11_TEXTURE3D_DESC1& desc,
                               const D3D11_SUBRESOURCE_DATA* initialData)
    : D3D11Object(device, Access(desc), ToResourceDesc(desc), initialData != nullptr), m_description(desc) {
    m_description.MipLevels = GetResourceDesc().mipLevels;
    Complete(initialData);
}

HRESULT D3D11Device::CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                     ID3D11Texture1D** texture) {
    // Block-compressed formats are refused here, as Direct3D has no 1D textures of them. The null
    // test must stay first, because the others read the description.
    if (!desc || dxgi_info[desc->Format].IsCompressed() || !IsValid(*desc, initialData))
        return RefuseChild(texture);
    return CreateChild<D3D11Texture1D>(texture, *this, *desc, initialData);
}

// Takes the same path as CreateTexture2D1 once the layout is filled in, so both apply the same
// checks and the same sample count fallback.
HRESULT D3D11Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                     ID3D11Texture2D** texture) {
    return desc ? NewTexture2D(*this, WithImpliedLayout<D3D11_TEXTURE2D_DESC1>(*desc), initialData, texture)
                : RefuseChild(texture);
}

HRESULT D3D11Device::CreateTexture2D1(const D3D11_TEXTURE2D_DESC1* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                      ID3D11Texture2D1** texture) {
    return desc ? NewTexture2D(*this, *desc, initialData, texture) : RefuseChild(texture);
}

HRESULT D3D11Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                     ID3D11Texture3D** texture) {
    return desc ? NewTexture3D(*this, WithImpliedLayout<D3D11_TEXTURE3D_DESC1>(*desc), initialData, texture)
                : RefuseChild(texture);
}

HRESULT D3D11Device::CreateTexture3D1(const D3D11_TEXTURE3D_DESC1* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                      ID3D11Texture3D1** texture) {
    return desc ? NewTexture3D(*this, *desc, initialData, texture) : RefuseChild(texture);
}
