#pragma once

#include "d3d12/device_child.h"
#include "d3d12/state_objects/state_object_builder.h"
#include "shaders/stage_cache.h"
#include "zirel/pipelines.h"
#include "zirel/ray_dispatch.h"

class D3D12StateObject;

// What one export, or one part of a hit group, was compiled to. State objects share it.
struct D3D12StateObjectCompiledFunction {
    Ref<ZRLFunction> function;
    IRShaderReflection reflection;
    InternalRef<D3D12RootSignature> localRootSignature;

    // In the visible function tables, or among the ray-generation pipelines. For an intersection function it is the ID
    // of a handle, and 0 until there is one.
    uint32_t index = 0;
    Ref<ZRLFunctionHandle> handle; // that one, when it is no pipeline's

    bool hasAnyHit = false, hasIntersection = false;
};

// The ID3D12StateObjectProperties of a state object, which it is a part of.
class D3D12StateObjectProperties final
    : public VLMExternalInterface<D3D12StateObjectProperties, ID3D12StateObjectProperties>,
      public TearOff {
public:
    explicit D3D12StateObjectProperties(D3D12StateObject& owner);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    void* AsInterface(REFGUID id) override;

    void* GetShaderIdentifier(LPCWSTR exportName) const;
    UINT64 GetShaderStackSize(LPCWSTR exportName) const;
    UINT64 GetPipelineStackSize() const { return 0; }
    void SetPipelineStackSize(UINT64) {}

private:
    D3D12StateObject& m_stateObject;
};

// What raytracing pipelines and collections have in common: a parsed description whose exports are compiled. It does
// not change once it has been handed out, and any thread may use it.
class D3D12StateObject : public D3D12ChildObject<D3D12StateObject, ID3D12StateObject, ID3D12Pageable> {
public:
    ~D3D12StateObject() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;

    virtual D3D12_STATE_OBJECT_TYPE GetStateObjectType() const = 0;
    const std::shared_ptr<StateObjectBuilder::StateObject>& Model() const { return m_model; }

protected:
    using Export = StateObjectBuilder::Export;
    using Associations = StateObjectBuilder::ResolvedFunctionAssociations;
    using CompiledFunction = std::shared_ptr<D3D12StateObjectCompiledFunction>;
    using Functions = std::vector<Ref<ZRLFunction>>;

    // Leaves a failure in the construction result.
    D3D12StateObject(D3D12Device&, const D3D12_STATE_OBJECT_DESC&);

    // Shares the exports, and with them all that has been compiled.
    D3D12StateObject(const D3D12StateObject&);

    // Parses the description into the model and compiles what it brings. Gives the GPU functions that are new to this
    // object, or nothing on failure.
    std::optional<Functions> TakeDescription(const D3D12_STATE_OBJECT_DESC&, bool isAddition);

    // These give null on failure. The single form goes straight into an intersection function table.
    CompiledFunction CreateCombinedAnyHitIntersectionFunction(const StateObjectBuilder::HitGroup&, const Associations&,
                                                              bool compileToBinary, bool single) const;
    Ref<ZRLFunction> CreateIntersectionWrapperFunction(bool compileToBinary, bool procedural) const;

    // The one function of that name that this object links, whichever state object compiled the record.
    ZRLFunction* FunctionOf(const D3D12StateObjectCompiledFunction& record) const {
        return m_functions.at(record.function->name()).Get();
    }

    uint32_t MaxTraceRecursionDepth() const { return m_shared.maxRecursionDepth; }

private:
    void InheritPipelineConfigAndShaderConfigFromExports();
    void FillShaderInformationMasks();
    RaytracingStageOptions StageOptions(bool procedural, StateObjectBuilder::RayGenMode) const;

    std::optional<Functions> CompileNewResolvedExports(std::span<const std::string> names, bool compileToBinary);
    bool CompileExport(const Export&, const Associations&, bool compileToBinary, Export::Compiled&) const;
    CompiledFunction CreateFunction(const Export&, const Associations&, bool compileToBinary, bool procedural) const;
    CompiledFunction Compile(std::span<const StateObjectBuilder::Function* const>, const Associations&,
                             const RaytracingStageOptions&, bool compileToBinary) const;
    Ref<ZRLFunction> ExtractFunction(const VLMStageResult*, bool compileToBinary, const IRShaderReflection*) const;
    void addFunction(const D3D12StateObjectCompiledFunction&, Functions& newFunctions);

    // Indices count from 1 and are never given out again.
    static inline std::atomic<uint32_t> s_globalRayGenCounter = 0, s_globalVFTCounter = 0;

    const std::shared_ptr<StateObjectBuilder::StateObject> m_model;
    D3D12StateObjectProperties m_properties{*this};
    HashMap<std::string, Ref<ZRLFunction>> m_functions;
    IRSharedRTArguments m_shared; // the configuration and the masks
};

// Only parses and compiles. Other state objects take its exports.
class D3D12CollectionObject final : public D3D12StateObject {
public:
    D3D12CollectionObject(D3D12Device& device, const D3D12_STATE_OBJECT_DESC& desc) : D3D12StateObject(device, desc) {}

    D3D12_STATE_OBJECT_TYPE GetStateObjectType() const override { return D3D12_STATE_OBJECT_TYPE_COLLECTION; }
};
