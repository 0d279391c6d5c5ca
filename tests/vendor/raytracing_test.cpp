#include "d3d12/d3d12_fixture.h"
#include "nvapi_fixture.h"
#include "support/captured_log.h"
#include "vendor/nvapi/raytracing.h"

namespace {

using testing::ElementsAre;
using namespace nvapi;

using InputsEx = NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS_EX;
using GeometryEx = NVAPI_D3D12_RAYTRACING_GEOMETRY_DESC_EX;

GeometryEx Triangles(UINT vertexCount) {
    GeometryEx geometry{.type = GeometryTypeEx::Triangles, .flags = D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE};
    geometry.triangles = {.IndexFormat = DXGI_FORMAT_R16_UINT,
                          .VertexFormat = DXGI_FORMAT_R32G32B32_FLOAT,
                          .IndexCount = 3,
                          .VertexCount = vertexCount,
                          .IndexBuffer = 0x1000,
                          .VertexBuffer = {0x2000, 12}};
    return geometry;
}

GeometryEx Boxes() {
    GeometryEx geometry{.type = GeometryTypeEx::ProceduralBoxes};
    geometry.boxes = {.AABBCount = 2, .AABBs = {0x3000, 24}};
    return geometry;
}

GeometryEx MicromapTriangles() {
    GeometryEx geometry = Triangles(6);
    geometry.type = GeometryTypeEx::TrianglesWithOpacityMicromap;
    geometry.micromapTriangles.attachment = {{0x4000, 4}, DXGI_FORMAT_R32_UINT, 7, 0x5000};
    return geometry;
}

// Geometries laid out with a stride of the caller's choice.
class GeometryArray {
public:
    GeometryArray(std::initializer_list<GeometryEx> geometries, UINT stride)
        : m_stride(stride ? stride : sizeof(GeometryEx)), m_bytes(geometries.size() * m_stride, std::byte{0xCD}) {
        for (size_t index = 0; const GeometryEx& geometry : geometries)
            std::memcpy(m_bytes.data() + index++ * m_stride, &geometry, sizeof geometry);
    }

    const GeometryEx* At(size_t index) const {
        return reinterpret_cast<const GeometryEx*>(m_bytes.data() + index * m_stride);
    }

    InputsEx Inputs(UINT stride) const {
        return {.type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL,
                .descCount = static_cast<UINT>(m_bytes.size() / m_stride),
                .layout = D3D12_ELEMENTS_LAYOUT_ARRAY,
                .geometryStride = stride,
                .geometries = At(0)};
    }

private:
    size_t m_stride;
    std::vector<std::byte> m_bytes;
};

TEST(RaytracingInputs, FlagsKeepThePlainBitsAndMoveTheOpacityUpdate) {
    for (const auto& [extended, plain] : {std::pair(0x1C1u, 0x41u), {0x100u, 0x40u}, {0x80u, 0u}, {0x3Fu, 0x3Fu}})
        EXPECT_EQ(d3d12Flags(extended), plain) << std::hex << extended;
}

// The caller's stride is followed whatever it is, and an array of pointers gives the same.
TEST(RaytracingInputs, BottomLevelGeometriesAreConvertedInOrder) {
    const GeometryEx geometries[] = {Triangles(3), MicromapTriangles(), Boxes()};
    for (const UINT stride : {0u, 168u, 200u, 256u}) {
        SCOPED_TRACE(stride);
        const GeometryArray array({geometries[0], geometries[1], geometries[2]}, stride);
        const GeometryEx* const pointers[] = {array.At(0), array.At(1), array.At(2)};
        InputsEx byPointer = array.Inputs(stride);
        byPointer.layout = D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS;
        byPointer.geometryPointers = pointers;

        for (const InputsEx& in : {array.Inputs(stride), byPointer}) {
            const std::optional<Inputs> out = buildRaytracingAccelerationStructureInputs(in);
            ASSERT_TRUE(out);
            EXPECT_EQ(out->d3d12.Type, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL);
            EXPECT_EQ(out->d3d12.NumDescs, 3u);
            EXPECT_EQ(out->d3d12.DescsLayout, D3D12_ELEMENTS_LAYOUT_ARRAY);
            const D3D12_RAYTRACING_GEOMETRY_DESC* converted = out->d3d12.pGeometryDescs;
            EXPECT_EQ(converted[0].Type, D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES);
            EXPECT_EQ(converted[0].Flags, D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE);
            EXPECT_EQ(converted[0].Triangles.VertexCount, 3u);
            EXPECT_EQ(converted[0].Triangles.VertexBuffer.StrideInBytes, 12u);
            EXPECT_EQ(converted[2].Type, D3D12_RAYTRACING_GEOMETRY_TYPE_PROCEDURAL_PRIMITIVE_AABBS);
            EXPECT_EQ(converted[2].AABBs.AABBs.StartAddress, 0x3000u);

            // The micromap geometry keeps the caller's triangles, 8 bytes into its entry, and has a linkage of ours.
            EXPECT_EQ(converted[1].Type, D3D12_RAYTRACING_GEOMETRY_TYPE_OMM_TRIANGLES);
            D3D12_RAYTRACING_GEOMETRY_OMM_TRIANGLES_DESC micromap;
            std::memcpy(&micromap, &converted[1].Triangles, sizeof micromap);
            EXPECT_EQ(reinterpret_cast<const std::byte*>(micromap.pTriangles),
                      reinterpret_cast<const std::byte*>(array.At(1)) + 8);
            ASSERT_EQ(out->linkages.size(), 1u);
            EXPECT_EQ(micromap.pOmmLinkage, &out->linkages[0]);
            EXPECT_EQ(micromap.pOmmLinkage->OpacityMicromapBaseLocation, 7u);
            EXPECT_EQ(micromap.pOmmLinkage->OpacityMicromapArray, 0x5000u);
        }
    }
}

TEST(RaytracingInputs, TopLevelInputsKeepTheCallersInstancesAndLayout) {
    for (const D3D12_ELEMENTS_LAYOUT layout : {D3D12_ELEMENTS_LAYOUT_ARRAY, D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS}) {
        const InputsEx in{.type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL,
                          .flags = 0x104,
                          .descCount = 5,
                          .layout = layout,
                          .instanceDescs = 0xABC000};
        const std::optional<Inputs> out = buildRaytracingAccelerationStructureInputs(in);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->d3d12.DescsLayout, layout);
        EXPECT_EQ(out->d3d12.InstanceDescs, 0xABC000u);
        EXPECT_EQ(out->d3d12.NumDescs, 5u);
        EXPECT_EQ(out->d3d12.Flags, 0x44);
        EXPECT_TRUE(out->geometries.empty());
    }
}

