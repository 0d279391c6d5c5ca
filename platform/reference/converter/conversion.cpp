/*
 * Turns a container that names registered C++ shaders into a saved library and its reflection. For
 * each entry name, Convert has ConvertOne select the definition, check that it fits its kind,
 * reflect it and locate its resources, in that order, and then saves the result. The first error
 * ends the conversion, and the caller gets no object. The getters hand out results only for the
 * stage that was converted. The reflection also feeds the makers of stage-in and stream-out
 * functions, so a shader must be converted before those are called for it.
 */
#include "reference/converter/conversion.h"

#include "converter/dxil2zir.h"
#include "reference/converter/container_builder.h"
#include "reference/converter/emulation.h"
#include "reference/converter/failure.h"
#include "reference/converter/hooks.h"
#include "reference/converter/library.h"

#include <algorithm>

namespace converter {
namespace {

IRShaderStage StageOf(DXILShaderKind kind) {
    switch (kind) {
    case DXILShaderKind::Vertex: return IRShaderStage::Vertex;
    case DXILShaderKind::Pixel: return IRShaderStage::Fragment;
    case DXILShaderKind::Hull: return IRShaderStage::Hull;
    case DXILShaderKind::Domain: return IRShaderStage::Domain;
    case DXILShaderKind::Mesh: return IRShaderStage::Mesh;
    case DXILShaderKind::Amplification: return IRShaderStage::Amplification;
    case DXILShaderKind::Geometry: return IRShaderStage::Geometry;
    case DXILShaderKind::Compute: return IRShaderStage::Compute;
    case DXILShaderKind::Node: return IRShaderStage::Node;
    // Kinds without a case of their own end here, such as ray generation, miss and the hit
    // shaders.
    default: return IRShaderStage::RayTracing;
    }
}

std::vector<IRVertexAttribute> AttributesOf(const Signature& signature) {
    std::vector<IRVertexAttribute> attributes;
    // The index is the number of attributes added so far, so three elements get 0, 1 and 2 in the
    // order of the signature.
    for (const Element& element : signature.elements)
        attributes.push_back({element.name, uint8_t(attributes.size()), element.componentCount, element.scalarType});
    return attributes;
}

// Leaves the tessellation factors out, so that a domain shader need not declare them to match.
uint32_t PatchConstantSize(const Signature& signature) {
    // A varying takes a whole Texel however few components it has, so three varyings take 3 *
    // sizeof(Texel).
    return static_cast<uint32_t>(signature.varyingNames.size() * sizeof(Texel));
}

IRGeometryInfo GeometryInfo(const IRCompiler& compiler, const ShaderDefinition& shader) {
    const GeometryAttributes& geometry = shader.geometry;
    // Passthrough needs more than the shader's own attribute: the compiler must have both
    // stream-out and tessellation off at the time of conversion.
    return {.outputs = AttributesOf(shader.main.outputs),
            .passthrough = geometry.passthrough && !compiler.streamsOut && !compiler.options.tessellation,
            .renderTargetIndexID = uint32_t(geometry.layerOutput),
            .viewportIndexID = uint32_t(geometry.viewportOutput),
            .inputPrimitive = geometry.input,
            .meshThreads = kEmulationMeshThreads,
            .payloadSize = kGeometryPayloadSize,
            .instanceCount = geometry.instances,
            .streamOutAllowed = geometry.allowsStreamOut};
}

IRHullInfo HullInfo(const ShaderDefinition& shader) {
    const HullAttributes& hull = shader.hull;
    // A patch gets a thread for each input or output control point, whichever are more, and at
    // least one: 3 in and 4 out give 4 threads, 0 and 0 give 1.
    return {.maxPatchesPerObjectThreadgroup = kMaxPatchesPerObjectThreadgroup,
            .threadsPerPatch = std::max({hull.inputControlPoints, hull.outputControlPoints, 1u}),
            .patchConstantSize = PatchConstantSize(shader.patchConstants.outputs),
            .fixedPayloadSize = kPayloadHeaderSize,
            .payloadSizePerPatch = PatchPayloadSize(shader),
            .dataSizePerPatch = PatchPayloadSize(shader),
            .inputControlPoints = hull.inputControlPoints,
            .outputControlPoints = hull.outputControlPoints,
            .outputControlPointSize = shader.main.outputs.ByteSize(),
            .domain = hull.domain,
            .partitioning = hull.partitioning,
            .outputPrimitive = hull.output,
            .maxTessellationFactor = hull.maxTessFactor};
}

// The alternative chosen here decides what callers can later get from the reflection: the stage-in
// maker, for one, asks for IRVertexInfo and fails without it. Kinds with no case, such as Pixel,
// get the default value.
decltype(IRShaderReflection::stageInfo) StageInfo(const IRCompiler& compiler, const ShaderDefinition& shader) {
    const Program& main = shader.main;
    switch (shader.kind) {
    case DXILShaderKind::Vertex:
        return IRVertexInfo{main.outputs.ByteSize(), AttributesOf(main.inputs), AttributesOf(main.outputs),
                            kEmulationMeshThreads};
    case DXILShaderKind::Compute:
    case DXILShaderKind::Node:
        return IRComputeInfo{shader.threads,
                             compiler.detectsShaders ? shader.detectedKind : IRComputeShaderKind::Ordinary};
    case DXILShaderKind::Geometry: return GeometryInfo(compiler, shader);
    case DXILShaderKind::Hull: return HullInfo(shader);
    case DXILShaderKind::Domain:
        // A domain shader reads control points as array inputs and patch constants as single
        // inputs, hence the two different sizes.
        return IRDomainInfo{shader.domainControlPoints, main.arrayInputs.ByteSize(), PatchConstantSize(main.inputs),
                            kEmulationMeshThreads};
    case DXILShaderKind::Mesh: return IRMeshInfo{shader.payloadSize, shader.threads};
    case DXILShaderKind::Amplification: return IRAmplificationInfo{{shader.payloadSize, shader.threads}};
    case DXILShaderKind::Intersection:
    case DXILShaderKind::AnyHit:
        return IRIntersectionInfo{.isIntersectionFunction = compiler.options.rays.MakesIntersectionFunctions()};
    default: return {};
    }
}

IRShaderReflection Reflect(const IRCompiler& compiler, const ConvertedShader& converted) {
    // Select must have set the definition before this runs.
    const ShaderDefinition& shader = *converted.definition;
    IRShaderReflection reflection{.entryPointName = converted.entryName,
                                  .shaderKind = shader.kind,
                                  .usesRayQuery = shader.usesRayQuery,
                                  .needsVertexOutputSizeConstant = shader.kind == DXILShaderKind::Geometry,
                                  .resourceUsage = shader.heapUsage,
                                  .stageInfo = StageInfo(compiler, shader)};
    // Adds the usage declared by each resource to what the shader states for its heaps, so the
    // result covers both.
    for (const ResourceDeclaration& resource : shader.resources)
        reflection.resourceUsage |= resource.usage;
    return reflection;
}

// Parameters that the stage has nothing to fill with.
const char* Misfit(const ShaderDefinition& shader) {
    using enum DXILShaderKind;
    const auto is = [&](auto... kinds) { return ((shader.kind == kinds) || ...); };
    // A patch constant function may not take single inputs in any stage, whereas the main function
    // may in three.
    if ((shader.main.inputs.Count() && !is(Vertex, Pixel, Domain)) || shader.patchConstants.inputs.Count())
        return "single inputs";
    if (shader.main.arrayInputs.Count() && !is(Hull, Domain, Geometry))
        return "input arrays";
    // The outputs count both sorts together, and those beyond the array outputs are single. With 5
    // outputs of which 3 are arrays, 2 are single, which a mesh shader cannot have.
    if (shader.main.outputs.Count() > shader.main.arrayOutputCount && !is(Vertex, Pixel, Hull, Domain, Geometry))
        return "single outputs";
    if ((shader.main.arrayOutputCount && !is(Mesh)) || shader.patchConstants.arrayOutputCount)
        return "output arrays";
    if (shader.verticesPerOutputPrimitive && !is(Geometry, Mesh))
        return "output primitives";
    // The side of the payload matters: a shader that dispatches mesh work must be an amplification
    // shader, and one that does not must be a mesh shader.
    if (shader.payloadSize && !is(shader.dispatchesMesh ? Amplification : Mesh))
        return "a mesh payload";
    if (shader.groupSharedSize && !is(Compute, Node, Amplification, Mesh))
        return "group-shared memory";
    if (shader.usesBarriers && !is(Compute, Node))
        return "barriers";

    const auto uses = [&](auto... intrinsics) { return (shader.rayIntrinsics.Has(intrinsics) || ...); };
    using Uses = RayIntrinsic;
    // Each row pairs a group of intrinsics with the kinds that may use it, and one misuse is
    // enough. A callable shader may call other shaders, for example, but may not trace rays.
    if ((uses(Uses::Dispatch) && !is(RayGeneration, Intersection, AnyHit, ClosestHit, Miss, Callable)) ||
        (uses(Uses::Payload) && !is(AnyHit, ClosestHit, Miss, Callable)) ||
        (uses(Uses::CallShader) && !is(RayGeneration, ClosestHit, Miss, Callable)) ||
        (uses(Uses::TraceRay) && !is(RayGeneration, ClosestHit, Miss)) ||
        (uses(Uses::Ray) && !is(Intersection, AnyHit, ClosestHit, Miss)) ||
        (uses(Uses::Hit) && !is(Intersection, AnyHit, ClosestHit)) || (uses(Uses::ReportHit) && !is(Intersection)) ||
        (uses(Uses::AnyHitVerdict) && !is(AnyHit)))
        return "these ray-tracing intrinsics";
    // Null means that everything fits. Any other result completes the message in Select, so a new
    // text must read well after "cannot have".
    return nullptr;
}

std::optional<IRError> Select(const DXILContainer& container, std::span<const std::string> entryNames,
                              ConvertedShader& converted) {
    // A DXBC container is refused too, and has to pass through DXCompiler::DXBCToDXIL first.
    if (container.BytecodeType() != ShaderBytecodeKind::DXIL)
        return IRError{IRErrorCode::InvalidContainer, "The bytecode is no DXIL container"};

    const std::vector named = ShadersNamedBy(container);
    if (named.empty())
        return IRError{IRErrorCode::UnknownShader, "The container names no shader: this converter runs registered C++ "
                                                   "shaders and cannot compile shader code"};
    // Only the first entry name counts. Without a name the choice must be plain, so a container
    // that names two or more shaders is then refused.
    const auto chosen =
        entryNames.empty() ? named.begin() : std::ranges::find(named, entryNames[0], &NamedShader::name);
    if (chosen == named.end() || (entryNames.empty() && named.size() > 1))
        return IRError{IRErrorCode::UnknownShader, "The library has no such entry point"};

    // The name alone is not enough. The fingerprint must agree as well, or a container made for
    // one definition would run a different one registered under the same name.
    converted.definition = FindShader(chosen->name);
    if (!converted.definition || converted.definition->fingerprint != chosen->fingerprint)
        return IRError{IRErrorCode::UnknownShader, "Shader '" + chosen->name + "' is not registered in this process"};
    if (const char* misfit = Misfit(*converted.definition))
        return IRError{IRErrorCode::UnsupportedShader,
                       "Shader '" + chosen->name + "' is of a kind that cannot have " + misfit};
    return std::nullopt;
}

std::optional<IRError> LocateResources(const IRCompiler& compiler, const DXILContainer& container,
                                       ConvertedShader& converted, IRShaderReflection& reflection) {
    // The sources are tried in a fixed order: layouts set on the compiler, then the root signature
    // in the container, then slot tables.
    if (compiler.globalRootSignature || compiler.localRootSignature)
        return LocateThroughRootSignatures(converted, compiler.globalRootSignature, compiler.localRootSignature);

    const DXILPart* embedded = DXCompiler::GetDxilPartByType(container, kDXILPartRootSignature);
    if (!embedded || compiler.ignoresEmbeddedRootSignature)
        return LocateThroughSlotTables(converted, reflection);

    std::unique_ptr<IRError> error;
    const IRRootSignatureDescriptor desc =
        IRVersionedRootSignatureDescriptorCreateFromBlob(embedded->payload.data(), embedded->payload.size());
    const ABLayout layout = DXIL2ZIR::createABLayoutFromRootSignatureDesc(desc.get(), &error);
    // A failure to build the layout comes back through the error, which must be looked at before
    // the layout is used.
    return error ? *error : LocateThroughRootSignatures(converted, &layout, nullptr);
}

std::string EntryName(const IRCompiler& compiler, const std::string& name) {
    return compiler.appendsShaderID ? name + "_" + compiler.shaderID : name;
}

std::optional<IRError> ConvertOne(const IRCompiler& compiler, std::span<const std::string> entryName,
                                  const DXILContainer& container, ConvertedShader& converted,
                                  IRShaderReflection& reflection) {
    // The shader gets options of its own. The table index set for a node below therefore stays out
    // of the compiler's options, which the next shader starts from.
    converted.options = compiler.options;
    if (std::optional error = Select(container, entryName, converted))
        return error;
    converted.entryName = EntryName(compiler, converted.definition->name);
    if (converted.definition->kind == DXILShaderKind::Node) {
        // Function names in node IDs are UTF-16, so the name is widened for the comparison. It is
        // the registered name, without an appended shader ID.
        const std::u16string function(converted.definition->name.begin(), converted.definition->name.end());
        const auto node = std::ranges::find_if(compiler.nodes, [&](const auto& node) {
            return node && node->nodeID.functionName == function && node->recursionLevel == 0;
        });
        // Without a matching node the index keeps the value it has in the compiler's options.
        if (node != compiler.nodes.end())
            converted.options.nodeLocalRootArgumentsTableIndex =
                (*node)->GetResultingNodeLocalRootArgumentsTableIndex();
    }
    // Assigns the whole reflection, so it must come before the resources are located. That step
    // may receive the reflection too, and what it wrote there would be lost in the opposite order.
    reflection = Reflect(compiler, converted);
    return LocateResources(compiler, container, converted, reflection);
}

bool IsOfHitGroup(const ConvertedShader& shader) {
    // Closest-hit shaders are not among these, so they can only be converted alone.
    return shader.definition->kind == DXILShaderKind::AnyHit || shader.definition->kind == DXILShaderKind::Intersection;
}

std::optional<IRError> Convert(const IRCompiler& compiler, std::span<const std::string> entryNames,
                               const DXILContainer& container, IRObject& result) {
    // Is 0 or 1. With no names, the first shader is converted with an empty span, which makes
    // Select take the only one, and the loop has nothing to do. With three names, the loop handles
    // the last two.
    const size_t firstCount = std::min<size_t>(entryNames.size(), 1);
    std::vector<ConvertedShader> shaders(1);
    if (std::optional error =
            ConvertOne(compiler, entryNames.first(firstCount), container, shaders[0], result.reflection))
        return error;
    for (const std::string& name : entryNames.subspan(firstCount)) {
        IRShaderReflection reflection;
        // The reference from emplace_back is used only within this call, so it does not matter
        // that the vector may move its elements on a later turn.
        if (std::optional error = ConvertOne(compiler, {&name, 1}, container, shaders.emplace_back(), reflection))
            return error;
        // Only these two facts are merged from further shaders. The entry name, kind and stage
        // information remain those of the first.
        result.reflection.resourceUsage |= reflection.resourceUsage;
        result.reflection.usesRayQuery |= reflection.usesRayQuery;
    }

    // Has to be read before the shaders are moved into the combined library below.
    result.stage = StageOf(shaders[0].definition->kind);
    // Comes before the test for a single shader, so even one any-hit or intersection shader is
    // saved in the combined form.
    if (std::ranges::all_of(shaders, IsOfHitGroup))
        result.library = SaveLibrary(CombinedShaders{std::move(shaders)});
    else if (shaders.size() == 1)
        result.library = SaveLibrary(shaders[0]);
    else
        return IRError{IRErrorCode::UnsupportedShader, "Only any-hit and intersection shaders can be combined"};
    return std::nullopt;
}

// Saves a generated function if there is one. Otherwise the library stays as it was, and false is
// the only sign of the failure.
template <class Function>
bool Generate(const std::optional<Function>& function, IRZirelLibBinary* library) {
    if (function)
        *library = SaveLibrary(*function);
    return function.has_value();
}

} // namespace
} // namespace converter

