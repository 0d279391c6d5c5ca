/*
 * Builds the signatures of shaders defined in C++ and keeps a registry of these shaders for the
 * whole process. Signature::Add gives each semantic a register as it is declared. RegisterShader
 * takes a fingerprint of the finished definition and stores it by name, with DXIL and DXBC
 * containers that carry the name and the fingerprint; RegisterSource then lets HLSL text lead to
 * it. One mutex guards both maps, and entries are not removed, so references handed out stay valid
 * after it is released. A definition that breaks the rules aborts the process.
 */
#include "reference/converter/shader_definition.h"

#include "reference/converter/archive.h"
#include "reference/converter/container_builder.h"
#include "reference/gpu/shader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <xxhash.h>

namespace converter {

// Lists what enters the fingerprint. The key, index and system semantic are left out because
// Signature::Add derives them from the name.
static void Describe(auto& archive, Element& element) {
    archive(element.name, element.componentCount, element.scalarType);
}

// The body is a std::function and has no bytes to hash, so a change to it alone leaves the
// fingerprint as it was.
static void Describe(auto& archive, Program& program) {
    archive(program.inputs.elements, program.arrayInputs.elements, program.outputs.elements);
}

static void Describe(auto& archive, ResourceDeclaration& resource) {
    archive(resource.type, resource.firstRegister, resource.space, resource.usage, resource.needsDescriptor,
            resource.count);
}

namespace {

constexpr std::pair<std::string_view, SystemSemantic> kSystemSemantics[] = {
    {"SV_POSITION", SystemSemantic::Position},
    {"SV_CLIPDISTANCE", SystemSemantic::ClipDistance},
    {"SV_RENDERTARGETARRAYINDEX", SystemSemantic::RenderTargetArrayIndex},
    {"SV_VIEWPORTARRAYINDEX", SystemSemantic::ViewportArrayIndex},
    {"SV_PRIMITIVEID", SystemSemantic::PrimitiveID},
    {"SV_TARGET", SystemSemantic::Target},
    {"SV_DEPTH", SystemSemantic::Depth},
    {"SV_COVERAGE", SystemSemantic::Coverage},
    {"SV_STENCILREF", SystemSemantic::StencilRef},
    {"SV_TESSFACTOR", SystemSemantic::TessFactor},
    {"SV_INSIDETESSFACTOR", SystemSemantic::InsideTessFactor},
};

// For what HLSL's compiler would have refused.
[[noreturn]] void RefuseDefinition(const std::string& why) {
    std::fprintf(stderr, "Cannot define a shader: %s\n", why.c_str());
    std::abort();
}

std::string ToUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    return upper;
}

// Expects the semantic without its index, in any case. "SV_Target" gives Target and "TexCoord"
// gives None, while an SV_ name without a row in the table is refused.
SystemSemantic Classify(std::string_view stem) {
    const std::string upper = ToUpper(stem);
    for (const auto& [name, system] : kSystemSemantics)
        if (upper == name)
            return system;
    if (upper.empty() || upper.starts_with("SV_"))
        RefuseDefinition("'" + std::string(stem) + "' is no semantic of an input or output");
    return SystemSemantic::None;
}

// The position in the vector is also the register number.
std::optional<uint32_t> FindElement(const std::vector<Element>& elements, auto member, auto value) {
    const auto found = std::ranges::find(elements, value, member);
    return found == elements.end() ? std::nullopt : std::optional<uint32_t>(found - elements.begin());
}

// Covers all that reflection and resource locations are made from.
uint64_t Fingerprint(const ShaderDefinition& shader) {
    const GeometryAttributes& geometry = shader.geometry;
    const HullAttributes& hull = shader.hull;
    // The order of these values is part of the fingerprint; rearranging them changes it.
    const std::vector bytes =
        ToBytes(shader.kind, shader.main, shader.patchConstants, shader.resources, shader.heapUsage, shader.threads,
                shader.domainControlPoints, shader.payloadSize, shader.detectedKind, shader.usesRayQuery,
                shader.rayIntrinsics, geometry.input, geometry.instances, geometry.allowsStreamOut,
                geometry.passthrough, geometry.layerOutput, geometry.viewportOutput, hull.domain, hull.partitioning,
                hull.output, hull.inputControlPoints, hull.outputControlPoints, hull.maxTessFactor);
    return XXH3_64bits(bytes.data(), bytes.size());
}

// Reads the name, kind and fingerprint, which must be filled in before.
std::vector<std::byte> BuildContainer(const RegisteredShader& shader, ShaderBytecodeKind kind) {
    return ContainerBuilder()
        .AddProgram(kind, shader.kind)
        .NameShaders({{shader.name, shader.kind, shader.fingerprint}})
        .Build();
}

struct Registry {
    static Registry& Instance() {
        // Allocated and not freed, so that shaders remain reachable while other static objects are
        // destroyed.
        static Registry* registry = new Registry;
        return *registry;
    }

