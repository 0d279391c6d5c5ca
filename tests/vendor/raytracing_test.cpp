/*
 * Checks NvAPI's extended acceleration structure calls in three ways. The first tests convert
 * extended inputs into plain Direct3D 12 ones on the CPU and inspect the result, with addresses
 * that are only copied. The next group builds one scene through both interfaces and compares sizes
 * and traced rays, so a fault in conversion shows as a different image. The last test asks for
 * capabilities. Inputs hold pointers into a GeometryArray, which must therefore live until the
 * call that reads them returns, and barriers must separate bottom-level builds from the top level
 * that uses them.
 */
#include "nvapi_fixture.h"
#include "raytracing/scenes.h"
#include "support/captured_log.h"
#include "vendor/nvapi/raytracing.h"

namespace {

using testing::ElementsAre;
using namespace nvapi;

using InputsEx = NVAPI_D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS_EX;
using GeometryEx = NVAPI_D3D12_RAYTRACING_GEOMETRY_DESC_EX;

// The addresses lead to no real buffers, which is enough because the tests that use this never
// build anything. The vertex count tells one geometry from another after conversion.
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

// The stride of 24 is the size of one box, six floats.
GeometryEx Boxes() {
    GeometryEx geometry{.type = GeometryTypeEx::ProceduralBoxes};
    geometry.boxes = {.AABBCount = 2, .AABBs = {0x3000, 24}};
    return geometry;
}

// Keeps the triangles that Triangles(6) wrote and adds the attachment behind them. The 7 and the
// 0x5000 are what the conversion test looks for in the linkage.
GeometryEx MicromapTriangles() {
    GeometryEx geometry = Triangles(6);
    geometry.type = GeometryTypeEx::TrianglesWithOpacityMicromap;
    geometry.micromapTriangles.attachment = {{0x4000, 4}, DXGI_FORMAT_R32_UINT, 7, 0x5000};
    return geometry;
}

// Geometries laid out with a stride of the caller's choice.
class GeometryArray {
public:
    // A stride of 0 packs the entries at the size of GeometryEx. Any other must be at least that
    // size, or copying the last entry would run past the end. The gaps are filled with 0xCD, so
    // code that steps by the wrong stride reads garbage and not a valid entry.
    GeometryArray(const std::vector<GeometryEx>& geometries, UINT stride)
        : m_stride(stride ? stride : sizeof(GeometryEx)), m_bytes(geometries.size() * m_stride, std::byte{0xCD}) {
        for (size_t index = 0; const GeometryEx& geometry : geometries)
            std::memcpy(m_bytes.data() + index++ * m_stride, &geometry, sizeof geometry);
    }

    // Points into m_bytes, so the result is valid only while this object lives.
    const GeometryEx* At(size_t index) const {
        return reinterpret_cast<const GeometryEx*>(m_bytes.data() + index * m_stride);
    }

    // The stride is passed on as given, so 0 reaches the converter, which has to work out the size
    // itself. It must match the constructor's stride. The count comes from the bytes: 600 bytes at
    // a stride of 200 are 3 geometries.
    InputsEx Inputs(UINT stride) const {
        return {.type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL,
                .descCount = static_cast<UINT>(m_bytes.size() / m_stride),
                .layout = D3D12_ELEMENTS_LAYOUT_ARRAY,
                .geometryStride = stride,
                .geometries = At(0)};
    }

