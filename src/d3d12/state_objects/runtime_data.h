#pragma once

// The subobjects that a DXIL library defines in its runtime data.

#include <d3d12.h>

#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

// Names and bytes point into the library.
struct RuntimeSubobject {
    struct RootSignature {
        bool isLocal;
        std::span<const std::byte> blob;
    };
    struct Association {
        std::string_view subobject;
        std::vector<std::string_view> exports;
    };
    struct HitGroup {
        uint32_t type;
        std::string_view anyHit, closestHit, intersection;
    };

    std::string_view name;

    // Nothing for a kind that the library has no use for.
    std::variant<std::monostate, RootSignature, Association, HitGroup, D3D12_RAYTRACING_SHADER_CONFIG,
                 D3D12_RAYTRACING_PIPELINE_CONFIG1>
        contents;
};

// In the order of their records. Nothing when the bytes are no container, have no runtime data or have malformed ones.
// Any bytes may be given: nothing outside them is read.
std::optional<std::vector<RuntimeSubobject>> ReadRuntimeSubobjects(std::span<const std::byte> library);
