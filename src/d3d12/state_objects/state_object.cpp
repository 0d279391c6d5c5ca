/*
 * Implements what state objects share: turning a description into a model with compiled exports,
 * and answering property queries from that model. TakeDescription drives the work for new objects
 * and additions alike, in a fixed order of parsing, checking, gathering the shared configuration
 * and compiling. The properties object is a member of the state object, and each passes on the
 * interface requests that belong to the other. Its queries look exports up by name and read their
 * compiled results.
 */
#include "d3d12/state_objects/state_object.h"

#include "boundary/log.h"
#include "boundary/text.h"
#include "d3d12/device.h"

using namespace StateObjectBuilder;

namespace {

// A 64-bit result with just the low half set, so it differs from UINT64_MAX.
constexpr UINT64 kNoStackSize = 0xFFFFFFFF;

// A closest-hit shader has its own compiled function, whereas any-hit and intersection shaders are
// merged into one, whose flags tell which of the two it contains. Any other shader name gives
// false.
bool HasShader(const Export& group, std::string_view shader) {
    const Export::Compiled compiled = group.CompiledResults();
    const auto& combined = compiled.compiledAnyHitIntersection;
    if (shader == "closesthit")
        return compiled.compiledFunction != nullptr;
    if (shader == "anyhit")
        return combined && combined->hasAnyHit;
    return shader == "intersection" && combined && combined->hasIntersection;
}

} // namespace

D3D12StateObjectProperties::D3D12StateObjectProperties(D3D12StateObject& owner)
    : TearOff(owner), m_stateObject(owner) {}

HRESULT D3D12StateObjectProperties::QueryInterface(REFIID id, void** object) {
    if (!object)
        return E_POINTER;
    // COM requires one IUnknown pointer per object, so the owner answers for it. The IDs passed on
    // here and those that the owner passes back do not overlap, so no request goes round in
    // circles.
    return IsOneOf<ID3D12StateObject, IUnknown>(id) ? m_stateObject.QueryInterface(id, object)
                                                    : VLMUnknown::QueryInterface(id, object);
}

// Of the owner's interfaces only IUnknown.
void* D3D12StateObjectProperties::AsInterface(REFGUID id) {
    if (IsOneOf<ID3D12StateObjectProperties>(id))
        return GetInterface();
    if (IsOneOf<D3D12StateObjectProperties>(id))
        return this;
    return IsOneOf<VLMUnknown>(id) ? static_cast<VLMUnknown*>(this) : OwnersIdentity(id);
}

// Null for an unknown name and for an export that has no identifier yet. The caller gets a plain
// pointer and no ownership.
void* D3D12StateObjectProperties::GetShaderIdentifier(LPCWSTR exportName) const {
    const std::shared_ptr<Export> entry = m_stateObject.Model()->findExport(stringFromLPCWSTR(exportName));
    return entry ? entry->CompiledResults().shaderIdentifier.get() : nullptr;
}

// The GPU manages the stack, so a shader that exists takes none.
UINT64 D3D12StateObjectProperties::GetShaderStackSize(LPCWSTR exportName) const {
    constexpr std::string_view kSeparator = "::";
    const StateObject& model = *m_stateObject.Model();
    const std::string name = stringFromLPCWSTR(exportName);
    // The whole name is tried first, so a function with "::" in its own name is not split.
    if (const std::shared_ptr<Export> entry = model.findExport(name); entry && entry->AsFunction())
        return 0;

    const size_t separator = name.find(kSeparator);
    if (separator == name.npos)
        return kNoStackSize;
    const std::shared_ptr<Export> group = model.findExport(name.substr(0, separator));
    // "HG::anyhit" splits at 2 into the group "HG" and, from 4 on, the shader "anyhit". A group's
    // name alone has no stack size.
    return group && HasShader(*group, name.substr(separator + kSeparator.size())) ? 0 : kNoStackSize;
}

D3D12StateObject::D3D12StateObject(D3D12Device& device, const D3D12_STATE_OBJECT_DESC& desc)
    : D3D12ChildObject(device), m_model(std::make_shared<StateObject>()) {
    device.GetZirelDevice()->setShouldMaximizeConcurrentCompilation(true);
    // Tests whether there is a list at all: an empty one is a success.
    if (!TakeDescription(desc, false))
        m_constructionResult = E_INVALIDARG;
}

// The model is copied, so that additions to the new object leave the source's model alone. The
// properties are left out of this list on purpose: their default initializer binds them to the new
// object, not to the source.
D3D12StateObject::D3D12StateObject(const D3D12StateObject& source)
    : VLMUnknown(),
      D3D12ChildObject(source.OwningDevice()),
      m_model(std::make_shared<StateObject>(*source.m_model)),
      m_functions(source.m_functions),
      m_shared(source.m_shared) {}

D3D12StateObject::~D3D12StateObject() = default;

HRESULT D3D12StateObject::QueryInterface(REFIID id, void** object) {
    if (!object)
        return E_POINTER;
    return IsOneOf<ID3D12StateObjectProperties, ID3D12PipelineState>(id) ? m_properties.QueryInterface(id, object)
                                                                         : VLMUnknown::QueryInterface(id, object);
}

std::optional<D3D12StateObject::Functions> D3D12StateObject::TakeDescription(const D3D12_STATE_OBJECT_DESC& desc,
                                                                             bool isAddition) {
    const std::optional names = ParseStateObjectInto(OwningDevice(), *m_model, desc, isAddition);
    if (!names)
        return std::nullopt;
    // Covers the exports from before an addition too, so an addition with another configuration
    // fails. It must come before the configuration is inherited, which dereferences both configs
    // unchecked.
    if (!m_model->exportsHaveMatchingPipelineAndShaderConfigs()) {
        VLM_ERROR("All exports of a state object must have the same pipeline and shader configuration");
        return std::nullopt;
    }
    InheritPipelineConfigAndShaderConfigFromExports();
    FillShaderInformationMasks();
    // Only the first description of a raytracing pipeline passes false here; collections and
    // additions ask for binaries.
    return CompileNewResolvedExports(*names, isAddition || !m_model->IsRaytracingPipeline());
}

// The exports are known to agree, so the first speaks for all.
void D3D12StateObject::InheritPipelineConfigAndShaderConfigFromExports() {
    for (const auto& [name, entry] : m_model->exports) {
        // Such an export may lack the configs that are read below. If no export needs them, the
        // shared values stay as they were.
        if (!entry->NeedsConfigs())
            continue;
        const Associations associations = entry->ResolveAssociations();
        m_shared.maxRecursionDepth = static_cast<int32_t>(associations.pipelineConfig->maxTraceRecursionDepth);
        m_shared.pipelineFlags = associations.pipelineConfig->flags;
        m_shared.maxAttributeSize = associations.shaderConfig->maxAttributeSizeInBytes;
        return;
    }
}
