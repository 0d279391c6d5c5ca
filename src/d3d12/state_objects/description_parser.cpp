// From a D3D12_STATE_OBJECT_DESC to the model: the subobjects, the export table and what is associated with each
// export.

#include "boundary/text.h"
#include "d3d12/device_switches.h"
#include "d3d12/state_objects/rejection.h"
#include "d3d12/state_objects/state_object.h"

#include <algorithm>

namespace StateObjectBuilder {
namespace {

// With more of them, a pipeline for each pays better than one that links them all.
constexpr size_t kMaxLinkedRayGenerationShaders = 2;

// The cast trusts the caller to pick the Desc that belongs to subobject.Type. A null pDesc has
// already been turned away by ReadTypeAndFlags for the types read this way. The result points into
// the application's description, so it must not outlive it.
template <class Desc>
const Desc& DescOf(const D3D12_STATE_SUBOBJECT& subobject) {
    return *static_cast<const Desc*>(subobject.pDesc);
}

// The last library that has it counts, also among those of included collections.
std::shared_ptr<SubobjectBase> FindInLibraries(const StateObject& model, const std::string& name) {
    // Runs from the last index down to 0. The test comes before the decrement, so an empty list
    // ends at once and the unsigned index is not used after it wraps.
    for (size_t index = model.subobjects.size(); index-- > 0;) {
        const SubobjectBase& container = *model.subobjects[index];
        const StateObject* collection = container.As<StateObject>();
        // An included collection is itself a StateObject in the list, so it is searched by
        // recursion with the same last-first order. A null answer lets the loop go on to the
        // subobject before it.
        if (auto found = collection ? FindInLibraries(*collection, name) : container.findSubobject(name))
            return found;
    }
    return nullptr;
}

// Serves a single Parse call. The steps write straight into the model, so after a rejection it
// holds what the earlier steps had put there. The device, the model and the description are held
// by reference and have to outlive the parser.
class DescriptionParser {
public:
    DescriptionParser(D3D12Device& device, StateObject& model, const D3D12_STATE_OBJECT_DESC& desc, bool isAddition)
        : m_device(device), m_model(model), m_desc(desc), m_isAddition(isAddition) {}

    // The order matters: the type and the flags steer the later steps, hit groups need the exports
    // of the libraries and collections, and associations need the hit groups to exist. The result
    // is the names of exports to compile, or nullopt if the description is rejected.
    std::optional<std::vector<std::string>> Parse() {
        if (!ReadTypeAndFlags())
            return std::nullopt;
        // Must run before new subobjects are taken, while the model still holds just the exports
        // from before this description.
        NoteCompiledExports();
        if (!TakeSubobjects() || !TakeHitGroups() || !ApplyAssociations())
            return std::nullopt;
        // Functions get their defaults first, because InheritIntoHitGroups compares and passes on
        // the associations of the functions. Hit groups get theirs after they have inherited.
        ApplyDefaults(SubobjectType::Function);
        if (!InheritIntoHitGroups())
            return std::nullopt;
        // Counts the ray generation exports and looks at the included collections, so it has to
        // wait until all of these have been taken.
        ChooseRayGenMode();
        ApplyDefaults(SubobjectType::HitGroup);
        return ExportsToCompile();
    }

private:
    std::span<const D3D12_STATE_SUBOBJECT> Subobjects() const { return {m_desc.pSubobjects, m_desc.NumSubobjects}; }

    // Stops at the first for which `visit` answers false.
    bool ForEach(D3D12_STATE_SUBOBJECT_TYPE type, auto visit) const {
        // A subobject of another type counts as passed, so the answer is also true when the
        // description has none of the wanted type.
        return std::ranges::all_of(Subobjects(), [&](const D3D12_STATE_SUBOBJECT& subobject) {
            return subobject.Type != type || visit(subobject);
        });
    }

