// The vendor's raytracing extensions. No extended capability exists; extended inputs become plain Direct3D 12 inputs,
// which the device and the command lists take as their own.

#include "vendor/nvapi/raytracing.h"

#include "boundary/log.h"
#include "d3d12/device.h"
#include "d3d12/lists/graphics_command_list.h"
#include "vendor/nvapi/nvapi.h"
#include "vendor/own_object.h"

#include <cstring>

namespace nvapi {
namespace {

// Extended flags up to this bit mean what the plain ones do.
constexpr uint32_t kPlainFlags = 0x7F;
// The extended form has this permission in another bit, so d3d12Flags moves it from 0x100 to 0x40.
constexpr uint32_t kOpacityStatesUpdateEx = 0x100, kOpacityStatesUpdate = 0x40;
constexpr uint32_t kDataAccessEx = 0x200; // has no plain form
// The distance between array elements when the caller gives a stride of 0.
constexpr UINT kGeometryStrideEx = sizeof(NVAPI_D3D12_RAYTRACING_GEOMETRY_DESC_EX);

enum class RaytracingCaps : int32_t {
    Invalid = -1,
    ThreadReordering,
    OpacityMicromap,
    DisplacementMicromap,
    ClusterOperations,
};

struct NVAPI_GET_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO_EX_PARAMS {
    // A 4-byte version, 4 bytes of padding and two pointers make 24. The size is part of the
    // version word, so the layout must not change.
    static constexpr uint32_t kVersion = VersionWord(1, 24);

    uint32_t version;
    const NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS_EX* inputs;
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO* info;
};
static_assert(sizeof(NVAPI_GET_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO_EX_PARAMS) == 24);

struct NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC_EX {
    D3D12_GPU_VIRTUAL_ADDRESS destination;
    // The inputs are embedded, not pointed at. With three 8-byte addresses around them, the
    // asserted 56 bytes leave 32 for the inputs.
    NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS_EX inputs;
    D3D12_GPU_VIRTUAL_ADDRESS source;
    D3D12_GPU_VIRTUAL_ADDRESS scratch;
};
static_assert(sizeof(NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC_EX) == 56);

struct NVAPI_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_EX_PARAMS {
    static constexpr uint32_t kVersion = VersionWord(1, 32);

