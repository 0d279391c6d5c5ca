#pragma once

// The parameters of a shader that are no resources: its inputs, outputs and system values.
//
// A parameter type has a static Declare, which enters it into the shader's definition and returns a number, and a
// constructor that takes the invocation and that number.

#include "reference/converter/hlsl/vectors.h"
#include "reference/converter/invocation.h"

#include <cstring>

namespace hlsl {

using converter::Interpolation;

template <size_t N>
struct Semantic {
    char text[N];

    constexpr Semantic(const char (&semantic)[N]) { std::copy_n(semantic, N, text); }
};

namespace detail {

using converter::Invocation;
using converter::Program;
using converter::ShaderDefinition;
using converter::Texel;

// A T that can be derived from, scalar or not.
template <class T>
struct Value : T {
    using ValueType = T;

    Value(const T& value) : T(value) {}
};
template <class T>
    requires std::is_arithmetic_v<T>
struct Value<T> {
    using ValueType = T;

    Value(T value) : m_value(value) {}
    operator T() const { return m_value; }

private:
    T m_value;
};

// As much of a T as the bytes hold. The rest is zero.
template <class T>
T FromBytes(std::span<const std::byte> bytes) {
    std::array<std::byte, sizeof(T)> image{};
    std::copy_n(bytes.data(), std::min(bytes.size(), sizeof(T)), image.data());
    return std::bit_cast<T>(image);
}

template <class T, class From>
T Reinterpret(const From& value) {
    return FromBytes<T>(std::as_bytes(std::span(&value, 1)));
}

template <class T, class Scalar = typename Shape<T>::Scalar>
inline constexpr IRScalarType kScalarTypeOf = std::is_floating_point_v<Scalar> ? IRScalarType::Float
                                              : std::is_signed_v<Scalar>       ? IRScalarType::Int
                                                                               : IRScalarType::UInt;

template <class T>
uint AddElement(converter::Signature& signature, const char* semantic, Interpolation interpolation = {}) {
    static_assert(kSizeOf<T> > 0 && sizeof(T) == kSizeOf<T> * 4, "a register holds one to four 32-bit numbers");
    return signature.Add(semantic, kSizeOf<T>, kScalarTypeOf<T>, interpolation);
}

// Stands for the register that it writes.
template <class T>
class Output {
public:
    using ValueType = T;

    explicit Output(Texel* target) : m_target(target) {}
    Output(const Output&) = default;

    void operator=(const T& value) const {
        if (m_target)
            *m_target = Reinterpret<Texel>(value);
    }
    void operator=(const Output& other) const { *this = T(other); }
    operator T() const { return m_target ? Reinterpret<T>(*m_target) : T{}; }

private:
    Texel* m_target;
};

// A parameter that declares nothing.
class Intrinsic {
public:
    static uint Declare(ShaderDefinition&, Program&) { return 0; }
    Intrinsic(Invocation& invocation, uint) : m_invocation(invocation) {}

protected:
    Invocation& m_invocation;
};

template <class T, auto Member>
struct SystemValue : Value<T> {
    static uint Declare(ShaderDefinition&, Program&) { return 0; }
    SystemValue(Invocation& invocation, uint) : Value<T>(Reinterpret<T>(invocation.*Member)) {}
};

// A parameter that sets one property of the shader.
template <auto Member, auto Setting = true, class Base = Intrinsic>
struct Attribute : Base {
    using Base::Base;

    static uint Declare(ShaderDefinition& shader, Program&) {
        shader.*Member = Setting;
        return 0;
    }
};

} // namespace detail

// Stages are linked by semantic, in any order. In a domain shader this is a patch constant.
template <class T, Semantic Name>
struct In : detail::Value<T> {
    static uint Declare(detail::ShaderDefinition&, detail::Program& program) {
        return detail::AddElement<T>(program.inputs, Name.text);
    }
    In(detail::Invocation& invocation, uint index)
        : detail::Value<T>(detail::Reinterpret<T>(invocation.inputs[index])),
          ddx(invocation.ddx ? detail::Reinterpret<T>(invocation.ddx[index]) : T{}),
          ddy(invocation.ddy ? detail::Reinterpret<T>(invocation.ddy[index]) : T{}) {}

