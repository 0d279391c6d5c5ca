/*
 * Gathers the settings that a conversion reads from the compiler object. A setter with a body only
 * stores its argument, and neither converts nor checks anything. Values in the options are copied
 * into each shader as it is converted, while the others, such as the shader ID, the root
 * signatures and the nodes, are read straight from the compiler along the way. Setters may come in
 * any order but must run before the conversion they are meant for, and a value holds for later
 * conversions with the same compiler until it is set again. Setters with empty bodies accept their
 * arguments and change nothing.
 */
#include "reference/converter/conversion.h"

IRPtr<IRCompiler> IRCompilerCreate() {
    return IRPtr<IRCompiler>(new IRCompiler);
}

void IRCompilerDestroy(IRCompiler* compiler) {
    delete compiler;
}

IRPtr<IRRootSignature> IRRootSignatureCreateFromABLayout(const ABLayout* layout) {
    // A null layout gives a null pointer, not a root signature without a layout. The setters for
    // global and local root signatures read such a null as "none".
    return IRPtr<IRRootSignature>(layout ? new IRRootSignature{layout} : nullptr);
}

void IRRootSignatureDestroy(IRRootSignature* rootSignature) {
    delete rootSignature;
}

void IRCompilerSetCompatibilityFlags(IRCompiler* compiler, Flags<IRCompatibilityFlag> flags) {
    compiler->options.compatibility = flags;
}

void IRCompilerSupportRGB32TypedBuffers(IRCompiler* compiler, bool on) {
    compiler->options.rgb32TypedBuffers = on;
}

void IRCompilerFlushFragmentColorNanToZero(IRCompiler* compiler, bool on) {
    compiler->options.flushColorNaNToZero = on;
}

void IRCompilerSupportUnAlignedTypedBuffers(IRCompiler* compiler, bool on) {
    compiler->options.unalignedTypedBuffers = on;
}

void IRCompilerEnableShaderDetection(IRCompiler* compiler, bool on) {
    // While this is off, compute and node shaders are reflected as Ordinary, whatever kind their
    // definition gives.
    compiler->detectsShaders = on;
}

void IRCompilerSetShaderID(IRCompiler* compiler, std::string_view id) {
    // Conversion observers receive this ID. It enters entry names only when the compiler appends
    // IDs: with the ID "7", shader "blur" becomes "blur_7".
    compiler->shaderID = id;
}

void IRCompilerIgnoreRootSignature(IRCompiler* compiler, bool on) {
    // Matters only when neither a global nor a local root signature is set, since those come
    // before an embedded one. With this on, resources are then located through slot tables.
    compiler->ignoresEmbeddedRootSignature = on;
}

void IRCompilerSetStreamOutEnabled(IRCompiler* compiler, bool on) {
    // While this is on, no geometry shader is reflected as passthrough. The tessellation setting
    // has the same effect.
    compiler->streamsOut = on;
}

void IRCompilerSetStripCutIndex(IRCompiler* compiler, IRStripCutIndex index) {
    compiler->options.stripCut = index;
}

void IRCompilerEnableGeometryAndTessellationEmulation(IRCompiler* compiler, bool on) {
    compiler->options.emulation = on;
}

void IRCompilerSetTessellationEnabled(IRCompiler* compiler, bool on) {
    compiler->options.tessellation = on;
}

void IRCompilerSetVertexViewportIndexID(IRCompiler* compiler, int32_t id) {
    compiler->options.viewportOutput = id;
}

void IRCompilerSetVertexRenderTargetIndexID(IRCompiler* compiler, int32_t id) {
    compiler->options.layerOutput = id;
}

void IRCompilerSetDualSourceBlendingConfiguration(IRCompiler* compiler, IRFeatureConfiguration configuration) {
    // Only Enabled turns this on, and any other value counts as off. The depth setting below leans
    // the other way: there only Disabled turns it off.
    compiler->options.dualSourceBlending = configuration == IRFeatureConfiguration::Enabled;
}

void IRCompilerSetDepthFeedbackConfiguration(IRCompiler* compiler, IRFeatureConfiguration configuration) {
    compiler->options.writesDepth = configuration != IRFeatureConfiguration::Disabled;
}

void IRCompilerSetSampleMask(IRCompiler* compiler, uint32_t mask) {
    compiler->options.sampleMask = mask;
}

void IRCompilerPatchFloatToUnorm(IRCompiler* compiler, bool on) {
    compiler->options.patchFloatToUnorm = on;
}

