/*
 * Implements the model that a description is parsed into: containers of named subobjects and
 * exports, and the hit groups that refer to shaders by name. An export gathers one associated
 * subobject per type, either directly or from another export, and the resolved set is what gets
 * compared and compiled with. Its associations are read and written under the export's lock, since
 * state objects share exports between them. Comparisons go by content, so separate subobjects with
 * equal values agree.
 */
#include "d3d12/state_objects/state_object_builder.h"

#include "boundary/text.h"

#include <algorithm>

namespace StateObjectBuilder {
namespace {

bool AreEqual(const ShaderConfig& a, const ShaderConfig& b) {
    return a.maxPayloadSizeInBytes == b.maxPayloadSizeInBytes && a.maxAttributeSizeInBytes == b.maxAttributeSizeInBytes;
}

bool AreEqual(const PipelineConfig& a, const PipelineConfig& b) {
    return a.maxTraceRecursionDepth == b.maxTraceRecursionDepth && a.flags == b.flags;
}

template <SubobjectType Type>
bool AreEqual(const RootSignatureSubobject<Type>& a, const RootSignatureSubobject<Type>& b) {
    // A subobject without a root signature equals nothing, not even itself.
    return a.rootSignature && b.rootSignature && a.rootSignature->BindingHash() == b.rootSignature->BindingHash();
}

template <class T>
bool Match(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
    // Two absent subobjects match, but an absent one never matches a present one.
    return a && b ? AreEqual(*a, *b) : a == b;
}

bool ConfigsMatch(const ResolvedFunctionAssociations& a, const ResolvedFunctionAssociations& b) {
    return Match(a.shaderConfig, b.shaderConfig) && Match(a.pipelineConfig, b.pipelineConfig);
}

} // namespace

const char* SubobjectTypeName(SubobjectType type) {
    // In the order of the SubobjectType values. The assertion below checks the number of names,
    // not their order.
    constexpr const char* kNames[] = {
        "Invalid",
        "HitGroup",
        "Function",
        "DXILContainer",
        "ShaderConfig",
        "PipelineConfig",
        "ObjectConfig",
        "ExportAssociation",
        "StateObject",
        "GlobalRootSignature",
        "LocalRootSignature",
        "NodeMask",
        "Export",
        "Library",
    };
    static_assert(std::size(kNames) == kSubobjectTypeCount);
    return size_t(type) < kSubobjectTypeCount ? kNames[size_t(type)] : nullptr;
}

// The first subobject of that name wins.
std::shared_ptr<SubobjectBase> ContainerSubobjectBase::findSubobject(std::string_view name) const {
    const auto found = std::ranges::find(subobjects, name, &SubobjectBase::name);
    return found == subobjects.end() ? nullptr : *found;
}

std::shared_ptr<Export> ContainerSubobjectBase::findExport(const std::string& name) const {
    const auto found = exports.find(name);
    return found == exports.end() ? nullptr : found->second;
}

bool StateObject::exportsHaveMatchingPipelineAndShaderConfigs() const {
    std::optional<ResolvedFunctionAssociations> first;
    for (const auto& [name, entry] : exports) {
        if (!entry->NeedsConfigs())
            continue;
        const ResolvedFunctionAssociations associations = entry->ResolveAssociations();
        if (!first)
            first = associations;
        // The explicit null tests are needed because Match takes two absent configs as equal. The
        // first export is tested as well, against itself, so its missing config is noticed too.
        // Comparing with the first is enough, as equality carries over between the rest.
        if (!associations.pipelineConfig || !associations.shaderConfig || !ConfigsMatch(associations, *first))
            return false;
    }
    return true;
}

// Closest hit comes before any hit here, the reverse of RuntimeSubobject::HitGroup. All three are
// string views, so the compiler does not notice a swap.
HitGroup::HitGroup(uint32_t type, std::string_view closestHit, std::string_view anyHit, std::string_view intersection)
    : hitGroupType(type),
      shaders{{{DXILShaderKind::ClosestHit, std::string(closestHit)},
               {DXILShaderKind::AnyHit, std::string(anyHit)},
               {DXILShaderKind::Intersection, std::string(intersection)}}} {}

// What is no shader of the right kind counts as not found.
void HitGroup::Resolve(const ContainerSubobjectBase& scope) {
    for (Shader& shader : shaders) {
        // Keeps what an earlier call found, so a group can be resolved against several scopes in
        // turn. A shader that is not found stays unresolved without an error.
        if (!shader.IsUnresolved())
            continue;
        if (std::shared_ptr<Export> found = scope.findExport(shader.name);
            found && found->IsFunctionOfKind(shader.kind))
            shader.source = std::move(found);
    }
}

bool HitGroup::IsEmpty() const {
    return std::ranges::all_of(shaders, [](const Shader& shader) { return shader.name.empty(); });
}

bool HitGroup::HasUnresolvedShader() const {
    return std::ranges::any_of(shaders, &Shader::IsUnresolved);
}

// Takes along the associations and the collection mark, but no compiled results; whether those
// still apply is for the callers to decide. The copy needs no lock, as no one else can see it yet.
std::shared_ptr<Export> Export::Duplicate(std::string newName, std::shared_ptr<SubobjectBase> newTarget) const {
    auto copy = std::make_shared<Export>(std::move(newName), std::move(newTarget));
    if (fromExistingCollection)
        copy->fromExistingCollection.Raise();
    copy->m_associations = CurrentAssociations();
    return copy;
}

// The target is the same, so its compiled results hold under the new name too.
std::shared_ptr<Export> Export::Copy(std::string newName) const {
    std::shared_ptr<Export> copy = Duplicate(std::move(newName), target);
    copy->m_compiled = CompiledResults();
    return copy;
}

// Results compiled for the old target would not fit the new one, so they are left behind.
std::shared_ptr<Export> Export::CopyUncompiled(std::shared_ptr<SubobjectBase> newTarget) const {
    return Duplicate(exportName, std::move(newTarget));
}

Export::Associations Export::CurrentAssociations() const {
    std::scoped_lock lock(m_lock);
    return m_associations;
}

void Export::Associate(std::shared_ptr<SubobjectBase> subobject, AssociationKind kind) {
    std::scoped_lock lock(m_lock);
    AssociationSlot& slot = m_associations[size_t(subobject->type())];
    const bool isOfDescription = kind == AssociationKind::Description;
    // A library association replaces whatever is there. One from the description replaces only an
    // overridable entry, and then is not overridable itself, so the first of two from the
    // description stays. Any other kind just fills an empty slot. For example, a default shader
    // config gives way to one that the description associates.
    if (!slot.subobject || kind == AssociationKind::LibraryAssociation || (isOfDescription && slot.overridable))
        slot = {std::move(subobject), !isOfDescription};
}

void Export::InheritAssociations(const Export& shader) {
    // Taken before locking this export, so that two locks are never held at once and exports that
    // inherit from each other cannot deadlock.
    Associations inherited = shader.CurrentAssociations();
    std::scoped_lock lock(m_lock);
    for (size_t type = 0; type < kSubobjectTypeCount; ++type) {
        // Own associations win over inherited ones. The slot is taken whole, so an inherited entry
        // stays as overridable as it was.
        if (!m_associations[type].subobject)
            m_associations[type] = std::move(inherited[type]);
    }
}

ResolvedFunctionAssociations Export::ResolveAssociations() const {
    const auto read = [this]<class T>(std::shared_ptr<const T>& subobject) {
        // The cast holds because Associate files each subobject under its own type. It reads the
        // slots without locking, so it may be called only once the lock below is held.
        subobject = std::static_pointer_cast<const T>(m_associations[size_t(T::kType)].subobject);
    };
    ResolvedFunctionAssociations resolved;
    // One lock spans all four reads, so the result is not a mix of two states.
    std::scoped_lock lock(m_lock);
    read(resolved.globalRootSignature);
    read(resolved.localRootSignature);
    read(resolved.shaderConfig);
    read(resolved.pipelineConfig);
    return resolved;
}

bool Export::isTopLevelExport() const {
    using enum DXILShaderKind;
    // Closest-hit, any-hit and intersection shaders are reached through a hit group and do not
    // count on their own.
    return AsHitGroup() || (AsFunction() && !IsFunctionOfKind(Intersection) && !IsFunctionOfKind(AnyHit) &&
                            !IsFunctionOfKind(ClosestHit));
}

bool Export::isFullyCompiled(bool ignoreAssociations) const {
    if (!isTopLevelExport() || !(ignoreAssociations || ResolveAssociations().IsComplete()))
        return false;
    // The identifier comes last, once all the functions are there.
    return CompiledResults().shaderIdentifier != nullptr;
}

bool Export::binaryCompile(bool separate, RayGenMode mode) const {
    // The conditional spans the whole expression: for a ray-generation shader the mode alone
    // decides, and neither a separate build nor coming from a collection matters.
    return IsRayGeneration() ? mode == RayGenMode::BinaryIndirection : separate || fromExistingCollection;
}

ExportRequest::ExportRequest(const D3D12_EXPORT_DESC& desc)
    : name(stringFromLPCWSTR(desc.Name)), source(stringFromLPCWSTR(desc.ExportToRename)), isRenamed(!source.empty()) {
    // Done after isRenamed was derived from the empty source. Name "B" with ExportToRename "A"
    // gives source "A" and a rename; name "A" alone gives source "A" and none.
    if (!isRenamed)
        source = name;
}

// False for hit groups, even with equal associations. Root signatures that both lack count as
// matching.
bool CompareFunctionAssociations(const Export& first, const Export& second) {
    const ResolvedFunctionAssociations a = first.ResolveAssociations(), b = second.ResolveAssociations();
    return first.AsFunction() && second.AsFunction() && Match(a.globalRootSignature, b.globalRootSignature) &&
           Match(a.localRootSignature, b.localRootSignature) && ConfigsMatch(a, b);
}

std::vector<std::shared_ptr<SubobjectBase>> FindDefaults(const ContainerSubobjectBase& scope) {
    constexpr SubobjectType kTypes[] = {GlobalRootSignature::kType, LocalRootSignature::kType, ShaderConfig::kType,
                                        PipelineConfig::kType, NodeMask::kType};
    std::vector<std::shared_ptr<SubobjectBase>> defaults;
    for (const SubobjectType type : kTypes) {
        const auto found = std::ranges::find_if(scope.subobjects, [type](const auto& subobject) {
            // Takes the first of each type that no association names, so the marks must be set
            // before this runs. Of two shader configs with the first explicitly associated, the
            // second is the default.
            return subobject->type() == type && !subobject->explicitlyAssociated;
        });
        if (found != scope.subobjects.end())
            defaults.push_back(*found);
    }
    return defaults;
}

} // namespace StateObjectBuilder