    // Checks the whole array before anything is read through pDesc, so the later steps can use
    // DescOf without a null check. It also gathers the flags that the rest of the parsing depends
    // on.
    bool ReadTypeAndFlags() {
        if (m_desc.NumSubobjects && !m_desc.pSubobjects)
            return VLM_REJECT("The state object's subobjects are missing");
        for (const D3D12_STATE_SUBOBJECT& subobject : Subobjects()) {
            // Types beyond this one may come without a description, since Take lets them pass
            // unread.
            if (!subobject.pDesc && subobject.Type <= D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG1)
                return VLM_REJECT("A subobject of type %u has no description", subobject.Type);
            // Several configurations add up: a flag set in one of them holds for the whole object.
            if (subobject.Type == D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG)
                m_flags |= DescOf<D3D12_STATE_OBJECT_CONFIG>(subobject).Flags;
        }

        const bool allowsAdditions = m_flags & D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS;
        if (m_isAddition) {
            // An addition leaves the type and the permissions of the model as they are. It needs
            // three things at once: a raytracing pipeline to add to, that pipeline's own
            // permission, and the flag in the new description.
            return (m_model.IsRaytracingPipeline() && m_model.allowStateObjectAdditions && allowsAdditions) ||
                   VLM_REJECT("Both a raytracing pipeline and its addition must allow additions");
        }
        m_model.allowStateObjectAdditions = allowsAdditions;
        // For another type, such as an executable, the model keeps the type it already has.
        if (IsCollection() || m_desc.Type == D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE)
            m_model.stateObjectType = m_desc.Type;
        // TakeExport reads this later, when a pipeline includes the collection, to decide whether
        // an incomplete export has to be copied.
        m_model.allowLocalDependenciesOnExternalDefinitions =
            IsCollection() && (m_flags & D3D12_STATE_OBJECT_FLAG_ALLOW_LOCAL_DEPENDENCIES_ON_EXTERNAL_DEFINITIONS);
        return true;
    }

    bool IsCollection() const { return m_desc.Type == D3D12_STATE_OBJECT_TYPE_COLLECTION; }

    // Not by name: an addition may bring another export under the same one.
    void NoteCompiledExports() {
        for (const auto& [name, entry] : m_model.exports) {
            if (entry->isFullyCompiled(m_model.IsRaytracingPipeline()))
                m_alreadyCompiled.insert(entry);
        }
    }

    // Remembers the subobject under the address of its description, because an association refers
    // to it by that pointer. The map takes its copy before the move into the list. The answer is
    // always true, so that callers can return it directly.
    bool Record(const D3D12_STATE_SUBOBJECT& described, std::shared_ptr<SubobjectBase> subobject) {
        m_subobjectOf[&described] = subobject;
        m_model.subobjects.push_back(std::move(subobject));
        return true;
    }

    bool TakeSubobjects() {
        // Goes through the description in its order and stops at the first failure. Where two
        // subobjects bring an export of the same name, the later one replaces the earlier one.
        return std::ranges::all_of(Subobjects(), [this](const auto& subobject) { return Take(subobject); });
    }

    bool Take(const D3D12_STATE_SUBOBJECT& subobject) {
        switch (subobject.Type) {
        case D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG:
            return Record(subobject,
                          std::make_shared<ObjectConfig>(DescOf<D3D12_STATE_OBJECT_CONFIG>(subobject).Flags));
        case D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE:
            return Record(subobject, std::make_shared<GlobalRootSignature>(::As<D3D12RootSignature>(
                                         DescOf<D3D12_GLOBAL_ROOT_SIGNATURE>(subobject).pGlobalRootSignature)));
        case D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE:
            return Record(subobject, std::make_shared<LocalRootSignature>(::As<D3D12RootSignature>(
                                         DescOf<D3D12_LOCAL_ROOT_SIGNATURE>(subobject).pLocalRootSignature)));
        case D3D12_STATE_SUBOBJECT_TYPE_NODE_MASK:
            return Record(subobject, std::make_shared<NodeMask>(DescOf<D3D12_NODE_MASK>(subobject).NodeMask));
        case D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY: return TakeLibrary(subobject);
        case D3D12_STATE_SUBOBJECT_TYPE_EXISTING_COLLECTION: return TakeCollection(subobject);
        case D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG:
            return Record(subobject, std::make_shared<ShaderConfig>(DescOf<D3D12_RAYTRACING_SHADER_CONFIG>(subobject)));
        // The older configuration has a recursion depth but no flags. Filling just the first
        // member of the newer struct leaves the flags at zero, so both forms end up as the same
        // PipelineConfig.
        case D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG:
            return Record(subobject, std::make_shared<PipelineConfig>(D3D12_RAYTRACING_PIPELINE_CONFIG1{
                                         DescOf<D3D12_RAYTRACING_PIPELINE_CONFIG>(subobject).MaxTraceRecursionDepth}));
        case D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG1:
            return Record(subobject,
                          std::make_shared<PipelineConfig>(DescOf<D3D12_RAYTRACING_PIPELINE_CONFIG1>(subobject)));
        // Hit groups and associations are skipped here and get their own passes, since they may
        // refer to subobjects that come later in the array. Unknown types are ignored, not
        // rejected.
        default: return true;
        }
    }