void IRCompilerSetUnorm8RTMask(IRCompiler* compiler, uint8_t mask) {
    compiler->options.unorm8Targets = mask;
}

void IRCompilerAppendShaderIDToEntryPointName(IRCompiler* compiler, bool on) {
    compiler->appendsShaderID = on;
}

void IRCompilerSetHitgroupArguments(IRCompiler* compiler, bool procedural) {
    // Read when the indirect intersection wrapper is synthesized, so it has to be set before that
    // call.
    compiler->proceduralHitGroup = procedural;
}

void IRCompilerSetSharedRTArguments(IRCompiler* compiler, const IRSharedRTArguments& shared) {
    // Replaces the ray options as a whole, so a member not listed here returns to its default. The
    // intersection function configuration shrinks to a flag: 0 gives false and any other value
    // true.
    compiler->options.rays = {.maxAttributeSize = shared.maxAttributeSize,
                              .pipelineFlags = shared.pipelineFlags,
                              .maxRecursionDepth = static_cast<uint32_t>(shared.maxRecursionDepth),
                              .rayGenerationIsVisible = shared.rayGenerationIsVisible,
                              .singleFunction = shared.singleFunction,
                              .intersectsThroughHandles = shared.intersectionFunctionConfig != 0};
}

void IRCompilerSetGlobalRootSignature(IRCompiler* compiler, const IRRootSignature* rootSignature) {
    // Keeps a pointer to the layout, which must still exist when the conversion runs. Null clears
    // the setting.
    compiler->globalRootSignature = rootSignature ? rootSignature->layout : nullptr;
}

void IRCompilerSetLocalRootSignature(IRCompiler* compiler, const IRRootSignature* rootSignature) {
    // Works with a global root signature or alone: one layout of the two is enough for a
    // conversion to pass over the embedded root signature.
    compiler->localRootSignature = rootSignature ? rootSignature->layout : nullptr;
}

// These steer the making of machine code, or work around what hardware lacks. A C++ shader runs alike either way.
void IRCompilerEnableGeometryDebugging(IRCompiler*, bool) {}
void IRCompilerForce4WideVaryings(IRCompiler*, bool) {}
void IRCompilerUnsafePositionInvariance(IRCompiler*, bool) {}
void IRCompilerSupportGloballyCoherent(IRCompiler*, bool) {}
void IRCompilerEnableYield(IRCompiler*, bool, uint8_t, uint16_t, uint16_t) {}
void IRCompilerEnableGOSPayloadReadWA(IRCompiler*, bool) {}
void IRCompilerEnableFP64Emulation(IRCompiler*, bool) {}
void IRCompilerSetStageInGenerationMode(IRCompiler*, IRStageInGenerationMode) {}
void IRCompilerSetValidationFlags(IRCompiler*, uint32_t) {}
void IRCompilerSetTargetTriple(IRCompiler*, std::string_view) {}
void IRCompilerSetMinimumGPUFamily(IRCompiler*, IRGPUFamily) {}
void IRCompilerIgnoreDebugInformation(IRCompiler*, bool) {}
void IRCompilerEnableFeedback(IRCompiler*, bool) {}
void IRCompilerSetInputTopology(IRCompiler*, IRInputTopology) {}
void IRCompilerSetIntRTMask(IRCompiler*, uint8_t) {}

// The functions of a tessellated pipeline learn the output primitive from the hull shader that is linked to them, and
// the pipeline chooses the function that follows the domain shader.
void IRCompilerSetTessellatorOutputPrimitive(IRCompiler*, IRTessellatorOutputPrimitive) {}
void IRCompilerSetHasGeometryShader(IRCompiler*, bool) {}

// Switches for debugging ray tracing. This converter follows only their defaults, which are what devices convert with.
void IRCompilerSetDebugRTArguments(IRCompiler*, const IRDebugRTArguments&) {}

// A node finds its own descriptor among these by its entry name. The overrides are already in the descriptors.
void IRCompilerSetNodeShaderDescriptors(IRCompiler* compiler,
                                        std::span<const std::shared_ptr<NodeShaderDescriptor>> nodes) {
    // Entries may be null, for the search skips them. It also skips nodes whose recursion level is
    // not 0.
    compiler->nodes = nodes;
}
void IRCompilerSetNodeShaderDescriptorOverrides(IRCompiler*, const NodeShaderDescriptorOverrides&) {}
