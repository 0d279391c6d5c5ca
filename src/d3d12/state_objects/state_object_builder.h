#pragma once

// The model that a state-object description is parsed into: typed subobjects and a table of named exports.
//
// One thread fills a model, after which its table and lists stay as they are. Subobjects and exports are shared with
// the models of other state objects, which may be parsed at the same time: what changes in those is guarded.

#include "boundary/hash_map.h"
#include "boundary/ref.h"
#include "d3d12/root_signature.h"
#include "os/lock.h"
#include "shaders/bytecode.h"

#include <array>
#include <memory>
#include <string>

struct D3D12StateObjectCompiledFunction;
struct ShaderIdentifier;

namespace StateObjectBuilder {

// Also the index of the export's slot that a subobject of the type is associated in.
enum class SubobjectType : uint8_t {
    Invalid,
    HitGroup,
    Function,
    DXILContainer,
    ShaderConfig,
    PipelineConfig,
    ObjectConfig,
    ExportAssociation,
    StateObject,
    GlobalRootSignature,
    LocalRootSignature,
    NodeMask,
    Export,
    Library,
};
inline constexpr size_t kSubobjectTypeCount = size_t(SubobjectType::Library) + 1;

// Null for a number that is no type.
const char* SubobjectTypeName(SubobjectType);

enum class RayGenMode : uint8_t {
    OwnPipelines,      // one for each ray-generation shader, chosen on the GPU through indirect command buffers
    LinkedIndirection, // one pipeline, with the ray-generation functions linked in
    BinaryIndirection, // one pipeline, with the ray-generation functions compiled on their own
};

class Export;

// A flag that any thread may raise.
class SharedFlag {
public:
    SharedFlag() = default;
    SharedFlag(const SharedFlag& other) : m_raised(bool(other)) {}

    void Raise() { m_raised.store(true, std::memory_order_relaxed); }
    explicit operator bool() const { return m_raised.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> m_raised = false;
};

struct SubobjectBase {
    virtual ~SubobjectBase() = default;

    virtual bool isContainer() const { return false; }
    virtual std::shared_ptr<SubobjectBase> findSubobject(std::string_view) const { return nullptr; }
    virtual std::shared_ptr<Export> findExport(const std::string&) const { return nullptr; }
    virtual SubobjectType type() const = 0;

    // Null when it is of another type.
    template <class T>
    const T* As() const {
        return type() == T::kType ? static_cast<const T*>(this) : nullptr;
    }

    std::string name;                // of what a DXIL library defines
    SharedFlag explicitlyAssociated; // it is then no default
};

struct ContainerSubobjectBase : SubobjectBase {
    bool isContainer() const override { return true; }
    std::shared_ptr<SubobjectBase> findSubobject(std::string_view name) const override;
    std::shared_ptr<Export> findExport(const std::string& name) const override;

    std::vector<std::shared_ptr<SubobjectBase>> subobjects; // in the order they were made
    HashMap<std::string, std::shared_ptr<Export>> exports;
};

template <SubobjectType Type, class Base = SubobjectBase>
struct SubobjectOfType : Base {
    static constexpr SubobjectType kType = Type;
    SubobjectType type() const final { return Type; }
};

struct DXILContainer : SubobjectOfType<SubobjectType::DXILContainer, ContainerSubobjectBase> {
    explicit DXILContainer(std::span<const std::byte> library)
        : bytecode(library.begin(), library.end()), shader(bytecode.data(), static_cast<uint32_t>(bytecode.size())) {}
    DXILContainer(const DXILContainer&) = delete;

    const std::vector<std::byte> bytecode;
    const VLMShaderBytecode shader; // the same bytes, hashed once for all the library's functions
};

struct StateObject : SubobjectOfType<SubobjectType::StateObject, ContainerSubobjectBase> {
    bool IsRaytracingPipeline() const { return stateObjectType == D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE; }
    bool exportsHaveMatchingPipelineAndShaderConfigs() const;

    // The subobjects of its libraries that the description associates by name, in its order.
    std::vector<std::shared_ptr<SubobjectBase>> associatedLibrarySubobjects;

