// Ray-tracing libraries are converted export by export, each with the settings of the state object it is for.

#include "shaders/stage_cache.h"

#include "boundary/log.h"

namespace {

// Holds just the settings that both kinds of conversion vary. CompileRTFunction adds the library,
// the root signatures, the export names and the remaining switches to its own key.
RaytracingStageCacheKey KeyOf(const RaytracingStageOptions& options) {
    const IRSharedRTArguments& shared = options.shared;
    RaytracingStageCacheKey key{
        .maxAttributeSize = shared.maxAttributeSize,
        .pipelineFlags = shared.pipelineFlags,
        .maxRecursionDepth = shared.maxRecursionDepth,
        .closestHitMask = shared.closestHitMask,
        .missMask = shared.missMask,
        .anyHitMask = shared.anyHitMask,
        .callableMask = shared.callableMask,
        .intersectionFunctionConfig = shared.intersectionFunctionConfig,
    };
    key.flags.Set(RaytracingKeyFlag::Procedural, options.procedural);
    return key;
}

// The count seeds the hash, so an empty list gives 0 and the length counts as well as the names.
uint64_t HashExportNames(std::span<const std::string> names) {
    uint64_t hash = names.size();
    for (const std::string& name : names)
        hash = HashMerge(hash, HashName(name));
    return hash;
}

// Both conversions apply their options here. A setting that is added here and can differ between
// calls must enter the key too, or a call would be given a function that was converted with other
// settings.
void SetRaytracingOptions(IRCompiler* converter, const RaytracingStageOptions& options) {
    IRCompilerSetHitgroupArguments(converter, options.procedural);
    IRCompilerSetSharedRTArguments(converter, options.shared);
    IRCompilerSetDebugRTArguments(converter, options.debug);
}

} // namespace

const VLMStageResult* VLMStageCache::CompileRTFunction(const VLMShaderBytecode& library, const VLMRootSignature& global,
                                                       const VLMRootSignature& local,
                                                       const std::vector<std::string>& exportNames,
                                                       const RaytracingStageOptions& options) {
    // The key has to cover whatever changes the output, because for a known key FindOrCompile
    // returns the stored result and does not run the lambda below.
    RaytracingStageCacheKey key = KeyOf(options);
    key.head = StageCacheKey::Of(library, global);
    key.localRootSignatureID = local.id;
    key.exportNamesHash = HashExportNames(exportNames);
    key.flags.Set(RaytracingKeyFlag::SingleFunction, options.shared.singleFunction);
    key.flags.Set(RaytracingKeyFlag::RayGenerationIsVisible, options.shared.rayGenerationIsVisible);
    key.flags.Set(RaytracingKeyFlag::UsesFunctionTables, options.shared.usesFunctionTables);
    key.flags.Set(RaytracingKeyFlag::EnableDSA, options.shared.enableDSA);

    return FindOrCompile(key, [&](IRCompiler* converter) {
        IRCompilerAppendShaderIDToEntryPointName(converter, true);
        // Both root signatures are held until the conversion is over, as the converter is given
        // bare pointers. Either one is null where its ID is 0.
        const IRPtr<IRRootSignature> globalRootSignature = ConverterRootSignature(global);
        const IRPtr<IRRootSignature> localRootSignature = ConverterRootSignature(local);
        IRCompilerSetGlobalRootSignature(converter, globalRootSignature.get());
        IRCompilerSetLocalRootSignature(converter, localRootSignature.get());
        SetRaytracingOptions(converter, options);

        const IRPtr<IRObject> source = IRObjectCreateFromDXIL(library.data, library.size);
        const IRPtr<IRObject> converted = IRCompilerAllocCompileAndLink(converter, exportNames, source.get());
        return converted ? ResultOf(converted.get()) : nullptr;
    });
}

const VLMStageResult* VLMStageCache::CompileIntersectionWrapperFunction(const RaytracingStageOptions& stateObject) {
    // Clearing what the wrapper does not depend on lets state objects share it. Recursion depths
    // of 1 and 3, for example, both become 0 and give the same key. This has to happen before
    // KeyOf reads the options.
    RaytracingStageOptions options = stateObject;
    options.shared.pipelineFlags = 0;
    options.shared.singleFunction = false;
    options.shared.callableMask = 0;
    options.shared.maxRecursionDepth = 0;
    options.shared.rayGenerationIsVisible = true;
    options.shared.usesFunctionTables = false;

    // There is no DXIL source here. FindOrGenerate supplies an empty library for the converter to
    // fill and leaves the reflection as it was constructed. Returning false makes it discard that
    // library and answer with null.
    return FindOrGenerate(KeyOf(options), [&](IRCompiler* converter, IRZirelLibBinary* library) {
        IRCompilerAppendShaderIDToEntryPointName(converter, true);
        SetRaytracingOptions(converter, options);
        const bool made = IRZirelLibSynthesizeIndirectIntersectionFunction(converter, library);
        if (!made)
            VLM_NOTICE(Error, "Failed to create intersection function wrapper");
        return made;
    });
}
