#pragma once

// The encoder of Direct3D 11 contexts. Each stage has an argument table of its own, and since the context tracks no
// hazards for copies, they are always ordered against the draws and dispatches around them.

#include "encoding/command_encoder.h"

struct D3D11ArgumentTable {
    ZRLBuffer* buffer = nullptr;
    uint64_t offset = 0;
};

class D3D11RenderState final : public RenderState {
public:
    D3D11RenderState() { rasterizerFromState = depthStencilFromState = true; }
    void Reset(bool keepTargets, bool keepQuerySlices) override;

    std::array<D3D11ArgumentTable, size_t(D3DShaderStage::Pixel) + 1> arguments;
};

class D3D11ComputeState final : public ComputeState {
public:
    void Reset() override;

    D3D11ArgumentTable arguments;
};

class D3D11CommandEncoder final : public VLMCommandEncoder {
public:
    explicit D3D11CommandEncoder(VLMCommandQueue&);

    D3D11RenderState& GetRenderState() const {
        return static_cast<D3D11RenderState&>(VLMCommandEncoder::GetRenderState());
    }
    D3D11ComputeState& GetComputeState() const {
        return static_cast<D3D11ComputeState&>(VLMCommandEncoder::GetComputeState());
    }

    ZRLRenderCommandEncoder& GetRenderEncoder(bool skipResidency, ResourceUsage vertexUsage,
                                              ResourceUsage fragmentUsage) override;
    ZRLComputeCommandEncoder& GetComputeEncoder(bool skipResidency, ResourceUsage) override;
    ZRLBlitCommandEncoder& GetBlitEncoder(std::span<const Subresource> touched) override;

private:
    void OrderBehindCopies();

    void SetRenderBindings() override;
    void SetRenderDescHeaps() override;
    void SetComputeBindings() override;
    void SetComputeDescHeaps() override;
};
