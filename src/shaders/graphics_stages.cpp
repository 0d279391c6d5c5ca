// A graphics shader converts differently with what surrounds it. Each kind's key holds just the settings that matter.

#include "shaders/stage_cache.h"

#include "shaders/pipeline_desc.h"

namespace {

// Takes the values from the key, not from the caller's arguments, so the converter gets just what
// the cache entry is filed under.
void SetEmulationOptions(IRCompiler* converter, const EmulationCacheKey& emulation) {
    IRCompilerSetStreamOutEnabled(converter, emulation.streamOut);
    IRCompilerSetStripCutIndex(converter, emulation.stripCut);
}

IRFeatureConfiguration Configuration(bool enabled) {
    return enabled ? IRFeatureConfiguration::Enabled : IRFeatureConfiguration::Disabled;
}

// Starts from the count, so an empty list hashes to 0. Each attribute adds its name and then its
// packed numbers.
uint64_t HashAttributes(std::span<const IRVertexAttribute> attributes) {
    uint64_t hash = attributes.size();
    for (const IRVertexAttribute& attribute : attributes) {
        hash = HashMerge(hash, HashName(attribute.name));
        // Packs three numbers into one word: 3 components, attribute index 2 and a scalar type of
        // value 1 give 3 + 512 + 65536 = 66051. The component count and the index must each stay
        // below 256 to keep out of the next field.
        hash = HashMerge(hash, attribute.componentCount | attribute.attributeIndex << 8 |
                                   uint32_t(attribute.scalarType) << 16);
    }
    return hash;
}

// The semantic names sit in an array beside the elements, so they are merged separately. Without
// them, two layouts with equal formats and offsets but different semantics would hash alike.
uint64_t HashLayout(const VLMInputLayoutDesc& layout) {
    const uint64_t hash = HashMerge(layout.elementCount, HashRecords(layout.Elements()));
    return MergeSemanticNames(hash, {layout.semanticNames, layout.elementCount});
}

// Covers the names, entries and strides. The rasterized stream joins the hash just when
// RasterizesLaterStream holds; otherwise declarations that differ in nothing else hash alike and
// can share a generated function.
uint64_t HashLayout(const VLMStreamOutDesc& declaration) {
    uint64_t hash = declaration.strideCount * declaration.entryCount * 37u;
    hash = MergeSemanticNames(hash, {declaration.semanticNames, declaration.entryCount});
    hash = HashMerge(hash, HashRecords(declaration.Entries()));
    hash = HashMerge(hash, HashRecords(declaration.Strides()));
    return RasterizesLaterStream(declaration) ? HashMerge(hash, declaration.rasterizedStream) : hash;
}

} // namespace

// The pattern for every shader kind here: build a key from the bytecode, the root signature and
// the settings that alter the conversion, then hand FindOrConvert a function that applies those
// settings to a converter. A setting added to that function must be added to the key too, or
// pipelines that need different code would share one entry.
const VLMStageResult* VLMStageCache::CompileVertex(const VLMShaderBytecode& bytecode,
                                                   const VLMRootSignature& rootSignature,
                                                   const VertexStageOptions& options) {
    // The viewport and render target IDs are kept as signed bytes here while the converter
    // receives them as given, so the key tells them apart within -128 to 127.
    const VertexStageCacheKey key{
        .head = StageCacheKey::Of(bytecode, rootSignature),
        .emulation = {.streamOut = options.streamOut, .stripCut = options.stripCut},
        .pointTopology = options.pointTopology,
        .viewportIndexID = int8_t(options.viewportIndexID),
        .renderTargetIndexID = int8_t(options.renderTargetIndexID),
        .geometryEmulation = options.geometryEmulation,
        .tessellation = options.tessellation,
    };
    return FindOrConvert(key, bytecode, rootSignature, [&](IRCompiler* converter) {
        SetEmulationOptions(converter, key.emulation);
        // Other topologies are left at the converter's own setting, which is why the key needs no
        // more than a yes or no.
        if (options.pointTopology)
            IRCompilerSetInputTopology(converter, IRInputTopology::Point);
        // Derived from three options that are in the key already, so it has no field of its own.
        // Stream output alone turns it on, even with both other options false.
        IRCompilerEnableGeometryAndTessellationEmulation(converter, options.geometryEmulation || options.tessellation ||
                                                                        options.streamOut);
        IRCompilerSetTessellationEnabled(converter, options.tessellation);
        IRCompilerSetVertexViewportIndexID(converter, options.viewportIndexID);
        IRCompilerSetVertexRenderTargetIndexID(converter, options.renderTargetIndexID);
    });
}

const VLMStageResult* VLMStageCache::CompileFragment(const VLMShaderBytecode& bytecode,
                                                     const VLMRootSignature& rootSignature,
                                                     const FragmentStageOptions& options) {
    // The options go into the key whole, which covers all five settings applied below. The same
    // pixel shader used with other target formats or another sample mask therefore gets its own
    // entry.
    const FragmentStageCacheKey key{StageCacheKey::Of(bytecode, rootSignature), options};
    return FindOrConvert(key, bytecode, rootSignature, [&](IRCompiler* converter) {
        IRCompilerSetDualSourceBlendingConfiguration(converter, Configuration(options.dualSourceBlending));
        IRCompilerSetDepthFeedbackConfiguration(converter, Configuration(options.depthFeedback));
        IRCompilerSetIntRTMask(converter, options.integerTargets);
        IRCompilerSetUnorm8RTMask(converter, options.floatToUnormTargets);
        IRCompilerSetSampleMask(converter, options.sampleMask);
    });
}

