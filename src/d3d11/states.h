#pragma once

// The fixed-function state objects and input layouts. They never change, and the device hands out one object for all
// equal descriptions, so a key may name a state by its identifier.

#include "core/argument_buffer.h"
#include "d3d11/device_child.h"
#include "shaders/pipeline_desc.h"

#include <string>

// Numbers the objects of a class from 0, across all devices.
template <class Class>
class UniquelyNumbered {
public:
    uint32_t UniqueID() const { return m_uniqueID; }

private:
    static inline std::atomic<uint32_t> NextUniqueID = 0;

    const uint32_t m_uniqueID = NextUniqueID.fetch_add(1, std::memory_order_relaxed);
};

// Between the two forms of a blend description, either way. The older one has no logic operation.
template <class To, class From>
To ConvertBlendDesc(const From& from) {
    To to{from.AlphaToCoverageEnable, from.IndependentBlendEnable};
    for (size_t i = 0; i < std::size(to.RenderTarget); ++i) {
        const auto& source = from.RenderTarget[i];
        auto& target = to.RenderTarget[i];
        target.BlendEnable = source.BlendEnable;
        target.SrcBlend = source.SrcBlend;
        target.DestBlend = source.DestBlend;
        target.BlendOp = source.BlendOp;
        target.SrcBlendAlpha = source.SrcBlendAlpha;
        target.DestBlendAlpha = source.DestBlendAlpha;
        target.BlendOpAlpha = source.BlendOpAlpha;
        target.RenderTargetWriteMask = source.RenderTargetWriteMask;
        if constexpr (requires { target.LogicOp; })
            target.LogicOp = D3D11_LOGIC_OP_NOOP;
    }
    return to;
}

class D3D11BlendState final
    : public D3D11Object<D3D11BlendState, D3D11DeviceChild, ID3D11BlendState1, ID3D11BlendState>,
      public UniquelyNumbered<D3D11BlendState> {
public:
    D3D11BlendState(D3D11Device&, const D3D11_BLEND_DESC1&);

    const VLMBlendDesc& Blend() const { return m_blend; }

    void GetDesc(D3D11_BLEND_DESC*) const;
    void GetDesc1(D3D11_BLEND_DESC1* desc) const { WriteDescription(desc, m_description); }

private:
    const D3D11_BLEND_DESC1 m_description;
    const VLMBlendDesc m_blend;
};

class D3D11RasterizerState final : public D3D11Object<D3D11RasterizerState, D3D11DeviceChild, ID3D11RasterizerState2,
                                                      ID3D11RasterizerState, ID3D11RasterizerState1>,
                                   public UniquelyNumbered<D3D11RasterizerState> {
public:
    D3D11RasterizerState(D3D11Device&, const D3D11_RASTERIZER_DESC2&);

    const VLMRasterizerDesc& Rasterizer() const { return m_rasterizer; }
    bool ScissorEnabled() const { return m_description.ScissorEnable; }

    void GetDesc(D3D11_RASTERIZER_DESC* desc) const { WriteDescription(desc, m_description); }
    void GetDesc1(D3D11_RASTERIZER_DESC1* desc) const { WriteDescription(desc, m_description); }
    void GetDesc2(D3D11_RASTERIZER_DESC2* desc) const { WriteDescription(desc, m_description); }

private:
    const D3D11_RASTERIZER_DESC2 m_description;
    const VLMRasterizerDesc m_rasterizer;
};

class D3D11DepthStencilState final
    : public D3D11Object<D3D11DepthStencilState, D3D11DeviceChild, ID3D11DepthStencilState>,
      public UniquelyNumbered<D3D11DepthStencilState> {
public:
    D3D11DepthStencilState(D3D11Device&, const D3D11_DEPTH_STENCIL_DESC&);

    // The depth-bounds test is off in it: that setting is the context's.
    const VLMDepthStencilDesc& DepthStencil() const { return m_depthStencil; }

    void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) const { WriteDescription(desc, m_description); }

private:
    const D3D11_DEPTH_STENCIL_DESC m_description;
    const VLMDepthStencilDesc m_depthStencil;
};

// When the GPU refuses the sampler, the construction result is E_OUTOFMEMORY.
class D3D11SamplerState final : public D3D11Object<D3D11SamplerState, D3D11DeviceChild, ID3D11SamplerState>,
                                public UniquelyNumbered<D3D11SamplerState> {
public:
    D3D11SamplerState(D3D11Device&, const D3D11_SAMPLER_DESC&);

    const ABEntry& GetDescriptor() const { return m_descriptor; }

    void GetDesc(D3D11_SAMPLER_DESC* desc) const { WriteDescription(desc, m_description); }

private:
    const D3D11_SAMPLER_DESC m_description;
    const Ref<ZRLSamplerState> m_sampler;
    ABEntry m_descriptor;
};

class D3D11InputLayout final : public D3D11Object<D3D11InputLayout, D3D11DeviceChild, ID3D11InputLayout>,
                               public UniquelyNumbered<D3D11InputLayout> {
public:
    // No more elements than the record holds, each with a name.
    D3D11InputLayout(D3D11Device&, std::span<const D3D11_INPUT_ELEMENT_DESC>);

    const VLMInputLayoutDesc& Layout() const { return m_layout; }

private:
    std::vector<std::string> m_semanticNames;
    VLMInputLayoutDesc m_layout{};
};
