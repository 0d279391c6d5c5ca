#pragma once

// The encoder of Direct3D 12 queues. Every stage finds its resources through one root-argument block and two heaps.

#include "encoding/command_encoder.h"

class D3D12RaytracingStateObject;

class D3D12RenderState final : public RenderState {
public:
    void Reset(bool keepTargets, bool keepQuerySlices) override;

    D3D12::RootArguments rootArguments{};
};

class D3D12ComputeState final : public ComputeState {
public:
    void Reset() override;

    D3D12::RootArguments rootArguments{};
    D3D12RaytracingStateObject* raytracingStateObject = nullptr;
};

// What the setup of its chain has made for one ExecuteIndirect call. A closed list may be executed again, even by two
// queues at once, so this lives here and not in the record.
struct PreparedExecuteIndirect {
    uint64_t commitCount = 0;  // the encoder's, at the setup
    uint32_t commandCount = 0; // 0: the call is dropped
    TransientAllocation step1, step2, converted, geometry;
    helper::ExecuteIndirectStep2Args arguments{};
    ZRLIndirectCommandBuffer* commandBuffer = nullptr;
};

class D3D12CommandEncoder final : public VLMCommandEncoder {
public:
    explicit D3D12CommandEncoder(VLMCommandQueue&);

    D3D12RenderState& GetRenderState() const {
        return static_cast<D3D12RenderState&>(VLMCommandEncoder::GetRenderState());
    }
    D3D12ComputeState& GetComputeState() const {
        return static_cast<D3D12ComputeState&>(VLMCommandEncoder::GetComputeState());
    }

    // Binds a block for the stages of the current graphics pipeline that its root signature does not deny.
    void BindRootArguments(const D3D12::RootArguments&);

    // An entry lasts from the setup to its own record.
    auto& PreparedExecutes() { return m_preparedExecutes; }

private:
    void SetRenderBindings() override;
    void SetRenderDescHeaps() override;
    void SetComputeBindings() override;
    void SetComputeDescHeaps() override;

    HashMap<const D3D12::ExecuteIndirectCommand*, PreparedExecuteIndirect> m_preparedExecutes;
};

ResourceState ResourceStateFromD3D12(D3D12_RESOURCE_STATES);
