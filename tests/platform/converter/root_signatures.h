/*
 * Builds version 1.1 root signature descriptions from short calls. Range, Table, Constants and
 * RootView make the pieces, and RootSignatureDescription owns the parameter and sampler lists and
 * passes a view of them to the converter. Descriptor ranges are not owned, so they must outlive
 * the description that refers to them.
 */
#pragma once

// Short ways to describe a root signature.

#include "converter/dxil2zir.h"

#include <d3d12.h>

inline constexpr auto kSRV = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
inline constexpr auto kUAV = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
inline constexpr auto kCBV = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;

// Takes the first register before the count, the reverse of the D3D12 struct. A count of ~0u means
// unbounded.
constexpr D3D12_DESCRIPTOR_RANGE1 Range(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT first, UINT count, UINT space = 0,
                                        UINT offset = D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND) {
    return {type, count, first, space, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, offset};
}

// Keeps just the pointer, so a temporary array would dangle. Visibility stays zero, which means
// all stages.
inline D3D12_ROOT_PARAMETER1 Table(std::span<const D3D12_DESCRIPTOR_RANGE1> ranges) {
    return {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE,
            .DescriptorTable = {UINT(ranges.size()), ranges.data()}};
}

inline D3D12_ROOT_PARAMETER1 Constants(UINT shaderRegister, UINT count, D3D12_SHADER_VISIBILITY visibility = {}) {
    return {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS,
            .Constants = {shaderRegister, 0, count},
            .ShaderVisibility = visibility};
}

inline D3D12_ROOT_PARAMETER1 RootView(D3D12_ROOT_PARAMETER_TYPE type, UINT shaderRegister, UINT space = 0) {
    return {.ParameterType = type, .Descriptor = {shaderRegister, space}};
}

struct RootSignatureDescription {
    std::vector<D3D12_ROOT_PARAMETER1> parameters;
    std::vector<D3D12_STATIC_SAMPLER_DESC> samplers;
    D3D12_ROOT_SIGNATURE_FLAGS flags{};

    // The result points into this object's vectors, so it is valid until they change or are
    // destroyed.
    D3D12_VERSIONED_ROOT_SIGNATURE_DESC Versioned() const {
        return {
            .Version = D3D_ROOT_SIGNATURE_VERSION_1_1,
            .Desc_1_1 = {UINT(parameters.size()), parameters.data(), UINT(samplers.size()), samplers.data(), flags}};
    }
    std::vector<std::byte> Serialize() const {
        const auto desc = Versioned();
        return DXIL2ZIR::serializeRootSignature(&desc);
    }
    ABLayout Layout(std::unique_ptr<IRError>* error = nullptr) const {
        const auto desc = Versioned();
        return DXIL2ZIR::createABLayoutFromRootSignatureDesc(&desc, error);
    }
};