    bool allowLocalDependenciesOnExternalDefinitions = false;
    D3D12_STATE_OBJECT_TYPE stateObjectType = D3D12_STATE_OBJECT_TYPE_COLLECTION;
    bool allowStateObjectAdditions = false;
    bool includesExistingCollection = false;
    bool hasRayGeneration = false, includedCollectionHasRayGeneration = false;
    RayGenMode rayGenMode = RayGenMode::LinkedIndirection;
};

// Its name is that of the entry point.
struct Function : SubobjectOfType<SubobjectType::Function> {
    std::weak_ptr<DXILContainer> container;
    DXILShaderKind shaderKind = DXILShaderKind::Invalid;
};

struct HitGroup : SubobjectOfType<SubobjectType::HitGroup> {
    struct Shader {
        DXILShaderKind kind;
        std::string name;               // empty when the group has no such shader
        std::shared_ptr<Export> source; // null too while the name has not been found

        bool IsUnresolved() const { return !name.empty() && !source; }
    };

    HitGroup(uint32_t type, std::string_view closestHit, std::string_view anyHit, std::string_view intersection);

    // Looks for the shaders that have not been found yet.
    void Resolve(const ContainerSubobjectBase& scope);

    bool IsProcedural() const { return hitGroupType != D3D12_HIT_GROUP_TYPE_TRIANGLES; }
    bool IsEmpty() const;
    bool HasUnresolvedShader() const;

    const Export* closestHitExport() const { return shaders[0].source.get(); }
    const Export* anyHitExport() const { return shaders[1].source.get(); }
    const Export* intersectionExport() const { return shaders[2].source.get(); }

    uint32_t hitGroupType;
    std::array<Shader, 3> shaders;
};

struct ShaderConfig : SubobjectOfType<SubobjectType::ShaderConfig> {
    explicit ShaderConfig(const D3D12_RAYTRACING_SHADER_CONFIG& config)
        : maxPayloadSizeInBytes(config.MaxPayloadSizeInBytes),
          maxAttributeSizeInBytes(config.MaxAttributeSizeInBytes) {}

    const uint32_t maxPayloadSizeInBytes, maxAttributeSizeInBytes;
};

struct PipelineConfig : SubobjectOfType<SubobjectType::PipelineConfig> {
    explicit PipelineConfig(const D3D12_RAYTRACING_PIPELINE_CONFIG1& config)
        : maxTraceRecursionDepth(config.MaxTraceRecursionDepth), flags(config.Flags) {}

    const uint32_t maxTraceRecursionDepth, flags;
};

struct ObjectConfig : SubobjectOfType<SubobjectType::ObjectConfig> {
    explicit ObjectConfig(uint32_t flags) : flags(flags) {}

    const uint32_t flags;
};

template <SubobjectType Type>
struct RootSignatureSubobject : SubobjectOfType<Type> {
    explicit RootSignatureSubobject(D3D12RootSignature* rootSignature) : rootSignature(rootSignature) {}

    const InternalRef<D3D12RootSignature> rootSignature; // a description may give null
};
using GlobalRootSignature = RootSignatureSubobject<SubobjectType::GlobalRootSignature>;
using LocalRootSignature = RootSignatureSubobject<SubobjectType::LocalRootSignature>;

struct NodeMask : SubobjectOfType<SubobjectType::NodeMask> {
    explicit NodeMask(uint32_t nodeMask) : nodeMask(nodeMask) {}

    const uint32_t nodeMask;
};

// Each is null when the export has no such association.
struct ResolvedFunctionAssociations {
    std::shared_ptr<const GlobalRootSignature> globalRootSignature;
    std::shared_ptr<const LocalRootSignature> localRootSignature;
    std::shared_ptr<const ShaderConfig> shaderConfig;
    std::shared_ptr<const PipelineConfig> pipelineConfig;

