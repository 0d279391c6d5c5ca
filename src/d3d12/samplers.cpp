/*
 * Translates sampler descriptions and shares one GPU sampler among equal ones. The two
 * translations differ only in how they find the border colour.
 */
#include "d3d12/samplers.h"

#include <xxhash.h>

namespace {

VLMBorderColor StaticBorderColor(D3D12_STATIC_BORDER_COLOR color) {
    switch (color) {
    case D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK:
    case D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK_UINT: return VLMBorderColor::OpaqueBlack;
    case D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE:
    case D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE_UINT: return VLMBorderColor::OpaqueWhite;
    // Transparent black lands here together with values outside the enumeration.
    default: return VLMBorderColor::TransparentBlack;
    }
}

} // namespace

VLMSamplerDesc D3D12ToVLMSamplerDesc(const D3D12_SAMPLER_DESC& desc) {
    return ToVLMSamplerDesc(desc, NearestBorderColor(desc.BorderColor));
}

VLMSamplerDesc D3D12ToVLMSamplerDesc(const D3D12_STATIC_SAMPLER_DESC& desc) {
    return ToVLMSamplerDesc(desc, StaticBorderColor(desc.BorderColor));
}

size_t SamplerCache::KeyHash::operator()(const Key& key) const {
    return XXH3_64bits(key.data(), key.size());
}

ZRLSamplerState* SamplerCache::Get(ZRLDevice& gpu, const D3D12_SAMPLER_DESC& desc) {
    // The raw bytes are the key, so descriptions match only bit for bit: a MipLODBias of 0.0 and
    // one of -0.0 give two samplers.
    const auto key = std::bit_cast<Key>(desc);
    {
        std::scoped_lock lock(m_lock);
        if (const auto cached = m_samplers.find(key); cached != m_samplers.end())
            return cached->second.Get();
    }

    // The sampler is made without the lock, so other lookups need not wait for it. A failure is
    // not stored, and a later call tries again.
    const Ref<ZRLSamplerState> sampler = CreateSampler(gpu, D3D12ToVLMSamplerDesc(desc));
    if (!sampler)
        return nullptr;

    // If another thread has been quicker, descriptors may name its sampler already.
    std::scoped_lock lock(m_lock);
    return m_samplers.try_emplace(key, sampler).first->second.Get();
}
