/*
 * Converts a compute shader once and builds up to two GPU pipelines from it, a plain one and one
 * for indirect command buffers. The constructor copies or points to what the builds read from the
 * converted stage, then starts the plain variant. The first caller of a variant builds it and the
 * others wait on it, so a result is published even when it is null.
 */
#include "shaders/compute_pipeline_state.h"

#include "boundary/log.h"
#include "core/device.h"
#include "shaders/compiler.h"
#include "shaders/pipeline_creation.h"
#include "shaders/pipeline_stages_cache.h"
#include "shaders/stage_result.h"

namespace {
constexpr uint32_t kThreadExecutionWidth = 32;
}

VLMComputePipelineState::VLMComputePipelineState(VLMDevice* device, const VLMComputePipelineStateDesc& desc)
    : VLMPipelineState(device, Type::Compute) {
    m_hash = ComputeHash(desc);
    m_stages = device->GetCompiler().CompileComputePipelineStages(desc);
    if (!m_stages) {
        // Both variants get the dummy pipeline, so no caller goes on to BuildPipeline, which would
        // read the missing m_stages.
        for (auto& variant : m_variants)
            variant.Publish(device->Helpers().ComputePipeline(Helper::DummyCompute));
        MarkNoOp();
        return;
    }

    m_reflection = &m_stages->compute->reflection;
    m_resourceUsage = m_reflection->resourceUsage;
    m_usesRayQuery = m_reflection->usesRayQuery;
    PopulateBindingSlots(m_bindingSlots, *m_reflection);

    const auto& compute = m_stages->compute->Info<IRComputeInfo>();
    m_threadgroupSize = {compute.threadgroupSize[0], compute.threadgroupSize[1], compute.threadgroupSize[2]};
    m_detectedKind = compute.detectedKind;

    // Comes last, since the build reads m_stages, m_reflection and m_threadgroupSize.
    CompileFirstVariant([this] { CompilePipeline(false); });
}

VLMComputePipelineState::~VLMComputePipelineState() {
    // The build uses this class's members, which are gone by the time the base destructor runs.
    WaitForFirstVariant();
}

ZRLComputePipelineState* VLMComputePipelineState::BuildOrWait(bool indirectCommandBuffers) {
    auto& variant = m_variants[indirectCommandBuffers];
    if (m_started[indirectCommandBuffers].exchange(true))
        return variant.Wait();

    Ref<ZRLComputePipelineState> pipeline = BuildPipeline(indirectCommandBuffers);
    // Marked before publishing, so that a waiter that gets null finds the state already a no-op.
    if (!pipeline)
        MarkNoOp();
    return variant.Publish(std::move(pipeline));
}

Ref<ZRLComputePipelineState> VLMComputePipelineState::BuildPipeline(bool indirectCommandBuffers) const {
    const Ref<ZRLLibrary> library = m_stages->compute->GetAndRetainLibrary(*m_device->GetZirelDevice());
    const auto functions = ExtractDXILFunctions(m_device, library.Get(), false, m_reflection);
    if (functions.empty())
        return nullptr;

    // 8 x 8 x 1 gives 64, a multiple of 32; 10 x 1 x 1 is not.
    const uint64_t threads = m_threadgroupSize.width * m_threadgroupSize.height * m_threadgroupSize.depth;
    const ZRLComputePipelineDescriptor descriptor{
        .computeFunction = functions.front(),
        .threadGroupSizeIsMultipleOfThreadExecutionWidth = threads % kThreadExecutionWidth == 0,
        .supportIndirectCommandBuffers = indirectCommandBuffers,
    };
    PKError error;
    auto pipeline = CreateComputePipelineStateWithDescriptor(m_device, descriptor, {}, &error);
    if (!pipeline && error)
        VLM_ERROR("Failed to create compute pipeline state: %s", error.description.c_str());
    return pipeline;
}