    D3D12RootSignature* Global() const {
        return globalRootSignature ? globalRootSignature->rootSignature.Get() : nullptr;
    }
    D3D12RootSignature* Local() const { return localRootSignature ? localRootSignature->rootSignature.Get() : nullptr; }
    bool IsComplete() const { return globalRootSignature && localRootSignature && shaderConfig && pipelineConfig; }
};

// How a subobject comes to be tied to an export, which decides what it replaces.
enum class AssociationKind : uint8_t {
    LibraryDefault,     // fills an empty slot
    LibraryAssociation, // replaces whatever is there
    Description,        // replaces what a library tied; between two of these the first stays
};

// One entry of an export table. Usable from any thread.
class Export : public SubobjectOfType<SubobjectType::Invalid> {
public:
    struct Compiled {
        std::shared_ptr<ShaderIdentifier> shaderIdentifier;
        std::shared_ptr<D3D12StateObjectCompiledFunction> compiledFunction; // a hit group's closest-hit shader
        std::shared_ptr<D3D12StateObjectCompiledFunction> compiledAnyHitIntersection;
    };

    Export(std::string exportName, std::shared_ptr<SubobjectBase> target)
        : exportName(std::move(exportName)), target(std::move(target)) {}

    // A copy shares all that the export holds.
    std::shared_ptr<Export> Copy(std::string newName) const;
    std::shared_ptr<Export> CopyUncompiled(std::shared_ptr<SubobjectBase> newTarget) const;

    void Associate(std::shared_ptr<SubobjectBase>, AssociationKind);

    // Fills the slots that are empty from the shader's.
    void InheritAssociations(const Export& shader);

    ResolvedFunctionAssociations ResolveAssociations() const;

    const Function* AsFunction() const { return target->As<Function>(); }
    const HitGroup* AsHitGroup() const { return target->As<HitGroup>(); }
    bool IsFunctionOfKind(DXILShaderKind kind) const { return AsFunction() && AsFunction()->shaderKind == kind; }
    bool IsRayGeneration() const { return IsFunctionOfKind(DXILShaderKind::RayGeneration); }

    // Whether it gets a shader identifier. The shaders of hit groups do not.
    bool isTopLevelExport() const;

    // Whether it takes part in the pipeline's configuration: all top-level exports but hit groups without shaders.
    bool NeedsConfigs() const { return isTopLevelExport() && !(AsHitGroup() && AsHitGroup()->IsEmpty()); }

    bool isFullyCompiled(bool ignoreAssociations) const;
    bool binaryCompile(bool separate, RayGenMode) const;

    Compiled CompiledResults() const {
        std::scoped_lock lock(m_lock);
        return m_compiled;
    }

    // Calls `update` with the results, under the export's lock: another thread that wants them waits for the compile.
    auto UpdateCompiledResults(auto&& update) {
        std::scoped_lock lock(m_lock);
        return update(m_compiled);
    }

    const std::string exportName; // under which its library exports it; a table may have it under another
    const std::shared_ptr<SubobjectBase> target;
    SharedFlag fromExistingCollection;

private:
    struct AssociationSlot {
        std::shared_ptr<SubobjectBase> subobject;
        bool overridable = false;
    };
    using Associations = std::array<AssociationSlot, kSubobjectTypeCount>;

    std::shared_ptr<Export> Duplicate(std::string newName, std::shared_ptr<SubobjectBase> newTarget) const;
    Associations CurrentAssociations() const;

    mutable UnfairLock m_lock;
    Associations m_associations;
    Compiled m_compiled;
};

// One entry of the export list of a library or a collection. An empty rename counts as none.
struct ExportRequest {
    explicit ExportRequest(const D3D12_EXPORT_DESC&);

    std::string name;   // under which the export is taken
    std::string source; // under which the library or collection has it
    bool isRenamed;
};

// Whether two shaders may be in one hit group.
bool CompareFunctionAssociations(const Export&, const Export&);

// The first subobject of each type that can be a default, among those that no association names.
std::vector<std::shared_ptr<SubobjectBase>> FindDefaults(const ContainerSubobjectBase&);

// Null, after an error in the log, for a library that is rejected.
std::shared_ptr<DXILContainer> CreateDXILContainer(D3D12Device&, const D3D12_DXIL_LIBRARY_DESC&);

// Fills a fresh model, or for an addition a copy of the existing one, and gives the names of the exports that are to be
// compiled now. Nothing, after an error in the log, for a description that is invalid: the model is then of no use.
// Work-graph subobjects are passed over.
std::optional<std::vector<std::string>> ParseStateObjectInto(D3D12Device&, StateObject&, const D3D12_STATE_OBJECT_DESC&,
                                                             bool isAddition);

} // namespace StateObjectBuilder
