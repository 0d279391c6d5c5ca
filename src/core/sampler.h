#pragma once

#include "core/conversions.h"
#include "zirel/resources.h"

// Numbered as in Direct3D.
enum class VLMAddressMode : uint8_t { Wrap = 1, Mirror, Clamp, Border, MirrorOnce };
enum class VLMBorderColor : uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite };

struct VLMSamplerDesc {
    uint16_t filter = 0; // a D3D12_FILTER
    VLMAddressMode addressU{}, addressV{}, addressW{};
    float mipLODBias = 0;
    uint32_t maxAnisotropy = 0;
    VLMComparisonFunc comparisonFunc{};
    VLMBorderColor borderColor{};
    float minLOD = 0, maxLOD = 0;

    bool operator==(const VLMSamplerDesc&) const = default;
};

// The sampler can be named in argument buffers.
Ref<ZRLSamplerState> CreateSampler(ZRLDevice&, const VLMSamplerDesc&);