TEST(RaytracingInputs, WhatPlainInputsCannotSayIsRefusedAndReportedOnce) {
    const CapturedLog log;
    const GeometryArray valid({Triangles(3), Boxes()}, 0);
    GeometryEx unknown = Boxes();
    unknown.type = static_cast<GeometryTypeEx>(5);
    const GeometryArray withUnknown({Triangles(3), Boxes(), unknown}, 0);
    InputsEx dataAccess = valid.Inputs(0);
    dataAccess.flags = 0x201;
    InputsEx otherType = valid.Inputs(0);
    otherType.type = static_cast<D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE>(2);

    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(buildRaytracingAccelerationStructureInputs(withUnknown.Inputs(0)));
        EXPECT_FALSE(buildRaytracingAccelerationStructureInputs(dataAccess));
        EXPECT_FALSE(buildRaytracingAccelerationStructureInputs(otherType));
    }
    EXPECT_EQ(log.Count("Unsupported: buildRaytracingAccelerationStructureInputs: Unsupported geometry type 0x5"), 1u);
    EXPECT_EQ(log.Count("Unsupported: buildRaytracingAccelerationStructureInputs: Unsupported flags 0x201"), 1u);
    EXPECT_EQ(log.Count("Unsupported: NvAPI_D3D12_GetRaytracingAccelerationStructurePrebuildInfoEx: Unknown type 0x2"),
              1u);
}

TEST(RaytracingInputs, MissingGeometriesAreSeen) {
    const GeometryArray array({Triangles(3), Boxes()}, 0);
    const GeometryEx* const pointers[] = {array.At(0), nullptr};
    InputsEx in = array.Inputs(0);
    EXPECT_TRUE(GeometriesAreGiven(in));
    in.layout = D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS;
    in.geometryPointers = pointers;
    EXPECT_FALSE(GeometriesAreGiven(in));
    in.geometries = nullptr;
    EXPECT_FALSE(GeometriesAreGiven(in));
    in.descCount = 0;
    EXPECT_TRUE(GeometriesAreGiven(in));
}

struct PrebuildParams {
    uint32_t version = VersionWord(1, 24);
    const InputsEx* inputs;
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO* info;
};

struct BuildDescEx {
    D3D12_GPU_VIRTUAL_ADDRESS destination;
    InputsEx inputs;
    D3D12_GPU_VIRTUAL_ADDRESS source, scratch;
};

struct BuildParams {
    uint32_t version = VersionWord(1, 32);
    const BuildDescEx* desc;
    UINT postbuildCount;
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* postbuild;
};

NvAPI_Status Prebuild(IUnknown* device, const PrebuildParams* params) {
    return NvAPI<NvAPI_Status(IUnknown*, const PrebuildParams*)>(
        "NvAPI_D3D12_GetRaytracingAccelerationStructurePrebuildInfoEx")(device, params);
}

NvAPI_Status Build(IUnknown* list, const BuildParams* params) {
    return NvAPI<NvAPI_Status(IUnknown*, const BuildParams*)>("NvAPI_D3D12_BuildRaytracingAccelerationStructureEx")(
        list, params);
}