    bool TakeLibrary(const D3D12_STATE_SUBOBJECT& subobject) {
        const auto library = CreateDXILContainer(m_device, DescOf<D3D12_DXIL_LIBRARY_DESC>(subobject));
        if (!library)
            return false;
        // The model shares the Export objects with the library, so an association made through the
        // model is also seen through the library. The container was created for this description
        // alone.
        for (const auto& [name, entry] : library->exports)
            m_model.exports[name] = entry;
        return Record(subobject, library);
    }

    bool TakeCollection(const D3D12_STATE_SUBOBJECT& subobject) {
        const auto& desc = DescOf<D3D12_EXISTING_COLLECTION_DESC>(subobject);
        const auto* object = ::As<D3D12StateObject>(desc.pExistingCollection);
        // The null test has to come first, because the type is read through the pointer. A count
        // of exports without an array is refused before the span below is built from them.
        if (!object || object->GetStateObjectType() != D3D12_STATE_OBJECT_TYPE_COLLECTION ||
            (desc.NumExports && !desc.pExports))
            return VLM_REJECT("The description of an existing collection is malformed");

        const std::shared_ptr<StateObject>& collection = object->Model();
        // No export list means that the whole collection is taken under its own names. The loop
        // after this block then runs over an empty span.
        if (desc.NumExports == 0) {
            for (const auto& [name, entry] : collection->exports)
                TakeExport(*collection, name, entry, false);
        }
        for (const D3D12_EXPORT_DESC& exportDesc : std::span(desc.pExports, desc.NumExports)) {
            // The source is looked up in the collection and the name becomes the key in this
            // model. An export A that is renamed to B is found as A and stored as B.
            const ExportRequest wanted(exportDesc);
            const std::shared_ptr<Export> entry = collection->findExport(wanted.source);
            if (!entry)
                return VLM_REJECT("A collection does not export '%s'", wanted.source.c_str());
            TakeExport(*collection, wanted.name, entry, wanted.isRenamed);
        }
        // The collection's own model is recorded, not a copy. It stays alive with this model, and
        // FindInLibraries can search inside it.
        return Record(subobject, collection);
    }

    // Normally the collection and the pipeline share one Export, and with it the compiled results.
    // It is copied where this pipeline needs it in another form, under another name or with
    // associations of its own.
    void TakeExport(const StateObject& collection, const std::string& name, std::shared_ptr<Export> entry,
                    bool isRenamed) {
        // A shader that was compiled as a kernel cannot go into the function table of a pipeline that stays indirect.
        const bool needsOtherForm = entry->IsRayGeneration() && collection.rayGenMode == RayGenMode::OwnPipelines &&
                                    m_isAddition && m_model.rayGenMode != RayGenMode::OwnPipelines;
        if (needsOtherForm)
            entry = entry->CopyUncompiled(entry->target);
        else if (isRenamed ||
                 (collection.allowLocalDependenciesOnExternalDefinitions && !entry->ResolveAssociations().IsComplete()))
            entry = entry->Copy(entry->exportName);

        // Raised after the possible copy, so that the mark is on the object that the model keeps.
        entry->fromExistingCollection.Raise();
        m_model.exports[name] = std::move(entry);
        m_model.includesExistingCollection = true;
        // Once one included collection has a ray generation shader this stays set.
        // ChooseRayGenMode then no longer picks LinkedIndirection.
        m_model.includedCollectionHasRayGeneration |= collection.hasRayGeneration;
    }

    // Runs after every library and collection has been taken, so a hit group may stand before the
    // library that has its shaders.
    bool TakeHitGroups() {
        // The visitor returns what Record returns, which is always true, so there is no failure to
        // pass on from this pass.
        ForEach(D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP, [this](const D3D12_STATE_SUBOBJECT& subobject) {
            const auto& desc = DescOf<D3D12_HIT_GROUP_DESC>(subobject);
            const auto group = std::make_shared<HitGroup>(desc.Type, stringFromLPCWSTR(desc.ClosestHitShaderImport),
                                                          stringFromLPCWSTR(desc.AnyHitShaderImport),
                                                          stringFromLPCWSTR(desc.IntersectionShaderImport));
            // Looks the shaders up among the exports taken so far. Those it does not find remain
            // unresolved.
            group->Resolve(m_model);
            const std::string name = stringFromLPCWSTR(desc.HitGroupExport);
            m_model.exports[name] = std::make_shared<Export>(name, group);
            return Record(subobject, group);
        });
        // A pipeline must have every shader of its hit groups now. A collection may keep gaps, and
        // CanCompile then holds such a hit group back.
        return !m_model.IsRaytracingPipeline() || ResolveExternalShaders();
    }

