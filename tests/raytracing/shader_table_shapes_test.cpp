// Shader tables as programs lay them out: records further apart than they are long, and tables that begin past the
// first record of their buffer. Each shader reads its local root constant from the record that Direct3D's indexing
// picks, and every record that no index picks is a decoy with a constant of its own.

#include "raytracing/scenes.h"

#include <gtest/gtest.h>

namespace {

using namespace hlsl;

struct TableResult {
    uint32_t traced = 0, called = 0, generated = 0;
    bool operator==(const TableResult&) const = default;

    friend void PrintTo(const TableResult& result, std::ostream* out) {
        *out << '{' << result.traced << ", " << result.called << ", " << result.generated << '}';
    }
};

// Hit-group contribution 1, geometry multiplier 2, miss shader 1, callable shader 1.
constexpr uint kRayContribution = 1, kGeometryMultiplier = 2, kMissIndex = 1, kCallableIndex = 1;

const Shader kTraceThroughTables =
    RayGenerationShader("TraceThroughTables", [](DispatchRaysIndex at, ConstantBuffer<uint, 1> own,
                                                 RaytracingAccelerationStructure<0> scene, TraceRay trace,
                                                 CallShader call, RWStructuredBuffer<TableResult, 0> image) {
        RayResult result;
        trace(scene, 0, 0xFF, kRayContribution, kGeometryMultiplier, kMissIndex, shaders::RayThrough(at), result);
        uint called = 0;
        call(kCallableIndex, called);
        image[at.x] = TableResult{result.record, called, own};
    });

const Shader kAddOwn =
    CallableShader("AddOwn", [](RayPayload<uint> value, ConstantBuffer<uint, 1> own) { *value += own; });

constexpr UINT64 kRecordSize = 2 * sizeof(Identifier); // the identifier and the local root arguments
constexpr UINT64 kRegionSize = 2048;                   // of the buffer, for each table
constexpr UINT kImageWidth = 32;

// Where the records of one table lie in its region: from slot `first` on (slots are kRecordSize long), `stride` apart.
// A stride of 0 makes every index pick the first record.
struct TablePlace {
    UINT first;
    UINT64 stride;
};

struct Shape {
    UINT rayGeneration; // the slot of the ray-generation record
    TablePlace misses, hitGroups, callables;
};

// Record i of table t holds 100 t + i: misses 100, hit groups 200, callables 300, ray generation 400. Decoys hold
// 9000 + t.
class ShaderTableShapes : public RayMachineTest {
protected:
    ShaderTableShapes() {
        // Two triangles of one instance, whose hit groups lie at 1 + 1 + 2 g: geometry 0 covers pixels 0 to 15 of the
        // row, geometry 1 pixels 20 to 27; the others miss.
        std::array geometries{TriangleGeometry(scene.Upload(Shapes::kLowerLeft), 3),
                              TriangleGeometry(scene.Upload(Shapes::kSmall), 3)};
        const D3D12_GPU_VIRTUAL_ADDRESS bottom = scene.Build(scene.Bottom(geometries));
        UAVBarrier(List());
        const std::vector<InstanceOf> instances{{bottom, {1, 0, 0, 10}, 0, 1}};
        top = scene.Build(scene.Top(instances));
        StateObjectDescription description = tracer.Description().Library(RayLibrary({kTraceThroughTables, kAddOwn}));
        pipeline = CreateStateObject(*this, description);
    }

    struct Tables {
        AppRef<ID3D12Resource> buffer;
        D3D12_DISPATCH_RAYS_DESC desc;
    };

    Tables Lay(const Shape& shape) {
        struct Table {
            LPCWSTR shader;
            UINT records;
            TablePlace place;
        };
        const Table tables[] = {{u"RecordMiss", 2, shape.misses},
                                {ImageTracer::kTriangles, 5, shape.hitGroups},
                                {u"AddOwn", 2, shape.callables},
                                {u"TraceThroughTables", 1, {shape.rayGeneration, kRecordSize}}};
        std::vector<std::byte> bytes(std::size(tables) * kRegionSize);
        const auto put = [&](UINT64 offset, LPCWSTR shader, uint32_t constant) {
            const Identifier identifier = IdentifierOf(pipeline.Get(), shader).value();
            std::memcpy(bytes.data() + offset, &identifier, sizeof identifier);
            std::memcpy(bytes.data() + offset + sizeof identifier, &constant, sizeof constant);
        };
        for (UINT t = 0; t < std::size(tables); ++t) {
            for (UINT64 slot = 0; slot < kRegionSize / kRecordSize; ++slot)
                put(t * kRegionSize + slot * kRecordSize, tables[t].shader, 9001 + t);
            for (UINT i = 0; i < (tables[t].place.stride ? tables[t].records : 1); ++i)
                put(t * kRegionSize + tables[t].place.first * kRecordSize + i * tables[t].place.stride,
                    tables[t].shader, 100 * (t + 1) + i);
        }
        Tables laid{CreateUploadBuffer(bytes)};
        const auto range = [&](UINT t) -> D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE {
            const TablePlace& place = tables[t].place;
            return {laid.buffer->GetGPUVirtualAddress() + t * kRegionSize + place.first * kRecordSize,
                    place.stride ? tables[t].records * place.stride : kRecordSize, place.stride};
        };
        laid.desc = {{range(3).StartAddress, kRecordSize}, range(0), range(1), range(2), kImageWidth, 1, 1};
        return laid;
    }