class RaytracingExtensions : public D3D12Fixture {};

TEST_F(RaytracingExtensions, PrebuildSizesAreThePlainCallsOnes) {
    const GeometryArray array({Triangles(3), Boxes()}, 200);
    const InputsEx in = array.Inputs(200);
    const std::optional<Inputs> plain = buildRaytracingAccelerationStructureInputs(in);
    ASSERT_TRUE(plain);
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO expected{1, 2, 3}, extended{1, 2, 3};
    Device()->GetRaytracingAccelerationStructurePrebuildInfo(&plain->d3d12, &expected);
    const PrebuildParams params{.inputs = &in, .info = &extended};
    EXPECT_EQ(Prebuild(Device(), &params), NVAPI_OK);
    EXPECT_EQ(std::memcmp(&expected, &extended, sizeof expected), 0);

    EXPECT_EQ(Prebuild(nullptr, &params), NVAPI_INVALID_ARGUMENT);
    EXPECT_EQ(Prebuild(Device(), nullptr), NVAPI_INVALID_ARGUMENT);
    EXPECT_EQ(Prebuild(List(), &params), NVAPI_ERROR) << "not a device";
    PrebuildParams wrong = params;
    wrong.version = VersionWord(2, 24);
    EXPECT_EQ(Prebuild(Device(), &wrong), NVAPI_ERROR);
}

TEST_F(RaytracingExtensions, BuildsThatCannotBeRecordedAreRefused) {
    const GeometryArray array({Triangles(3), Boxes()}, 0);
    BuildDescEx desc{.destination = 0x10000, .inputs = array.Inputs(0), .source = 0, .scratch = 0x20000};
    BuildParams params{.desc = &desc, .postbuildCount = 2, .postbuild = nullptr};
    EXPECT_EQ(Build(List(), &params), NVAPI_INVALID_COMBINATION) << "post-build descriptions are missing";
    params.postbuildCount = 0;
    EXPECT_EQ(Build(List(), &params), NVAPI_OK);
    EXPECT_EQ(Build(Device(), &params), NVAPI_ERROR) << "not a command list";

    desc.inputs.flags = 0x200;
    EXPECT_EQ(Build(List(), &params), NVAPI_ERROR);
    desc.inputs.flags = 0;
    GeometryEx unknown = Boxes();
    unknown.type = static_cast<GeometryTypeEx>(5);
    const GeometryArray withUnknown({Triangles(3), Boxes(), unknown}, 0);
    desc.inputs = withUnknown.Inputs(0);
    EXPECT_EQ(Build(List(), &params), NVAPI_ERROR);
    desc.inputs.geometries = nullptr;
    EXPECT_EQ(Build(List(), &params), NVAPI_INVALID_ARGUMENT);
    params.desc = nullptr;
    EXPECT_EQ(Build(List(), &params), NVAPI_INVALID_ARGUMENT);
    params.version = VersionWord(1, 24);
    EXPECT_EQ(Build(List(), &params), NVAPI_INVALID_ARGUMENT);
}

TEST(RaytracingCapabilities, EveryCapabilityIsAbsent) {
    using GetCaps = NvAPI_Status(IUnknown*, int32_t, std::byte*, size_t);
    const auto get = NvAPI<GetCaps>("NvAPI_D3D12_GetRaytracingCaps");
    const CapturedLog log;
    for (const int32_t type : {0, 1, 2, 3}) {
        auto data = Untouched<8>();
        EXPECT_EQ(get(nullptr, type, data.data(), 4), NVAPI_OK) << type;
        EXPECT_THAT(ChangedBytes(data), ElementsAre(0, 1, 2, 3));
        EXPECT_EQ(Get<uint32_t>(data, 0), 0u);
        EXPECT_EQ(get(nullptr, type, data.data(), 8), NVAPI_ERROR) << type;
    }
    EXPECT_EQ(log.Count("OPACITY_MICROMAP"), 1u);
    EXPECT_EQ(log.Count("THREAD_REORDERING"), 1u);

    auto invalid = Untouched<16>();
    EXPECT_EQ(get(nullptr, -1, invalid.data(), 16), NVAPI_ERROR);
    EXPECT_EQ(ChangedBytes(invalid).size(), 16u);
    auto unknown = Untouched<4>();
    EXPECT_EQ(get(nullptr, 4, unknown.data(), 4), NVAPI_ERROR);
    EXPECT_EQ(get(nullptr, 7, unknown.data(), 4), NVAPI_ERROR);
    EXPECT_THAT(ChangedBytes(unknown), testing::IsEmpty());
    EXPECT_EQ(log.Count("Unknown type 4"), 1u);
    EXPECT_EQ(log.Count("Unknown type 7"), 0u);
    EXPECT_EQ(get(nullptr, 0, nullptr, 4), NVAPI_INVALID_ARGUMENT);
}

} // namespace
