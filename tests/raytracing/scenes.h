/*
 * Builds Direct3D acceleration structures for the raytracing tests and computes on the CPU the
 * image that tracing them should give. Vertices or boxes go into buffers, geometry descriptions
 * point at those, a bottom-level build consumes the descriptions, and a top-level build places the
 * resulting addresses through instances. `SceneBuilder` records these builds and holds their
 * buffers alive, so it has to outlive the GPU's use of them. `ExpectedImage` walks the same
 * instances and gives `RayResult` values that can be compared with those read back from
 * `ImageTracer`.
 */
#pragma once

// Acceleration structures as a program builds them, and the image that the ready pipeline should make of them.

#include "raytracing/pipelines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <ranges>

using BuildInputs = D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS;
using PostbuildDesc = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC;

// A uniform scale and a translation, which Direct3D writes as three rows of four.
struct Placement {
    float scale = 1, x = 0, y = 0, z = 0;

    // Row-major, with the translation in the fourth column: scale 2 at (4, 5, 6) gives 2 0 0 4, 0
    // 2 0 5, 0 0 2 6.
    std::array<float, 12> Rows() const { return {scale, 0, 0, x, 0, scale, 0, y, 0, 0, scale, z}; }
};

struct InstanceOf {
    // Address of a built bottom-level structure. The instance doesn't own it.
    D3D12_GPU_VIRTUAL_ADDRESS structure;
    Placement placement;
    // A hit uses the hit group record at `contribution` plus the geometry's index, since the ready
    // pipeline traces with a multiplier of 1. A ray skips the instance if its mask shares no bit
    // with `mask`.
    UINT id = 0, contribution = 0, mask = 0xFF, flags = 0;

    D3D12_RAYTRACING_INSTANCE_DESC Desc() const {
        D3D12_RAYTRACING_INSTANCE_DESC desc{};
        // The twelve floats fill the 3 by 4 matrix row by row, as its rows lie one after another
        // in memory.
        std::ranges::copy(placement.Rows(), &desc.Transform[0][0]);
        desc.InstanceID = id;
        desc.InstanceMask = mask;
        desc.InstanceContributionToHitGroupIndex = contribution;
        desc.Flags = flags;
        desc.AccelerationStructure = structure;
        return desc;
    }
};

// Builds into buffers of its own, which it keeps. Every build is recorded in the fixture's list.
class SceneBuilder {
public:
    explicit SceneBuilder(D3D12Fixture& fixture) : m_fixture(fixture) {}

    // Builds go into the fixture's list unless they are to go into another.
    void RecordInto(ID3D12GraphicsCommandList4* list) { m_list = list; }
    // Passing null to `RecordInto` brings the fixture's list back.
    ID3D12GraphicsCommandList4* List() const { return m_list ? m_list : m_fixture.List(); }

