/*
 * Holds what Direct3D 11 buffers and textures share and translates their usage, bind flags and
 * boxes to and from the core's terms. When the core asks for a resource, its description is turned
 * into a Direct3D 11 one and sent through the public creation methods, so both routes make the
 * same kind of object. Copies to and from program memory go the other way, from the Direct3D 11
 * interface to the core resource behind it.
 */
#include "d3d11/resource.h"

#include "boundary/log.h"
#include "d3d11/device.h"
#include "dxgi/resource.h"

#include <algorithm>

namespace {

struct BindFlagRow {
    VLMResourceFlag flag;
    UINT bindFlag;
};

// Read in both directions. Bind flags without a row, such as D3D11_BIND_VERTEX_BUFFER, are dropped
// without a report on the way to the core.
constexpr BindFlagRow kBindFlags[] = {
    {VLMResourceFlag::DepthStencil, D3D11_BIND_DEPTH_STENCIL},
    {VLMResourceFlag::RenderTarget, D3D11_BIND_RENDER_TARGET},
    {VLMResourceFlag::UnorderedAccess, D3D11_BIND_UNORDERED_ACCESS},
    {VLMResourceFlag::ShaderResource, D3D11_BIND_SHADER_RESOURCE},
};

struct MapRow {
    D3D11_MAP type;
    UINT cpuAccess; // all of which the resource must have
    bool dynamic;   // whether the type is the dynamic resources' or the others'
};

constexpr MapRow kMaps[] = {
    {D3D11_MAP_READ, D3D11_CPU_ACCESS_READ, false},
    {D3D11_MAP_WRITE, D3D11_CPU_ACCESS_WRITE, false},
    {D3D11_MAP_READ_WRITE, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, false},
    {D3D11_MAP_WRITE_DISCARD, D3D11_CPU_ACCESS_WRITE, true},
    {D3D11_MAP_WRITE_NO_OVERWRITE, D3D11_CPU_ACCESS_WRITE, true},
};

// The usage chosen here also decides which maps AllowsMap accepts: an upload heap becomes dynamic
// and so takes only the discard and no-overwrite types.
D3D11_USAGE VLMToD3D11HeapType(VLMHeapType type) {
    switch (type) {
    case VLMHeapType::Default: return D3D11_USAGE_DEFAULT;
    case VLMHeapType::Upload: return D3D11_USAGE_DYNAMIC;
    case VLMHeapType::Readback: return D3D11_USAGE_STAGING;
    }
    VLM_ERROR("Invalid heap type: %u", uint32_t(type));
    return D3D11_USAGE_DEFAULT;
}

// Write-combined memory gets no read access, so AllowsMap refuses D3D11_MAP_READ and
// D3D11_MAP_READ_WRITE on it.
UINT VLMToD3D11HeapCpuCaching(VLMHeapCPUCaching caching) {
    switch (caching) {
    case VLMHeapCPUCaching::Default: return D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    case VLMHeapCPUCaching::WriteCombined: return D3D11_CPU_ACCESS_WRITE;
    }
    VLM_ERROR("Invalid cpu cache flags %u", uint32_t(caching));
    return 0;
}

// Goes through the method that a program would call.
template <class Desc, class Interface>
InternalRef<VLMResource> CreateThrough(D3D11Device& device,
                                       HRESULT (D3D11Device::*create)(const Desc*, const D3D11_SUBRESOURCE_DATA*,
                                                                      Interface**),
                                       const std::type_identity_t<Desc>& desc) {
    AppRef<Interface> resource;
    (device.*create)(&desc, nullptr, resource.Put());
    // The returned reference is taken before the local one is released at the end of the scope, so
    // the resource is never without an owner in between.
    return As<VLMResource>(resource.Get());
}

std::optional<VLMBox> ToBox(const D3D11_BOX* box) {
    // The cast relies on both box types having the same size and order of fields. No box stays
    // distinct from an empty box.
    return box ? std::optional(std::bit_cast<VLMBox>(*box)) : std::nullopt;
}

} // namespace

bool D3D11Resource::AllowsMap(D3D11_MAP type) const {
    const auto row = std::ranges::find(kMaps, type, &MapRow::type);
    // The end test must come first, since an unknown map type has no row to read. A dynamic
    // resource with write access accepts D3D11_MAP_WRITE_DISCARD but refuses D3D11_MAP_WRITE,
    // whose row is for the other usages.
    return row != std::end(kMaps) && (CPUAccessFlags() & row->cpuAccess) == row->cpuAccess &&
           (Usage() == D3D11_USAGE_DYNAMIC) == row->dynamic;
}

Flags<VLMResourceFlag> D3D11ToVLMResourceFlags(UINT bindFlags) {
    // Stream output has no core flag of its own and is carried as unordered access. The way back
    // therefore yields D3D11_BIND_UNORDERED_ACCESS, not stream output.
    if (bindFlags & D3D11_BIND_STREAM_OUTPUT)
        bindFlags |= D3D11_BIND_UNORDERED_ACCESS;
    Flags<VLMResourceFlag> flags;
    for (const BindFlagRow& row : kBindFlags)
        flags.Set(row.flag, bindFlags & row.bindFlag);
    return flags;
}

