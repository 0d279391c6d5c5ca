// Acceleration structures built, traced, queried, copied and refitted on both kinds of list.

#include "core/capture.h"
#include "d3d12/acceleration_structure.h"
#include "d3d12/device.h"
#include "raytracing/scenes.h"
#include "support/captured_log.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Each test records builds into a list, traces a square image of rays through the result and
// compares it with an image worked out on the processor from the same instances. BuildShapes must
// come first where Instances or Expected is used, for these refer to the addresses it stores. The
// barrier between bottom and top levels is left to the test.
class AccelerationStructureTest : public RayMachineTest {
protected:
    // Two triangle geometries, and a box.
    void BuildShapes() {
        // Both triangles share one bottom level, as geometries 0 and 1, and the box has a level to
        // itself.
        const std::array geometries{TriangleGeometry(scene.Upload(Shapes::kLowerLeft), 3),
                                    TriangleGeometry(scene.Upload(Shapes::kSmall), 3)};
        triangles = scene.Build(scene.Bottom(geometries));
        const std::array box{BoxGeometry(scene.Upload(std::array{Shapes::kUnitBox}), 1)};
        boxes = scene.Build(scene.Bottom(box));
    }

    std::optional<uint32_t> ShapeAt(const InstanceOf& instance, float x, float y) const {
        // The answer is the index of the geometry at a point in the structure's own space. The box
        // level has a single geometry, hence 0; any other structure is taken to be the triangles.
        if (instance.structure == boxes)
            return Shapes::InUnitBox(x, y) ? std::optional(0u) : std::nullopt;
        return Shapes::TriangleAt(x, y);
    }

    // Overlapping, masked, scaled and of both kinds.
    std::vector<InstanceOf> Instances() const {
        // A placement is scale, x, y and depth: the box is 8 times its size at (40, 8), at depth
        // 20. The depths all differ, so where instances overlap one of them is nearest. Only the
        // second instance gives a mask of its own, 0x02.
        return {{triangles, {1, 0, 0, 10}, 5, 0},
                {triangles, {1, 0, 32, 30}, 6, 2, 0x02},
                {triangles, {1, 4, 4, 5}, 7, 0},
                {boxes, {8, 40, 8, 20}, 9, 1}};
    }
    // Record 1 is the one for boxes, which is why the box instance has a contribution of 1; a box
    // instance pointed at another record would meet a triangle hit group.
    static inline const std::vector<LPCWSTR> kHitGroups{ImageTracer::kTriangles, ImageTracer::kBoxes,
                                                        ImageTracer::kTriangles, ImageTracer::kTriangles};

    std::vector<RayResult> Expected(std::span<const InstanceOf> instances, UINT rayMask = 0xFF) const {
        // ExpectedImage does the placing and masking and asks ShapeAt only what lies at a point.
        return ExpectedImage(
            instances, kSize, [this](const InstanceOf& instance, float x, float y) { return ShapeAt(instance, x, y); },
            rayMask);
    }

    // The image is 64 by 64, so one trace is 4096 rays.
    static constexpr UINT kSize = 64;
    // Declared before the tracer and after nothing else, and both are given the fixture itself, so
    // they depend on the base class being complete.
    SceneBuilder scene{*this};
    ImageTracer tracer{*this};
    D3D12_GPU_VIRTUAL_ADDRESS triangles = 0, boxes = 0;
};

TEST_P(AccelerationStructureTest, RaysFindTheNearestInstanceThatTheMaskLetsThrough) {
    BuildShapes();
    // The top-level build reads the bottom levels written earlier in the same list; without the
    // barrier it could read them unfinished.
    UAVBarrier(List());
    const std::vector instances = Instances();
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));

    EXPECT_EQ(tracer.Trace(top, kSize, kHitGroups), Expected(instances));
    // 0x01 and the second instance's 0x02 share no bit, so that instance vanishes and what lies
    // behind it shows.
    EXPECT_EQ(tracer.Trace(top, kSize, kHitGroups, {.instanceMask = 0x01}), Expected(instances, 0x01));
}

TEST_P(AccelerationStructureTest, InstancesCanBeGivenThroughPointers) {
    BuildShapes();
    UAVBarrier(List());
    const std::vector instances = Instances();
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.TopThroughPointers(instances));
    // The same image as with an array of descriptions: the layout of the input must not show in
    // the result.
    EXPECT_EQ(tracer.Trace(top, kSize, kHitGroups), Expected(instances));
}

struct GeometryFormat {
    const char* name;
    DXGI_FORMAT vertexFormat;
    UINT stride;
    // UNKNOWN stands for geometry without an index buffer.
    DXGI_FORMAT indexFormat;
};

// Strides are not always the size of the format. The second entry has 4 unused bytes after each
// vertex. In "half3" the format is 8 bytes wide but vertices are 6 apart, so the fourth component
// overlaps the next vertex; it has to be ignored.
constexpr GeometryFormat kGeometryFormats[] = {
    {"float3", DXGI_FORMAT_R32G32B32_FLOAT, 12, DXGI_FORMAT_UNKNOWN},
    {"float3 in 16 bytes", DXGI_FORMAT_R32G32B32_FLOAT, 16, DXGI_FORMAT_R16_UINT},
    {"float2", DXGI_FORMAT_R32G32_FLOAT, 8, DXGI_FORMAT_R32_UINT},
    {"half4", DXGI_FORMAT_R16G16B16A16_FLOAT, 8, DXGI_FORMAT_UNKNOWN},
    {"half3", DXGI_FORMAT_R16G16B16A16_FLOAT, 6, DXGI_FORMAT_R16_UINT},
    {"half2", DXGI_FORMAT_R16G16_FLOAT, 4, DXGI_FORMAT_R32_UINT},
};

