#pragma once

// What a ray-tracing shader knows of its dispatch, its ray and its hit, and the calls by which it runs other shaders.

#include "reference/gpu/ray.h"
#include "zirel/ray_dispatch.h"

#include <span>

namespace converter {

struct Invocation;

// Numbered as D3D12_RAY_FLAGS.
enum RayFlag : uint32_t {
    RAY_FLAG_NONE = 0,
    RAY_FLAG_FORCE_OPAQUE = 0x1,
    RAY_FLAG_FORCE_NON_OPAQUE = 0x2,
    RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH = 0x4,
    RAY_FLAG_SKIP_CLOSEST_HIT_SHADER = 0x8,
    RAY_FLAG_CULL_BACK_FACING_TRIANGLES = 0x10,
    RAY_FLAG_CULL_FRONT_FACING_TRIANGLES = 0x20,
    RAY_FLAG_CULL_OPAQUE = 0x40,
    RAY_FLAG_CULL_NON_OPAQUE = 0x80,
    RAY_FLAG_SKIP_TRIANGLES = 0x100,
    RAY_FLAG_SKIP_PROCEDURAL_PRIMITIVES = 0x200,
};

inline constexpr uint32_t HIT_KIND_TRIANGLE_FRONT_FACE = 0xFE, HIT_KIND_TRIANGLE_BACK_FACE = 0xFF;

struct RayHit {
    static constexpr size_t kMaxAttributeSize = 32;

    reference::RayCandidate primitive;
    float distance = 0;
    uint32_t kind = 0;
    std::array<std::byte, kMaxAttributeSize> attributes{};
};

struct TraceRequest {
    ZRLGPUAddress accelerationStructure = 0; // of its header; 0 holds nothing
    uint32_t flags = 0;
    uint32_t hitGroupOffset = 0, geometryStride = 0, missIndex = 0;
    reference::Ray ray;
};

enum class AnyHitVerdict : uint8_t { Accept, Ignore, AcceptAndEndSearch };

class RaySearch;

struct RayState {
    const RayDispatchArguments& dispatch;
    std::array<uint32_t, 3> rayIndex;
    uint32_t depth = 0; // the rays that are being traced

    ZRLGPUAddress localStaticSamplers = 0;
    std::span<std::byte> payload; // or a callable's parameter
    TraceRequest request;
    RayHit hit; // only its distance counts in a miss shader, and its primitive too in an intersection shader

    RaySearch* search = nullptr; // of an intersection shader
    AnyHitVerdict verdict = AnyHitVerdict::Accept;
};

void TraceRay(Invocation&, const TraceRequest&, std::span<std::byte> payload);
void CallShader(Invocation&, uint32_t index, std::span<std::byte> parameter);
bool ReportHit(Invocation&, float distance, uint32_t kind, std::span<const std::byte> attributes);

// The closest triangle, with no shader called: none is ignored.
std::optional<RayHit> TraceRayInline(Invocation&, const TraceRequest&);

} // namespace converter
