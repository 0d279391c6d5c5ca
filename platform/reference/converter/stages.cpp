/*
 * Wraps converted shaders as functions that the GPU can call, choosing them by shader kind in
 * FunctionsOf. The stage functions here build an Invocation from the GPU's inputs, run the
 * program's body on it and translate the results into the GPU's outputs. Register i belongs to
 * element i of the signature throughout, which is how system values are told from varyings. Vertex
 * shaders take their inputs from a linked stage-in function. Mesh shaders collect primitives that
 * Rasterize hands on, and both kinds of vertex pass through WriteVertex.
 */
#include "reference/converter/stages.h"

#include "reference/converter/emulation.h"
#include "reference/converter/node_run.h"
#include "reference/converter/ray_functions.h"
#include "reference/converter/stage_in.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace converter {
namespace {

using namespace reference;

// Only positive infinity is replaced, in whichever component holds it. Negative infinity compares
// unequal and stays.
Float4 PositionOf(const Texel& texel, const ShaderOptions& options) {
    Float4 position = texel.AsFloat();
    if (options.compatibility.Has(IRCompatibilityFlag::VertexPositionInfToNaN))
        std::ranges::replace(position, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN());
    return position;
}

// Varyings are packed in signature order without the system values: position, colour, layer and
// texture coordinate give varyings 0 and 1. The varying names must follow the same order, since
// ReadVarying uses a name's place as the index of its value. The counts in the output are appended
// to, so they have to start at zero.
void WriteVertex(const ConvertedShader& shader, const Texel* registers, VertexOutput& out) {
    const Signature& signature = shader.definition->main.outputs;
    out.varyingNames = signature.varyingNames;
    out.flatMask = signature.flatMask;
    out.noPerspectiveMask = signature.noPerspectiveMask;
    for (uint32_t i = 0; i < signature.Count(); ++i) {
        const Element& element = signature.elements[i];
        const Texel& value = registers[i];
        switch (element.system) {
        case SystemSemantic::None: out.varyings[out.varyingCount++] = value.AsFloat(); break;
        case SystemSemantic::Position: out.position = PositionOf(value, shader.options); break;
        case SystemSemantic::RenderTargetArrayIndex: out.layer = value.bits[0]; break;
        case SystemSemantic::ViewportArrayIndex: out.viewport = value.bits[0]; break;
        case SystemSemantic::ClipDistance:
            // Distances from several elements are strung together: one of 4 components followed by
            // one of 2 fills places 0 to 5. Those beyond kMaxClipDistances are dropped.
            for (uint32_t c = 0; c < element.componentCount && out.clipDistanceCount < kMaxClipDistances; ++c)
                out.clipDistances[out.clipDistanceCount++] = value.AsFloat()[c];
            break;
        default: break;
        }
        // This comes on top of the switch, so an ordinary output chosen as the layer is still
        // passed on as a varying. A negative option matches no element.
        if (int32_t(i) == shader.options.layerOutput)
            out.layer = value.bits[0];
        if (int32_t(i) == shader.options.viewportOutput)
            out.viewport = value.bits[0];
    }
}

void RunVertex(const ConvertedShader& shader, ShaderContext& gpu, const VertexInput& in, VertexOutput& out) {
    Registers outputs;
    RunVertexShader(gpu, shader, in, outputs.data());
    WriteVertex(shader, outputs.data(), out);
}

// Three parallel arrays indexed by input element. Only varyings and the position set derivatives.
struct PixelInputs {
    Registers values, ddx, ddy;

    // Read returns false both for a varying without a counterpart and for a system value that it
    // does not handle, and either one is reported under the element's name.
    PixelInputs(const ShaderDefinition& shader, ShaderContext& gpu, const FragmentInput& in) {
        const Signature& signature = shader.main.inputs;
        for (uint32_t i = 0; i < signature.Count(); ++i)
            if (!Read(signature.elements[i], in, i))
                gpu.Fail("Shader '" + shader.name + "' reads " + signature.elements[i].name +
                         ", which the stage before it does not write");
    }

    bool Read(const Element& element, const FragmentInput& in, uint32_t i) {
        switch (element.system) {
        case SystemSemantic::None: return ReadVarying(element, in, i);
        case SystemSemantic::Position:
            // The fourth component is handed over as its reciprocal, so 0.25 reaches the shader as
            // 4.
            values[i] = Texel::FromFloat({in.position[0], in.position[1], in.position[2], 1 / in.position[3]});
            // A step of one pixel changes x or y by exactly 1, so these derivatives are constants.
            ddx[i] = Texel::FromFloat({1, 0, 0, 0});
            ddy[i] = Texel::FromFloat({0, 1, 0, 0});
            return true;
        case SystemSemantic::RenderTargetArrayIndex: values[i] = {{in.layer}}; return true;
        case SystemSemantic::ViewportArrayIndex: values[i] = {{in.viewport}}; return true;
        case SystemSemantic::PrimitiveID: values[i] = {{in.primitiveID}}; return true;
        case SystemSemantic::Coverage: values[i] = {{in.coverage}}; return true;
        default: return false;
        }
    }