TEST_P(AccelerationStructureTest, TrianglesAreReadInEveryVertexFormatAndIndexWidth) {
    for (const GeometryFormat& format : kGeometryFormats) {
        SCOPED_TRACE(format.name);
        // An unused vertex first, so that an index that is not read shows.
        std::vector<float> positions{100, 100, 0};
        positions.insert(positions.end(), Shapes::kLowerLeft.begin(), Shapes::kLowerLeft.end());
        // Four vertices: the unused one and the three of the triangle.
        D3D12_RAYTRACING_GEOMETRY_DESC geometry =
            TriangleGeometry(scene.Upload(VertexBytes(positions, format.vertexFormat, format.stride)), 4, format.stride,
                             format.vertexFormat);
        if (format.indexFormat == DXGI_FORMAT_R16_UINT) {
            // The fourth index is 0 and is not counted; it fills the 6 bytes of indices up to 8.
            geometry.Triangles.IndexBuffer = scene.Upload(std::array<uint16_t, 4>{1, 2, 3});
        } else if (format.indexFormat == DXGI_FORMAT_R32_UINT) {
            geometry.Triangles.IndexBuffer = scene.Upload(std::array<uint32_t, 3>{1, 2, 3});
        } else {
            geometry.Triangles.VertexBuffer.StartAddress += format.stride; // past the unused vertex
            geometry.Triangles.VertexCount = 3;
        }
        geometry.Triangles.IndexFormat = format.indexFormat;
        // UNKNOWN has the value 0, so geometry without indices gets an index count of 0.
        geometry.Triangles.IndexCount = format.indexFormat ? 3 : 0;

        // Every round builds new structures, so one format cannot pass on what an earlier one left
        // behind.
        triangles = scene.Build(scene.Bottom(std::span(&geometry, 1)));
        UAVBarrier(List());
        const std::vector<InstanceOf> instances{{triangles, {1, 0, 0, 10}, 3}};
        const auto expected = ExpectedImage(instances, kSize, [](const InstanceOf&, float x, float y) {
            return Shapes::InLowerLeft(x, y) ? std::optional(0u) : std::nullopt;
        });
        EXPECT_EQ(tracer.Trace(scene.Build(scene.Top(instances)), kSize, kHitGroups), expected);
    }
}

// Boxes further apart than a box is long. The bytes that no box occupies hold copies of a decoy that covers both boxes
// and the gap between them, laid end to end from the first box on, so that a box read from the wrong place is a decoy
// or a mix of the two and shows.
TEST_P(AccelerationStructureTest, BoxesAreReadAtTheirStride) {
    // The second box runs from 2 to 3 in x, leaving a gap of 1 that only the decoy covers.
    constexpr D3D12_RAYTRACING_AABB kBoxes[] = {Shapes::kUnitBox, {2, 0, -1, 3, 1, 1}}, kDecoy{0, 0, -1, 3, 3, 1};
    const auto boxAt = [&](float x, float y) -> std::optional<uint32_t> {
        for (uint32_t box = 0; box < std::size(kBoxes); ++box) {
            // Strict comparisons are enough: at scale 8 a pixel's centre maps to (n + 0.5) / 8,
            // which is never a whole number, so no ray runs along an edge.
            if (x > kBoxes[box].MinX && x < kBoxes[box].MaxX && y > kBoxes[box].MinY && y < kBoxes[box].MaxY)
                return box;
        }
        return std::nullopt;
    };
    // From tightly packed, 24 bytes, to strides with room for one or two whole decoys between the
    // boxes.
    for (const UINT64 stride : {sizeof(D3D12_RAYTRACING_AABB), UINT64{32}, UINT64{48}, UINT64{72}}) {
        SCOPED_TRACE(testing::Message() << "stride " << stride);
        std::vector<std::byte> bytes(std::size(kBoxes) * stride);
        // The last copy is cut at the end of the buffer. With stride 32 the buffer has 64 bytes
        // and decoys start at 0, 24 and 48, the last with 16 bytes left.
        for (size_t offset = 0; offset < bytes.size(); offset += sizeof kDecoy)
            std::memcpy(bytes.data() + offset, &kDecoy, std::min(sizeof kDecoy, bytes.size() - offset));
        // Written after the decoys, so the boxes replace them at their own places. With stride 32
        // the second box is at 32; a reader that stepped by 24 would get the first 8 bytes of a
        // decoy and then the start of that box.
        for (size_t box = 0; box < std::size(kBoxes); ++box)
            std::memcpy(bytes.data() + box * stride, &kBoxes[box], sizeof kBoxes[box]);
        D3D12_RAYTRACING_GEOMETRY_DESC geometry = BoxGeometry(scene.Upload(bytes), std::size(kBoxes));
        geometry.AABBs.AABBs.StrideInBytes = stride;

        boxes = scene.Build(scene.Bottom(std::span(&geometry, 1)));
        UAVBarrier(List());
        // Scale 8 at (8, 8) puts the second box on columns 24 to 31 and rows 8 to 15.
        const std::vector<InstanceOf> instances{{boxes, {8, 8, 8, 20}, 9, 1}};
        // Both boxes are of the one geometry: the hit group is the same, the primitive index tells them apart.
        std::vector<RayResult> expected = ExpectedImage(instances, kSize, [&](const InstanceOf&, float x, float y) {
            return boxAt(x, y) ? std::optional(0u) : std::nullopt;
        });
        // Repeats the mapping from pixel to structure to learn which box was hit. Pixel 536 is
        // column 24 of row 8: x = (24.5 - 8) / 8 = 2.0625 and y = (8.5 - 8) / 8 = 0.0625, which is
        // box 1.
        for (UINT pixel = 0; pixel < kSize * kSize; ++pixel) {
            const Placement& at = instances[0].placement;
            const float x = (pixel % kSize + 0.5f - at.x) / at.scale, y = (pixel / kSize + 0.5f - at.y) / at.scale;
            if (const std::optional box = boxAt(x, y))
                expected[pixel].primitive = *box;
        }
        EXPECT_EQ(tracer.Trace(scene.Build(scene.Top(instances)), kSize, kHitGroups), expected);
    }
}