    std::mutex mutex;
    // A std::map does not move its entries when it grows, which the references and pointers to
    // them depend on.
    std::map<std::string, RegisteredShader, std::less<>> shaders;
    std::map<HLSLSource, const RegisteredShader*> sources;
};

std::string Place(const std::source_location& origin) {
    const std::string_view path = origin.file_name();
    return std::string(path.substr(path.rfind('/') + 1)) + ":" + std::to_string(origin.line());
}

} // namespace

// The index must be written out: "TexCoord" and "TexCoord0" have different keys.
uint64_t SemanticKey(std::string_view nameAndIndex) {
    const std::string upper = ToUpper(nameAndIndex);
    return XXH3_64bits(upper.data(), upper.size());
}

uint32_t Signature::Add(std::string_view semantic, uint8_t componentCount, IRScalarType scalarType,
                        Interpolation interpolation) {
    // Splits "TexCoord12" into "TexCoord" and 12. Without digits the index stays 0, so "Color"
    // becomes "Color0"; "Color01" becomes "Color1" and clashes with it. A semantic of digits alone
    // leaves an empty stem, which Classify refuses.
    const std::string_view stem = semantic.substr(0, semantic.find_last_not_of("0123456789") + 1);
    uint32_t index = 0;
    std::from_chars(stem.end(), semantic.end(), index);
    const std::string name = std::string(stem) + std::to_string(index);
    const Element element{name, SemanticKey(name), index, Classify(stem), componentCount, scalarType};

    const bool isVarying = element.system == SystemSemantic::None;
    if (Find(element.key))
        RefuseDefinition(name + " is declared twice");
    if (Count() == kMaxElements || (isVarying && varyingNames.size() == reference::kMaxVaryings) ||
        (element.system == SystemSemantic::Target && index >= kZRLMaxColorAttachments))
        RefuseDefinition("there is no register for " + name);

    if (isVarying) {
        // Varyings are numbered apart from system values, so the bit must be taken before the name
        // is added below.
        const uint32_t bit = 1u << varyingNames.size();
        // Values that are not floats are flat whatever was asked for.
        if (interpolation == Interpolation::Flat || scalarType != IRScalarType::Float)
            flatMask |= bit;
        else if (interpolation == Interpolation::NoPerspective)
            noPerspectiveMask |= bit;
        varyingNames.push_back(element.key);
    }
    elements.push_back(element);
    return Count() - 1;
}

std::optional<uint32_t> Signature::Find(uint64_t key) const {
    return FindElement(elements, &Element::key, key);
}

std::optional<uint32_t> Signature::Find(SystemSemantic system) const {
    return FindElement(elements, &Element::system, system);
}

const RegisteredShader& RegisterShader(ShaderDefinition definition, std::source_location origin) {
    // Must come before the definition is moved from.
    const uint64_t fingerprint = Fingerprint(definition);
    Registry& registry = Registry::Instance();
    const std::lock_guard lock(registry.mutex);

    // An existing entry is left untouched, and the new definition is then only compared with it.
    const auto [entry, isNew] = registry.shaders.try_emplace(definition.name);
    RegisteredShader& shader = entry->second;
    if (isNew) {
        shader = {std::move(definition), origin, fingerprint};
        shader.dxil = BuildContainer(shader, ShaderBytecodeKind::DXIL);
        shader.dxbc = BuildContainer(shader, ShaderBytecodeKind::DXBC);
    } else if (Place(shader.origin) != Place(origin) || shader.fingerprint != fingerprint) {
        RefuseDefinition("'" + shader.name + "' at " + Place(origin) + " was taken at " + Place(shader.origin));
    }
    return shader;
}

const RegisteredShader* FindShader(std::string_view name) {
    Registry& registry = Registry::Instance();
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.shaders.find(name);
    return found == registry.shaders.end() ? nullptr : &found->second;
}

// Keeps the address of the shader, which should therefore come from the registry. The same source
// registered again replaces the earlier entry.
void RegisterSource(HLSLSource source, const RegisteredShader& shader) {
    std::ranges::sort(source.defines);
    Registry& registry = Registry::Instance();
    const std::lock_guard lock(registry.mutex);
    registry.sources[std::move(source)] = &shader;
}

const RegisteredShader* FindSource(HLSLSource source) {
    // Sorted as in RegisterSource, since the order of the defines would otherwise count in the
    // comparison.
    std::ranges::sort(source.defines);
    Registry& registry = Registry::Instance();
    const std::lock_guard lock(registry.mutex);
    const auto found = registry.sources.find(source);
    return found == registry.sources.end() ? nullptr : found->second;
}

} // namespace converter
