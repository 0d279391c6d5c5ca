/*
 * Gives ray-tracing shaders their parameters, and makes such shaders from a body. Declaring a ray
 * parameter marks in the shader definition which ray feature it uses; when the shader runs, the
 * parameter is built from the invocation. The ray's state is reached through invocation.rays:
 * index, dimensions, hit and world ray are copied out at the start, while the payload is used in
 * place and the any-hit verdict is written back. Trace calls turn an acceleration structure and a
 * RayDesc into a TraceRequest for the converter, with the payload as raw bytes.
 */
#pragma once

// Ray-tracing shaders. Like everything else, an intrinsic is a parameter:
//
//     const Shader kRays = RayGenerationShader("rays",
//         [](DispatchRaysIndex at, RaytracingAccelerationStructure<0> scene, TraceRay trace, RWTexture2D<float4> out) {
//             float4 color{};
//             trace(scene, RAY_FLAG_NONE, 0xFF, 0, 1, 0, {{at.x, at.y, -1}, 0, {0, 0, 1}, 10}, color);
//             out[uint2(at.x, at.y)] = color;
//         });
//     const Shader kHit = ClosestHitShader("hit", [](RayPayload<float4> color, Hit hit) { color->x = hit.RayTCurrent();
//     });

#include "reference/converter/hlsl.h"
#include "reference/converter/ray_state.h"

namespace hlsl {

using enum converter::RayFlag;
using converter::HIT_KIND_TRIANGLE_BACK_FACE;
using converter::HIT_KIND_TRIANGLE_FRONT_FACE;

// The order of the members matters: WorldRay and callers fill them by position, as origin,
// minimum, direction, maximum.
struct RayDesc {
    float3 Origin;
    float TMin;
    float3 Direction;
    float TMax;
};

namespace detail {

using converter::RayIntrinsic;

// Adds the marking of one ray intrinsic to a parameter type. Base supplies the constructor and the
// contents: Intrinsic where the type needs the invocation later, Value or HitValues where it is a
// copy taken at the start.
template <RayIntrinsic Which, class Base = Intrinsic>
struct UsesRays : Base {
    using Base::Base;

    static uint Declare(ShaderDefinition& shader, Program&) {
        // DispatchRaysIndex and DispatchRaysDimensions share one flag, so a shader may have either
        // or both. The 0 returned is ignored by the constructors, as there is no slot to find.
        shader.rayIntrinsics.Set(Which);
        return 0;
    }
};

struct AccelerationStructure {
    // Keeps only the address, which is all that a request needs of the resource.
    explicit AccelerationStructure(const BoundResource& resource) : address(resource.Address()) {}

    // Only so many bits of each number count.
    converter::TraceRequest Request(uint flags, uint mask, const RayDesc& ray, uint hitGroupOffset = 0,
                                    uint geometryStride = 0, uint missIndex = 0) const {
        using reference::Float3;
        // Masking drops the high bits without a report: a hit group offset of 0x12 becomes 2, a
        // miss index of 0x10001 becomes 1 and an instance mask of 0x1FF becomes 0xFF. The flags
        // pass unchanged.
        return {address,
                flags,
                hitGroupOffset & 0xF,
                geometryStride & 0xF,
                missIndex & 0xFFFF,
                {Reinterpret<Float3>(ray.Origin), Reinterpret<Float3>(ray.Direction), ray.TMin, ray.TMax, mask & 0xFF}};
    }

    ZRLGPUAddress address;
};

template <class T>
std::span<std::byte> BytesOf(T& value) {
    // A view and not a copy: what is written through it lands in the caller's variable, which must
    // outlive the call.
    return std::as_writable_bytes(std::span(&value, 1));
}

} // namespace detail

template <uint Register = 0, uint Space = 0>
struct RaytracingAccelerationStructure : detail::AccelerationStructure {
    static constexpr detail::ResourceDeclaration kDeclaration{detail::RegisterType::ShaderResource, Register, Space,
                                                              IRResourceUsage::AccelerationStructure, false};

