/*
 * Carries out the ID3D12Resource2 methods that buffers, textures and acceleration structures
 * share, by turning their Direct3D arguments into the core's and calling the core resource. The
 * constructor settles the description once, replacing zeros that stand for a default, so that
 * later answers to GetDesc and GetDesc1 show the values in effect. Heap properties are answered
 * from what was recorded at creation, not asked of the core.
 */
#include "d3d12/resource.h"

#include "boundary/text.h"
#include "d3d12/resource_description.h"

#include <algorithm>

namespace {

std::optional<VLMBox> ToBox(const D3D12_BOX* box) {
    if (!box)
        return std::nullopt;
    return VLMBox{box->left, box->top, box->front, box->right, box->bottom, box->back};
}

VLMResource::MapRange ToMapRange(const D3D12_RANGE* range) {
    return range ? VLMResource::MapRange{range->Begin, range->End} : VLMResource::MapRange{};
}

} // namespace

D3D12Resource::D3D12Resource(VLMResource& core, const D3D12_RESOURCE_DESC& desc, const D3D12ResourceMemory& memory)
    : m_core(core), m_description(desc), m_memory(memory) {
    if (desc.Alignment == 0)
        m_description.Alignment = DefaultPlacementAlignment(desc);
    // Zero asks for the full mip chain, and the core knows its length. The core must therefore be
    // constructed before this base.
    if (IsTexture(desc) && desc.MipLevels == 0)
        m_description.MipLevels = core.GetResourceDesc().mipLevels;
}

HRESULT D3D12Resource::Map(UINT subresource, const D3D12_RANGE* readRange, void** data) {
    // An acceleration structure answers for itself, whatever its heap.
    const bool isStructure = m_core.GetResourceType() == VLMResourceType::AccelerationStructure;
    // An unknown layout has no linear form to hand out, so such a texture may be mapped only when
    // no pointer is asked for.
    if (!isStructure && (m_memory.properties.Type == D3D12_HEAP_TYPE_DEFAULT ||
                         (data && m_description.Layout == D3D12_TEXTURE_LAYOUT_UNKNOWN)))
        return E_INVALIDARG;

    const VLMResource::MapRange range = ToMapRange(readRange);
    // A range of 0 to 0 says that the program will read nothing, and maps for writing only; 0 to
    // 256 maps for both.
    const auto type = range.begin < range.end ? VLMResource::MapType::ReadWrite : VLMResource::MapType::Write;
    uint32_t rowPitch = 0, depthPitch = 0;
    return m_core.Map(nullptr, subresource, type, &range, data, rowPitch, depthPitch);
}

void D3D12Resource::Unmap(UINT subresource, const D3D12_RANGE* writtenRange) {
    const VLMResource::MapRange range = ToMapRange(writtenRange);
    // Null is passed on as null: in Direct3D 12 it means that the whole subresource may have been
    // written.
    m_core.Unmap(subresource, writtenRange ? &range : nullptr);
}

D3D12_RESOURCE_DESC1 D3D12Resource::GetDesc1() const {
    const D3D12_RESOURCE_DESC& desc = m_description;
    return {desc.Dimension, desc.Alignment, desc.Width,      desc.Height, desc.DepthOrArraySize,
            desc.MipLevels, desc.Format,    desc.SampleDesc, desc.Layout, desc.Flags};
}

HRESULT D3D12Resource::WriteToSubresource(UINT subresource, const D3D12_BOX* box, const void* source, UINT rowPitch,
                                          UINT depthPitch) {
    if (!source)
        return E_INVALIDARG;
    const std::optional<VLMBox> region = ToBox(box);
    return m_core.WriteToSubresourceImpl(subresource, region ? &*region : nullptr, source, rowPitch, depthPitch);
}

HRESULT D3D12Resource::ReadFromSubresource(void* destination, UINT rowPitch, UINT depthPitch, UINT subresource,
                                           const D3D12_BOX* box) {
    if (!destination)
        return E_INVALIDARG;
    const std::optional<VLMBox> region = ToBox(box);
    return m_core.ReadFromSubresourceImpl(destination, rowPitch, depthPitch, subresource, region ? &*region : nullptr);
}

HRESULT D3D12Resource::GetHeapProperties(D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS* flags) const {
    // A reserved buffer has no heap of its own to describe.
    if (IsBuffer(m_description) && m_core.IsSparse())
        return E_INVALIDARG;
    if (properties)
        *properties = m_memory.properties;
    if (flags)
        *flags = m_memory.flags;
    return S_OK;
}

void D3D12Resource::SetName(LPCWSTR name) {
    // A name that yields no text gives an empty label.
    PKString label = PKStringFromLPCWSTR(name).value_or(PKString());
    std::ranges::replace(label, ' ', '_');
    m_core.GetCurrentEntry().resource->setLabel(label);
}