    // Matches by key rather than by place, so the two stages may list their varyings in different
    // orders and the earlier one may write more than is read. The place found indexes the values
    // and both derivatives alike.
    bool ReadVarying(const Element& element, const FragmentInput& in, uint32_t i) {
        const size_t varying = std::ranges::find(in.varyingNames, element.key) - in.varyingNames.begin();
        if (varying == in.varyingNames.size())
            return false;
        values[i] = Texel::FromFloat(in.varyings[varying]);
        ddx[i] = Texel::FromFloat(in.ddx[varying]);
        ddy[i] = Texel::FromFloat(in.ddy[varying]);
        return true;
    }
};

// What the float-to-unorm patch takes from each component: a five-hundredth of an 8-bit step, enough that the GPU
// takes a value halfway between two steps to the lower one, and too little to move any other.
constexpr float kFloatToUnorm8Bias = 7.843138e-06f;

// Half a step is 0.5 / 255 = 0.00196078. Less the bias it is 0.00195294, or 0.498 of a step, which
// rounds to 0. A component of 0 turns slightly negative, and conversion to unorm clamps it back.
Texel BiasedForUnorm8(const Texel& color) {
    Float4 components = color.AsFloat();
    for (float& component : components)
        component -= kFloatToUnorm8Bias;
    return Texel::FromFloat(components);
}

// Both adjustments are arithmetic on floats and would spoil the bits of an integer target, hence
// the type test. NaN is removed first, because subtracting the bias would leave it NaN. With
// dual-source blending, index 1 is the second blend colour instead of a target of its own, and
// takes no bias.
void WriteColor(const ShaderOptions& options, const Element& target, const Texel& value, FragmentOutput& out) {
    const bool isFloat = target.scalarType == IRScalarType::Float;
    const Texel color = options.flushColorNaNToZero && isFloat ? WithoutNaN(value) : value;
    if (options.dualSourceBlending && target.index == 1)
        out.secondColor = color.AsFloat();
    else
        out.SetColor(target.index, isFloat && options.BiasesForUnorm8(target.index) ? BiasedForUnorm8(color) : color);
}

// The pixel's inputs are all read before the body runs, and its outputs are sorted by system value
// afterwards. A depth output is passed on only if the options say that depth is written.
void RunFragment(const ConvertedShader& shader, ShaderContext& gpu, const FragmentInput& in, FragmentOutput& out) {
    const Program& program = shader.definition->main;
    const PixelInputs inputs(*shader.definition, gpu, in);
    Registers outputs;
    Invocation invocation{.gpu = gpu,
                          .shader = shader,
                          .inputs = inputs.values.data(),
                          .ddx = inputs.ddx.data(),
                          .ddy = inputs.ddy.data(),
                          .outputs = outputs.data(),
                          .primitiveID = in.primitiveID,
                          .sampleIndex = in.sampleIndex,
                          .isFrontFace = in.frontFacing};
    program.body(invocation);

    out.discard = invocation.discarded;
    // Set before the loop because a coverage output can only narrow it: a mask of 1111 and a
    // coverage of 0101 leave 0101.
    out.sampleMask = shader.options.sampleMask;
    for (uint32_t i = 0; i < program.outputs.Count(); ++i) {
        const Element& element = program.outputs.elements[i];
        if (element.system == SystemSemantic::Target)
            WriteColor(shader.options, element, outputs[i], out);
        else if (element.system == SystemSemantic::Depth && shader.options.writesDepth)
            out.depth = outputs[i].AsFloat()[0];
        else if (element.system == SystemSemantic::Coverage)
            out.sampleMask &= outputs[i].bits[0];
        else if (element.system == SystemSemantic::StencilRef)
            out.stencil = outputs[i].bits[0];
    }
}

// The GPU runs as many threads as it is told to, so a caller that ignores the reflection would go unnoticed.
void CheckGroupSize(const ShaderDefinition& shader, ShaderContext& gpu, const UInt3& threads) {
    if (threads != shader.threads)
        gpu.Fail("Shader '" + shader.name + "' is run with groups of another size than its own");
}

// Called once for each thread, unlike the mesh stages, which get a whole group and loop over it
// themselves.
void RunKernel(const ConvertedShader& shader, ShaderContext& gpu, const ThreadInput& thread) {
    const ShaderDefinition& definition = *shader.definition;
    CheckGroupSize(definition, gpu, thread.threadsPerThreadgroup);
    Invocation invocation{.gpu = gpu,
                          .shader = shader,
                          .groupIndex = thread.indexInThreadgroup,
                          .dispatchThreadID = thread.positionInGrid,
                          .groupThreadID = thread.positionInThreadgroup,
                          .groupID = thread.threadgroupPosition};
    // FunctionsOf declares this memory with the same size, so a shader without group-shared data
    // has none to ask for.
    if (definition.groupSharedSize)
        invocation.groupShared = gpu.ThreadgroupMemory(0);
    definition.main.body(invocation);
}

// One Invocation serves the whole group. Only the thread's indices are rewritten between calls, so
// whatever else the body changes in it carries over to the next thread, and outputs that the
// caller attached gather the work of the entire group.
void RunThreadsInOrder(Invocation& invocation, const ThreadgroupInput& group) {
    const ShaderDefinition& definition = *invocation.shader.definition;
    CheckGroupSize(definition, invocation.gpu, group.threadsPerThreadgroup);
    // Made anew for each group and filled with zeros, then shared by all its threads.
    std::vector<std::byte> groupShared(definition.groupSharedSize);
    invocation.groupShared = groupShared;
    invocation.groupID = group.threadgroupPosition;

    const auto [width, height, depth] = definition.threads;
    for (uint32_t index = 0; index < width * height * depth; ++index) {
        invocation.groupIndex = index;
        // With groups of 4 x 2 x 2, index 7 is thread (7 % 4, 7 / 4 % 2, 7 / 8) = (3, 1, 0). In
        // group (2, 0, 0) its dispatch ID is (2 * 4 + 3, 1, 0) = (11, 1, 0). A dimension of zero
        // ends the loop before any division.
        invocation.groupThreadID = {index % width, index / width % height, index / (width * height)};
        for (uint32_t axis = 0; axis < 3; ++axis)
            invocation.dispatchThreadID[axis] =
                invocation.groupID[axis] * definition.threads[axis] + invocation.groupThreadID[axis];
        definition.main.body(invocation);
    }
}

// Whatever mesh dispatch the body asks for is directed to the stage's output through meshDispatch.
void RunAmplification(const ConvertedShader& shader, ShaderContext& gpu, const ThreadgroupInput& group,
                      ObjectOutput& out) {
    Invocation invocation{.gpu = gpu, .shader = shader, .meshDispatch = &out};
    RunThreadsInOrder(invocation, group);
}

// All threads write into one list, which is rasterised only after the last of them, since a
// primitive may name vertices that another thread fills in. The list is declared before the
// Invocation that refers to it and so outlives it.
void RunMesh(const ConvertedShader& shader, ShaderContext& gpu, const ThreadgroupInput& group,
             std::span<const std::byte> payload, MeshOutput& out) {
    PrimitiveList mesh(shader.definition->verticesPerOutputPrimitive, shader.definition->main.outputs.Count());
    Invocation invocation{.gpu = gpu, .shader = shader, .streams = {&mesh, 1}, .payload = payload};
    RunThreadsInOrder(invocation, group);
    Rasterize(gpu, shader, mesh, out);
}

// Makes a GPU function of one that takes the shader first.
template <class... Arguments>
std::function<void(Arguments...)> Bind(const SharedShader& shader, void (*run)(const ConvertedShader&, Arguments...)) {
    // The copied shared pointer keeps the shader alive for as long as the GPU function exists.
    return [shader, run](Arguments... arguments) { run(*shader, arguments...); };
}

// Takes either a bound call or a shared function object as the body and leaves the other
// properties at their defaults.
FunctionDefinition Named(std::string_view name, decltype(FunctionDefinition::body) body) {
    return {std::string(name), std::move(body)};
}

} // namespace