    // The same geometries through an array of pointers, which the array keeps.
    InputsEx ThroughPointers() {
        // The stride plays no part with pointers, each of which leads straight to its entry.
        InputsEx in = Inputs(0);
        m_pointers.clear();
        for (size_t index = 0; index < in.descCount; ++index)
            m_pointers.push_back(At(index));
        in.layout = D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS;
        // Taken only after the last push_back, since growing the vector may move its storage.
        // Another call refills the same vector, so inputs returned earlier should not be used
        // after it.
        in.geometryPointers = m_pointers.data();
        return in;
    }

private:
    // Must be declared before m_bytes, whose initializer multiplies by it.
    size_t m_stride;
    std::vector<std::byte> m_bytes;
    std::vector<const GeometryEx*> m_pointers;
};

// The low six bits pass unchanged, 0x80 is dropped and 0x100 becomes 0x40. In 0x1C1 the 0x01 stays
// and the 0x100 turns into 0x40, which gives 0x41.
TEST(RaytracingInputs, FlagsKeepThePlainBitsAndMoveTheOpacityUpdate) {
    for (const auto& [extended, plain] : {std::pair(0x1C1u, 0x41u), {0x100u, 0x40u}, {0x80u, 0u}, {0x3Fu, 0x3Fu}})
        EXPECT_EQ(d3d12Flags(extended), plain) << std::hex << extended;
}

// The caller's stride is followed whatever it is, and an array of pointers gives the same.
TEST(RaytracingInputs, BottomLevelGeometriesAreConvertedInOrder) {
    // The micromap geometry is in the middle, so a wrong stride or order would also spoil the
    // boxes after it.
    const GeometryEx geometries[] = {Triangles(3), MicromapTriangles(), Boxes()};
    for (const UINT stride : {0u, 168u, 200u, 256u}) {
        SCOPED_TRACE(stride);
        const GeometryArray array({geometries[0], geometries[1], geometries[2]}, stride);
        const GeometryEx* const pointers[] = {array.At(0), array.At(1), array.At(2)};
        // Keeps the caller's stride although the layout is now one of pointers, so the converter
        // must ignore it there.
        InputsEx byPointer = array.Inputs(stride);
        byPointer.layout = D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS;
        byPointer.geometryPointers = pointers;

        for (const InputsEx& in : {array.Inputs(stride), byPointer}) {
            const std::optional<Inputs> out = buildRaytracingAccelerationStructureInputs(in);
            ASSERT_TRUE(out);
            EXPECT_EQ(out->d3d12.Type, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL);
            EXPECT_EQ(out->d3d12.NumDescs, 3u);
            // The result is an array in both cases, as the pointers are resolved during
            // conversion.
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
            // The description shares its storage with the plain triangles, so its bytes are copied
            // out from there.
            D3D12_RAYTRACING_GEOMETRY_OMM_TRIANGLES_DESC micromap;
            std::memcpy(&micromap, &converted[1].Triangles, sizeof micromap);
            // The converted entry points into the caller's memory instead of holding a copy, so
            // the caller's geometries must outlive the use of the result.
            EXPECT_EQ(reinterpret_cast<const std::byte*>(micromap.pTriangles),
                      reinterpret_cast<const std::byte*>(array.At(1)) + 8);
            // Only micromap geometries get a linkage, so entry 1 uses linkage 0. The linkage
            // belongs to the result, which must therefore stay alive as well.
            ASSERT_EQ(out->linkages.size(), 1u);
            EXPECT_EQ(micromap.pOmmLinkage, &out->linkages[0]);
            EXPECT_EQ(micromap.pOmmLinkage->OpacityMicromapBaseLocation, 7u);
            EXPECT_EQ(micromap.pOmmLinkage->OpacityMicromapArray, 0x5000u);
        }
    }
}

// Instances need no conversion: their address and even an array of pointers go through as they
// are, and no geometries are produced. The flags are still translated, 0x104 to 0x44.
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
    // Created before the first conversion so that it catches the first report, the only one
    // expected for each cause.
    const CapturedLog log;
    const GeometryArray valid({Triangles(3), Boxes()}, 0);
    GeometryEx unknown = Boxes();
    unknown.type = static_cast<GeometryTypeEx>(5);
    // The unknown geometry follows two valid ones, so the whole build is refused even when the
    // fault is in the last entry.
    const GeometryArray withUnknown({Triangles(3), Boxes(), unknown}, 0);
    InputsEx dataAccess = valid.Inputs(0);
    // The refusal comes from 0x200, as 0x1 alone would be converted. The report quotes the
    // complete value.
    dataAccess.flags = 0x201;
    InputsEx otherType = valid.Inputs(0);
    otherType.type = static_cast<D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE>(2);