using namespace converter;

IRPtr<IRObject> IRObjectCreateFromDXIL(const void* data, size_t size) {
    // A malformed container is not reported here. It parses to one without a program, and the
    // conversion then fails with InvalidContainer.
    return IRPtr<IRObject>(new IRObject{DXILContainer(data, size)});
}

void IRObjectDestroy(IRObject* object) {
    delete object;
}

IRPtr<IRObject> IRCompilerAllocCompileAndLink(IRCompiler* compiler, std::span<const std::string> entryNames,
                                              const IRObject* dxil, std::unique_ptr<IRError>* error) {
    Hooks::Instance().ConversionBegins(compiler->shaderID);
    IRPtr<IRObject> result(new IRObject);
    if (std::optional failure = Convert(*compiler, entryNames, dxil->container, *result)) {
        ReportError(error, std::move(*failure));
        return nullptr;
    }
    // The library is already saved at this point, so an edit alters the reflection but not the
    // converted shader. Failed conversions do not get this far.
    if (const auto& edit = Hooks::Instance().reflectionEditor)
        edit(result->reflection);
    return result;
}

IRShaderStage IRObjectGetZirelIRShaderStage(const IRObject* object) {
    return object->stage;
}

bool IRObjectGetZirelLibBinary(const IRObject* object, IRShaderStage stage, IRZirelLibBinary* library) {
    // A stage other than the converted one leaves the output untouched and returns false.
    if (object->stage == stage)
        *library = object->library;
    return object->stage == stage;
}