    using AccelerationStructure::AccelerationStructure;
};

struct DispatchRaysIndex : detail::UsesRays<detail::RayIntrinsic::Dispatch, detail::Value<uint3>> {
    DispatchRaysIndex(detail::Invocation& invocation, uint)
        : UsesRays(detail::Reinterpret<uint3>(invocation.rays->rayIndex)) {}
};

struct DispatchRaysDimensions : detail::UsesRays<detail::RayIntrinsic::Dispatch, detail::Value<uint3>> {
    DispatchRaysDimensions(detail::Invocation& invocation, uint)
        : UsesRays(detail::Reinterpret<uint3>(invocation.rays->dispatch.description.dimensions)) {}
};

// What is known of a hit, or in an intersection shader of the primitive.
class HitValues {
public:
    // Copies the hit, so these values stay as they were even if the invocation's current hit
    // changes later.
    explicit HitValues(const converter::RayHit& hit) : m_hit(hit) {}

    float RayTCurrent() const { return m_hit.distance; }
    uint HitKind() const { return m_hit.kind; }
    uint InstanceIndex() const { return m_hit.primitive.instanceIndex; }
    uint InstanceID() const { return m_hit.primitive.userInstanceID; }
    uint GeometryIndex() const { return m_hit.primitive.geometryIndex; }
    uint PrimitiveIndex() const { return m_hit.primitive.primitiveIndex; }
    float3 ObjectRayOrigin() const { return detail::Reinterpret<float3>(m_hit.primitive.objectOrigin); }
    float3 ObjectRayDirection() const { return detail::Reinterpret<float3>(m_hit.primitive.objectDirection); }
    reference::Transform3x4 ObjectToWorld3x4() const { return m_hit.primitive.objectToWorld; }
    reference::Transform3x4 WorldToObject3x4() const { return m_hit.primitive.worldToObject; }

    // A triangle's are its barycentrics.
    template <class T = float2>
    T Attributes() const {
        // T must match the type that was reported with the hit. If it is larger than the stored
        // bytes, the rest of it is zero.
        return detail::FromBytes<T>(m_hit.attributes);
    }

private:
    converter::RayHit m_hit;
};

// As the shader begins.
struct Hit : detail::UsesRays<detail::RayIntrinsic::Hit, HitValues> {
    Hit(detail::Invocation& invocation, uint) : UsesRays(invocation.rays->hit) {}
};

// TMax is RayTCurrent.
struct WorldRay : detail::UsesRays<detail::RayIntrinsic::Ray, detail::Value<RayDesc>> {
    // Delegates so that the base and Flags come from the same request. The distance of the current
    // hit takes the place of the request's maximum: a ray traced up to 10 with a hit at 4 has a
    // TMax of 4 here.
    WorldRay(detail::Invocation& invocation, uint)
        : WorldRay(invocation.rays->request, invocation.rays->hit.distance) {}

    uint Flags;

private:
    WorldRay(const converter::TraceRequest& request, float distance)
        : UsesRays(RayDesc{detail::Reinterpret<float3>(request.ray.origin), request.ray.minDistance,
                           detail::Reinterpret<float3>(request.ray.direction), distance}),
          Flags(request.flags) {}
};

// The caller's payload, or the parameter of a callable shader.
template <class T>
class RayPayload : public detail::UsesRays<detail::RayIntrinsic::Payload> {
public:
    using UsesRays::UsesRays;

    // Refers to the caller's bytes themselves, so writes reach the caller. Each access checks the
    // size by asking for T's last byte: a float4 asks for byte 15, which a payload of 16 bytes has
    // and one of 12 has not. If it does not fit, the access goes to a per-thread spare object that
    // no caller sees. A payload larger than T passes.
    T& operator*() const {
        static thread_local T nowhere;
        const std::span bytes = m_invocation.rays->payload;
        const bool fits = m_invocation.CheckIndex(sizeof(T) - 1, static_cast<uint>(bytes.size()), "payload byte");
        return fits ? *reinterpret_cast<T*>(bytes.data()) : nowhere;
    }
    T* operator->() const { return &**this; }
};

struct TraceRay : detail::UsesRays<detail::RayIntrinsic::TraceRay> {
    using UsesRays::UsesRays;

