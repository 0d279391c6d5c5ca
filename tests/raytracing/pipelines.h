#pragma once

// Raytracing pipelines as a test runs them: shader tables, and a ready pipeline that makes an image of a scene.

#include "d3d12/d3d12_fixture.h"
#include "raytracing/descriptions.h"
#include "reference/os/control.h"

inline AppRef<ID3D12StateObject> CreateStateObject(D3D12Fixture& fixture, StateObjectDescription& description) {
    return fixture.Create<ID3D12StateObject>(&ID3D12Device5::CreateStateObject, description.Get());
}

using Identifier = std::array<uint64_t, D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES / sizeof(uint64_t)>;

inline std::optional<Identifier> IdentifierOf(ID3D12StateObject* stateObject, LPCWSTR name) {
    const void* bytes = QueryAs<ID3D12StateObjectProperties>(stateObject)->GetShaderIdentifier(name);
    return bytes ? std::optional(*static_cast<const Identifier*>(bytes)) : std::nullopt;
}

struct ShaderRecordOf {
    LPCWSTR name; // null for a record without a shader
    std::array<uint64_t, 4> arguments{};
};

// The tables of one dispatch, in an upload buffer.
struct ShaderTables {
    using Records = std::vector<ShaderRecordOf>;

    ShaderTables(D3D12Fixture& fixture, ID3D12StateObject* stateObject, const ShaderRecordOf& rayGeneration,
                 const Records& misses = {}, const Records& hitGroups = {}, const Records& callables = {}) {
        constexpr UINT64 kStride = 2 * sizeof(Identifier);
        std::vector<Identifier> contents;
        for (const Records& table : {{rayGeneration}, misses, hitGroups, callables}) {
            for (const auto& [name, arguments] : table)
                contents.insert(contents.end(),
                                {name ? IdentifierOf(stateObject, name).value() : Identifier{}, arguments});
        }
        buffer = fixture.CreateUploadBuffer(contents);

        D3D12_GPU_VIRTUAL_ADDRESS next = buffer->GetGPUVirtualAddress() + kStride;
        const auto place = [&](const Records& table) -> D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE {
            const UINT64 size = table.size() * kStride;
            return {size ? std::exchange(next, next + size) : 0, size, kStride};
        };
        desc = {{buffer->GetGPUVirtualAddress(), kStride}, place(misses), place(hitGroups), place(callables)};
    }

    const D3D12_DISPATCH_RAYS_DESC* Rays(UINT width, UINT height = 1, UINT depth = 1) {
        std::tie(desc.Width, desc.Height, desc.Depth) = std::tuple(width, height, depth);
        return &desc;
    }

    AppRef<ID3D12Resource> buffer;
    D3D12_DISPATCH_RAYS_DESC desc;
};

// What one ray has found. `record` is the local root constant of the hit group, or of the miss shader.
struct RayResult {
    static constexpr uint32_t kMissed = ~0u;

    uint32_t instanceID = kMissed, geometry = 0, primitive = 0, record = 0;
    float t = 0;

    bool Missed() const { return instanceID == kMissed; }
    bool operator==(const RayResult&) const = default;

    friend void PrintTo(const RayResult& result, std::ostream* out) {
        *out << "{instance " << int(result.instanceID) << ", geometry " << result.geometry << ", primitive "
             << result.primitive << ", record " << result.record << ", t " << result.t << '}';
    }
};

struct RayParameters {
    uint32_t instanceMask = 0xFF, flags = 0;
};

namespace shaders {

using namespace hlsl;

// Along +z from the plane z = 0, through the centre of pixel (x, y).
inline RayDesc RayThrough(uint3 pixel) {
    return {{pixel.x + 0.5f, pixel.y + 0.5f, 0}, 0, {0, 0, 1}, 1000};
}

inline const Shader kTraceImage = RayGenerationShader(
    "TraceImage", [](DispatchRaysIndex at, DispatchRaysDimensions size, ConstantBuffer<RayParameters, 0> parameters,
                     RaytracingAccelerationStructure<0> scene, TraceRay trace, RWStructuredBuffer<RayResult, 0> image) {
        RayResult result;
        trace(scene, parameters.flags, parameters.instanceMask, 0, 1, 0, RayThrough(at), result);
        image[at.y * size.x + at.x] = result;
    });

inline const Shader kRecordHit =
    ClosestHitShader("RecordHit", [](RayPayload<RayResult> result, Hit hit, ConstantBuffer<uint, 1> record) {
        *result = {hit.InstanceID(), hit.GeometryIndex(), hit.PrimitiveIndex(), record, hit.RayTCurrent()};
    });

inline const Shader kRecordMiss = MissShader(
    "RecordMiss", [](RayPayload<RayResult> result, ConstantBuffer<uint, 1> record) { *result = {.record = record}; });

// Whatever the box, it is hit where the ray crosses the plane z = 0 of its instance.
inline const Shader kHitPlane = IntersectionShader("HitPlane", [](Hit box, ReportHit report) {
    report(-box.ObjectRayOrigin().z / box.ObjectRayDirection().z, 0, float2{});
});

} // namespace shaders

