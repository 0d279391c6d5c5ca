/*
 * Converts shader bytecode and a root signature into a stage's library and reflection, and finds
 * stored results again by index. A compile call builds a key, and only a key not seen before
 * reaches CompileAndLinkStage, which fetches the DXIL, converts it, checks its stage and has
 * ResultOf extract the output. Failures on that path are logged and end as null. The ray-tracing
 * conversions use ConverterRootSignature and ResultOf as well.
 */
#include "shaders/stage_cache.h"

#include "boundary/log.h"
#include "shaders/bytecode_cache.h"

const char* ShaderStageName(IRShaderStage stage) {
    switch (stage) {
    case IRShaderStage::Vertex: return "Vertex";
    case IRShaderStage::Fragment: return "Fragment";
    case IRShaderStage::Hull: return "Hull";
    case IRShaderStage::Domain: return "Domain";
    case IRShaderStage::Mesh: return "Mesh";
    case IRShaderStage::Amplification: return "Amplification";
    case IRShaderStage::Geometry: return "Geometry";
    case IRShaderStage::Compute: return "Compute";
    case IRShaderStage::RayTracing: return "RayTracing";
    case IRShaderStage::StreamOut: return "StreamOut";
    case IRShaderStage::StageIn: return "StageIn";
    case IRShaderStage::Node: return "Node";
    default: VLM_ERROR("Unhandled shader stage: %u", uint32_t(stage)); return "VLM_NOT_IMPLEMENTED";
    }
}

const VLMStageResult* VLMStageCache::CompileCompute(const VLMShaderBytecode& bytecode,
                                                    const VLMRootSignature& rootSignature) {
    const ComputeStageCacheKey key{StageCacheKey::Of(bytecode, rootSignature)};
    // Compute has no stage options, so the bytecode and root signature make up the whole key and
    // the converter needs no further setup.
    return FindOrConvert(key, bytecode, rootSignature, [](IRCompiler*) {});
}

VLMStageCache::NewResult VLMStageCache::CompileAndLinkStage(IRCompiler* converter, const VLMShaderBytecode& bytecode,
                                                            const VLMRootSignature& rootSignature, IRShaderStage stage,
                                                            std::span<const std::string> entryNames) {
    const IRPtr<IRRootSignature> globalRootSignature = ConverterRootSignature(rootSignature);
    IRCompilerSetGlobalRootSignature(converter, globalRootSignature.get());

    IRPtr<IRObject> converted;
    std::unique_ptr<IRError> error;
    // Without a cached DXIL entry the converter is not run. Both pointers then stay null, and the
    // failure is reported below without a code.
    if (const VLMShaderBytecode* dxil = m_bytecodeCache.getCachedEntry(bytecode)) {
        const IRPtr<IRObject> source = IRObjectCreateFromDXIL(dxil->data, dxil->size);
        converted = IRCompilerAllocCompileAndLink(converter, entryNames, source.get(), &error);
    }

    if (!converted) {
        if (error)
            VLM_NOTICE(Error, "Failed to compile stage %s - error:%u, %s", ShaderStageName(stage),
                       IRErrorGetCode(*error), IRErrorGetPayload(*error));
        else
            VLM_NOTICE(Error, "Failed to compile stage %s", ShaderStageName(stage));
        return nullptr;
    }
    // Valid bytecode can still be of another kind, such as a pixel shader passed as a vertex
    // shader. ResultOf goes by the object's own stage and would accept it, so the mismatch has to
    // be caught first.
    if (const IRShaderStage found = IRObjectGetZirelIRShaderStage(converted.get()); found != stage) {
        VLM_ERROR("Shader stage: %u does not match expected stage: %u", uint32_t(found), uint32_t(stage));
        return nullptr;
    }
    return ResultOf(converted.get());
}

IRPtr<IRRootSignature> VLMStageCache::ConverterRootSignature(const VLMRootSignature& rootSignature) {
    // An ID of 0 stands for no root signature, and the converter is then given null.
    return rootSignature.id ? IRRootSignatureCreateFromABLayout(rootSignature.layout) : nullptr;
}

// Leaves the index unset, as FindOrCompile assigns it from the table entry.
VLMStageCache::NewResult VLMStageCache::ResultOf(const IRObject* converted) {
    const IRShaderStage stage = IRObjectGetZirelIRShaderStage(converted);
    auto result = std::make_unique<VLMStageResult>();
    IRObjectGetZirelLibBinary(converted, stage, &result->library);
    IRObjectGetReflection(converted, stage, &result->reflection);
    return result;
}

const VLMStageResult* VLMStageCache::GetCachedResult(IRShaderStage stage, uint32_t index) {
    const VLMStageResult* result = nullptr;
    if (stage != IRShaderStage::RayTracing)
        WithTable(stage, [&](auto& table) { result = table.lookup(index); });
    return result;
}

void VLMStageCache::Clear() {
    // Goes through the tuple itself, so a table added to m_tables is cleared without a change
    // here.
    std::apply([](auto&... tables) { (tables.Clear(), ...); }, m_tables);
}