    uint32_t version;
    const NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC_EX* desc;
    UINT postbuildCount;
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* postbuildDescs;
};
static_assert(sizeof(NVAPI_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_EX_PARAMS) == 32);

// Every capability is absent.
NvAPI_Status AnswerAbsent(void* data, size_t size) {
    // The answer is one 32-bit word. With another size the call fails and the caller's memory
    // stays untouched.
    if (size != sizeof(uint32_t))
        return NVAPI_ERROR;
    std::memset(data, 0, size);
    return NVAPI_OK;
}

const NVAPI_D3D12_RAYTRACING_GEOMETRY_DESC_EX&
Geometry(const NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS_EX& inputs, UINT index) {
    // Finds one geometry in either layout; any layout other than the array is read as an array of
    // pointers. The index must be below descCount and the pointer not null, which
    // GeometriesAreGiven establishes beforehand.
    if (inputs.layout != D3D12_ELEMENTS_LAYOUT_ARRAY)
        return *inputs.geometryPointers[index];
    const UINT stride = inputs.geometryStride ? inputs.geometryStride : kGeometryStrideEx;
    // The stride counts bytes, so the step is made on a byte pointer: index 2 with a stride of 128
    // lies 256 bytes in. Widening the index first keeps the product from wrapping at 32 bits.
    return *reinterpret_cast<const NVAPI_D3D12_RAYTRACING_GEOMETRY_DESC_EX*>(
        reinterpret_cast<const std::byte*>(inputs.geometries) + size_t{index} * stride);
}

// A triangle geometry with an opacity micromap keeps the caller's triangle description, and its linkage is ours.
bool ConvertGeometries(const NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS_EX& in, Inputs& out) {
    out.geometries.resize(in.descCount);
    // A first pass counts the linkages needed. If two of three geometries have micromaps, room for
    // two is reserved, and adding the second linkage cannot move the first, whose address a
    // converted geometry already holds.
    UINT micromapGeometries = 0;
    for (UINT index = 0; index < in.descCount; ++index)
        micromapGeometries += Geometry(in, index).type == GeometryTypeEx::TrianglesWithOpacityMicromap;
    out.linkages.reserve(micromapGeometries); // in full, so that the geometries may point at the linkages

    for (UINT index = 0; index < in.descCount; ++index) {
        const NVAPI_D3D12_RAYTRACING_GEOMETRY_DESC_EX& geometry = Geometry(in, index);
        D3D12_RAYTRACING_GEOMETRY_DESC& converted = out.geometries[index];
        // The geometry flags pass through unchanged; just the type and the description that
        // belongs to it need converting.
        converted.Flags = geometry.flags;
        switch (geometry.type) {
        case GeometryTypeEx::Triangles:
            converted.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
            converted.Triangles = geometry.triangles;
            break;
        case GeometryTypeEx::ProceduralBoxes:
            converted.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_PROCEDURAL_PRIMITIVE_AABBS;
            converted.AABBs = geometry.boxes;
            break;
        case GeometryTypeEx::TrianglesWithOpacityMicromap: {
            converted.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_OMM_TRIANGLES;
            // This form consists of two pointers, one to the caller's triangles and one to our
            // copy of the linkage. The caller's geometry must therefore stay in place until the
            // converted inputs have been used.
            const D3D12_RAYTRACING_GEOMETRY_OMM_TRIANGLES_DESC triangles{
                &geometry.micromapTriangles.triangles,
                &out.linkages.emplace_back(geometry.micromapTriangles.attachment)};
            // The pair is copied over the start of the space that plain triangles would take. The
            // type set above tells the reader to expect pointers there.
            std::memcpy(&converted.Triangles, &triangles, sizeof triangles);
            break;
        }
        default:
            // One unknown geometry fails the whole conversion; leaving it out would shift the
            // indices of those that follow.
            VLM_UNSUPPORTED("buildRaytracingAccelerationStructureInputs: Unsupported geometry type 0x%x",
                            static_cast<uint32_t>(geometry.type));
            return false;
        }
    }
    return true;
}

} // namespace

uint32_t d3d12Flags(uint32_t flagsEx) {
    // Extended bits outside the plain ones are dropped, apart from the one that is moved: 0x104
    // becomes 0x44. A 0x40 that is already set is kept.
    return (flagsEx & kPlainFlags) | (flagsEx & kOpacityStatesUpdateEx ? kOpacityStatesUpdate : 0);
}

// Must hold before the inputs are converted, because the conversion dereferences each geometry.
// Top-level inputs and empty lists pass, as they have no geometry for the CPU to read.
bool GeometriesAreGiven(const NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS_EX& inputs) {
    if (inputs.type != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL || inputs.descCount == 0)
        return true;
    if (!inputs.geometries)
        return false;
    // An array needs just its base pointer, while a list of pointers needs each of its descCount
    // entries to be set.
    return inputs.layout == D3D12_ELEMENTS_LAYOUT_ARRAY ||
           std::none_of(inputs.geometryPointers, inputs.geometryPointers + inputs.descCount,
                        [](const auto* geometry) { return geometry == nullptr; });
}

// The d3d12 member of the result points into the result's own geometries, and these may point into
// its linkages. Keep the result alive while d3d12 is in use, and do not resize either container.
std::optional<Inputs>
buildRaytracingAccelerationStructureInputs(const NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS_EX& in) {
    // The request is refused as a whole, because dropping the flag would build a structure without
    // the access that the program asked for.
    if (in.flags & kDataAccessEx) {
        VLM_UNSUPPORTED("buildRaytracingAccelerationStructureInputs: Unsupported flags 0x%x", in.flags);
        return std::nullopt;
    }

    Inputs out;
    // The array layout suits bottom-level inputs whichever layout the caller used, since the
    // converted geometries lie side by side. Top-level inputs set their own layout below.
    out.d3d12 = {.Type = in.type,
                 .Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS(d3d12Flags(in.flags)),
                 .NumDescs = in.descCount,
                 .DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY};
    switch (in.type) {
    case D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL:
        // The instances are read on the GPU, in the layout that the caller gave.
        out.d3d12.DescsLayout = in.layout == D3D12_ELEMENTS_LAYOUT_ARRAY ? D3D12_ELEMENTS_LAYOUT_ARRAY
                                                                         : D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS;
        // The instance address is passed on as it is; nothing is converted.
        out.d3d12.InstanceDescs = in.instanceDescs;
        return out;
    case D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL:
        if (!ConvertGeometries(in, out))
            return std::nullopt;
        // Taken after the conversion, when the container has its final size.
        out.d3d12.pGeometryDescs = out.geometries.data();
        return out;
    }
    VLM_UNSUPPORTED("NvAPI_D3D12_GetRaytracingAccelerationStructurePrebuildInfoEx: Unknown type 0x%x",
                    static_cast<uint32_t>(in.type));
    return std::nullopt;
}

NVAPI_FUNCTION(NvAPI_D3D12_GetRaytracingCaps, ID3D12Device*, RaytracingCaps type, void* data, size_t size) {
    if (!data)
        return NVAPI_INVALID_ARGUMENT;
    switch (type) {
    case RaytracingCaps::ThreadReordering:
        VLM_UNSUPPORTED("NvAPI_D3D12_GetRaytracingCaps: NVAPI_D3D12_RAYTRACING_CAPS_TYPE_THREAD_REORDERING");
        return AnswerAbsent(data, size);
    case RaytracingCaps::OpacityMicromap:
        // The size is tested before the message, so a call with a wrong size leaves no log entry
        // here.
        if (size != sizeof(uint32_t))
            return NVAPI_ERROR;
        VLM_UNSUPPORTED("NvAPI_D3D12_GetRaytracingCaps: NVAPI_D3D12_RAYTRACING_CAPS_TYPE_OPACITY_MICROMAP");
        return AnswerAbsent(data, size);
    case RaytracingCaps::DisplacementMicromap:
        VLM_UNSUPPORTED("NvAPI_D3D12_GetRaytracingCaps: NVAPI_D3D12_RAYTRACING_CAPS_TYPE_DISPLACEMENT_MICROMAP");
        return AnswerAbsent(data, size);
    case RaytracingCaps::ClusterOperations:
        VLM_UNSUPPORTED("NvAPI_D3D12_GetRaytracingCaps: NVAPI_D3D12_RAYTRACING_CAPS_TYPE_CLUSTER_OPERATIONS");
        return AnswerAbsent(data, size);
    case RaytracingCaps::Invalid:
        VLM_UNSUPPORTED("NvAPI_D3D12_GetRaytracingCaps: NVAPI_D3D12_RAYTRACING_CAPS_TYPE_INVALID");
        // The caller's whole buffer is cleared, whatever its size, although the call fails.
        std::memset(data, 0, size);
        return NVAPI_ERROR;
    }
    // Reached for a number outside the enumeration, which a program can pass. The buffer is left
    // alone.
    VLM_UNSUPPORTED("NvAPI_D3D12_GetRaytracingCaps: Unknown type %d", static_cast<int32_t>(type));
    return NVAPI_ERROR;
}

NVAPI_FUNCTION(NvAPI_D3D12_GetRaytracingAccelerationStructurePrebuildInfoEx, ID3D12Device* device,
               const NVAPI_GET_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO_EX_PARAMS* params) {
    // All pointers are tested before the version, so a null gives NVAPI_INVALID_ARGUMENT even when
    // the version is unknown too.
    if (!device || !params || !params->inputs || !params->info)
        return NVAPI_INVALID_ARGUMENT;
    if (params->version != params->kVersion) {
        VLM_UNSUPPORTED("NvAPI_D3D12_GetRaytracingAccelerationStructurePrebuildInfoEx: Unknown version 0x%x",
                        params->version);
        return NVAPI_ERROR;
    }
    // This has to come before the conversion, which follows the geometry pointers without testing
    // them.
    if (!GeometriesAreGiven(*params->inputs))
        return NVAPI_INVALID_ARGUMENT;
    const std::optional<Inputs> inputs = buildRaytracingAccelerationStructureInputs(*params->inputs);
    // Inputs that could not be converted and a device that is not ours both end as a null here,
    // and so as NVAPI_ERROR.
    const auto found = inputs ? FindOwnObject<D3D12Device>(device) : nullptr;
    if (!found)
        return NVAPI_ERROR;
    // The converted inputs stay in this function's local variable, so their geometry pointers hold
    // for the length of the call.
    found->GetRaytracingAccelerationStructurePrebuildInfo(&inputs->d3d12, params->info);
    return NVAPI_OK;
}

NVAPI_FUNCTION(NvAPI_D3D12_BuildRaytracingAccelerationStructureEx, ID3D12GraphicsCommandList4* list,
               const NVAPI_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_EX_PARAMS* params) {
    if (!list || !params || !params->desc)
        return NVAPI_INVALID_ARGUMENT;
    if (params->version != params->kVersion) {
        VLM_UNSUPPORTED("NvAPI_D3D12_BuildRaytracingAccelerationStructureEx: Unknown version 0x%x", params->version);
        return NVAPI_ERROR;
    }
    // A count without descriptions is a contradiction between two arguments and has its own
    // status. Descriptions with a count of 0 are accepted.
    if (params->postbuildCount != 0 && !params->postbuildDescs)
        return NVAPI_INVALID_COMBINATION;
    if (!GeometriesAreGiven(params->desc->inputs))
        return NVAPI_INVALID_ARGUMENT;

    const NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC_EX& desc = *params->desc;
    const std::optional<Inputs> inputs = buildRaytracingAccelerationStructureInputs(desc.inputs);
    // The list is looked up after a successful conversion; if either step fails, nothing is
    // recorded.
    const auto found = inputs ? FindOwnObject<D3D12GraphicsCommandList>(list) : nullptr;
    if (!found)
        return NVAPI_ERROR;
    // The inputs are copied by value, but the geometry pointer inside still leads to the local
    // inputs, which live until the function returns. The order is destination, inputs, source,
    // scratch.
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC build{desc.destination, inputs->d3d12, desc.source,
                                                                   desc.scratch};
    found->BuildRaytracingAccelerationStructure(&build, params->postbuildCount, params->postbuildDescs);
    return NVAPI_OK;
}

} // namespace nvapi