// Traces one ray for each pixel. Hit group i has the record kFirstRecord + i, and a ray that misses kMissRecord.
class ImageTracer {
public:
    static constexpr uint32_t kMissRecord = 7, kFirstRecord = 100;
    static constexpr LPCWSTR kTriangles = u"Triangles", kBoxes = u"Boxes";

    explicit ImageTracer(D3D12Fixture& fixture) : m_fixture(fixture) {}

    // With the ready shaders and two hit groups. The local root signature is a default.
    StateObjectDescription Description(UINT depth = 1) const {
        using namespace shaders;
        return StateObjectDescription()
            .Configs(depth)
            .Global(global.Get())
            .Local(local.Get())
            .Library(RayLibrary({kTraceImage, kRecordHit, kRecordMiss, kHitPlane}))
            .HitGroup(kTriangles, u"RecordHit")
            .HitGroup(kBoxes, u"RecordHit", nullptr, u"HitPlane");
    }

    // Records the dispatch behind a barrier in the fixture's list. Gives the image, whose pixels lie by rows.
    AppRef<ID3D12Resource> Record(ID3D12StateObject* pipeline, const D3D12_DISPATCH_RAYS_DESC* rays,
                                  D3D12_GPU_VIRTUAL_ADDRESS scene, RayParameters parameters = {}) const {
        auto image = m_fixture.CreateUAVBuffer(rays->Width * rays->Height * sizeof(RayResult));
        ID3D12GraphicsCommandList10* list = m_fixture.List();
        UAVBarrier(list);
        list->SetComputeRootSignature(global.Get());
        list->SetComputeRoot32BitConstants(0, 2, &parameters, 0);
        list->SetComputeRootShaderResourceView(1, scene);
        list->SetComputeRootUnorderedAccessView(2, image->GetGPUVirtualAddress());
        list->SetPipelineState1(pipeline);
        list->DispatchRays(rays);
        return image;
    }

    // Runs what the fixture's list holds, and the dispatch.
    std::vector<RayResult> Trace(ID3D12StateObject* pipeline, const D3D12_DISPATCH_RAYS_DESC* rays,
                                 D3D12_GPU_VIRTUAL_ADDRESS scene, RayParameters parameters = {}) const {
        return m_fixture.ReadBack<RayResult>(Record(pipeline, rays, scene, parameters).Get());
    }

    // The same with the ready pipeline, for an image of `size` by `size`.
    std::vector<RayResult> Trace(D3D12_GPU_VIRTUAL_ADDRESS scene, UINT size,
                                 const std::vector<LPCWSTR>& hitGroups = std::vector(16, kTriangles),
                                 RayParameters parameters = {}) const {
        StateObjectDescription description = Description();
        const auto pipeline = CreateStateObject(m_fixture, description);
        return Trace(pipeline.Get(), Tables(pipeline.Get(), hitGroups).Rays(size, size), scene, parameters);
    }

    ShaderTables Tables(ID3D12StateObject* pipeline, const std::vector<LPCWSTR>& hitGroups,
                        LPCWSTR rayGeneration = u"TraceImage") const {
        ShaderTables::Records records;
        for (const LPCWSTR name : hitGroups)
            records.push_back({name, {kFirstRecord + records.size()}});
        return {m_fixture, pipeline, {rayGeneration}, {{u"RecordMiss", {kMissRecord}}}, records};
    }

private:
    D3D12Fixture& m_fixture;

public:
    const AppRef<ID3D12RootSignature> global = m_fixture.CreateRootSignature(
        {RootConstants(0, 2), RootView(D3D12_ROOT_PARAMETER_TYPE_SRV, 0), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)});
    const AppRef<ID3D12RootSignature> local =
        m_fixture.CreateRootSignature({RootConstants(1, 1)}, {}, D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
};

// Pipelines are built in three ways, by what the machine can do. A GPU of family 1008 traces rays only when asked to,
// and gathers the transforms of geometries itself, since it cannot read Direct3D's matrices.
struct RayMachine {
    const char* name;
    D3D12Variant variant;
    reference::Profile profile;

    friend void PrintTo(const RayMachine& machine, std::ostream* out) { *out << machine.name; }
};

inline constexpr RayMachine kRayMachines[] = {
    {"Handles", {false, false}, {{27, 0, 0}, 1010}},
    {"HandlesJRL", {true, true}, {{27, 0, 0}, 1010}},
    {"IntersectionTables", {false, true}, {{27, 0, 0}, 1009}},
    {"IntersectionTablesJRL", {true, false}, {{27, 0, 0}, 1009}},
    {"NoRayCommandBuffers", {false, false}, {{14, 4, 0}, 1009}},
    {"NoRowMajorMatrices", {false, false}, {{27, 0, 0}, 1008}},
};

class RayMachineTest : public testing::WithParamInterface<RayMachine>, public D3D12Fixture {
protected:
    RayMachineTest() : D3D12Fixture(GetParam().variant) {
        reference::SetProfile(GetParam().profile);
        setenv("VLM_SUPPORT_DXR", "1", true);
    }
};

#define INSTANTIATE_RAY_MACHINE_SUITE(Suite)                                                                           \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::ValuesIn(kRayMachines), testing::PrintToStringParamName())