    T ddx, ddy; // in a pixel shader
};

// It is the output that says how it is interpolated. Integers are always flat.
template <class T, Semantic Name, Interpolation Mode = Interpolation::Perspective>
struct Out : detail::Output<T> {
    static uint Declare(detail::ShaderDefinition&, detail::Program& program) {
        return detail::AddElement<T>(program.outputs, Name.text, Mode);
    }
    Out(detail::Invocation& invocation, uint index) : detail::Output<T>(invocation.outputs + index) {}

    using detail::Output<T>::operator=;
};

// One value for each vertex of a geometry shader's primitive, or for each control point of a patch.
template <class T, Semantic Name>
class InArray {
public:
    static uint Declare(detail::ShaderDefinition&, detail::Program& program) {
        return detail::AddElement<T>(program.arrayInputs, Name.text);
    }
    InArray(detail::Invocation& invocation, uint index) : m_invocation(invocation), m_index(index) {}

    uint size() const { return m_invocation.arrayLength; }
    T operator[](uint vertex) const {
        if (vertex >= size())
            return {};
        return detail::Reinterpret<T>(m_invocation.arrayInputs[vertex * m_invocation.arrayStride + m_index]);
    }

private:
    detail::Invocation& m_invocation;
    uint m_index;
};

using SV_VertexID = detail::SystemValue<uint, &detail::Invocation::vertexID>;
using SV_InstanceID = detail::SystemValue<uint, &detail::Invocation::instanceID>;
using SV_PrimitiveID = detail::SystemValue<uint, &detail::Invocation::primitiveID>;
using SV_GSInstanceID = detail::SystemValue<uint, &detail::Invocation::geometryInstanceID>;
using SV_OutputControlPointID = detail::SystemValue<uint, &detail::Invocation::controlPointID>;
using SV_DomainLocation = detail::SystemValue<float3, &detail::Invocation::domainLocation>;
using SV_IsFrontFace = detail::SystemValue<bool, &detail::Invocation::isFrontFace>;
using SV_SampleIndex = detail::Attribute<&detail::ShaderDefinition::runsPerSample, true,
                                         detail::SystemValue<uint, &detail::Invocation::sampleIndex>>;
using SV_DispatchThreadID = detail::SystemValue<uint3, &detail::Invocation::dispatchThreadID>;
using SV_GroupThreadID = detail::SystemValue<uint3, &detail::Invocation::groupThreadID>;
using SV_GroupID = detail::SystemValue<uint3, &detail::Invocation::groupID>;
using SV_GroupIndex = detail::SystemValue<uint, &detail::Invocation::groupIndex>;

using EarlyDepthStencil = detail::Attribute<&detail::ShaderDefinition::earlyDepthStencil>;

// Has the converter's shader detection take the shader for that kind.
template <IRComputeShaderKind Kind>
using DetectedAs = detail::Attribute<&detail::ShaderDefinition::detectedKind, Kind>;

// Unlike the statement of HLSL, the call comes back: return after it.
struct Discard : detail::Intrinsic {
    using Intrinsic::Intrinsic;
    void operator()() const { m_invocation.discarded = true; }
};

// GroupMemoryBarrierWithGroupSync, for compute shaders.
struct GroupBarrier : detail::Attribute<&detail::ShaderDefinition::usesBarriers> {
    using Attribute::Attribute;
    void operator()() const { m_invocation.GroupBarrier(); }
};

// The threads of a group take turns, so plain operations on this are atomic.
template <class T, uint Count = 1>
class GroupShared {
public:
    static uint Declare(detail::ShaderDefinition& shader, detail::Program&) {
        constexpr uint kAlignment = 16;
        constexpr uint kSize = (sizeof(T) * Count + kAlignment - 1) / kAlignment * kAlignment;
        return std::exchange(shader.groupSharedSize, shader.groupSharedSize + kSize);
    }
    GroupShared(detail::Invocation& invocation, uint offset)
        : m_invocation(invocation), m_elements(reinterpret_cast<T*>(invocation.groupShared.data() + offset)) {}

