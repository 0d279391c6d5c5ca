#pragma once

// Shaders for the reference converter, written in C++. A shader is a lambda whose parameters declare, by their types,
// all that it reads and writes:
//
//     const Shader kScale = ComputeShader("scale", {64, 1, 1},
//         [](SV_DispatchThreadID id, ConstantBuffer<float, 0> factor, RWStructuredBuffer<float, 0> values) {
//             values[id.x] *= factor;
//         });
//
// The result is bytecode for Direct3D 11 and 12 alike. It names the shader, so a process that is to run it must have
// registered the same one. See hlsl/values.h and hlsl/resources.h for the parameters.

#include "reference/converter/hlsl/nodes.h"
#include "reference/converter/hlsl/resources.h"

namespace hlsl {

using Primitive = IRInputPrimitive;
using Domain = IRTessellatorDomain;
using Partitioning = IRTessellatorPartitioning;
using OutputTopology = IRTessellatorOutputPrimitive;

// A container that lives until the process ends. Converts to D3D12_SHADER_BYTECODE.
class Bytecode {
public:
    explicit Bytecode(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    const std::byte* data() const { return m_bytes.data(); }
    uint32_t size() const { return static_cast<uint32_t>(m_bytes.size()); }
    std::span<const std::byte> Bytes() const { return m_bytes; }

    template <class T>
        requires requires { &T::pShaderBytecode; }
    operator T() const {
        return {data(), size()};
    }

private:
    std::span<const std::byte> m_bytes;
};

// A registered shader. As bytecode it is DXIL.
class Shader : public Bytecode {
public:
    explicit Shader(const converter::RegisteredShader& shader) : Bytecode(shader.dxil), m_shader(&shader) {}

    Bytecode DXBC() const { return Bytecode(m_shader->dxbc); }
    const converter::RegisteredShader& Definition() const { return *m_shader; }

    // Makes this what the HLSL compiler answers for that source.
    Shader CompiledFrom(std::string source, std::string entryPoint, std::vector<std::string> defines = {}) const {
        converter::RegisterSource({std::move(source), std::move(entryPoint), std::move(defines)}, *m_shader);
        return *this;
    }

