#pragma once

#include "boundary/hash_map.h"
#include "core/sampler.h"
#include "os/lock.h"

#include <d3d12.h>

VLMSamplerDesc D3D12ToVLMSamplerDesc(const D3D12_SAMPLER_DESC&);
VLMSamplerDesc D3D12ToVLMSamplerDesc(const D3D12_STATIC_SAMPLER_DESC&);

// One GPU sampler for each description that the program has written into a descriptor. Nothing says when a descriptor
// goes out of use, so they are kept for good. Usable from any thread.
class SamplerCache {
public:
    // Null when the GPU refuses.
    ZRLSamplerState* Get(ZRLDevice&, const D3D12_SAMPLER_DESC&);

private:
    using Key = std::array<char, sizeof(D3D12_SAMPLER_DESC)>;
    struct KeyHash {
        size_t operator()(const Key&) const;
    };

    UnfairLock m_lock;
    HashMap<Key, Ref<ZRLSamplerState>, KeyHash> m_samplers;
};