UINT VLMToD3D11ResourceFlags(Flags<VLMResourceFlag> flags) {
    UINT bindFlags = 0;
    for (const BindFlagRow& row : kBindFlags) {
        // Each flag is removed as it is translated, so whatever remains for the loop below has no
        // row. Such a flag is reported but does not stop the translation.
        if (flags.Take(row.flag))
            bindFlags |= row.bindFlag;
    }
    for (const VLMResourceFlag flag : Each(flags))
        VLM_ERROR("Invalid resource flag %u", uint32_t(flag));
    return bindFlags;
}

// The core's description is read here, so the core must already be constructed. D3D11ResourceBase
// ensures this by listing CoreResource before D3D11Resource among its bases.
D3D11Resource::D3D11Resource(VLMResource& core, Access access)
    : m_core(core), m_storage(*this, core.GetResourceDesc(), access.usage == D3D11_USAGE_DYNAMIC), m_access(access) {}

void D3D11Resource::GetType(D3D11_RESOURCE_DIMENSION* dimension) const {
    // The cast holds only while the core numbers its dimensions as Direct3D 11 does.
    if (dimension)
        *dimension = static_cast<D3D11_RESOURCE_DIMENSION>(m_core.GetResourceDesc().dimension);
}

void D3D11Resource::Label(const char* name) {
    if (!name)
        return;
    std::string label = name;
    std::ranges::replace(label, ' ', '_');
    // Only the instance that is current now gets the label, so one must have been set before.
    m_storage.Current().resource->setLabel(label);
}

InternalRef<VLMResource> D3D11Device::CreateResource(const VLMHeapDesc& heap, const VLMResourceDesc& desc, bool) {
    const D3D11_USAGE usage = VLMToD3D11HeapType(heap.type);
    const UINT cpuAccess = VLMToD3D11HeapCpuCaching(heap.cpuCaching);
    const UINT bind = VLMToD3D11ResourceFlags(desc.flags);
    // Direct3D 11 widths have 32 bits. Without this test a width of 0x100000010 would be cut to 16
    // and a far too small resource created.
    if (desc.width > UINT32_MAX)
        return nullptr;

    const auto width = static_cast<UINT>(desc.width);
    const UINT mips = desc.mipLevels, layers = desc.depthOrArraySize;
    const DXGI_SAMPLE_DESC samples{desc.sampleCount, desc.sampleQuality};
    switch (desc.dimension) {
    case VLMResourceDimension::Buffer:
        return CreateThrough(*this, &D3D11Device::CreateBuffer, {width, usage, bind, cpuAccess});
    case VLMResourceDimension::Texture1D:
        return CreateThrough(*this, &D3D11Device::CreateTexture1D,
                             {width, mips, layers, desc.format, usage, bind, cpuAccess});
    case VLMResourceDimension::Texture2D:
        return CreateThrough(*this, &D3D11Device::CreateTexture2D,
                             {width, desc.height, mips, layers, desc.format, samples, usage, bind, cpuAccess});
    case VLMResourceDimension::Texture3D:
        // The 3D description puts depth before the mip count, the reverse of the 1D and 2D ones,
        // so layers, which hold the depth here, come first.
        return CreateThrough(*this, &D3D11Device::CreateTexture3D,
                             {width, desc.height, layers, mips, desc.format, usage, bind, cpuAccess});
    default: return nullptr;
    }
}

void* D3D11Device::CreateDXGIResource(VLMResource& resource) {
    // The resource must be a Direct3D 11 device child, since the result of the lookup is
    // dereferenced without a test.
    return DXGIResource::Wrap(resource, *resource.As<D3D11DeviceChild>());
}

void D3D11Device::DiscardBackBuffer(VLMResource& buffer, uint64_t completedSubmission) {
    // The same step as a discarding map takes in MapImpl, but without first asking whether the
    // current instance is still in use.
    buffer.As<D3D11Resource>()->Storage().Discard(completedSubmission);
}

void D3D11Device::WriteToSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                     const void* source, UINT rowPitch, UINT depthPitch) {
    // The copy of the box lives until the call below returns, which lets a plain pointer to it be
    // passed. A missing box is passed on as null.
    const std::optional<VLMBox> region = ToBox(box);
    // There is no result to report through, so a null source or a destination without a core
    // resource makes the call do nothing.
    if (VLMResource* resource = ::As<VLMResource>(destination); resource && source)
        resource->WriteToSubresourceImpl(subresource, region ? &*region : nullptr, source, rowPitch, depthPitch);
}

void D3D11Device::ReadFromSubresource(void* destination, UINT rowPitch, UINT depthPitch, ID3D11Resource* source,
                                      UINT subresource, const D3D11_BOX* box) {
    const std::optional<VLMBox> region = ToBox(box);
    // The core takes both pitches before the subresource, unlike its write counterpart, so the
    // arguments cannot be copied from one call to the other.
    if (VLMResource* resource = ::As<VLMResource>(source); resource && destination)
        resource->ReadFromSubresourceImpl(destination, rowPitch, depthPitch, subresource, region ? &*region : nullptr);
}