    AppRef<ID3D12Resource> StructureBuffer(UINT64 size) {
        // Direct3D wants a structure's buffer created in the acceleration structure state, where
        // it stays for life, and with unordered access allowed, since builds write to it that way.
        const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT};
        const D3D12_RESOURCE_DESC desc = BufferDesc(size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
        AppRef<ID3D12Resource> buffer;
        Require(m_fixture.Device()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                            D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE,
                                                            nullptr, IID_PPV_ARGS(buffer.Put())));
        return Keep(std::move(buffer));
    }

    template <class Elements>
    D3D12_GPU_VIRTUAL_ADDRESS Upload(const Elements& elements) {
        // The address remains good after the temporary reference is gone, because `m_kept` holds
        // another.
        return Keep(m_fixture.CreateUploadBuffer(elements))->GetGPUVirtualAddress();
    }

    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO Prebuild(const BuildInputs& inputs) {
        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
        m_fixture.Device()->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);
        return info;
    }

    // Into a buffer of the size that the device asks for.
    D3D12_GPU_VIRTUAL_ADDRESS Build(const BuildInputs& inputs, std::span<const PostbuildDesc> postbuild = {}) {
        const auto info = Prebuild(inputs);
        const D3D12_GPU_VIRTUAL_ADDRESS destination =
            StructureBuffer(info.ResultDataMaxSizeInBytes)->GetGPUVirtualAddress();
        // No barrier is recorded with the build. Before a top-level build reads a structure built
        // in the same list, the caller has to place one.
        BuildAt(destination, inputs, info.ScratchDataSizeInBytes, postbuild);
        return destination;
    }

    void BuildAt(D3D12_GPU_VIRTUAL_ADDRESS destination, const BuildInputs& inputs, UINT64 scratchSize,
                 std::span<const PostbuildDesc> postbuild = {}, D3D12_GPU_VIRTUAL_ADDRESS source = 0) {
        // `source` stays 0 for a fresh build. An update gives the structure to start from, and
        // needs the update flag in `inputs`.
        const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc{destination, inputs, source,
                                                                      Scratch(scratchSize)};
        List()->BuildRaytracingAccelerationStructure(&desc, UINT(postbuild.size()), postbuild.data());
    }

    D3D12_GPU_VIRTUAL_ADDRESS Scratch(UINT64 size) {
        // At least 256 bytes, so that a reported size of 0 still gives a real buffer. Each build
        // gets scratch memory of its own, so builds never contend for it.
        return Keep(m_fixture.CreateUAVBuffer(std::max<UINT64>(size, 256)))->GetGPUVirtualAddress();
    }

    BuildInputs Bottom(std::span<const D3D12_RAYTRACING_GEOMETRY_DESC> geometries,
                       D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS flags = {}) {
        // Only a pointer to the geometries is stored, so they must stay in place until the sizes
        // are queried and the build is recorded.
        return {D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL,
                flags,
                UINT(geometries.size()),
                D3D12_ELEMENTS_LAYOUT_ARRAY,
                {.pGeometryDescs = geometries.data()}};
    }

    BuildInputs Top(std::span<const InstanceOf> instances,
                    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS flags = {}) {
        std::vector<D3D12_RAYTRACING_INSTANCE_DESC> descs;
        for (const InstanceOf& instance : instances)
            descs.push_back(instance.Desc());
        // The descriptions are uploaded, so `instances` may go away once this returns. Without
        // instances the address is 0 and no buffer is made.
        return {D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL,
                flags,
                UINT(instances.size()),
                D3D12_ELEMENTS_LAYOUT_ARRAY,
                {.InstanceDescs = descs.empty() ? 0 : Upload(descs)}};
    }

    // The same through an array of pointers, which lie in reverse order in their buffer.
    BuildInputs TopThroughPointers(std::span<const InstanceOf> instances) {
        std::vector<D3D12_RAYTRACING_INSTANCE_DESC> descs;
        for (const InstanceOf& instance : instances | std::views::reverse)
            descs.push_back(instance.Desc());
        const D3D12_GPU_VIRTUAL_ADDRESS base = Upload(descs);
        std::vector<D3D12_GPU_VIRTUAL_ADDRESS> pointers;
        // Instance i lies in slot n - 1 - i. Of three instances the first is 128 bytes past the
        // base, at 64 bytes each, so reading the buffer as a plain array would swap the instances.
        for (size_t index = 0; index < instances.size(); ++index)
            pointers.push_back(base + (instances.size() - 1 - index) * sizeof(D3D12_RAYTRACING_INSTANCE_DESC));
        return {D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL,
                {},
                UINT(instances.size()),
                D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS,
                {.InstanceDescs = Upload(pointers)}};
    }

private:
    static void Require(HRESULT result) {
        // Stricter than FAILED: a success code other than S_OK throws as well.
        if (result != S_OK)
            throw std::runtime_error("CreateCommittedResource of an acceleration structure");
    }
    // Stores one reference and returns another. Nothing is removed before the builder is
    // destroyed.
    AppRef<ID3D12Resource> Keep(AppRef<ID3D12Resource> resource) { return m_kept.emplace_back(std::move(resource)); }

    D3D12Fixture& m_fixture;
    // Not owned: a list given to `RecordInto` must stay alive while builds go into it.
    ID3D12GraphicsCommandList4* m_list = nullptr;
    std::vector<AppRef<ID3D12Resource>> m_kept;
};

// Triangles in the plane z = 0, and a box around the unit square, which the pipeline hits where its instance's plane
// z = 0 is.
struct Shapes {
    // Corners of the pixels' centres never lie on an edge.
    static constexpr std::array<float, 9> kLowerLeft{0, 0, 0, 16.25f, 0, 0, 0, 16.25f, 0};
    static constexpr std::array<float, 9> kSmall{20, 0, 0, 28.25f, 0, 0, 20, 8.25f, 0};
    // Reaches from -1 to 1 in z, so the plane z = 0 where `HitPlane` reports its hit is inside.
    static constexpr D3D12_RAYTRACING_AABB kUnitBox{0, 0, -1, 1, 1, 1};

    static bool InLowerLeft(float x, float y) { return x > 0 && y > 0 && x + y < 16.25f; }
    static bool InSmall(float x, float y) { return x > 20 && y > 0 && (x - 20) + y < 8.25f; }
    static bool InUnitBox(float x, float y) { return x > 0 && x < 1 && y > 0 && y < 1; }

    // Which of the two triangles is there, when they are geometries 0 and 1 of one structure.
    static std::optional<uint32_t> TriangleAt(float x, float y) {
        // The triangles don't overlap, as the first ends at x = 16.25 and the second starts at 20.
        // Point (3.5, 4.5) gives 0, (21.5, 1.5) gives 1 and (18.5, 0.5) gives nothing. Geometry 0
        // is a hit, so test the optional and not its value.
        if (InLowerLeft(x, y))
            return 0;
        return InSmall(x, y) ? std::optional(1u) : std::nullopt;
    }
};

