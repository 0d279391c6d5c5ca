#pragma once

// A compute pipeline, in a plain variant and one for indirect command buffers. Each is built once, by its first user.

#include "converter/reflection.h"
#include "shaders/pipeline_state.h"
#include "zirel/pipelines.h"

struct VLMComputePipelineStateDesc;

class VLMComputePipelineState final : public VLMPipelineState {
public:
    // The threadgroups that a persistent-thread shader is dispatched with, in place of those asked for.
    static constexpr ZRLSize kPersistentDispatchSize{128, 1, 1};

    VLMComputePipelineState(VLMDevice* device, const VLMComputePipelineStateDesc& desc);
    ~VLMComputePipelineState() override;

    // The variant, built or waited for if need be. Null when it cannot be built, and the state is then a no-op.
    ZRLComputePipelineState* CompilePipeline(bool indirectCommandBuffers) {
        const auto& variant = m_variants[indirectCommandBuffers];
        return variant.IsReady() ? variant.Wait() : BuildOrWait(indirectCommandBuffers);
    }

    // The compute stage's, whichever stage is named.
    const IRShaderReflection* GetReflection(D3DShaderStage = D3DShaderStage::Compute) const override {
        return m_reflection;
    }

    const BindingSlots& GetBindingSlots() const { return m_bindingSlots; }
    IRShaderReflection::ResourceUsage ResourceUsage() const { return m_resourceUsage; }
    const ZRLSize& ThreadgroupSize() const { return m_threadgroupSize; }
    IRComputeShaderKind DetectedKind() const { return m_detectedKind; }

private:
    ZRLComputePipelineState* BuildOrWait(bool indirectCommandBuffers);
    Ref<ZRLComputePipelineState> BuildPipeline(bool indirectCommandBuffers) const;

    std::array<Variant<ZRLComputePipelineState>, 2> m_variants;
    std::array<std::atomic<bool>, 2> m_started{};
    const IRShaderReflection* m_reflection = nullptr;
    BindingSlots m_bindingSlots;
    IRShaderReflection::ResourceUsage m_resourceUsage{};
    IRComputeShaderKind m_detectedKind{};
    ZRLSize m_threadgroupSize{1, 1, 1};
};
