// How the device comes to hand out one state object for all equal descriptions.

#include "d3d11/device_caches.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A NaN equals nothing, not even itself, so a description that holds one can match no other. Its
// key is withheld, because a comparison of bits would find two identical NaNs equal.
bool HasNaN(std::initializer_list<float> values) {
    return std::ranges::any_of(values, [](float value) { return std::isnan(value); });
}

// Without independent blending only the first target counts.
StateKey<D3D11_BLEND_DESC1> KeyOf(const D3D11_BLEND_DESC1& desc) {
    StateKey<D3D11_BLEND_DESC1> key{uint32_t(desc.AlphaToCoverageEnable), uint32_t(desc.IndependentBlendEnable)};
    // The key has a word for each four bytes of the description, so the targets start at word 2,
    // after the two flags. Words that are not written stay zero: without independent blending 2 to
    // 11 are filled and 12 to 81 are 0, whatever the caller left in the other targets.
    auto next = key.begin() + offsetof(D3D11_BLEND_DESC1, RenderTarget) / sizeof(uint32_t);
    for (const auto& target :
         std::span(desc.RenderTarget).first(desc.IndependentBlendEnable ? kVLMMaxRenderTargets : 1)) {
        // Written out field by field, since the one-byte write mask is followed by three bytes of
        // padding, whose contents are unspecified and must not tell equal targets apart.
        const StateKey<D3D11_RENDER_TARGET_BLEND_DESC1> words{uint32_t(target.BlendEnable),
                                                              uint32_t(target.LogicOpEnable),
                                                              target.SrcBlend,
                                                              target.DestBlend,
                                                              target.BlendOp,
                                                              target.SrcBlendAlpha,
                                                              target.DestBlendAlpha,
                                                              target.BlendOpAlpha,
                                                              target.LogicOp,
                                                              target.RenderTargetWriteMask};
        next = std::ranges::copy(words, next).out;
    }
    return key;
}

StateKey<D3D11_DEPTH_STENCIL_DESC> KeyOf(const D3D11_DEPTH_STENCIL_DESC& desc) {
    const D3D11_DEPTH_STENCILOP_DESC &front = desc.FrontFace, &back = desc.BackFace;
    // The two stencil masks are single bytes followed by padding, so they are packed into one
    // word: read mask 0xFF and write mask 0x0F give 0xFF0F. There are no floats here, so a key can
    // always be made.
    return {uint32_t(desc.DepthEnable),
            desc.DepthWriteMask,
            desc.DepthFunc,
            uint32_t(desc.StencilEnable),
            uint32_t(desc.StencilReadMask << CHAR_BIT | desc.StencilWriteMask),
            front.StencilFailOp,
            front.StencilDepthFailOp,
            front.StencilPassOp,
            front.StencilFunc,
            back.StencilFailOp,
            back.StencilDepthFailOp,
            back.StencilPassOp,
            back.StencilFunc};
}

std::optional<StateKey<D3D11_RASTERIZER_DESC2>> KeyOf(const D3D11_RASTERIZER_DESC2& desc) {
    if (HasNaN({desc.DepthBiasClamp, desc.SlopeScaledDepthBias}))
        return std::nullopt;
    // The twelve fields are four bytes wide each and leave no padding, so the bits can serve as
    // the key directly.
    return std::bit_cast<StateKey<D3D11_RASTERIZER_DESC2>>(desc);
}

std::optional<StateKey<D3D11_SAMPLER_DESC>> KeyOf(const D3D11_SAMPLER_DESC& desc) {
    const auto& [red, green, blue, alpha] = desc.BorderColor;
    if (HasNaN({desc.MipLODBias, red, green, blue, alpha, desc.MinLOD, desc.MaxLOD}))
        return std::nullopt;
    return std::bit_cast<StateKey<D3D11_SAMPLER_DESC>>(desc);
}

uint64_t CreateInputLayoutKey(std::span<const D3D11_INPUT_ELEMENT_DESC> elements) {
    // Puts two 32-bit values in one word: pair(1, 2) is 0x200000001. The high half is taken as 64
    // bits so that the shift does not lose it.
    const auto pair = [](uint32_t low, uint64_t high) { return high << 32 | low; };
    uint64_t key = HashMerge(0, elements.size());
    for (const D3D11_INPUT_ELEMENT_DESC& element : elements) {
        // Distinct only while the slot is below kVLMMaxVertexBuffers, which IsUsable has checked:
        // a slot equal to that limit in class 0 would give the same number as slot 0 in class 1.
        const uint32_t slotAndClass = element.InputSlot + element.InputSlotClass * kVLMMaxVertexBuffers;
        key = HashMerge(key, HashName(element.SemanticName));
        key = HashMerge(key, pair(element.SemanticIndex, element.Format));
        key = HashMerge(key, pair(slotAndClass, element.AlignedByteOffset));
        key = HashMerge(key, element.InstanceDataStepRate);
    }
    return key;
}