TEST_P(AccelerationStructureTest, GeometriesWithoutPrimitivesNeedNoMemory) {
    // Address 0 with a count of 0: the address must not be looked up when there is nothing to
    // read.
    D3D12_RAYTRACING_GEOMETRY_DESC empty = BoxGeometry(0, 0), emptyTriangles = TriangleGeometry(0, 0);
    // Nor may the vertex format matter without vertices.
    emptyTriangles.Triangles.VertexFormat = DXGI_FORMAT_UNKNOWN;
    const std::array geometries{empty, emptyTriangles, TriangleGeometry(scene.Upload(Shapes::kLowerLeft), 3)};
    triangles = scene.Build(scene.Bottom(geometries));
    UAVBarrier(List());
    const std::vector<InstanceOf> instances{{triangles, {1, 0, 0, 10}, 3}};
    const auto expected = ExpectedImage(instances, kSize, [](const InstanceOf&, float x, float y) {
        // The only real triangle is the third geometry and must be reported as 2; empty geometries
        // keep their place in the numbering.
        return Shapes::InLowerLeft(x, y) ? std::optional(2u) : std::nullopt;
    });
    // All four records are for triangles, since with a higher geometry index the box record of
    // kHitGroups could be chosen.
    EXPECT_EQ(tracer.Trace(scene.Build(scene.Top(instances)), kSize, std::vector(4, ImageTracer::kTriangles)),
              expected);
}

TEST_P(AccelerationStructureTest, TrianglesWithAnOpacityMicromapAreBuiltAsTheirTriangles) {
    D3D12_RAYTRACING_GEOMETRY_DESC plain = TriangleGeometry(scene.Upload(Shapes::kLowerLeft), 3);
    // The transform belongs to the inner triangles, so the image shows whether it is followed
    // through the outer description: the triangle must appear moved by (5, 7).
    plain.Triangles.Transform3x4 = scene.Upload(Placement{1, 5, 7}.Rows());
    // All zero: the linkage names no micromap array.
    const D3D12_RAYTRACING_GEOMETRY_OMM_LINKAGE_DESC linkage{};
    // Holds only pointers, so the triangles and the linkage must live until the build has been
    // recorded.
    const D3D12_RAYTRACING_GEOMETRY_OMM_TRIANGLES_DESC micromapped{&plain.Triangles, &linkage};
    D3D12_RAYTRACING_GEOMETRY_DESC geometry{D3D12_RAYTRACING_GEOMETRY_TYPE_OMM_TRIANGLES, plain.Flags};
    // The micromapped form shares a union with Triangles in the description, so its bytes are
    // copied to where the union starts. This works whether or not the headers in use name that
    // member.
    std::memcpy(&geometry.Triangles, &micromapped, sizeof micromapped);
    triangles = scene.Build(scene.Bottom(std::span(&geometry, 1)));
    UAVBarrier(List());
    const std::vector<InstanceOf> instances{{triangles, {1, 0, 0, 10}, 3}};
    const auto expected = ExpectedImage(instances, kSize, [](const InstanceOf&, float x, float y) {
        return Shapes::InLowerLeft(x - 5, y - 7) ? std::optional(0u) : std::nullopt;
    });
    EXPECT_EQ(tracer.Trace(scene.Build(scene.Top(instances)), kSize, kHitGroups), expected);
}

TEST_P(AccelerationStructureTest, GeometryTransformsMoveTheirGeometryAndGeometriesCanBeGivenThroughPointers) {
    // The second geometry is the small triangle moved to the upper left.
    const std::array<float, 12> transform{1, 0, 0, -20, 0, 1, 0, 32, 0, 0, 1, 0};
    D3D12_RAYTRACING_GEOMETRY_DESC lowerLeft = TriangleGeometry(scene.Upload(Shapes::kLowerLeft), 3);
    D3D12_RAYTRACING_GEOMETRY_DESC moved = TriangleGeometry(scene.Upload(Shapes::kSmall), 3);
    moved.Triangles.Transform3x4 = scene.Upload(transform);
    const std::array<const D3D12_RAYTRACING_GEOMETRY_DESC*, 2> pointers{&lowerLeft, &moved};
    // Used for the type and flags alone; the count, layout and pointers are filled in below.
    BuildInputs inputs = scene.Bottom({});
    inputs.NumDescs = 2;
    // The layout decides how the union that follows is read, so it has to change together with the
    // pointer.
    inputs.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS;
    inputs.ppGeometryDescs = pointers.data();
    triangles = scene.Build(inputs);
    UAVBarrier(List());

    const std::vector<InstanceOf> instances{{triangles, {1, 0, 0, 10}, 3}};
    const auto expected = ExpectedImage(instances, kSize, [](const InstanceOf&, float x, float y) {
        if (Shapes::InLowerLeft(x, y))
            return std::optional(0u);
        // The transform undone: a point of the image is taken back by +20 in x and -32 in y before
        // it is tested against the small triangle. Geometry 0 was tested first and wins where both
        // would cover a point.
        return Shapes::InSmall(x + 20, y - 32) ? std::optional(1u) : std::nullopt;
    });
    EXPECT_EQ(tracer.Trace(scene.Build(scene.Top(instances)), kSize, kHitGroups), expected);
}

constexpr UINT64 kStructureAlignment = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BYTE_ALIGNMENT;
constexpr auto COMPACTED_SIZE = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_COMPACTED_SIZE;
constexpr auto CURRENT_SIZE = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_CURRENT_SIZE;
constexpr auto SERIALIZATION = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_SERIALIZATION;

