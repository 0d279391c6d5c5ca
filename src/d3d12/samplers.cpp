#include "d3d12/samplers.h"

#include <xxhash.h>

#include <algorithm>

namespace {

// The GPU has three border colours.
VLMBorderColor NearestBorderColor(const FLOAT (&color)[4]) {
    const auto is = [&color](std::array<float, 4> other) { return std::ranges::equal(color, other); };
    if (is({0, 0, 0, 1}))
        return VLMBorderColor::OpaqueBlack;
    if (is({1, 1, 1, 1}) || std::ranges::all_of(color, [](float component) { return component > 1; }))
        return VLMBorderColor::OpaqueWhite;
    return VLMBorderColor::TransparentBlack;
}

VLMBorderColor NearestBorderColor(D3D12_STATIC_BORDER_COLOR color) {
    switch (color) {
    case D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK:
    case D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK_UINT: return VLMBorderColor::OpaqueBlack;
    case D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE:
    case D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE_UINT: return VLMBorderColor::OpaqueWhite;
    default: return VLMBorderColor::TransparentBlack;
    }
}

template <class Desc>
VLMSamplerDesc ToSamplerDesc(const Desc& desc) {
    return {.filter = static_cast<uint16_t>(desc.Filter),
            .addressU = static_cast<VLMAddressMode>(desc.AddressU),
            .addressV = static_cast<VLMAddressMode>(desc.AddressV),
            .addressW = static_cast<VLMAddressMode>(desc.AddressW),
            .mipLODBias = desc.MipLODBias,
            .maxAnisotropy = desc.MaxAnisotropy,
            .comparisonFunc = static_cast<VLMComparisonFunc>(desc.ComparisonFunc),
            .borderColor = NearestBorderColor(desc.BorderColor),
            .minLOD = desc.MinLOD,
            .maxLOD = desc.MaxLOD};
}

} // namespace

VLMSamplerDesc D3D12ToVLMSamplerDesc(const D3D12_SAMPLER_DESC& desc) {
    return ToSamplerDesc(desc);
}

VLMSamplerDesc D3D12ToVLMSamplerDesc(const D3D12_STATIC_SAMPLER_DESC& desc) {
    return ToSamplerDesc(desc);
}

size_t SamplerCache::KeyHash::operator()(const Key& key) const {
    return XXH3_64bits(key.data(), key.size());
}

ZRLSamplerState* SamplerCache::Get(ZRLDevice& gpu, const D3D12_SAMPLER_DESC& desc) {
    const auto key = std::bit_cast<Key>(desc);
    {
        std::scoped_lock lock(m_lock);
        if (const auto cached = m_samplers.find(key); cached != m_samplers.end())
            return cached->second.Get();
    }

    const Ref<ZRLSamplerState> sampler = CreateSampler(gpu, D3D12ToVLMSamplerDesc(desc));
    if (!sampler)
        return nullptr;

    // If another thread has been quicker, descriptors may name its sampler already.
    std::scoped_lock lock(m_lock);
    return m_samplers.try_emplace(key, sampler).first->second.Get();
}