// Must hold before a key or a layout is made from the element, as both read the name as a string
// and a null one would be undefined.
bool IsUsable(const D3D11_INPUT_ELEMENT_DESC& element) {
    return element.SemanticName && element.InputSlot < kVLMMaxVertexBuffers;
}

// A missing output is no fault of the caller's, and is answered first.
template <class Interface>
HRESULT WithoutDescription(Interface** state) {
    return state ? RefuseChild(state) : S_FALSE;
}

} // namespace

// The state is made under the lock, so that two threads with one description get one object.
template <class State, class Map, class Out, class Description>
HRESULT D3D11Device::StateCaches::FindOrCreate(D3D11Device& device, Map& cache,
                                               const std::optional<typename Map::key_type>& key,
                                               const Description& desc, Out** state) {
    if (!state)
        return S_FALSE;

    std::scoped_lock hold(lock);
    // Without a key the search is skipped by taking the end iterator. A hit gets a reference of
    // its own, which Detach hands to the caller.
    if (const auto known = key ? cache.find(*key) : cache.end(); known != cache.end()) {
        *state = AppRef<State>(known->second).Detach()->GetInterface();
        return S_OK;
    }

    // A failure leaves the cache as it was, so the same description is tried afresh next time.
    const HRESULT result = CreateChild<State>(state, device, desc);
    if (FAILED(result))
        return result;
    // Filed by key when there is one. The rest are kept in a list that is not searched, so each
    // such call makes a new state.
    if (key)
        cache.emplace(*key, State::FromInterface(*state));
    else
        unmatchable.emplace_back(State::FromInterface(*state));
    return S_OK;
}

HRESULT D3D11Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
    if (!desc)
        return WithoutDescription(state);
    // The older description is converted first, so that a state asked for by either method has the
    // same key and is one object. The cast relies on the newer interface deriving from the older,
    // with no change of address between them.
    const auto newest = ConvertBlendDesc<D3D11_BLEND_DESC1>(*desc);
    return CreateBlendState1(&newest, reinterpret_cast<ID3D11BlendState1**>(state));
}

HRESULT D3D11Device::CreateBlendState1(const D3D11_BLEND_DESC1* desc, ID3D11BlendState1** state) {
    if (!desc)
        return WithoutDescription(state);
    return m_states->FindOrCreate<D3D11BlendState>(*this, m_states->blendStates, KeyOf(*desc), *desc, state);
}

HRESULT D3D11Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
    if (!desc)
        return WithoutDescription(state);
    // Goes straight to the newest form, as CreateRasterizerState1 does, so that the three methods
    // share one map and one kind of key.
    const auto newest = Widen<D3D11_RASTERIZER_DESC2>(*desc);
    return CreateRasterizerState2(&newest, reinterpret_cast<ID3D11RasterizerState2**>(state));
}

HRESULT D3D11Device::CreateRasterizerState1(const D3D11_RASTERIZER_DESC1* desc, ID3D11RasterizerState1** state) {
    if (!desc)
        return WithoutDescription(state);
    const auto newest = Widen<D3D11_RASTERIZER_DESC2>(*desc);
    return CreateRasterizerState2(&newest, reinterpret_cast<ID3D11RasterizerState2**>(state));
}

HRESULT D3D11Device::CreateRasterizerState2(const D3D11_RASTERIZER_DESC2* desc, ID3D11RasterizerState2** state) {
    if (!desc)
        return WithoutDescription(state);
    return m_states->FindOrCreate<D3D11RasterizerState>(*this, m_states->rasterizerStates, KeyOf(*desc), *desc, state);
}

HRESULT D3D11Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) {
    if (!desc)
        return WithoutDescription(state);
    return m_states->FindOrCreate<D3D11DepthStencilState>(*this, m_states->depthStencilStates, KeyOf(*desc), *desc,
                                                          state);
}

HRESULT D3D11Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
    if (!desc)
        return WithoutDescription(state);
    return m_states->FindOrCreate<D3D11SamplerState>(*this, m_states->samplers, KeyOf(*desc), *desc, state);
}

// The layout meets the vertex shader only when a pipeline is built, so the bytecode is not read.
HRESULT D3D11Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* array, UINT count, const void*, SIZE_T,
                                       ID3D11InputLayout** layout) {
    if (!layout)
        return S_FALSE;
    // The layout copies its elements into arrays of fixed size, so the count must be checked
    // before anything reads them.
    if (!FitsRecord(array, count, VLMInputLayoutDesc::kMaxElements))
        return RefuseChild(layout);
    const std::span elements(array, count);
    if (!std::ranges::all_of(elements, IsUsable))
        return RefuseChild(layout);
    return m_states->FindOrCreate<D3D11InputLayout>(*this, m_states->inputLayouts, CreateInputLayoutKey(elements),
                                                    elements, layout);
}