bool IRObjectGetReflection(const IRObject* object, IRShaderStage stage, IRShaderReflection* reflection) {
    if (object->stage == stage)
        *reflection = object->reflection;
    return object->stage == stage;
}

bool IRCreateStageInFunction(IRCompiler* compiler, IRZirelLibBinary* library, const IRShaderReflection* reflection,
                             const VLMInputLayoutDesc& layout) {
    Hooks::Instance().ConversionBegins(compiler->shaderID);
    // Only the reflection of a vertex shader will do. With any other the call returns false,
    // though it has already been counted as a conversion.
    const auto* vertex = reflection->Get<IRVertexInfo>();
    return vertex && Generate(StageInFunction::Create(*vertex, layout), library);
}

bool IRCreateStreamOutFunction(IRCompiler* compiler, IRZirelLibBinary* library, const IRShaderReflection* reflection,
                               const VLMStreamOutDesc& desc) {
    Hooks::Instance().ConversionBegins(compiler->shaderID);
    const auto* vertex = reflection->Get<IRVertexInfo>();
    const auto* geometry = reflection->Get<IRGeometryInfo>();
    // Stream-out takes the outputs of the vertex or geometry shader that the reflection describes.
    // Any other kind gives false before a function is attempted.
    return (vertex || geometry) &&
           Generate(StreamOutFunction::Create(vertex ? vertex->outputs : geometry->outputs, desc), library);
}