    // The second round is refused again but must add nothing to the log.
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
    // The array itself is there and only its second pointer is missing, so each entry has to be
    // looked at.
    const GeometryEx* const pointers[] = {array.At(0), nullptr};
    InputsEx in = array.Inputs(0);
    EXPECT_TRUE(GeometriesAreGiven(in));
    in.layout = D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS;
    in.geometryPointers = pointers;
    EXPECT_FALSE(GeometriesAreGiven(in));
    in.geometries = nullptr;
    EXPECT_FALSE(GeometriesAreGiven(in));
    // With a count of 0 nothing is read, so a null pointer is acceptable.
    in.descCount = 0;
    EXPECT_TRUE(GeometriesAreGiven(in));
}

// The size in the version word is that of this structure: 4 bytes, 4 of padding and two pointers
// of 8 make 24. A changed member would have to change the word too.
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

// 32 bytes by the same count: the version and postbuildCount are each padded to 8, beside two
// pointers.
struct BuildParams {
    uint32_t version = VersionWord(1, 32);
    const BuildDescEx* desc;
    UINT postbuildCount;
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* postbuild;
};

// Takes any IUnknown, so that a test can pass the wrong kind of object.
NvAPI_Status Prebuild(IUnknown* device, const PrebuildParams* params) {
    return NvAPI<NvAPI_Status(IUnknown*, const PrebuildParams*)>(
        "NvAPI_D3D12_GetRaytracingAccelerationStructurePrebuildInfoEx")(device, params);
}

NvAPI_Status Build(IUnknown* list, const BuildParams* params) {
    return NvAPI<NvAPI_Status(IUnknown*, const BuildParams*)>("NvAPI_D3D12_BuildRaytracingAccelerationStructureEx")(
        list, params);
}

// The layouts in which a program hands NvAPI a bottom level's geometries. Triangles with an opacity micromap are
// built as their triangles.
struct LayoutEx {
    const char* name;
    D3D12_ELEMENTS_LAYOUT layout;
    // 0 leaves the stride to the size of GeometryEx, while 200 puts a gap after each geometry.
    UINT stride;
    bool micromap = false;
};

constexpr LayoutEx kLayouts[] = {
    {"array", D3D12_ELEMENTS_LAYOUT_ARRAY, 0},
    {"wider stride", D3D12_ELEMENTS_LAYOUT_ARRAY, 200},
    {"pointers", D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS, 0},
    {"opacity micromaps", D3D12_ELEMENTS_LAYOUT_ARRAY, 200, true},
};

// Rewrites a plain geometry in the extended form with the same buffers. Boxes ignore the micromap
// flag, so the micromap layout changes triangles alone. The micromap's addresses lead nowhere,
// which works only as long as the build does not read them.
GeometryEx Extended(const D3D12_RAYTRACING_GEOMETRY_DESC& plain, bool micromap = false) {
    GeometryEx geometry{.flags = plain.Flags};
    if (plain.Type == D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES && micromap) {
        geometry.type = GeometryTypeEx::TrianglesWithOpacityMicromap;
        geometry.micromapTriangles = {plain.Triangles, {{0x7000, 4}, DXGI_FORMAT_R16_UINT, 0, 0x8000}};
    } else if (plain.Type == D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES) {
        geometry.type = GeometryTypeEx::Triangles;
        geometry.triangles = plain.Triangles;
    } else {
        geometry.type = GeometryTypeEx::ProceduralBoxes;
        geometry.boxes = plain.AABBs;
    }
    return geometry;
}

// The scene of two triangles and a box that the plain raytracing tests trace, built through NvAPI's extended calls
// as well as through Direct3D 12's own, on every path that rays are traced on.
class ExtendedAccelerationStructures : public RayMachineTest {
protected:
    void SetUp() override {
        // Triangles and boxes are kept apart because Direct3D 12 does not allow both kinds in one
        // bottom-level structure.
        triangleGeometries = {TriangleGeometry(scene.Upload(Shapes::kLowerLeft), 3),
                              TriangleGeometry(scene.Upload(Shapes::kSmall), 3)};
        boxGeometries = {BoxGeometry(scene.Upload(std::array{Shapes::kUnitBox}), 1)};
    }