    static std::vector<TableResult> Expected(const Shape& shape) {
        const auto record = [](const TablePlace& place, uint32_t index) { return place.stride ? index : 0; };
        std::vector<TableResult> image;
        for (UINT x = 0; x < kImageWidth; ++x) {
            const std::optional geometry = Shapes::TriangleAt(x + 0.5f, 0.5f);
            const uint32_t traced =
                geometry ? 200 + record(shape.hitGroups, 1 + kRayContribution + kGeometryMultiplier * *geometry)
                         : 100 + record(shape.misses, kMissIndex);
            image.push_back({traced, 300 + record(shape.callables, kCallableIndex), 400});
        }
        return image;
    }

    // Runs the dispatch, directly or as the one command of an ExecuteIndirect whose description lies past the start
    // of its buffer, and gives the image.
    std::vector<TableResult> Trace(const D3D12_DISPATCH_RAYS_DESC& rays, bool indirect) {
        constexpr UINT kArgumentOffset = 24, kStride = 160;
        std::vector<std::byte> arguments(kArgumentOffset + 2 * kStride);
        std::memcpy(arguments.data() + kArgumentOffset, &rays, sizeof rays);
        const auto argumentBuffer = CreateUploadBuffer(arguments);
        const D3D12_INDIRECT_ARGUMENT_DESC argument{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_RAYS};
        const D3D12_COMMAND_SIGNATURE_DESC signatureDesc{kStride, 1, &argument};
        const auto signature = Create<ID3D12CommandSignature>(&ID3D12Device::CreateCommandSignature, &signatureDesc,
                                                              static_cast<ID3D12RootSignature*>(nullptr));

        const auto image = CreateUAVBuffer(kImageWidth * sizeof(TableResult));
        ID3D12GraphicsCommandList10* list = List();
        UAVBarrier(list);
        list->SetComputeRootSignature(tracer.global.Get());
        list->SetComputeRootShaderResourceView(1, top);
        list->SetComputeRootUnorderedAccessView(2, image->GetGPUVirtualAddress());
        list->SetPipelineState1(pipeline.Get());
        if (indirect)
            list->ExecuteIndirect(signature.Get(), 1, argumentBuffer.Get(), kArgumentOffset, nullptr, 0);
        else
            list->DispatchRays(&rays);
        return ReadBack<TableResult>(image.Get());
    }

    SceneBuilder scene{*this};
    ImageTracer tracer{*this};
    D3D12_GPU_VIRTUAL_ADDRESS top = 0;
    AppRef<ID3D12StateObject> pipeline;
};
INSTANTIATE_RAY_MACHINE_SUITE(ShaderTableShapes);

TEST_P(ShaderTableShapes, EachShaderReadsTheRecordThatItsIndexPicks) {
    // Strides are multiples of 32 bytes, starts of 64.
    const Shape shapes[] = {
        {0, {0, kRecordSize}, {0, kRecordSize}, {0, kRecordSize}},
        {3, {1, 2 * kRecordSize}, {2, 3 * kRecordSize}, {1, 4 * kRecordSize}},
        {1, {2, 96}, {1, 160}, {3, 96}},
        {5, {4, 256}, {3, 96}, {2, 2 * kRecordSize}},
        {2, {0, 0}, {1, 0}, {3, 0}},
    };
    for (const Shape& shape : shapes) {
        for (const bool indirect : {false, true}) {
            SCOPED_TRACE(testing::Message() << "shape " << &shape - shapes << (indirect ? ", indirect" : ""));
            const Tables tables = Lay(shape);
            EXPECT_EQ(Trace(tables.desc, indirect), Expected(shape));
        }
    }
}

} // namespace