    // A hit group of a library or a collection may name shaders of another. The pipeline completes a copy, since the
    // next pipeline may find others under these names.
    bool ResolveExternalShaders() {
        // Works with iterators because the value is replaced in place. The keys do not change, so
        // the walk goes on undisturbed.
        for (auto entry = m_model.exports.begin(); entry != m_model.exports.end(); ++entry) {
            const HitGroup* group = entry->second->AsHitGroup();
            if (!group || !group->HasUnresolvedShader())
                continue;
            auto completed = std::make_shared<HitGroup>(*group);
            completed->Resolve(m_model);
            if (completed->HasUnresolvedShader())
                return VLM_REJECT("Hit group '%s' names a shader that the pipeline lacks", entry->first.c_str());
            // The completed group differs from the one that the old export stood for, so its
            // export starts without compiled results.
            entry.value() = entry->second->CopyUncompiled(std::move(completed));
        }
        return true;
    }

    // Associations by pointer come first, then those that name a subobject of a library. The
    // second pass is skipped if the first one fails.
    bool ApplyAssociations() {
        return ForEach(D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION,
                       [this](const auto& subobject) {
                           return Apply(DescOf<D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION>(subobject));
                       }) &&
               ForEach(D3D12_STATE_SUBOBJECT_TYPE_DXIL_SUBOBJECT_TO_EXPORTS_ASSOCIATION, [this](const auto& subobject) {
                   return Apply(DescOf<D3D12_DXIL_SUBOBJECT_TO_EXPORTS_ASSOCIATION>(subobject));
               });
    }

    bool Apply(const D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION& association) {
        // Makes no link and does not raise explicitlyAssociated, so the subobject is not marked as
        // bound to particular exports.
        if (association.NumExports == 0)
            return true;
        // The lookup is by address, so the pointer must lead to an element of this same array. A
        // copy of the struct with equal contents is not found, nor is an element that was not
        // recorded.
        const auto found = m_subobjectOf.find(association.pSubobjectToAssociate);
        if (found == m_subobjectOf.end())
            return VLM_REJECT("An association names a subobject that is not of its description");
        return Associate(found->second, association.pExports, association.NumExports);
    }

    // Without exports it makes the library's subobject a default, ahead of those of the description.
    bool Apply(const D3D12_DXIL_SUBOBJECT_TO_EXPORTS_ASSOCIATION& association) {
        const std::string name = stringFromLPCWSTR(association.SubobjectToAssociate);
        const std::shared_ptr<SubobjectBase> subobject = FindInLibraries(m_model, name);
        // A collection may name a subobject that none of its libraries has; the association is
        // then dropped without an error. For a pipeline this is a rejection.
        if (!subobject)
            return !m_model.IsRaytracingPipeline() || VLM_REJECT("No library defines subobject '%s'", name.c_str());
        m_model.associatedLibrarySubobjects.push_back(subobject);
        if (association.NumExports != 0)
            return Associate(subobject, association.pExports, association.NumExports);
        // Kept aside until ApplyDefaults runs, when the remaining associations have been read too.
        m_defaults.push_back(subobject);
        return true;
    }

    // Both callers have ruled out a count of zero, so missing names are an error here. A name that
    // is not an export rejects the description, though the names before it in the list are linked
    // by then.
    bool Associate(const std::shared_ptr<SubobjectBase>& subobject, const LPCWSTR* names, UINT count) {
        const char* const type = SubobjectTypeName(subobject->type());
        if (!names)
            return VLM_REJECT("The exports that a %s is associated with are missing", type);
        subobject->explicitlyAssociated.Raise();
        for (const LPCWSTR wideName : std::span(names, count)) {
            const std::string name = stringFromLPCWSTR(wideName);
            const std::shared_ptr<Export> entry = m_model.findExport(name);
            if (!entry)
                return VLM_REJECT("A %s is associated with '%s', which is no export", type, name.c_str());
            entry->Associate(subobject, AssociationKind::Description);
        }
        return true;
    }

    // Parse calls this twice, for functions and later for hit groups, and exports of another type
    // are passed over. The defaults that came from associations in m_defaults are put in front of
    // those that FindDefaults reports.
    void ApplyDefaults(SubobjectType targetType) {
        std::vector<std::shared_ptr<SubobjectBase>> defaults = FindDefaults(m_model);
        defaults.insert(defaults.begin(), m_defaults.begin(), m_defaults.end());
        for (const auto& [name, entry] : m_model.exports) {
            if (entry->target->type() != targetType)
                continue;
            for (const std::shared_ptr<SubobjectBase>& subobject : defaults)
                entry->Associate(subobject, AssociationKind::Description);
        }
    }

