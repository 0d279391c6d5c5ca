// The GPU objects that the immediate context assembles from what is bound, kept so that each is built once.

#include "core/format_table.h"
#include "d3d11/device_caches.h"

namespace {

// The same translation serves both faces, so front and back cannot drift apart in how they map
// operations.
VLMDevice::DepthStencilStateKey::Face ToFace(const VLMStencilOpDesc& face) {
    return {.compare = ZRLCompareFunctionFromVLMComparisonFunc(face.func),
            .pass = ZRLStencilOperationFromVLMStencilOp(face.passOp),
            .depthFail = ZRLStencilOperationFromVLMStencilOp(face.depthFailOp),
            .stencilFail = ZRLStencilOperationFromVLMStencilOp(face.failOp)};
}

// What the view has no plane for is switched off, and what it may not write is masked.
VLMDevice::DepthStencilStateKey DescribeDepthStencil(D3D11Device::DepthStencilStateKey key,
                                                     const VLMDepthStencilDesc& desc) {
    const ZRLPixelFormat format = dxgi_info[key.format].depthStencilPixelFormat;
    // The write mask starts at zero, so a state with stencil off writes no stencil bits. Fields of
    // a disabled test are not copied, so descriptions that differ only in them give the same
    // state.
    VLMDevice::DepthStencilStateKey state{.stencilWriteMask = 0};
    if (desc.depthEnable && format != ZRLPixelFormat::Invalid) {
        state.depthCompare = ZRLCompareFunctionFromVLMComparisonFunc(desc.depthFunc);
        // A read-only view keeps its depth comparison and loses only the write: a mask of All with
        // D3D11_DSV_READ_ONLY_DEPTH gives false here.
        state.depthWrite =
            desc.depthWriteMask == VLMDepthWriteMask::All && !(key.viewFlags & D3D11_DSV_READ_ONLY_DEPTH);
    }
    if (desc.stencilEnable && FormatHasStencil(format)) {
        state.front = ToFace(desc.frontFace);
        state.back = ToFace(desc.backFace);
        state.stencilReadMask = desc.stencilReadMask;
        // With a description mask of 0xFF, a read-only stencil view gets 0 and any other view gets
        // 0xFF. The stencil test itself still runs in both cases.
        state.stencilWriteMask = key.viewFlags & D3D11_DSV_READ_ONLY_STENCIL ? 0 : desc.stencilWriteMask;
    }
    return state;
}

template <class Map>
auto* Find(const Map& pipelines, const typename Map::key_type& key) {
    // A miss gives null and inserts nothing, so a lookup never leaves an empty entry behind.
    const auto found = pipelines.find(key);
    return found != pipelines.end() ? found->second.get() : nullptr;
}

// One that is there already stays, since recorded lists may name it.
template <class Pipeline, class Map>
Pipeline* Add(Map& pipelines, const typename Map::key_type& key, VLMDevice* device, const auto& desc) {
    // The new pipeline is built before the map looks at the key. If the key is present, that new
    // one is destroyed and the stored one returned, so look up first to avoid the wasted build.
    return pipelines.try_emplace(key, std::make_unique<Pipeline>(device, desc)).first->second.get();
}

} // namespace

VLMGraphicsPipelineState* D3D11Device::GetPipeline(const GraphicsPipelineKey& key) const {
    return Find(m_pipelines->graphics, key);
}

VLMGraphicsPipelineState* D3D11Device::CreatePipeline(const GraphicsPipelineKey& key,
                                                      const VLMGraphicsPipelineStateDesc& desc) {
    return Add<VLMGraphicsPipelineState>(m_pipelines->graphics, key, this, desc);
}

VLMComputePipelineState* D3D11Device::GetPipeline(ComputePipelineKey key) const {
    // The shader is the whole map key for compute, here and in CreatePipeline; the two must keep
    // using the same field.
    return Find(m_pipelines->compute, key.shader);
}

VLMComputePipelineState* D3D11Device::CreatePipeline(ComputePipelineKey key, const VLMComputePipelineStateDesc& desc) {
    return Add<VLMComputePipelineState>(m_pipelines->compute, key.shader, this, desc);
}

ZRLDepthStencilState* D3D11Device::GetDepthStencilState(DepthStencilStateKey key) const {
    // The cast needs a key of exactly eight bytes, and all of them take part in the comparison. A
    // field added to the key must keep to that size.
    const auto found = m_pipelines->depthStencil.find(std::bit_cast<uint64_t>(key));
    return found != m_pipelines->depthStencil.end() ? found->second : nullptr;
}

ZRLDepthStencilState* D3D11Device::CreateDepthStencilState(DepthStencilStateKey key, const VLMDepthStencilDesc& desc) {
    // Several keys can lead to one description, for instance when only the view flags differ and
    // both tests are off. Unlike Add, a second call with the same key replaces the entry.
    return m_pipelines->depthStencil[std::bit_cast<uint64_t>(key)] =
               GetOrCreateDepthStencilState(DescribeDepthStencil(key, desc));
}