    // A DXIL container of the shader with that root signature embedded.
    std::vector<std::byte> WithRootSignature(std::span<const std::byte> serialized) const;

private:
    const converter::RegisteredShader* m_shader;
};

// A DXIL library that exports the shaders under their names.
std::vector<std::byte> Library(std::initializer_list<Shader>, std::initializer_list<DXILPart> furtherParts = {});

namespace detail {

using Origin = std::source_location;

template <class Parameter>
uint Declare(ShaderDefinition& shader, Program& program) {
    if constexpr (requires { Parameter::kDeclaration; })
        return Array<Parameter, 1>::Declare(shader, program);
    else
        return Parameter::Declare(shader, program);
}

template <class Parameter>
Parameter Bind(Invocation& invocation, uint number) {
    if constexpr (requires { Parameter::kDeclaration; })
        return Parameter(BoundResource(invocation, number));
    else
        return Parameter(invocation, number);
}

template <class Body, class Result, class... Parameters>
void Define(ShaderDefinition& shader, Program& program, const char* resultSemantic,
            Result (Body::*)(Parameters...) const) {
    static_assert(std::is_empty_v<Body>, "a shader captures nothing: it reaches only what was bound");
    const std::array<uint, sizeof...(Parameters)> numbers{Declare<std::decay_t<Parameters>>(shader, program)...};
    const auto call = [numbers]<size_t... I>(Invocation& invocation, std::index_sequence<I...>) {
        (void)numbers;
        return Body()(Bind<std::decay_t<Parameters>>(invocation, numbers[I])...);
    };
    using Indices = std::index_sequence_for<Parameters...>;

    if constexpr (std::is_void_v<Result>) {
        program.body = [call](Invocation& invocation) { call(invocation, Indices()); };
    } else {
        const uint result = AddElement<Plain<Result>>(program.outputs, resultSemantic);
        program.body = [call, result](Invocation& invocation) {
            const Plain<Result> value = call(invocation, Indices());
            invocation.outputs[result] = Reinterpret<Texel>(value);
        };
    }
}

template <class Body>
Shader Register(ShaderDefinition shader, const char* resultSemantic, Origin origin) {
    Define(shader, shader.main, resultSemantic, &Body::operator());
    return Shader(converter::RegisterShader(std::move(shader), origin));
}

} // namespace detail

// What the body returns, if anything, is SV_Position.
template <class Body>
Shader VertexShader(std::string name, Body, detail::Origin origin = detail::Origin::current()) {
    return detail::Register<Body>({std::move(name), DXILShaderKind::Vertex}, "SV_Position", origin);
}

// What the body returns, if anything, is SV_Target0.
template <class Body>
Shader PixelShader(std::string name, Body, detail::Origin origin = detail::Origin::current()) {
    return detail::Register<Body>({std::move(name), DXILShaderKind::Pixel}, "SV_Target", origin);
}

template <class Body>
Shader GeometryShader(std::string name, const converter::GeometryAttributes& attributes, Body,
                      detail::Origin origin = detail::Origin::current()) {
    return detail::Register<Body>({.name = std::move(name), .kind = DXILShaderKind::Geometry, .geometry = attributes},
                                  "", origin);
}

// The first body runs for each output control point, the second once for the patch. What they return, if anything, is
// POSITION and SV_TessFactor, which has a component for each edge.
template <class Body, class PatchBody>
Shader HullShader(std::string name, const converter::HullAttributes& attributes, Body, PatchBody,
                  detail::Origin origin = detail::Origin::current()) {
    converter::ShaderDefinition shader{.name = std::move(name), .kind = DXILShaderKind::Hull, .hull = attributes};
    detail::Define(shader, shader.patchConstants, "SV_TessFactor", &PatchBody::operator());
    return detail::Register<Body>(std::move(shader), "POSITION", origin);
}

// What the body returns, if anything, is SV_Position.
template <class Body>
Shader DomainShader(std::string name, uint controlPoints, Body, detail::Origin origin = detail::Origin::current()) {
    return detail::Register<Body>(
        {.name = std::move(name), .kind = DXILShaderKind::Domain, .domainControlPoints = controlPoints}, "SV_Position",
        origin);
}

// A shader of any kind that runs as groups of threads or is exported from a library.
template <class Body>
Shader ShaderOfKind(DXILShaderKind kind, std::string name, std::array<uint, 3> threads, Body,
                    detail::Origin origin = detail::Origin::current()) {
    return detail::Register<Body>({.name = std::move(name), .kind = kind, .threads = threads}, "", origin);
}

// A node of a work graph. A thread node has groups of one thread, whatever `threads` says.
template <class Body>
Shader NodeShader(std::string name, converter::NodeAttributes attributes, std::array<uint, 3> threads, Body,
                  detail::Origin origin = detail::Origin::current()) {
    if (attributes.launch == NodeLaunchType::Thread)
        threads = {1, 1, 1};
    return detail::Register<Body>(
        {.name = std::move(name), .kind = DXILShaderKind::Node, .threads = threads, .node = std::move(attributes)}, "",
        origin);
}

template <class Body>
Shader ComputeShader(std::string name, std::array<uint, 3> threads, Body body,
                     detail::Origin origin = detail::Origin::current()) {
    return ShaderOfKind(DXILShaderKind::Compute, std::move(name), threads, body, origin);
}

template <class Body>
Shader AmplificationShader(std::string name, std::array<uint, 3> threads, Body body,
                           detail::Origin origin = detail::Origin::current()) {
    return ShaderOfKind(DXILShaderKind::Amplification, std::move(name), threads, body, origin);
}

template <class Body>
Shader MeshShader(std::string name, std::array<uint, 3> threads, Body body,
                  detail::Origin origin = detail::Origin::current()) {
    return ShaderOfKind(DXILShaderKind::Mesh, std::move(name), threads, body, origin);
}

} // namespace hlsl