    // A hit group is compiled with one set of associations, so its shaders have to agree. With
    // three resolved shaders, the second and the third are compared with the first, and the group
    // then inherits from all three.
    bool InheritIntoHitGroups() {
        for (const auto& [name, entry] : m_model.exports) {
            const HitGroup* group = entry->AsHitGroup();
            if (!group)
                continue;
            const Export* first = nullptr;
            for (const HitGroup::Shader& shader : group->shaders) {
                // An empty slot, or a shader that a collection has not resolved yet, has nothing
                // to compare or to pass on.
                if (!shader.source)
                    continue;
                if (!first)
                    first = shader.source.get();
                else if (!CompareFunctionAssociations(*first, *shader.source))
                    return VLM_REJECT("The shaders of hit group '%s' differ in their associations", name.c_str());
                entry->InheritAssociations(*shader.source);
            }
        }
        return true;
    }

    // What an addition finds compiled is either kernels or table functions, and its own shaders must be alike.
    void ChooseRayGenMode() {
        // Counts over the whole model, so for an addition the ray generation shaders from before
        // are included.
        const size_t count =
            std::ranges::count_if(m_model.exports, [](const auto& entry) { return entry.second->IsRayGeneration(); });
        m_model.hasRayGeneration |= count != 0;
        if (m_desc.Type == D3D12_STATE_OBJECT_TYPE_EXECUTABLE ||
            (m_isAddition && m_model.rayGenMode == RayGenMode::OwnPipelines))
            return;

        // A pipeline with two ray generation shaders and none from a collection is linked. With
        // three it gets OwnPipelines if the switch is on, else BinaryIndirection. An addition that
        // brings the count from two to three gets BinaryIndirection, whatever the switch says. A
        // collection does not take the first branch.
        if (!IsCollection() && !m_model.includedCollectionHasRayGeneration && count <= kMaxLinkedRayGenerationShaders)
            m_model.rayGenMode = RayGenMode::LinkedIndirection;
        else if (D3D12DeviceSwitches::SupportRayGenICB && !m_isAddition)
            m_model.rayGenMode = RayGenMode::OwnPipelines;
        else
            m_model.rayGenMode = RayGenMode::BinaryIndirection;
    }

    // A collection leaves what is still incomplete to the pipeline that includes it.
    bool CanCompile(const Export& entry) const {
        // Nothing is left open in a pipeline, since ResolveExternalShaders has rejected hit groups
        // with gaps.
        if (m_model.IsRaytracingPipeline())
            return true;
        if (entry.AsHitGroup() && entry.AsHitGroup()->HasUnresolvedShader())
            return false;
        // Without the flag, a collection compiles with the associations it has. With the flag, an
        // export waits until they are complete.
        return !(m_flags & D3D12_STATE_OBJECT_FLAG_ALLOW_EXTERNAL_DEPENDENCIES_ON_LOCAL_DEFINITIONS) ||
               entry.ResolveAssociations().IsComplete();
    }

    std::vector<std::string> ExportsToCompile() const {
        std::vector<std::string> names;
        for (const auto& [name, entry] : m_model.exports) {
            // Compiled exports are recognised by object, so a new export that took over the name
            // of an old one is still compiled.
            if (entry->isTopLevelExport() && !m_alreadyCompiled.contains(entry) && CanCompile(*entry))
                names.push_back(name);
        }
        return names;
    }

    D3D12Device& m_device;
    StateObject& m_model;
    // Has to stay in place during parsing, since the keys of m_subobjectOf are addresses in its
    // array.
    const D3D12_STATE_OBJECT_DESC& m_desc;
    const bool m_isAddition;

    uint32_t m_flags = 0; // of all its configurations
    // Holds the exports themselves, so one that is replaced in the model stays alive and its
    // address cannot come back as that of a new export.
    HashSet<std::shared_ptr<Export>> m_alreadyCompiled;
    HashMap<const D3D12_STATE_SUBOBJECT*, std::shared_ptr<SubobjectBase>> m_subobjectOf;
    // Library subobjects named by an association without exports, in the order of the description.
    std::vector<std::shared_ptr<SubobjectBase>> m_defaults;
};

} // namespace

// An empty list is a success with nothing to compile; nullopt means that the description was
// rejected.
std::optional<std::vector<std::string>> ParseStateObjectInto(D3D12Device& device, StateObject& model,
                                                             const D3D12_STATE_OBJECT_DESC& desc, bool isAddition) {
    return DescriptionParser(device, model, desc, isAddition).Parse();
}

} // namespace StateObjectBuilder