// The caller supplies the output registers and must provide one for each element of the output
// signature.
void RunVertexShader(ShaderContext& gpu, const ConvertedShader& shader, const VertexInput& vertex, Texel* outputs) {
    const Program& program = shader.definition->main;
    Registers inputs;
    // A shader that works from its IDs alone has no inputs, so it needs no stage-in function.
    if (program.inputs.Count() != 0) {
        if (const LinkedFunction* stageIn = FindLinked<StageInFunction>(gpu))
            stageIn->As<StageInFunction>()->Run(gpu, vertex, inputs);
        else
            gpu.Fail("No stage-in function is linked to shader '" + shader.definition->name + "'");
    }
    // The stage-in function has used the IDs with their bases, as addressing needs. The body gets
    // them without, as Direct3D defines them: vertex 103 of a draw with base vertex 100 is 3 to
    // the shader.
    Invocation invocation{.gpu = gpu,
                          .shader = shader,
                          .inputs = inputs.data(),
                          .outputs = outputs,
                          .vertexID = vertex.vertexID - vertex.baseVertex,
                          .instanceID = vertex.instanceID - vertex.baseInstance};
    program.body(invocation);
}

// Without primitives the output is left untouched, topology included. Otherwise all vertices are
// copied, even those that no primitive names, so that the indices can be passed on unchanged.
void Rasterize(ShaderContext& gpu, const ConvertedShader& shader, const PrimitiveList& primitives, MeshOutput& out) {
    if (primitives.PrimitiveCount() == 0)
        return;
    // The classes are numbered by their vertices.
    out.topology = static_cast<ZRLPrimitiveTopologyClass>(primitives.VerticesPerPrimitive());
    out.vertices.resize(primitives.VertexCount());
    for (uint32_t vertex = 0; vertex < primitives.VertexCount(); ++vertex)
        WriteVertex(shader, primitives.Vertex(vertex), out.vertices[vertex]);

    // An ID written by the shader wins over the list's own and is taken from the primitive's first
    // vertex.
    const std::optional ownID = shader.definition->main.outputs.Find(SystemSemantic::PrimitiveID);
    for (uint32_t i = 0; i < primitives.PrimitiveCount(); ++i) {
        const std::span vertices = primitives.Primitive(i);
        // Has to come before the indices are used, since the next lines look up the first vertex's
        // registers and hand the indices on. Primitives accepted earlier remain in the output
        // after a failure.
        if (std::ranges::max(vertices) >= primitives.VertexCount())
            return gpu.Fail("A primitive of shader '" + shader.definition->name + "' names a vertex it does not have");
        out.indices.insert(out.indices.end(), vertices.begin(), vertices.end());
        // One ID is added per primitive, so entry i goes with the i-th group of indices.
        out.primitiveIDs.push_back(ownID ? primitives.Vertex(vertices[0])[*ownID].bits[0] : primitives.PrimitiveID(i));
    }
}