TEST_P(AccelerationStructureTest, PostbuildSizesLandWhereTheyAreAskedFor) {
    BuildShapes();
    UAVBarrier(List());
    const std::vector instances = Instances();
    // Sixteen slots of 8 bytes. Slot 0 takes the compacted size, 2 the current size, 4 to 6 the
    // sizes of three sources, 8 and 9 the serialization answer; a request for slot 10 is refused.
    const auto sizes = CreateUAVBuffer(128);
    const D3D12_GPU_VIRTUAL_ADDRESS at = sizes->GetGPUVirtualAddress();
    // Asked for with the build itself, where the others below are asked for afterwards. Slot 1
    // lies between the two answers and must stay empty.
    const std::array<PostbuildDesc, 2> asked{{{at, COMPACTED_SIZE}, {at + 16, CURRENT_SIZE}}};
    const BuildInputs topInputs =
        scene.Top(instances, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_COMPACTION);
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(topInputs, asked);
    UAVBarrier(List());
    // One request with several sources writes their answers one after another, so the order here
    // is the order of slots 4, 5 and 6.
    const std::array sources{top, triangles, boxes};
    // A serialization answer is two values: the size at +64 and the number of bottom-level
    // pointers at +72.
    const PostbuildDesc current{at + 32, CURRENT_SIZE}, serialization{at + 64, SERIALIZATION};
    List()->EmitRaytracingAccelerationStructurePostbuildInfo(&current, UINT(sources.size()), sources.data());
    List()->EmitRaytracingAccelerationStructurePostbuildInfo(&serialization, 1, &top);
    CapturedLog log;
    // A kind of answer that is not given: it must be logged and leave slots 10 and 11 alone.
    const PostbuildDesc forTools{at + 80, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_TOOLS_VISUALIZATION};
    List()->EmitRaytracingAccelerationStructurePostbuildInfo(&forTools, 1, &top);

    const std::vector values = ReadBack<UINT64>(sizes.Get());
    const UINT64 compacted = values[0], size = values[2];
    for (const UINT64 value : {compacted, size, values[4], values[5], values[6], values[8]}) {
        EXPECT_GT(value, 0u);
        EXPECT_EQ(value % kStructureAlignment, 0u) << value;
    }
    // Strictly smaller, so compaction must save something even for four instances.
    EXPECT_LT(compacted, size);
    // The prebuild size is an upper bound; a larger structure would have overrun the room
    // allocated from it.
    EXPECT_LE(size, scene.Prebuild(topInputs).ResultDataMaxSizeInBytes);
    // The same structure gives the same size, whether asked with the build or by a separate call.
    EXPECT_EQ(values[4], size);
    EXPECT_EQ(values[8], size) << "the serialized size";
    EXPECT_EQ(values[9], instances.size()) << "the bottom-level pointers";
    // These slots lie between or behind the answers; a value here means that an answer was too
    // wide or went to the wrong place.
    for (const size_t untouched : {1, 3, 7, 10, 11})
        EXPECT_EQ(values[untouched], 0u) << untouched;
    EXPECT_TRUE(log.Contains("Invalid D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO: 1"));
}

TEST_P(AccelerationStructureTest, CompactedCopiesTraceAfterTheirSourceIsRebuiltAndRefitInPlace) {
    BuildShapes();
    UAVBarrier(List());
    std::vector instances = Instances();
    // An update is only permitted on a structure built to allow it, and the flags of the update
    // must repeat those of the build.
    const auto flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_COMPACTION |
                       D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE;
    const auto sizes = CreateUAVBuffer(8);
    const PostbuildDesc compactedSize{sizes->GetGPUVirtualAddress(), COMPACTED_SIZE};
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances, flags), std::span(&compactedSize, 1));
    // The value is needed on the processor now, because the buffer for the copies is sized by it.
    const UINT64 compacted = ReadBack<UINT64>(sizes.Get())[0];

    // Two copies back to back, each in exactly the room that it was given.
    const D3D12_GPU_VIRTUAL_ADDRESS first = scene.StructureBuffer(2 * compacted)->GetGPUVirtualAddress();
    // The compacted size is a multiple of 256, so the second address is as well aligned as the
    // first.
    const D3D12_GPU_VIRTUAL_ADDRESS second = first + compacted;
    List()->CopyRaytracingAccelerationStructure(first, top, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_COMPACT);
    List()->CopyRaytracingAccelerationStructure(second, top, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_CLONE);
    // The copies must have finished reading the source before the next line builds over it.
    UAVBarrier(List());
    // Replaces the source by an empty top level, so a copy that still leaned on it would lose its
    // instances. The last argument is the room for scratch memory, in bytes.
    scene.BuildAt(top, scene.Top({}), 256);

    // The second copy is updated where it lies, with new contributions.
    std::vector updated = instances;
    // Moves the first instance from record 0 to record 2, which is also a triangle record; the
    // rays still hit and the change is seen in the result they record.
    updated[0].contribution = 2;
    const BuildInputs update =
        scene.Top(updated, flags | D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PERFORM_UPDATE);
    UAVBarrier(List());
    // Source and destination are the same address, which is what makes the update happen in place.
    // An update has a scratch size of its own.
    scene.BuildAt(second, update, scene.Prebuild(update).UpdateScratchDataSizeInBytes, {}, second);

    EXPECT_EQ(tracer.Trace(first, kSize, kHitGroups), Expected(instances));
    EXPECT_EQ(tracer.Trace(second, kSize, kHitGroups), Expected(updated));
    EXPECT_EQ(tracer.Trace(top, kSize, kHitGroups), Expected({})) << "a top level without instances";
}