    void operator()(const detail::AccelerationStructure& structure, uint flags, uint instanceMask, uint hitGroupOffset,
                    uint geometryStride, uint missIndex, const RayDesc& ray, auto& payload) const {
        // Request takes the ray before the hit group numbers, unlike this operator, which keeps
        // the order of HLSL. The numbers are all uint, so the compiler would not notice two of
        // them swapped.
        converter::TraceRay(m_invocation,
                            structure.Request(flags, instanceMask, ray, hitGroupOffset, geometryStride, missIndex),
                            detail::BytesOf(payload));
    }
};

struct CallShader : detail::UsesRays<detail::RayIntrinsic::CallShader> {
    using UsesRays::UsesRays;

    // The callable shader sees the parameter through RayPayload, so both sides must agree on its
    // type. Results come back in the caller's variable.
    void operator()(uint index, auto& parameter) const {
        converter::CallShader(m_invocation, index, detail::BytesOf(parameter));
    }
};

struct ReportHit : detail::UsesRays<detail::RayIntrinsic::ReportHit> {
    using UsesRays::UsesRays;

    // Attributes are taken by value, which gives BytesOf a variable to view even when the caller
    // passes a temporary.
    template <class Attributes>
    bool operator()(float distance, uint hitKind, Attributes attributes) const {
        // A hit has fixed room for attributes, so a type that is too large is stopped at compile
        // time.
        static_assert(sizeof attributes <= converter::RayHit::kMaxAttributeSize);
        return converter::ReportHit(m_invocation, distance, hitKind, detail::BytesOf(attributes));
    }
};

// Unlike those of HLSL, the calls come back: return after them.
template <converter::AnyHitVerdict Verdict>
struct AnyHitExit : detail::UsesRays<detail::RayIntrinsic::AnyHitVerdict> {
    using UsesRays::UsesRays;

    // Only notes the verdict. The body goes on, and a later call of either exit replaces an
    // earlier one.
    void operator()() const { m_invocation.rays->verdict = Verdict; }
};
using IgnoreHit = AnyHitExit<converter::AnyHitVerdict::Ignore>;
using AcceptHitAndEndSearch = AnyHitExit<converter::AnyHitVerdict::AcceptAndEndSearch>;

// For a shader of any kind. It runs to its end at once and commits the closest triangle.
struct RayQuery : detail::Attribute<&detail::ShaderDefinition::usesRayQuery> {
    using Attribute::Attribute;

    std::optional<HitValues> TraceRayInline(const detail::AccelerationStructure& structure, uint flags,
                                            uint instanceMask, const RayDesc& ray) const {
        // Hit group offset, stride and miss index stay at Request's zeros, since an inline query
        // runs no hit or miss shaders. The conversion is spelled out because HitValues can be made
        // from a RayHit only explicitly.
        return std::optional<HitValues>(
            converter::TraceRayInline(m_invocation, structure.Request(flags, instanceMask, ray)));
    }
};

// Kind gives both the function's name and the enumerator of DXILShaderKind, so the two cannot
// differ. The default origin is evaluated where the function is called, not here. The closing
// static_assert only takes the semicolon after each use.
#define HLSL_RAY_SHADER(Kind)                                                                                          \
    template <class Body>                                                                                              \
    Shader Kind##Shader(std::string name, Body body, detail::Origin origin = detail::Origin::current()) {              \
        return ShaderOfKind(DXILShaderKind::Kind, std::move(name), {1, 1, 1}, body, origin);                           \
    }                                                                                                                  \
    static_assert(true)
HLSL_RAY_SHADER(RayGeneration);
HLSL_RAY_SHADER(Intersection);
HLSL_RAY_SHADER(AnyHit);
HLSL_RAY_SHADER(ClosestHit);
HLSL_RAY_SHADER(Miss);
HLSL_RAY_SHADER(Callable);
#undef HLSL_RAY_SHADER

} // namespace hlsl
