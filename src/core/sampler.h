#pragma once

#include "core/conversions.h"
#include "zirel/resources.h"

// Numbered as in Direct3D.
enum class VLMAddressMode : uint8_t { Wrap = 1, Mirror, Clamp, Border, MirrorOnce };
enum class VLMBorderColor : uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite };

struct VLMSamplerDesc {
    // The fields of a D3D12_FILTER, which numbers Direct3D 11's filters alike.
    static constexpr uint16_t kMipLinear = 0x01, kMagLinear = 0x04, kMinLinear = 0x10;
    static constexpr uint16_t kAllLinear = kMipLinear | kMagLinear | kMinLinear;
    static constexpr uint16_t kAnisotropic = 0x40 | kAllLinear;
    static constexpr uint16_t kReductionUnit = 0x80;

    uint16_t filter = 0; // a D3D12_FILTER
    VLMAddressMode addressU{}, addressV{}, addressW{};
    float mipLODBias = 0;
    uint32_t maxAnisotropy = 0;
    VLMComparisonFunc comparisonFunc{};
    VLMBorderColor borderColor{};
    float minLOD = 0, maxLOD = 0;

    bool operator==(const VLMSamplerDesc&) const = default;
};

// The GPU has three border colours.
VLMBorderColor NearestBorderColor(const float (&color)[4]);

// From any of the sampler descriptions of Direct3D, whose other fields are named and numbered alike.
template <class Desc>
VLMSamplerDesc ToVLMSamplerDesc(const Desc& desc, VLMBorderColor borderColor) {
    return {.filter = static_cast<uint16_t>(desc.Filter),
            .addressU = static_cast<VLMAddressMode>(desc.AddressU),
            .addressV = static_cast<VLMAddressMode>(desc.AddressV),
            .addressW = static_cast<VLMAddressMode>(desc.AddressW),
            .mipLODBias = desc.MipLODBias,
            .maxAnisotropy = desc.MaxAnisotropy,
            .comparisonFunc = static_cast<VLMComparisonFunc>(desc.ComparisonFunc),
            .borderColor = borderColor,
            .minLOD = desc.MinLOD,
            .maxLOD = desc.MaxLOD};
}

// The sampler can be named in argument buffers.
Ref<ZRLSamplerState> CreateSampler(ZRLDevice&, const VLMSamplerDesc&);