// Predication holds back draws, dispatches and rays, not the work of structures: under a failing predicate, builds,
// compacting copies and post-build answers are whole, with the dispatches that carry a part of them out.
TEST_P(AccelerationStructureTest, StructureWorkIsWholeUnderAFailingPredicate) {
    // EQUAL_ZERO holds work back when the 64-bit value is zero, so this 0 suppresses all that
    // predication applies to.
    const auto failing = CreateUploadBuffer(std::array<UINT64, 1>{0});
    List()->SetPredication(failing.Get(), 0, D3D12_PREDICATION_OP_EQUAL_ZERO);
    BuildShapes();
    UAVBarrier(List());
    const std::vector instances = Instances();
    const auto sizes = CreateUAVBuffer(16);
    const std::array<PostbuildDesc, 2> asked{
        {{sizes->GetGPUVirtualAddress(), COMPACTED_SIZE}, {sizes->GetGPUVirtualAddress() + 8, CURRENT_SIZE}}};
    const BuildInputs inputs =
        scene.Top(instances, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_COMPACTION);
    // The compacted size is asked with the build and the current size by the call below, so both
    // ways to an answer run under the predicate.
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(inputs, std::span(asked).first(1));
    UAVBarrier(List());
    List()->EmitRaytracingAccelerationStructurePostbuildInfo(&asked[1], 1, &top);
    const D3D12_GPU_VIRTUAL_ADDRESS copy =
        scene.StructureBuffer(scene.Prebuild(inputs).ResultDataMaxSizeInBytes)->GetGPUVirtualAddress();
    List()->CopyRaytracingAccelerationStructure(copy, top, D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_COMPACT);
    UAVBarrier(List());

    const std::vector values = ReadBack<UINT64>(sizes.Get());
    EXPECT_GT(values[0], 0u) << "the compacted size";
    // Answers that were held back would leave both slots at zero and pass this line alone, hence
    // the check above it.
    EXPECT_GE(values[1], values[0]) << "the current size";
    EXPECT_EQ(tracer.Trace(top, kSize, kHitGroups), Expected(instances));
    EXPECT_EQ(tracer.Trace(copy, kSize, kHitGroups), Expected(instances));
}

// Each build of the address writes a header of its own sizes, whichever build the list records last.
TEST_P(AccelerationStructureTest, ATopLevelRebuiltLaterInTheListTracesAsEachBuildLeftIt) {
    BuildShapes();
    UAVBarrier(List());
    const std::vector instances = Instances();
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));
    StateObjectDescription description = tracer.Description();
    // One pipeline and one set of tables serve both traces, so the structure is the only thing
    // that differs between them.
    const auto pipeline = CreateStateObject(*this, description);
    ShaderTables tables = tracer.Tables(pipeline.Get(), kHitGroups);
    // Only recorded here: the image is read at the end, after the rebuild has been recorded too.
    // It must show the instances nonetheless.
    const auto before = tracer.Record(pipeline.Get(), tables.Rays(kSize, kSize), top);
    // The rays recorded above must have finished reading before the build below writes to the same
    // address.
    UAVBarrier(List());
    const auto sizes = CreateUAVBuffer(8);
    const PostbuildDesc currentSize{sizes->GetGPUVirtualAddress(), CURRENT_SIZE};
    scene.BuildAt(top, scene.Top({}), 256, std::span(&currentSize, 1));

    // Comes after the rebuild in the list, so every ray misses.
    EXPECT_EQ(tracer.Trace(pipeline.Get(), tables.Rays(kSize, kSize), top), Expected({}));
    EXPECT_EQ(ReadBack<RayResult>(before.Get()), Expected(instances));
    const UINT64 emptySize = ReadBack<UINT64>(sizes.Get())[0];
    EXPECT_GT(emptySize, 0u) << "an empty top level has a size too";
    EXPECT_EQ(emptySize % kStructureAlignment, 0u);
}

TEST_P(AccelerationStructureTest, BuildsWithoutABarrierBetweenThemInAListExecutedTwice) {
    BuildShapes();
    // The shapes are built by an earlier submission, so the separate list holds only the two
    // builds under test.
    Submit();
    const std::vector instances = Instances();
    const CommandList list = CreateList();
    // Builds go into this list until RecordInto is given null near the end of the test.
    scene.RecordInto(list.Get());
    const std::array geometry{TriangleGeometry(scene.Upload(Shapes::kLowerLeft), 3)};
    // Needs no barrier before the next build, because the top level does not refer to this
    // structure, only to those already submitted. Both must come out whole.
    const D3D12_GPU_VIRTUAL_ADDRESS unrelated = scene.Build(scene.Bottom(geometry));
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* const lists[] = {list.Get()};
    // The second run builds over the structures of the first, with the same inputs and scratch
    // memory. Waiting between the runs keeps them from overlapping.
    for (int time = 0; time < 2; ++time) {
        Queue()->ExecuteCommandLists(1, lists);
        WaitForIdle();
    }

    EXPECT_EQ(tracer.Trace(top, kSize, kHitGroups), Expected(instances));
    // From here builds must go into the fixture's own list again; the separate one is closed.
    scene.RecordInto(nullptr);
    const std::vector<InstanceOf> alone{{unrelated, {1, 0, 0, 10}, 1}};
    const auto expected = ExpectedImage(alone, kSize, [](const InstanceOf&, float x, float y) {
        return Shapes::InLowerLeft(x, y) ? std::optional(0u) : std::nullopt;
    });
    // Traces the first of the two builds as well, since the image above does not depend on it.
    EXPECT_EQ(tracer.Trace(scene.Build(scene.Top(alone)), kSize, kHitGroups), expected);
}