    // The geometries laid out as the layout says; the array lasts as long as the inputs are used.
    static GeometryArray ExtendedArray(std::span<const D3D12_RAYTRACING_GEOMETRY_DESC> plain, const LayoutEx& layout) {
        std::vector<GeometryEx> geometries;
        std::ranges::transform(plain, std::back_inserter(geometries),
                               [&](const auto& geometry) { return Extended(geometry, layout.micromap); });
        return GeometryArray(std::move(geometries), layout.stride);
    }
    // The array is not const here, since the pointer layout stores its pointers in it. The inputs
    // returned refer to that array.
    static InputsEx BottomEx(GeometryArray& array, const LayoutEx& layout) {
        return layout.layout == D3D12_ELEMENTS_LAYOUT_ARRAY ? array.Inputs(layout.stride) : array.ThroughPointers();
    }
    // Flags are copied without translation, which fits the bits up to 0x3F that mean the same in
    // both forms. A plain 0x40 would have to be passed as 0x100.
    static InputsEx TopEx(const BuildInputs& plain) {
        return {.type = plain.Type,
                .flags = plain.Flags,
                .descCount = plain.NumDescs,
                .layout = plain.DescsLayout,
                .instanceDescs = plain.InstanceDescs};
    }

    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO PrebuildEx(const InputsEx& in) {
        // Starts as zeros, so a failed call reports its status and leaves sizes of 0, not random
        // ones.
        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
        const PrebuildParams params{.inputs = &in, .info = &info};
        EXPECT_EQ(Prebuild(Device(), &params), NVAPI_OK);
        return info;
    }

    // Into a buffer of the size that the extended prebuild call asks for.
    D3D12_GPU_VIRTUAL_ADDRESS BuildEx(const InputsEx& in, std::span<const PostbuildDesc> postbuild = {}) {
        // The sizes come from the extended call itself, so one that asked for too little would
        // make the build run short.
        const auto info = PrebuildEx(in);
        const BuildDescEx desc{.destination =
                                   scene.StructureBuffer(info.ResultDataMaxSizeInBytes)->GetGPUVirtualAddress(),
                               .inputs = in,
                               .scratch = scene.Scratch(info.ScratchDataSizeInBytes)};
        // An empty span gives a count of 0, for which no descriptions are needed.
        const BuildParams params{
            .desc = &desc, .postbuildCount = UINT(postbuild.size()), .postbuild = postbuild.data()};
        EXPECT_EQ(Build(List(), &params), NVAPI_OK);
        return desc.destination;
    }

    std::vector<InstanceOf> Instances(D3D12_GPU_VIRTUAL_ADDRESS triangles, D3D12_GPU_VIRTUAL_ADDRESS boxes) const {
        // The triangle structure is placed twice and the boxes once, each with a number of its
        // own, so that the rays can tell the instances apart.
        return {{triangles, {1, 0, 0, 10}, 5, 0}, {triangles, {1, 4, 4, 5}, 7, 0}, {boxes, {8, 40, 8, 20}, 9, 2}};
    }
    // One group per geometry: two for the triangle structure and then the boxes' one, which is why
    // the box instance above carries a 2.
    static inline const std::vector<LPCWSTR> kHitGroups{ImageTracer::kTriangles, ImageTracer::kTriangles,
                                                        ImageTracer::kBoxes};

    // Works out the image on the CPU. The callback names the geometry that a point hits, or none,
    // and recognizes the box structure by its address, so boxes must be the address used in the
    // instances.
    std::vector<RayResult> Expected(std::span<const InstanceOf> instances, D3D12_GPU_VIRTUAL_ADDRESS boxes) const {
        return ExpectedImage(instances, kSize, [boxes](const InstanceOf& instance, float x, float y) {
            if (instance.structure == boxes)
                return Shapes::InUnitBox(x, y) ? std::optional(0u) : std::nullopt;
            return Shapes::TriangleAt(x, y);
        });
    }

    static constexpr UINT kSize = 64;
    SceneBuilder scene{*this};
    ImageTracer tracer{*this};
    std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> triangleGeometries, boxGeometries;
};

