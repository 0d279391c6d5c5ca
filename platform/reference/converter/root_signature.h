#pragma once

// A root signature of either version, held in the terms of version 1.1.

#include <d3d12.h>

#include <optional>
#include <span>
#include <vector>

namespace converter {

struct RootSignature {
    struct Parameter {
        D3D12_ROOT_PARAMETER_TYPE type;
        D3D12_SHADER_VISIBILITY visibility;
        std::vector<D3D12_DESCRIPTOR_RANGE1> ranges;
        D3D12_ROOT_CONSTANTS constants;
        D3D12_ROOT_DESCRIPTOR1 descriptor;
    };

    D3D_ROOT_SIGNATURE_VERSION version;
    D3D12_ROOT_SIGNATURE_FLAGS flags;
    std::vector<Parameter> parameters;
    std::vector<D3D12_STATIC_SAMPLER_DESC> staticSamplers;

    // Both refuse only what has no form. Whether the registers make sense is for the layout to say.
    static std::optional<RootSignature> FromDescription(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC*);
    static std::optional<RootSignature> Parse(std::span<const std::byte> part);

    std::vector<std::byte> Serialize() const;
};

} // namespace converter