TEST_P(AccelerationStructureTest, AddressesOutsideEveryStructureAreLoggedAndLeaveLaterWorkIntact) {
    CapturedLog log;
    BuildShapes();
    UAVBarrier(List());
    // An ordinary buffer: its addresses are valid, but no structure can live there.
    const auto plain = CreateUAVBuffer(4096);
    const D3D12_GPU_VIRTUAL_ADDRESS nowhere = plain->GetGPUVirtualAddress();
    // The header would fit at the end of this one, but no structure behind it.
    const D3D12_GPU_VIRTUAL_ADDRESS end = scene.StructureBuffer(4096)->GetGPUVirtualAddress() + 4096 - 256;
    const std::array geometry{TriangleGeometry(scene.Upload(Shapes::kLowerLeft), 3)};
    for (const D3D12_GPU_VIRTUAL_ADDRESS destination : {nowhere, end})
        scene.BuildAt(destination, scene.Bottom(geometry), 4096);
    // A build whose vertices lie in no buffer leaves its structure as it was.
    const std::array lost{TriangleGeometry(nowhere + (1ull << 40), 3)};
    // The destination is a structure in use, so the image traced below also shows that the failed
    // build did not damage it.
    scene.BuildAt(triangles, scene.Bottom(lost), 4096);
    // Once with a bad destination and once with a bad source; the second must leave the triangles
    // as they are.
    List()->CopyRaytracingAccelerationStructure(nowhere, triangles,
                                                D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_CLONE);
    List()->CopyRaytracingAccelerationStructure(triangles, nowhere,
                                                D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_CLONE);
    const auto sizes = CreateUAVBuffer(16);
    const PostbuildDesc current{sizes->GetGPUVirtualAddress(), CURRENT_SIZE};
    // The bad source comes first, so the answer for the good one shows whether the slots still
    // line up.
    const std::array sources{nowhere, triangles};
    List()->EmitRaytracingAccelerationStructurePostbuildInfo(&current, 2, sources.data());

    // Instances of nothing are hit by no ray.
    std::vector instances = Instances();
    std::vector withNothing = instances;
    // Appended at the end, so the instances before them keep their positions and the image can be
    // compared with that of the plain list.
    for (const D3D12_GPU_VIRTUAL_ADDRESS structure : {D3D12_GPU_VIRTUAL_ADDRESS{0}, nowhere})
        withNothing.push_back({structure, {1, 0, 0, 1}, 8, 0});
    EXPECT_EQ(tracer.Trace(scene.Build(scene.Top(withNothing)), kSize, kHitGroups), Expected(instances));
    const std::vector written = ReadBack<UINT64>(sizes.Get());
    // The source that is no structure gets a 0 in its slot and does not shift the next answer.
    EXPECT_EQ(written[0], 0u);
    EXPECT_NE(written[1], 0u);
    // The counts are exact, so a call that logs nothing, or logs twice, is noticed.
    EXPECT_EQ(log.Count("No acceleration structure"), 4u);
    EXPECT_EQ(log.Count("No buffer holds the build input"), 1u);
}

// The scratch address of a trace of another GPU lies in no memory of this one.
TEST_P(AccelerationStructureTest, BuildsOfATraceOfAnotherGPUTakeScratchMemoryOfTheirOwn) {
    if (!UsesJRL())
        GTEST_SKIP() << "the direct path finds the scratch buffer of an address";
    D3DSetRemapOffsets();
    const std::array geometry{TriangleGeometry(scene.Upload(Shapes::kLowerLeft), 3)};
    const BuildInputs inputs = scene.Bottom(geometry);
    const auto info = scene.Prebuild(inputs);
    triangles = scene.StructureBuffer(info.ResultDataMaxSizeInBytes)->GetGPUVirtualAddress();
    // Filled in by hand because the test needs to choose the scratch address, the last field. The
    // source is 0, since this is a first build.
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc{triangles, inputs, 0, 0x7000'0000'0000};
    List()->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
    UAVBarrier(List());

    const std::vector<InstanceOf> instances{{triangles, {1, 0, 0, 10}, 3}};
    const auto expected = ExpectedImage(instances, kSize, [](const InstanceOf&, float x, float y) {
        return Shapes::InLowerLeft(x, y) ? std::optional(0u) : std::nullopt;
    });
    EXPECT_EQ(tracer.Trace(scene.Build(scene.Top(instances)), kSize, kHitGroups), expected);
}

TEST_P(AccelerationStructureTest, AStructureCanBeBoundThroughADescriptorTable) {
    BuildShapes();
    UAVBarrier(List());
    const std::vector instances = Instances();
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));

    // The root signature description points to this range, so it must stay alive until the
    // signature has been created.
    const D3D12_DESCRIPTOR_RANGE range = DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0);
    // Parameter 0 is the two constants, 1 the table with the structure and 2 the image. The calls
    // further down use these numbers.
    const auto global = CreateRootSignature(
        {RootConstants(0, 2), RootTable(std::span(&range, 1)), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)});
    // The global signature is this test's own, while the local one is the tracer's, so that the
    // tables the tracer makes fit this pipeline.
    StateObjectDescription description =
        StateObjectDescription()
            .Configs()
            .Global(global.Get())
            .Local(tracer.local.Get())
            .Library(RayLibrary({shaders::kTraceImage, shaders::kRecordHit, shaders::kRecordMiss, shaders::kHitPlane}))
            .HitGroup(ImageTracer::kTriangles, u"RecordHit")
            .HitGroup(ImageTracer::kBoxes, u"RecordHit", nullptr, u"HitPlane");
    const auto pipeline = CreateStateObject(*this, description);
    ShaderTables tables = tracer.Tables(pipeline.Get(), kHitGroups);

    const Descriptors views = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1);
    D3D12_SHADER_RESOURCE_VIEW_DESC view{DXGI_FORMAT_UNKNOWN, D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE,
                                         D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING};
    // A view of an acceleration structure names it by address; Direct3D 12 requires the resource
    // argument to be null.
    view.RaytracingAccelerationStructure.Location = top;
    Device()->CreateShaderResourceView(nullptr, &view, views.Cpu());

    const auto image = CreateUAVBuffer(kSize * kSize * sizeof(RayResult));
    ID3D12GraphicsCommandList10* list = List();
    // The top level was built in this same list and must be finished before the rays read it.
    UAVBarrier(list);
    ID3D12DescriptorHeap* const heaps[] = {views.heap.Get()};
    // The heap must be set before the table, whose handle points into it.
    list->SetDescriptorHeaps(1, heaps);
    // Comes before the arguments, because setting a different root signature discards those
    // already bound.
    list->SetComputeRootSignature(global.Get());
    const RayParameters parameters{};
    list->SetComputeRoot32BitConstants(0, 2, &parameters, 0);
    list->SetComputeRootDescriptorTable(1, views.Gpu());
    list->SetComputeRootUnorderedAccessView(2, image->GetGPUVirtualAddress());
    list->SetPipelineState1(pipeline.Get());
    // One ray per pixel, each with a RayResult in the image, hence the size of the buffer above.
    list->DispatchRays(tables.Rays(kSize, kSize));
    EXPECT_EQ(ReadBack<RayResult>(image.Get()), Expected(instances));
}