TEST_P(ExtendedAccelerationStructures, PrebuildSizesAreThePlainCallsOnes) {
    const auto expectSame = [](const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO& extended,
                               const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO& plain) {
        // Without this, two calls that both answered 0 would count as equal.
        EXPECT_GT(plain.ResultDataMaxSizeInBytes, 0u);
        EXPECT_EQ(extended.ResultDataMaxSizeInBytes, plain.ResultDataMaxSizeInBytes);
        EXPECT_EQ(extended.ScratchDataSizeInBytes, plain.ScratchDataSizeInBytes);
        EXPECT_EQ(extended.UpdateScratchDataSizeInBytes, plain.UpdateScratchDataSizeInBytes);
    };
    for (const LayoutEx& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        for (const auto* geometries : {&triangleGeometries, &boxGeometries}) {
            GeometryArray array = ExtendedArray(*geometries, layout);
            InputsEx in = BottomEx(array, layout);
            // Translated, 0x182 is 0x42: the 0x2 stays, the 0x100 becomes 0x40 and the 0x80 is
            // dropped. This is the set of flags that the plain query gets.
            in.flags = 0x182; // compaction, and two bits that size nothing
            expectSame(PrebuildEx(in),
                       scene.Prebuild(scene.Bottom(*geometries,
                                                   D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_COMPACTION |
                                                       D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS(0x40))));
        }
    }
    // The addresses are made up, because a prebuild query goes by the number of instances and does
    // not follow them.
    const std::vector instances = Instances(0x10000, 0x20000);
    for (const BuildInputs& top : {scene.Top(instances), scene.TopThroughPointers(instances)})
        expectSame(PrebuildEx(TopEx(top)), scene.Prebuild(top));
}

TEST_P(ExtendedAccelerationStructures, PrebuildQueriesThatCannotBeAnsweredWriteNothing) {
    GeometryEx unknown = Extended(boxGeometries[0]);
    unknown.type = static_cast<GeometryTypeEx>(5);
    const GeometryArray withUnknown({Extended(triangleGeometries[0]), Extended(triangleGeometries[1]), unknown}, 0);
    InputsEx dataAccess = withUnknown.Inputs(0);
    // Cuts off the unknown geometry, so that the flags are the only reason for refusal.
    dataAccess.descCount = 2;
    dataAccess.flags = 0x200;
    InputsEx missing = dataAccess;
    missing.flags = 0;
    missing.geometries = nullptr;

    // Three different values that no answer would give, checked at the end after every refused
    // query.
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO untouched{1, 2, 3};
    PrebuildParams params{.inputs = &dataAccess, .info = &untouched};
    EXPECT_EQ(Prebuild(Device(), &params), NVAPI_ERROR) << "flags 0x200";
    params.inputs = &missing;
    EXPECT_EQ(Prebuild(Device(), &params), NVAPI_INVALID_ARGUMENT) << "no geometries";
    const InputsEx in = withUnknown.Inputs(0);
    params.inputs = &in;
    EXPECT_EQ(Prebuild(Device(), &params), NVAPI_ERROR) << "geometry type 5";
    // The inputs are still those with the unknown geometry, yet the status is the one for a
    // missing argument, so the device is checked before the inputs are converted.
    EXPECT_EQ(Prebuild(nullptr, &params), NVAPI_INVALID_ARGUMENT);
    EXPECT_EQ(Prebuild(Device(), nullptr), NVAPI_INVALID_ARGUMENT);

    // Makes the inputs valid again, so the next two refusals come from the object and the version
    // alone.
    dataAccess.flags = 0;
    params.inputs = &dataAccess;
    EXPECT_EQ(Prebuild(List(), &params), NVAPI_ERROR) << "not a device";
    params.version = VersionWord(2, 24);
    EXPECT_EQ(Prebuild(Device(), &params), NVAPI_ERROR) << "version 2";
    EXPECT_EQ(untouched.ResultDataMaxSizeInBytes, 1u);
    EXPECT_EQ(untouched.ScratchDataSizeInBytes, 2u);
    EXPECT_EQ(untouched.UpdateScratchDataSizeInBytes, 3u);
}