bool IRZirelLibSynthesizeIndirectIntersectionFunction(IRCompiler* compiler, IRZirelLibBinary* library) {
    Hooks::Instance().ConversionBegins(compiler->shaderID);
    // Needs no container or reflection: the wrapper depends only on the compiler's hit-group
    // setting and, where IDs are appended, on the shader ID.
    IntersectionWrapperFunction wrapper;
    wrapper.name = EntryName(*compiler, "irconverter_intersection_wrapper");
    wrapper.procedural = compiler->proceduralHitGroup;
    *library = SaveLibrary(wrapper);
    return true;
}

uint32_t DXIL2ZIR::gatherInfoRTShaders(const ABLayout* global, const ABLayout* local, const char* exportName,
                                       RTInfoFromShaders* info) const {
    ConvertedShader converted;
    // The export name must not be null, since a string is built from it directly.
    const std::string name = exportName;
    std::optional error = Select(m_container, {&name, 1}, converted);
    // The located resources are thrown away with the shader. The step is run for its errors, so
    // that root signatures which do not suit the shader are reported here as well.
    if (!error)
        error = LocateThroughRootSignatures(converted, global, local);
    // The return value is an error code, with 0 for success. The info is written only on success.
    if (error)
        return IRErrorGetCode(*error);
    *info = converted.definition->rayIntrinsics.ToBits();
    return 0;
}