TEST_P(AccelerationStructureTest, PrebuildSizesFollowTheInputsAndTheBufferCannotBeMapped) {
    BuildShapes();
    const std::vector instances = Instances();
    const auto sizes = [&](const BuildInputs& inputs) { return scene.Prebuild(inputs).ResultDataMaxSizeInBytes; };
    const UINT64 empty = sizes(scene.Top({}));
    // Even a top level without instances takes room, as rays may be traced against it.
    EXPECT_GT(empty, 0u);
    EXPECT_GT(sizes(scene.Top(instances)), empty);
    EXPECT_EQ(sizes(scene.Top(instances)) % kStructureAlignment, 0u);

    // The bytes are the GPU's alone, and the map says so once.
    const auto buffer = scene.StructureBuffer(4096);
    void* mapped = nullptr;
    const CapturedLog log;
    // Both attempts must fail, but the message counted below appears only for the first.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(buffer->Map(0, nullptr, &mapped), E_FAIL);
    EXPECT_EQ(mapped, nullptr);
    EXPECT_EQ(log.Count("Unsupported: ID3D12Resource(AccelerationStructure)::MapImpl"), 1u);
    EXPECT_NE(buffer->GetGPUVirtualAddress(), 0u);

    // Values that can be recognised afterwards if the call leaves the structure alone.
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO untouched{1, 2, 3};
    BuildInputs unknown = scene.Top({});
    // One more than the type for opacity micromap arrays, so it names no kind of structure.
    unknown.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE(3);
    Device()->GetRaytracingAccelerationStructurePrebuildInfo(&unknown, &untouched);
    EXPECT_EQ(untouched.ResultDataMaxSizeInBytes, 1u);
}

using MicromapEntry = D3D12_RAYTRACING_OPACITY_MICROMAP_HISTOGRAM_ENTRY;
// The formats store one and two bits per small triangle; level n divides a triangle into 4 to the
// power n of them.
constexpr auto kTwoStates = D3D12_RAYTRACING_OPACITY_MICROMAP_FORMAT_OC1_2_STATE;
constexpr auto kFourStates = D3D12_RAYTRACING_OPACITY_MICROMAP_FORMAT_OC1_4_STATE;

struct MicromapSizes {
    const char* name;
    std::vector<std::vector<MicromapEntry>> arrays; // the histogram of each array
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS flags;
    // The sums in the table are rounded up to 256 and 512 is added: 1152 becomes 1280 and then
    // 1792, while 2816 is already a multiple and gives 3328. Scratch is only rounded: 10 x 8 + 4 =
    // 84 becomes 256, and 32 x 8 + 4 = 260 becomes 512. Without the flag to allow updates, the
    // update scratch is 0.
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO expected;
};

// A 16-byte descriptor per micromap and 256 bytes, then the states of each in 64-byte blocks; the structure's header
// and alignment beside them. The scratch holds 8 bytes per micromap and 4 per thousand and twenty-four.
const MicromapSizes kMicromapSizes[] = {
    // 256 + 256 + 10 x 64 = 1152.
    {"TenAtLevelZero", {{{10, 0, kTwoStates}}}, {}, {1792, 256, 0}},
    // A bit for each of 64 triangles is 8 bytes, one block: 256 + 256 + 5 x 64 = 832.
    {"FiveTwoStateAtLevelThree", {{{5, 3, kTwoStates}}}, {}, {1536, 256, 0}},
    // Two bits for each of 1024 triangles: 256 + 256 + 3 x 256 = 1280.
    {"ThreeFourStateAtLevelFive", {{{3, 5, kFourStates}}}, {}, {1792, 256, 0}},
    // 512 + 256 + 32 x 64 = 2816; 256 bytes of scratch for the micromaps and 4 for their thousand and twenty-four.
    {"ThirtyTwoAtLevelZero", {{{32, 0, kTwoStates}}}, {}, {3328, 512, 0}},
    // 33792 + 256 + 2000 x 64 + 100 x 64 + 7 x 4194304 = 29528576; scratch 16856 + 12 = 16868.
    {"MixedOverTwoArrays",
     {{{2000, 0, kTwoStates}, {100, 4, kTwoStates}}, {{7, 12, kFourStates}}},
     D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE,
     {29529088, 16896, 16896}},
};