TEST_P(ExtendedAccelerationStructures, ExtendedBuildsAreHitByTheSameRaysAsPlainOnes) {
    // Each triangle structure writes its size where the plain one writes its own.
    const auto sizes = CreateUAVBuffer(sizeof(uint64_t) * (1 + std::size(kLayouts)));
    // Slot 3, for example, is written at byte 24. The array is a temporary that lasts until the
    // end of the call it is passed to, which is long enough for the span made from it.
    const auto sizeInSlot = [&](size_t slot) {
        return std::array{PostbuildDesc{sizes->GetGPUVirtualAddress() + sizeof(uint64_t) * slot,
                                        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_CURRENT_SIZE}};
    };
    const D3D12_GPU_VIRTUAL_ADDRESS triangles = scene.Build(scene.Bottom(triangleGeometries), sizeInSlot(0)),
                                    boxes = scene.Build(scene.Bottom(boxGeometries));
    // The top-level build reads the bottom levels, so their writes must be finished first.
    UAVBarrier(List());
    const std::vector instances = Instances(triangles, boxes);
    const std::vector plain = tracer.Trace(scene.Build(scene.Top(instances)), kSize, kHitGroups);
    // The reference is checked against the computed image first, since comparing with a wrong one
    // would prove nothing.
    ASSERT_EQ(plain, Expected(instances, boxes));

    for (size_t slot = 1; const LayoutEx& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        // The program's descriptions are gone before the list runs: the build takes what it needs when it is recorded.
        const auto buildEx = [&](std::span<const D3D12_RAYTRACING_GEOMETRY_DESC> geometries,
                                 std::span<const PostbuildDesc> postbuild = {}) {
            // This array is destroyed when the lambda returns, before the list is executed.
            GeometryArray array = ExtendedArray(geometries, layout);
            return BuildEx(BottomEx(array, layout), postbuild);
        };
        const D3D12_GPU_VIRTUAL_ADDRESS trianglesEx = buildEx(triangleGeometries, sizeInSlot(slot++)),
                                        boxesEx = buildEx(boxGeometries);
        UAVBarrier(List());
        const std::vector instancesEx = Instances(trianglesEx, boxesEx);
        // The instances follow the layout of the geometries, so the top level is also built
        // through pointers once.
        const BuildInputs top = layout.layout == D3D12_ELEMENTS_LAYOUT_ARRAY ? scene.Top(instancesEx)
                                                                             : scene.TopThroughPointers(instancesEx);
        const std::vector extended = tracer.Trace(BuildEx(TopEx(top)), kSize, kHitGroups);
        // The same rays meet the same instance, geometry, primitive and distance; only the structures' addresses
        // differ, and no result holds one.
        EXPECT_EQ(extended, plain);
    }
    const std::vector written = ReadBack<uint64_t>(sizes.Get());
    EXPECT_GT(written[0], 0u);
    // Every layout must give a structure of the plain one's size, the micromap layout included,
    // because its triangles are built alone.
    EXPECT_THAT(written, testing::Each(written[0]));
}

// A refused build would rebuild a finished structure with the small triangle alone, which the rays would show.
TEST_P(ExtendedAccelerationStructures, RefusedBuildsRecordNothing) {
    // These sizes are for both triangles, so the scratch memory would also be enough for the
    // smaller build if it were wrongly recorded.
    const auto info = scene.Prebuild(scene.Bottom(triangleGeometries));
    const D3D12_GPU_VIRTUAL_ADDRESS triangles = scene.Build(scene.Bottom(triangleGeometries)),
                                    boxes = scene.Build(scene.Bottom(boxGeometries));
    UAVBarrier(List());

    GeometryEx unknown = Extended(boxGeometries[0]);
    unknown.type = static_cast<GeometryTypeEx>(5);
    // Valid inputs that the other cases are made from, so each refusal below has a single cause.
    const GeometryArray smallOnly({Extended(triangleGeometries[1])}, 0),
        withUnknown({Extended(triangleGeometries[1]), Extended(triangleGeometries[1]), unknown}, 0);
    InputsEx dataAccess = smallOnly.Inputs(0);
    dataAccess.flags = 0x200;
    const struct {
        const char* name;
        InputsEx inputs;
        // A count of 2 while the pointer stays null is a contradiction between arguments and has
        // its own status.
        UINT postbuildCount;
        NvAPI_Status status;
    } refusals[] = {
        {"flags 0x200", dataAccess, 0, NVAPI_ERROR},
        {"geometry type 5", withUnknown.Inputs(0), 0, NVAPI_ERROR},
        {"no post-build descriptions", smallOnly.Inputs(0), 2, NVAPI_INVALID_COMBINATION},
    };
    for (const auto& refusal : refusals) {
        // The destination is the finished structure, which is what makes a wrongly recorded build
        // visible.
        const BuildDescEx desc{
            .destination = triangles, .inputs = refusal.inputs, .scratch = scene.Scratch(info.ScratchDataSizeInBytes)};
        const BuildParams params{.desc = &desc, .postbuildCount = refusal.postbuildCount};
        EXPECT_EQ(Build(List(), &params), refusal.status) << refusal.name;
    }
    UAVBarrier(List());
    const std::vector instances = Instances(triangles, boxes);
    EXPECT_EQ(tracer.Trace(scene.Build(scene.Top(instances)), kSize, kHitGroups), Expected(instances, boxes));
}