// The tessellation flag describes the pipeline around the shader and not the shader itself, so one
// geometry shader can have an entry for use with tessellation and another without.
const VLMStageResult* VLMStageCache::CompileGeometry(const VLMShaderBytecode& bytecode,
                                                     const VLMRootSignature& rootSignature, bool streamOut,
                                                     bool tessellation, IRStripCutIndex stripCut) {
    const GeometryStageCacheKey key{
        .head = StageCacheKey::Of(bytecode, rootSignature),
        .emulation = {.streamOut = streamOut, .stripCut = stripCut},
        .tessellation = tessellation,
    };
    return FindOrConvert(key, bytecode, rootSignature, [&](IRCompiler* converter) {
        SetEmulationOptions(converter, key.emulation);
        IRCompilerSetTessellationEnabled(converter, tessellation);
    });
}

// A hull shader's conversion varies here with stream output and strip cut alone, so pipelines that
// agree on those share the result.
const VLMStageResult* VLMStageCache::CompileHull(const VLMShaderBytecode& bytecode,
                                                 const VLMRootSignature& rootSignature, bool streamOut,
                                                 IRStripCutIndex stripCut) {
    const HullStageCacheKey key{
        .head = StageCacheKey::Of(bytecode, rootSignature),
        .emulation = {.streamOut = streamOut, .stripCut = stripCut},
    };
    return FindOrConvert(key, bytecode, rootSignature,
                         [&](IRCompiler* converter) { SetEmulationOptions(converter, key.emulation); });
}

// The output primitive and the presence of a geometry shader are facts about neighbouring stages.
// They are in the key because the same domain bytecode converts differently when either changes.
const VLMStageResult* VLMStageCache::CompileDomain(const VLMShaderBytecode& bytecode,
                                                   const VLMRootSignature& rootSignature, bool streamOut,
                                                   IRStripCutIndex stripCut,
                                                   IRTessellatorOutputPrimitive outputPrimitive,
                                                   bool hasGeometryShader) {
    const DomainStageCacheKey key{
        .head = StageCacheKey::Of(bytecode, rootSignature),
        .emulation = {.streamOut = streamOut, .stripCut = stripCut},
        .outputPrimitive = outputPrimitive,
        .hasGeometryShader = hasGeometryShader,
    };
    return FindOrConvert(key, bytecode, rootSignature, [&](IRCompiler* converter) {
        SetEmulationOptions(converter, key.emulation);
        IRCompilerSetTessellatorOutputPrimitive(converter, outputPrimitive);
        IRCompilerSetHasGeometryShader(converter, hasGeometryShader);
    });
}

const VLMStageResult* VLMStageCache::CompileMesh(const VLMShaderBytecode& bytecode,
                                                 const VLMRootSignature& rootSignature) {
    const MeshStageCacheKey key{StageCacheKey::Of(bytecode, rootSignature)};
    // Nothing around a mesh shader alters its conversion here, so the converter is left as it was
    // handed over, and bytecode and root signature identify the result.
    return FindOrConvert(key, bytecode, rootSignature, [](IRCompiler*) {});
}

const VLMStageResult* VLMStageCache::CompileAmplification(const VLMShaderBytecode& bytecode,
                                                          const VLMRootSignature& rootSignature) {
    const AmplificationStageCacheKey key{StageCacheKey::Of(bytecode, rootSignature)};
    // As for mesh shaders, there is no setting to apply.
    return FindOrConvert(key, bytecode, rootSignature, [](IRCompiler*) {});
}

// This function is generated from a reflection and a layout and has no bytecode or root signature,
// so it goes through FindOrGenerate. The reflection must be a vertex shader's, since its vertex
// information is dereferenced unchecked.
const VLMStageResult* VLMStageCache::CompileStageIn(const IRShaderReflection& vertex,
                                                    const VLMInputLayoutDesc& layout) {
    // The key holds two hashes in place of the inputs and the layout, so whatever the generator
    // depends on has to be reflected in one of them.
    const StageInCacheKey key{HashAttributes(vertex.Get<IRVertexInfo>()->inputs), HashLayout(layout)};
    return FindOrGenerate(key, [&](IRCompiler* converter, IRZirelLibBinary* library) {
        return IRCreateStageInFunction(converter, library, &vertex, layout);
    });
}

const VLMStageResult* VLMStageCache::CompileStreamOut(const IRShaderReflection& vertexOrGeometry,
                                                      const VLMStreamOutDesc& declaration) {
    // Get gives null for a reflection of another kind, and the code then takes the geometry
    // outputs. The caller must pass one of the two kinds.
    const auto* vertex = vertexOrGeometry.Get<IRVertexInfo>();
    const auto& outputs = vertex ? vertex->outputs : vertexOrGeometry.Get<IRGeometryInfo>()->outputs;
    const StreamOutCacheKey key{HashAttributes(outputs), HashLayout(declaration)};
    return FindOrGenerate(key, [&](IRCompiler* converter, IRZirelLibBinary* library) {
        return IRCreateStreamOutFunction(converter, library, &vertexOrGeometry, declaration);
    });
}