TEST_P(AccelerationStructureTest, PrebuildSizesOfMicromapArraysFollowTheirHistograms) {
    for (const auto& [name, histograms, flags, expected] : kMicromapSizes) {
        SCOPED_TRACE(name);
        // The descriptions point into the table's histograms, which are static and outlive the
        // call.
        std::vector<D3D12_RAYTRACING_OPACITY_MICROMAP_ARRAY_DESC> arrays;
        for (const std::vector<MicromapEntry>& histogram : histograms)
            arrays.push_back({UINT(histogram.size()), histogram.data()});
        // The count is the number of arrays, not of histogram entries: 2 for the mixed case, which
        // has three entries.
        BuildInputs inputs{D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_OPACITY_MICROMAP_ARRAY, flags,
                           UINT(arrays.size()), D3D12_ELEMENTS_LAYOUT_ARRAY};
        const D3D12_RAYTRACING_OPACITY_MICROMAP_ARRAY_DESC* descriptions = arrays.data();
        // The pointer to the arrays shares a union with the instance address, so it is copied in
        // byte by byte; what is copied is the pointer itself, not what it points to.
        std::memcpy(&inputs.InstanceDescs, &descriptions, sizeof descriptions);

        const auto info = scene.Prebuild(inputs);
        EXPECT_EQ(info.ResultDataMaxSizeInBytes, expected.ResultDataMaxSizeInBytes);
        EXPECT_EQ(info.ScratchDataSizeInBytes, expected.ScratchDataSizeInBytes);
        EXPECT_EQ(info.UpdateScratchDataSizeInBytes, expected.UpdateScratchDataSizeInBytes);
    }
}

// The dumps of a debugging switch, which programs cannot turn on, in the test's own folder.
class StructureDumps {
public:
    StructureDumps() {
        std::filesystem::current_path(TestDirectory());
        // A switch for the whole process, so the object must exist before the builds that are to
        // be dumped are recorded.
        D3D12Device::SaveAS = 1;
    }
    // Turned off again, or every later test in the process would write dumps.
    ~StructureDumps() { D3D12Device::SaveAS = 0; }

    static std::filesystem::path MappingOf(D3D12_GPU_VIRTUAL_ADDRESS top) {
        // A relative name, which is found only while the constructor's folder is the current one.
        // The serial number gives each structure a file of its own. The address must hold a
        // structure, as the result of the search is used unchecked.
        return "mapping_tlas_" + std::to_string(FindAccelerationStructure(top).structure->serial) + ".bin";
    }
    static std::vector<uint64_t> Mapping(D3D12_GPU_VIRTUAL_ADDRESS top) {
        std::ifstream file(MappingOf(top), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        // One 64-bit identifier per instance. A file that does not exist gives an empty vector,
        // and a longer earlier file that was not cut would give extra entries.
        std::vector<uint64_t> identifiers(bytes.size() / sizeof(uint64_t));
        std::memcpy(identifiers.data(), bytes.data(), identifiers.size() * sizeof(uint64_t));
        return identifiers;
    }
    // What the GPU calls the structure, as the dumps keep it.
    static uint64_t IdentifierOf(D3D12_GPU_VIRTUAL_ADDRESS structure) {
        // Only the low 32 bits are kept and then widened, so the upper half of each entry is 0.
        return uint32_t(FindAccelerationStructure(structure).structure->structure->gpuResourceID());
    }
};

TEST_P(AccelerationStructureTest, DumpsOfTopLevelsNameTheBottomLevelOfEachInstanceInOrder) {
    if (UsesJRL())
        GTEST_SKIP() << "structures are dumped on the direct path";
    const StructureDumps dumps;
    CapturedLog log;
    BuildShapes();
    UAVBarrier(List());
    const std::vector instances = Instances();
    std::vector withNothing = instances;
    // Put second and not last, so that leaving out the instance without a structure would move the
    // entries behind it.
    withNothing.insert(withNothing.begin() + 1, {0, {1, 0, 0, 1}, 8, 0});
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(withNothing));
    const D3D12_GPU_VIRTUAL_ADDRESS throughPointers = scene.Build(scene.TopThroughPointers(withNothing));
    const D3D12_GPU_VIRTUAL_ADDRESS blocked = scene.Build(scene.Top(instances));
    // The build has only been recorded, and the dump is written once the list has run, so there is
    // time to put something in its way. The temporary stream closes the file at the end of this
    // statement.
    std::ofstream(StructureDumps::MappingOf(top)) << "an earlier dump, longer than the new one will be";
    // A folder with the name of the dump makes writing it fail.
    std::filesystem::create_directory(StructureDumps::MappingOf(blocked));

    // The reads of the instances end the command buffer in mid-list; the work after them still sees the builds.
    EXPECT_EQ(tracer.Trace(top, kSize, kHitGroups), Expected(instances));
    std::vector<uint64_t> expected;
    for (const InstanceOf& instance : withNothing)
        expected.push_back(instance.structure ? StructureDumps::IdentifierOf(instance.structure) : 0);
    // Entry 0 is the triangles and entry 4, after the inserted instance, the boxes. Were they
    // equal, a wrong order could go unseen.
    EXPECT_NE(expected[0], expected[4]) << "two bottom levels";
    EXPECT_EQ(StructureDumps::Mapping(top), expected);
    EXPECT_EQ(StructureDumps::Mapping(throughPointers), expected);
    EXPECT_TRUE(log.Contains("Could not write " + StructureDumps::MappingOf(blocked).string()));
    // The failed dump must be reported and must not remove what stood in its place.
    EXPECT_TRUE(std::filesystem::is_directory(StructureDumps::MappingOf(blocked)));
    // Looks for temporary files left behind, including any from the dump that could not be
    // finished.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// Parameterised tests run only where their suite is instantiated, so every test above depends on
// this line.
INSTANTIATE_RAY_MACHINE_SUITE(AccelerationStructureTest);

} // namespace
