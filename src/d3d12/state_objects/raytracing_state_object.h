#pragma once

#include "d3d12/state_objects/state_object.h"

#include <map>

class VLMResource;

// One compute pipeline that launches rays, with its function tables. Each object is resident for as long as a state
// object shares it.
struct RTRayGen {
    std::shared_ptr<ZRLComputePipelineState> pipeline;
    std::shared_ptr<ZRLIntersectionFunctionTable> intersectionFunctionTable; // only while IFConfig is 0
    std::shared_ptr<ZRLVisibleFunctionTable> visibleFunctionTable;

    ZRLResourceID IntersectionFunctionTableID() const {
        return intersectionFunctionTable ? intersectionFunctionTable->gpuResourceID() : 0;
    }
};

// A raytracing pipeline: compute pipelines that call the compiled exports through function tables.
class D3D12RaytracingStateObject final : public D3D12StateObject {
public:
    D3D12RaytracingStateObject(D3D12Device&, const D3D12_STATE_OBJECT_DESC&);
    ~D3D12RaytracingStateObject() override;

    D3D12_STATE_OBJECT_TYPE GetStateObjectType() const override { return D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE; }

    // Null for null, and for a state object of another type.
    static D3D12RaytracingStateObject* From(const ID3D12StateObject*);

    // A grown copy, or null when the addition is invalid. This object stays as it is.
    AppRef<D3D12RaytracingStateObject> addToStateObject(const D3D12_STATE_OBJECT_DESC&) const;

    // With own pipelines there is one for each ray-generation shader, by its index. Otherwise there is one, under 0.
    bool HasOwnPipelines() const { return Model()->rayGenMode == StateObjectBuilder::RayGenMode::OwnPipelines; }
    const std::map<uint32_t, RTRayGen>& RayGens() const { return m_rayGens; }

    // Of one RayGenerationInfo for each of the own pipelines; 0 without them.
    ZRLGPUAddress RayGenInfoAddress() const;

    uint32_t SingleTriangleFunctionIndex() const { return m_intersections[kTriangles].singleIndex; }
    uint32_t SingleBoxFunctionIndex() const { return m_intersections[kBoxes].singleIndex; }
    bool UsesRayQuery() const { return m_usesRayQuery; }

private:
    // The slots of an intersection function table.
    enum GeometryKind : uint32_t { kTriangles, kBoxes, kGeometryKindCount };

    // What serves one slot: the single function where all hit groups of the kind have the same, otherwise the wrapper,
    // which calls a group's own.
    struct IntersectionFunctions {
        Ref<ZRLFunction> wrapper, single;
        uint32_t singleIndex = 0;
    };

    struct RayGenKernel {
        uint32_t index;
        Ref<ZRLFunction> function;
    };

    D3D12RaytracingStateObject(const D3D12RaytracingStateObject&);

    // Each of these that answers says whether it succeeded.
    bool addToStateObjectInternal(const D3D12_STATE_OBJECT_DESC&);
    bool CreatePipelines();
    bool ExtendPipelines(const Functions& binaryFunctions);
    bool CompileIntersectionFunctions(GeometryKind, bool compileToBinary, Functions& newFunctions);
    bool CreateRayGenInfoBuffer();

    std::vector<RayGenKernel> GatherKernels() const;
    ZRLLinkedFunctions GatherLinkedFunctions() const;
    ZRLComputePipelineDescriptor DescribePipelines() const;

    // The first takes the pipeline lock, under which the others run.
    bool SetPipeline(uint32_t index, Ref<ZRLComputePipelineState>);
    bool CreateFunctionTable(RTRayGen&);
    bool CreateIntersectionFunctionTable(RTRayGen&);
    void UpdateIntersectionShaderHandles(const RTRayGen&);

    std::array<IntersectionFunctions, kGeometryKindCount> m_intersections;
    std::map<uint32_t, RTRayGen> m_rayGens;
    InternalRef<VLMResource> m_rayGenInfoBuffer;
    bool m_usesRayQuery = false;

    // Identifiers that were handed out hold the IDs of these pipelines' function handles.
    std::vector<std::shared_ptr<ZRLComputePipelineState>> m_replacedPipelines;

    UnfairLock m_pipelineLock; // for the tasks that build pipelines side by side
};