    T& operator[](uint index) const {
        return m_elements[m_invocation.CheckIndex(index, Count, "group-shared element") ? index : 0];
    }
    T& operator*() const { return *m_elements; }
    T* operator->() const { return m_elements; }

private:
    detail::Invocation& m_invocation;
    T* m_elements;
};

// Append makes a vertex of what the geometry shader's outputs hold at that moment.
template <uint VerticesPerPrimitive, uint Stream>
struct OutputStream : detail::Attribute<&detail::ShaderDefinition::verticesPerOutputPrimitive, VerticesPerPrimitive> {
    static_assert(Stream < 4);
    using OutputStream::Attribute::Attribute;

    void Append() const { this->m_invocation.EmitVertex(Stream); }
    void RestartStrip() const { this->m_invocation.streams[Stream].RestartStrip(); }
};
using PointStream = OutputStream<1, 0>;
using LineStream = OutputStream<2, 0>;
using TriangleStream = OutputStream<3, 0>;

// The primitives of a mesh shader. Its threads run in order, each to its end.
template <uint VerticesPerPrimitive>
struct MeshPrimitives : detail::Attribute<&detail::ShaderDefinition::verticesPerOutputPrimitive, VerticesPerPrimitive> {
    using MeshPrimitives::Attribute::Attribute;

    void SetMeshOutputCounts(uint vertexCount, uint primitiveCount) const {
        this->m_invocation.SetMeshOutputCounts(vertexCount, primitiveCount);
    }
    void Set(uint primitive, const Vector<uint, VerticesPerPrimitive>& vertices) const {
        converter::PrimitiveList& mesh = this->m_invocation.streams[0];
        if (!this->m_invocation.CheckIndex(primitive, mesh.PrimitiveCount(), "mesh primitive"))
            return;
        for (uint i = 0; i < VerticesPerPrimitive; ++i)
            mesh.Primitive(primitive)[i] = vertices[i];
    }
};
using MeshLines = MeshPrimitives<2>;
using MeshTriangles = MeshPrimitives<3>;

// One output for each vertex of a mesh shader.
template <class T, Semantic Name, Interpolation Mode = Interpolation::Perspective>
class OutArray {
public:
    static uint Declare(detail::ShaderDefinition& shader, detail::Program& program) {
        ++program.arrayOutputCount;
        return Out<T, Name, Mode>::Declare(shader, program);
    }
    OutArray(detail::Invocation& invocation, uint index) : m_invocation(invocation), m_index(index) {}

    detail::Output<T> operator[](uint vertex) const {
        converter::PrimitiveList& mesh = m_invocation.streams[0];
        const bool exists = m_invocation.CheckIndex(vertex, mesh.VertexCount(), "mesh vertex");
        return detail::Output<T>(exists ? mesh.Vertex(vertex) + m_index : nullptr);
    }

private:
    detail::Invocation& m_invocation;
    uint m_index;
};

// What the amplification shader gave to DispatchMesh.
template <class T>
struct Payload : detail::Value<T> {
    static uint Declare(detail::ShaderDefinition& shader, detail::Program&) {
        shader.payloadSize = sizeof(T);
        return 0;
    }
    Payload(detail::Invocation& invocation, uint) : detail::Value<T>(detail::FromBytes<T>(invocation.payload)) {}
};

template <class T>
struct DispatchMesh : detail::Intrinsic {
    using Intrinsic::Intrinsic;

    static uint Declare(detail::ShaderDefinition& shader, detail::Program& program) {
        shader.dispatchesMesh = true;
        return Payload<T>::Declare(shader, program);
    }
    void operator()(uint x, uint y, uint z, const T& payload) const {
        m_invocation.DispatchMesh({x, y, z}, std::as_bytes(std::span(&payload, 1)));
    }
};

} // namespace hlsl