// The order within each list is part of the contract with the callers, so new functions must not
// be put between existing ones. A shader's entry name is used where one function stands for the
// whole shader, and fixed names where a kind is split up.
std::vector<FunctionDefinition> FunctionsOf(const SharedShader& shader) {
    const ShaderDefinition& definition = *shader->definition;
    const std::string& entry = shader->entryName;
    switch (definition.kind) {
    case DXILShaderKind::Vertex:
        // Under emulation the entry name belongs to the object stage instead. The three
        // passthroughs share one implementation and differ only in name.
        if (!shader->options.emulation)
            return {Named(entry, Bind(shader, RunVertex))};
        return {Named(entry, Bind(shader, RunVertexObjectStage)),
                Named(kIRVertexPointPassthrough, Bind(shader, RunVertexPassthrough)),
                Named(kIRVertexLinePassthrough, Bind(shader, RunVertexPassthrough)),
                Named(kIRVertexTrianglePassthrough, Bind(shader, RunVertexPassthrough))};
    case DXILShaderKind::Hull:
        return {Named(kIRHullFunction, std::make_shared<HullFunction>(shader)),
                Named(kIRTessellatorFunction, std::make_shared<TessellatorFunction>(shader))};
    case DXILShaderKind::Domain:
        return {Named(kIRDomainFunction, std::make_shared<DomainFunction>(shader)),
                Named(kIRDomainPointPassthrough, Bind(shader, RunDomainPassthrough)),
                Named(kIRDomainLinePassthrough, Bind(shader, RunDomainPassthrough)),
                Named(kIRDomainTrianglePassthrough, Bind(shader, RunDomainPassthrough))};
    case DXILShaderKind::Geometry: return {Named(entry, Bind(shader, RunGeometryMeshStage))};
    case DXILShaderKind::Pixel:
        // These properties are stated here because the GPU must know them before it runs the body.
        return {{.name = entry,
                 .body = Bind(shader, RunFragment),
                 .runsPerSample = definition.runsPerSample,
                 .earlyFragmentTests = definition.earlyDepthStencil}};
    case DXILShaderKind::Node:
        return {{.name = entry,
                 .body = Bind(shader, RunNode),
                 .usesThreadgroupBarriers = definition.usesBarriers,
                 .threadgroupMemoryLength = definition.groupSharedSize}};
    // The memory length must agree with the size that RunKernel tests before it asks for
    // threadgroup memory.
    case DXILShaderKind::Compute:
        return {{.name = entry,
                 .body = Bind(shader, RunKernel),
                 .usesThreadgroupBarriers = definition.usesBarriers,
                 .threadgroupMemoryLength = definition.groupSharedSize}};
    case DXILShaderKind::Amplification: return {Named(entry, Bind(shader, RunAmplification))};
    case DXILShaderKind::Mesh: return {Named(entry, Bind(shader, RunMesh))};
    // Every kind without a case of its own ends up here and yields a single function.
    default: return {RayFunctionOf(shader)};
    }
}

} // namespace converter
