#pragma once

// The parts of D3D11Device that only its own source files see.

#include "boundary/hash_map.h"
#include "d3d11/device.h"
#include "d3d11/states.h"
#include "shaders/compute_pipeline_state.h"
#include "shaders/graphics_pipeline_state.h"
#include "shaders/hashing.h"

// A description as words, without its padding and without what has no effect.
template <class Description>
using StateKey = std::array<uint32_t, sizeof(Description) / sizeof(uint32_t)>;

// Each object is held by its creation reference, so a program never sees its count reach zero.
struct D3D11Device::StateCaches {
    template <class Description, class State>
    using Cache = HashMap<StateKey<Description>, AppRef<State>, KeyBytesHash, KeyBytesEqual>;

    template <class State, class Map, class Out, class Description>
    HRESULT FindOrCreate(D3D11Device&, Map&, const std::optional<typename Map::key_type>&, const Description&,
                         Out** state);

    UnfairLock lock;
    Cache<D3D11_SAMPLER_DESC, D3D11SamplerState> samplers;
    Cache<D3D11_BLEND_DESC1, D3D11BlendState> blendStates;
    Cache<D3D11_DEPTH_STENCIL_DESC, D3D11DepthStencilState> depthStencilStates;
    Cache<D3D11_RASTERIZER_DESC2, D3D11RasterizerState> rasterizerStates;
    HashMap<uint64_t, AppRef<D3D11InputLayout>> inputLayouts;

    // Those whose description has a NaN, and so equals no other.
    std::vector<AppRef<VLMUnknown>> unmatchable;
};

struct D3D11Device::PipelineCaches {
    HashMap<GraphicsPipelineKey, std::unique_ptr<VLMGraphicsPipelineState>, KeyBytesHash, KeyBytesEqual> graphics;
    HashMap<uint64_t, std::unique_ptr<VLMComputePipelineState>> compute;
    HashMap<uint64_t, ZRLDepthStencilState*> depthStencil; // the core holds them
};