TEST_P(ExtendedAccelerationStructures, BuildArgumentsThatAreNotThereAreRefused) {
    const GeometryArray array = ExtendedArray(triangleGeometries, kLayouts[0]);
    // Destination and scratch stay 0, as none of these calls may get as far as a build.
    BuildDescEx desc{.inputs = array.Inputs(0)};
    desc.inputs.geometries = nullptr;
    BuildParams params{.desc = &desc};
    EXPECT_EQ(Build(List(), &params), NVAPI_INVALID_ARGUMENT) << "no geometries";
    // With the geometries back, the kind of object is the only thing wrong in the next call.
    desc.inputs = array.Inputs(0);
    EXPECT_EQ(Build(Device(), &params), NVAPI_ERROR) << "not a command list";
    EXPECT_EQ(Build(nullptr, &params), NVAPI_INVALID_ARGUMENT);
    params.version = VersionWord(1, 24);
    EXPECT_EQ(Build(List(), &params), NVAPI_ERROR) << "the prebuild call's version";
    // The version is still the wrong one, yet the missing description decides the status, so it is
    // checked before the version.
    params.desc = nullptr;
    EXPECT_EQ(Build(List(), &params), NVAPI_INVALID_ARGUMENT);
}

INSTANTIATE_RAY_MACHINE_SUITE(ExtendedAccelerationStructures);

TEST(RaytracingCapabilities, EveryCapabilityIsAbsent) {
    using GetCaps = NvAPI_Status(IUnknown*, int32_t, std::byte*, size_t);
    const auto get = NvAPI<GetCaps>("NvAPI_D3D12_GetRaytracingCaps");
    const CapturedLog log;
    // Each type wants a size of exactly 4 and then gets a 0 in those four bytes, with the rest of
    // the buffer untouched. A size of 8 is an error. The null device is no obstacle.
    for (const int32_t type : {0, 1, 2, 3}) {
        auto data = Untouched<8>();
        EXPECT_EQ(get(nullptr, type, data.data(), 4), NVAPI_OK) << type;
        EXPECT_THAT(ChangedBytes(data), ElementsAre(0, 1, 2, 3));
        EXPECT_EQ(Get<uint32_t>(data, 0), 0u);
        EXPECT_EQ(get(nullptr, type, data.data(), 8), NVAPI_ERROR) << type;
    }
    // Each is reported once, although every type is queried twice.
    EXPECT_EQ(log.Count("OPACITY_MICROMAP"), 1u);
    EXPECT_EQ(log.Count("THREAD_REORDERING"), 1u);

    auto invalid = Untouched<16>();
    EXPECT_EQ(get(nullptr, -1, invalid.data(), 16), NVAPI_ERROR);
    // For type -1 the whole buffer changes although the call fails, in contrast to the unknown
    // types below, which write nothing.
    EXPECT_EQ(ChangedBytes(invalid).size(), 16u);
    auto unknown = Untouched<4>();
    EXPECT_EQ(get(nullptr, 4, unknown.data(), 4), NVAPI_ERROR);
    EXPECT_EQ(get(nullptr, 7, unknown.data(), 4), NVAPI_ERROR);
    EXPECT_THAT(ChangedBytes(unknown), testing::IsEmpty());
    EXPECT_EQ(log.Count("Unknown type 4"), 1u);
    // Only the first unknown type is reported, so 7 leaves no entry after 4.
    EXPECT_EQ(log.Count("Unknown type 7"), 0u);
    EXPECT_EQ(get(nullptr, 0, nullptr, 4), NVAPI_INVALID_ARGUMENT);
}

} // namespace
