#include "shaders/compiler.h"

#include "boundary/diagnostics.h"
#include "boundary/text.h"
#include "os/dispatch.h"
#include "shaders/bytecode_cache.h"
#include "shaders/cache_slot.h"
#include "shaders/pipeline_stages_cache.h"
#include "shaders/stage_cache.h"
#include "zirel/device.h"

namespace {

constexpr uint32_t kFamilyBase = 1000; // the n-th family is numbered kFamilyBase + n

Ref<DispatchQueue> SerializationQueue(std::string_view label) {
    return DispatchQueue::serial(label, QualityOfService::Background);
}

} // namespace

VLMCompiler& VLMCompiler::Instance(ZRLDevice& device) {
    static VLMCompiler& compiler = *new VLMCompiler(device);
    return compiler;
}

VLMCompiler::VLMCompiler(ZRLDevice& device)
    : m_gpuFamily(FindMaximumGPUFamily(device)),
      m_options(VLMCompilerOptions::ForThisProcess(m_gpuFamily)),
      m_bytecodeQueue(SerializationQueue("Velmora.BytecodeSerializationQueue")),
      m_stagesQueue(SerializationQueue("Velmora.PSOStagesSerializationQueue")),
      m_rootSignatureQueue(SerializationQueue("Velmora.RootSignatureSerializationQueue")),
      m_bytecodeCache(std::make_unique<VLMBytecodeCache>(*m_bytecodeQueue)),
      m_rootSignatureCache(std::make_unique<VLMRootSignatureCache>(*m_rootSignatureQueue)),
      m_stageCache(std::make_unique<VLMStageCache>(*this, *m_bytecodeCache, *m_stagesQueue)),
      m_pipelineStagesCache(std::make_unique<VLMPipelineStagesCache>(*this, *m_stageCache, *m_stagesQueue)) {
    SetTargetTripleDefault();
    if (const std::string directory = GetUserCachePath(); !directory.empty())
        OpenCache(directory + "ZRLGPUFamilyOrvelle" + std::to_string(m_gpuFamily - kFamilyBase));
}

// Queued records point into the caches.
VLMCompiler::~VLMCompiler() {
    m_bytecodeQueue->drain();
    m_rootSignatureQueue->drain();
    m_stagesQueue->drain();
}

uint32_t VLMCompiler::FindMaximumGPUFamily(const ZRLDevice& device) {
    uint32_t family = uint32_t(ZRLGPUFamily::Orvelle10);
    while (family >= uint32_t(ZRLGPUFamily::Orvelle7) && !device.supportsFamily(ZRLGPUFamily(family)))
        --family;
    return family;
}

bool VLMCompiler::GPUFamilySupportEnabled(uint32_t family) const {
    switch (family - kFamilyBase) {
    case 10: return m_options.family10Support;
    case 11: return m_options.family11Support;
    case 13: return m_options.family13Support;
    default: return true;
    }
}

void VLMCompiler::SetTargetTripleDefault() {
    const PKOperatingSystemVersion version = GetOSVersion();
    SetTargetTriple(version.major, version.minor, version.patch);
}

void VLMCompiler::SetTargetTriple(uint32_t major, uint32_t minor, uint32_t patch) {
    m_targetTriple = StringPrintf("zir64-orvelle-halvex%u.%u.%u", major, minor, patch);
}

VLMCompilerOptions VLMCompiler::CurrentOptions() const {
    VLMCompilerOptions options = m_options;
    options.ignoreRootSignature = m_ignoreRootSignatures;
    return options;
}

IRPtr<IRCompiler> VLMCompiler::CreateIRCompiler(const std::string& shaderID) const {
    const VLMCompilerOptions options = CurrentOptions();
    IRPtr<IRCompiler> created = IRCompilerCreate();
    IRCompiler* converter = created.get();
    IRCompilerSetCompatibilityFlags(converter, options.CompatibilityFlags());
    IRCompilerEnableGeometryDebugging(converter, options.geometryDebugging);
    IRCompilerForce4WideVaryings(converter, options.fourWideVaryings);
    IRCompilerUnsafePositionInvariance(converter, options.unsafePositionInvariance);
    IRCompilerSupportRGB32TypedBuffers(converter, options.rgb32TypedBuffers);
    IRCompilerFlushFragmentColorNanToZero(converter, options.flushFragmentColorNaNToZero);
    IRCompilerSupportUnAlignedTypedBuffers(converter, options.unalignedTypedBuffers);
    IRCompilerPatchFloatToUnorm(converter, options.patchFloatToUnorm);
    IRCompilerSupportGloballyCoherent(converter, true);
    IRCompilerEnableShaderDetection(converter, options.shaderDetection);
    IRCompilerEnableYield(converter, options.yield, options.yieldMode, options.yieldMinimum, options.yieldMaximum);
    IRCompilerEnableGOSPayloadReadWA(converter, options.gosPayloadReadWorkaround);
    IRCompilerEnableFP64Emulation(converter, options.fp64Emulation);
    IRCompilerSetStageInGenerationMode(converter, IRStageInGenerationMode::SeparateFunction);
    IRCompilerSetShaderID(converter, shaderID);
    IRCompilerSetValidationFlags(converter, 0);
    IRCompilerSetTargetTriple(converter, m_targetTriple);
    IRCompilerSetMinimumGPUFamily(converter, m_gpuFamily);
    IRCompilerIgnoreRootSignature(converter, options.ignoreRootSignature);
    IRCompilerIgnoreDebugInformation(converter, !options.keepDebugInformation);
    return created;
}

uint32_t VLMCompiler::GetRootSignatureID(const void* data, uint32_t size) {
    return m_rootSignatureCache->getCacheEntry(data, size);
}

const PipelineStagesCacheValue* VLMCompiler::CompileGraphicsPipelineStages(const VLMGraphicsPipelineStateDesc& desc) {
    return m_pipelineStagesCache->CompileGraphicsPipelineStages(desc);
}

const PipelineStagesCacheValue* VLMCompiler::CompileComputePipelineStages(const VLMComputePipelineStateDesc& desc) {
    return m_pipelineStagesCache->CompileComputePipelineStages(desc);
}