inline D3D12_RAYTRACING_GEOMETRY_DESC TriangleGeometry(D3D12_GPU_VIRTUAL_ADDRESS vertices, UINT vertexCount,
                                                       UINT64 stride = 12,
                                                       DXGI_FORMAT format = DXGI_FORMAT_R32G32B32_FLOAT) {
    // The remaining fields are zero: no index buffer, so every three vertices make a triangle, and
    // no transform.
    D3D12_RAYTRACING_GEOMETRY_DESC desc{D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES,
                                        D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE};
    desc.Triangles.VertexFormat = format;
    desc.Triangles.VertexCount = vertexCount;
    desc.Triangles.VertexBuffer = {vertices, stride};
    return desc;
}

inline D3D12_RAYTRACING_GEOMETRY_DESC BoxGeometry(D3D12_GPU_VIRTUAL_ADDRESS boxes, UINT count) {
    D3D12_RAYTRACING_GEOMETRY_DESC desc{D3D12_RAYTRACING_GEOMETRY_TYPE_PROCEDURAL_PRIMITIVE_AABBS,
                                        D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE};
    desc.AABBs = {count, {boxes, sizeof(D3D12_RAYTRACING_AABB)}};
    return desc;
}

// What a ray through each pixel of a `size` by `size` image meets first: `hit` tells, for an instance and a point in
// its object space, which geometry is there, if any.
using GeometryAt = std::function<std::optional<uint32_t>(const InstanceOf&, float x, float y)>;

inline std::vector<RayResult> ExpectedImage(std::span<const InstanceOf> instances, UINT size, const GeometryAt& hit,
                                            UINT rayMask = 0xFF) {
    // Pixels start as misses, and those that no instance covers stay so.
    std::vector<RayResult> image(size * size, RayResult{.record = ImageTracer::kMissRecord});
    for (UINT y = 0; y < size; ++y) {
        for (UINT x = 0; x < size; ++x) {
            RayResult& pixel = image[y * size + x];
            for (const InstanceOf& instance : instances) {
                const Placement& at = instance.placement;
                // Undoes the placement for the pixel's centre: with scale 2 and x = 4, pixel 7 is
                // at (7.5 - 4) / 2 = 1.75 in object space.
                const float objectX = (x + 0.5f - at.x) / at.scale, objectY = (y + 0.5f - at.y) / at.scale;
                const std::optional geometry =
                    (instance.mask & rayMask) ? hit(instance, objectX, objectY) : std::nullopt;
                // Rays start at z = 0 and run along +z with unit length, so the distance is the
                // instance's z, which should lie between 0 and the ray's end at 1000. At equal
                // depth the earlier instance wins. The primitive is taken as 0, so each geometry
                // should hold a single one. Contribution 2 and geometry 1 expect record 103.
                if (geometry && (pixel.Missed() || at.z < pixel.t))
                    pixel = {instance.id, *geometry, 0, ImageTracer::kFirstRecord + instance.contribution + *geometry,
                             at.z};
            }
        }
    }
    return image;
}

// Exact for the few values that scenes use.
inline uint16_t ToHalf(float value) {
    // Zero has no implicit leading bit, so rebiasing its exponent would give nonsense. Negative
    // zero becomes plain zero too.
    if (value == 0)
        return 0;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Moves the exponent's bias from 127 to 15 and cuts the mantissa from 23 bits to 10 without
    // rounding. 16.25 becomes 0x4C10: exponent 4 + 15 = 19, mantissa 16. Magnitudes must lie from
    // 2^-14 to below 65536, as neither end is checked.
    const uint32_t sign = bits >> 16 & 0x8000, exponent = (bits >> 23 & 0xFF) - 127 + 15, mantissa = bits >> 13 & 0x3FF;
    return uint16_t(sign | exponent << 10 | mantissa);
}

// Vertex positions in a format of Direct3D's, padded to `stride`.
inline std::vector<std::byte> VertexBytes(std::span<const float> positions, DXGI_FORMAT format, UINT stride) {
    const size_t count = positions.size() / 3;
    // Starts as zeros, so padding and components that aren't written read as 0. `stride` must hold
    // what the format writes.
    std::vector<std::byte> bytes(count * stride);
    for (size_t vertex = 0; vertex < count; ++vertex) {
        std::byte* out = bytes.data() + vertex * stride;
        const float* in = &positions[vertex * 3];
        switch (format) {
        case DXGI_FORMAT_R32G32B32_FLOAT: std::memcpy(out, in, 12); break;
        // Formats of two components drop z, which Direct3D takes as 0, so they suit only shapes in
        // that plane.
        case DXGI_FORMAT_R32G32_FLOAT: std::memcpy(out, in, 8); break;
        case DXGI_FORMAT_R16G16B16A16_FLOAT:
        case DXGI_FORMAT_R16G16_FLOAT: {
            const uint16_t halves[3]{ToHalf(in[0]), ToHalf(in[1]), ToHalf(in[2])};
            // Three halves take 6 bytes, and the fourth component is left alone. A shorter stride
            // cuts the copy, so that the last vertex can't run past the end.
            std::memcpy(out, halves, format == DXGI_FORMAT_R16G16_FLOAT ? 4 : std::min<UINT>(6, stride));
            break;
        }
        default: throw std::invalid_argument("vertex format");
        }
    }
    return bytes;
}
