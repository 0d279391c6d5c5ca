#pragma once

// The vendor's extended acceleration-structure inputs, and the Direct3D 12 inputs that they become. Any thread may
// convert; the result borrows the caller's triangle descriptions and lasts one call.

#include <d3d12.h>

#include <optional>
#include <vector>

namespace nvapi {

enum class GeometryTypeEx : uint32_t { Triangles, ProceduralBoxes, TrianglesWithOpacityMicromap };

struct NVAPI_D3D12_RAYTRACING_GEOMETRY_DESC_EX {
    GeometryTypeEx type;
    D3D12_RAYTRACING_GEOMETRY_FLAGS flags;
    union {
        D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC triangles;
        D3D12_RAYTRACING_GEOMETRY_AABBS_DESC boxes;
        struct {
            D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC triangles;
            D3D12_RAYTRACING_GEOMETRY_OMM_LINKAGE_DESC attachment;
        } micromapTriangles;
        uint8_t reserved[160];
    };
};
static_assert(sizeof(NVAPI_D3D12_RAYTRACING_GEOMETRY_DESC_EX) == 168);

struct NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS_EX {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE type;
    uint32_t flags;
    UINT descCount;
    D3D12_ELEMENTS_LAYOUT layout;
    UINT geometryStride; // between entries of an array; 0 is the size of an entry
    union {
        D3D12_GPU_VIRTUAL_ADDRESS instanceDescs;
        const NVAPI_D3D12_RAYTRACING_GEOMETRY_DESC_EX* geometries;
        const NVAPI_D3D12_RAYTRACING_GEOMETRY_DESC_EX* const* geometryPointers;
    };
};
static_assert(sizeof(NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS_EX) == 32);

// The Direct3D 12 inputs point into the arrays, which therefore stay where they are: the object moves but is not
// copied.
struct Inputs {
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS d3d12{};
    std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geometries;
    std::vector<D3D12_RAYTRACING_GEOMETRY_OMM_LINKAGE_DESC> linkages; // one for each micromap geometry, in order

    Inputs() = default;
    Inputs(Inputs&&) = default;
    Inputs(const Inputs&) = delete;
};

uint32_t d3d12Flags(uint32_t flagsEx);

// Whether every geometry that the inputs name is there. The conversion takes that as given.
bool GeometriesAreGiven(const NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS_EX&);

// Empty, and logged, when the inputs ask for what Direct3D 12 cannot express.
std::optional<Inputs>
buildRaytracingAccelerationStructureInputs(const NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS_EX&);

} // namespace nvapi
