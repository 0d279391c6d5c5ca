/*
 * Turns Direct3D state descriptions into the library's own forms once, when the state object is
 * made. The blend, rasterizer, depth-stencil and sampler states keep the Direct3D description
 * beside the converted form, and GetDesc of a blend state answers from it. The input layout keeps
 * its converted elements and its own copies of their names.
 */
#include "d3d11/states.h"

#include "core/sampler.h"
#include "d3d11/device.h"

#include <algorithm>

namespace {

// The library's enumerations have the values of Direct3D's.
VLMBlendDesc ToBlendDesc(const D3D11_BLEND_DESC1& desc) {
    VLMBlendDesc blend{desc.AlphaToCoverageEnable != 0, desc.IndependentBlendEnable != 0};
    std::ranges::transform(desc.RenderTarget, blend.renderTargets.begin(), [](const auto& target) {
        return VLMRenderTargetBlendDesc{.blendEnable = target.BlendEnable != 0,
                                        .logicOpEnable = target.LogicOpEnable != 0,
                                        .srcBlend = VLMBlend(target.SrcBlend),
                                        .destBlend = VLMBlend(target.DestBlend),
                                        .blendOp = VLMBlendOperation(target.BlendOp),
                                        .srcBlendAlpha = VLMBlend(target.SrcBlendAlpha),
                                        .destBlendAlpha = VLMBlend(target.DestBlendAlpha),
                                        .blendOpAlpha = VLMBlendOperation(target.BlendOpAlpha),
                                        .logicOp = VLMLogicOperation(target.LogicOp),
                                        .writeMask = target.RenderTargetWriteMask};
    });
    return blend;
}

} // namespace

D3D11BlendState::D3D11BlendState(D3D11Device& device, const D3D11_BLEND_DESC1& desc)
    : D3D11Object(device), m_description(desc), m_blend(ToBlendDesc(desc)) {}

void D3D11BlendState::GetDesc(D3D11_BLEND_DESC* desc) const {
    // The description is kept in its newest form, so the older one asked for here is converted
    // back. A null output is ignored.
    if (desc)
        *desc = ConvertBlendDesc<D3D11_BLEND_DESC>(m_description);
}

D3D11RasterizerState::D3D11RasterizerState(D3D11Device& device, const D3D11_RASTERIZER_DESC2& desc)
    : D3D11Object(device), m_description(desc), m_rasterizer(ToVLMRasterizerDesc(desc)) {}

D3D11DepthStencilState::D3D11DepthStencilState(D3D11Device& device, const D3D11_DEPTH_STENCIL_DESC& desc)
    : D3D11Object(device), m_description(desc), m_depthStencil(ToVLMDepthStencilDesc(desc)) {}

// The sampler is made with the border colour that NearestBorderColor picks, while m_description
// keeps the exact one that was asked for.
D3D11SamplerState::D3D11SamplerState(D3D11Device& device, const D3D11_SAMPLER_DESC& desc)
    : D3D11Object(device),
      m_description(desc),
      m_sampler(CreateSampler(*device.GetZirelDevice(), ToVLMSamplerDesc(desc, NearestBorderColor(desc.BorderColor)))) {
    // A constructor has no result to return, so the failure is recorded in the object.
    if (!m_sampler)
        m_constructionResult = E_OUTOFMEMORY;
    ABEncoder::SetSampler(m_descriptor, m_sampler.Get(), ABEncoder::GetSamplerMetadata(desc.MipLODBias));
}

// Relies on CreateInputLayout having checked the count and the names, since neither is tested
// again here.
D3D11InputLayout::D3D11InputLayout(D3D11Device& device, std::span<const D3D11_INPUT_ELEMENT_DESC> elements)
    : D3D11Object(device), m_semanticNames(elements.size()) {
    m_layout.elementCount = elements.size();
    for (size_t i = 0; i < elements.size(); ++i) {
        const D3D11_INPUT_ELEMENT_DESC& element = elements[i];
        // The names are copied because the cached layout outlives the call. The vector was sized
        // at the start and does not grow here, so the pointers taken stay valid.
        m_layout.semanticNames[i] = m_semanticNames[i].assign(element.SemanticName).c_str();
        m_layout.elements[i] = ToVLMInputElementDesc(element);
    }
}
