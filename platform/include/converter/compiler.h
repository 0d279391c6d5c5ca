#pragma once

// The converter from DXIL to GPU libraries. One compiler serves one thread; any number may work side by side.

#include "converter/ab_layout.h"
#include "converter/error.h"
#include "converter/library_binary.h"
#include "converter/reflection.h"
#include "converter/vertex_layouts.h"

struct IRCompiler;
struct IRObject;
struct IRRootSignature;
struct NodeShaderDescriptor;
struct NodeShaderDescriptorOverrides;

void IRCompilerDestroy(IRCompiler*);
void IRObjectDestroy(IRObject*);
void IRRootSignatureDestroy(IRRootSignature*);

struct IRDeleter {
    void operator()(IRCompiler* compiler) const { IRCompilerDestroy(compiler); }
    void operator()(IRObject* object) const { IRObjectDestroy(object); }
    void operator()(IRRootSignature* rootSignature) const { IRRootSignatureDestroy(rootSignature); }
};

template <class T>
using IRPtr = std::unique_ptr<T, IRDeleter>;

enum class IRShaderStage : uint32_t {
    Invalid,
    Vertex,
    Fragment,
    Hull,
    Domain,
    Mesh,
    Amplification,
    Geometry,
    Compute,
    RayTracing = 13,
    StreamOut = 15,
    StageIn,
    Node,
};

enum class IRCompatibilityFlag : uint32_t {
    BoundsCheck = 1 << 0,
    VertexPositionInfToNaN = 1 << 1,
    TextureMinLODClamp = 1 << 2,
    SamplerLODBias = 1 << 3,
    PositionInvariance = 1 << 4,
    SampleNaNToZero = 1 << 5,
    TextureWriteRoundTowardZero = 1 << 6,
    // These four belong to the converter, which does not say what they do.
    Private7 = 1 << 7,
    Private8 = 1 << 8,
    Private9 = 1 << 9,
    Private10 = 1 << 10,
};
PK_FLAGS(IRCompatibilityFlag);

using IRGPUFamily = uint32_t; // numbered as ZRLGPUFamily

enum class IRStripCutIndex : uint32_t { Disabled, Index16, Index32 };
enum class IRInputTopology : uint32_t { Undefined, Point, Line, Triangle, Patch };
enum class IRFeatureConfiguration : uint32_t { DecideAtRuntime, Enabled, Disabled };
enum class IRStageInGenerationMode : uint32_t { VertexFetch, SeparateFunction };

struct IRSharedRTArguments {
    uint32_t maxAttributeSize = 0;
    uint32_t pipelineFlags = 0;
    bool singleFunction = false;
    uint64_t closestHitMask = 0, missMask = 0, anyHitMask = 0, callableMask = 0;
    int32_t maxRecursionDepth = 0;
    bool rayGenerationIsVisible = false; // the ray-generation mode is not 0
    uint64_t intersectionFunctionConfig = 0;
    bool usesFunctionTables = false; // the ray-generation mode is not 2
    bool enableDSA = false;
};

struct IRDebugRTArguments {
    bool feedback = false, feedin = false;
    bool forceOpaqueIntersections = false, enable16BitRayGenDimensions = false, enableTraceRay = true;
    bool skipIntersectionAnyHit = false, skipClosestHit = false, skipMiss = false;
};

// The functions of the libraries that emulate geometry, tessellation and stream output, and their constants.
inline constexpr std::string_view kIRHullFunction = "irconverter_hull_shader";
inline constexpr std::string_view kIRTessellatorFunction = "irconverter_tessellator";
inline constexpr std::string_view kIRDomainFunction = "irconverter_dxil_domain_shader";
inline constexpr std::string_view kIRDomainPointPassthrough = "irconverter_domain_shader_point_passthrough";
inline constexpr std::string_view kIRDomainLinePassthrough = "irconverter_domain_shader_line_passthrough";
inline constexpr std::string_view kIRDomainTrianglePassthrough = "irconverter_domain_shader_triangle_passthrough";
inline constexpr std::string_view kIRVertexPointPassthrough = "irconverter_vertex_shader_ms_passthrough_point";
inline constexpr std::string_view kIRVertexLinePassthrough = "irconverter_vertex_shader_ms_passthrough_line";
inline constexpr std::string_view kIRVertexTrianglePassthrough = "irconverter_vertex_shader_ms_passthrough_triangle";
inline constexpr const char* kIRVertexOutputSizeConstant = "vertex_shader_output_size_fc";    // int32_t
inline constexpr const char* kIRMaxTessellationFactorConstant = "max_tessellation_factor_fc"; // float

IRPtr<IRCompiler> IRCompilerCreate();

// Settings for every stage.
void IRCompilerSetCompatibilityFlags(IRCompiler*, Flags<IRCompatibilityFlag>);
void IRCompilerEnableGeometryDebugging(IRCompiler*, bool);
void IRCompilerForce4WideVaryings(IRCompiler*, bool);
void IRCompilerUnsafePositionInvariance(IRCompiler*, bool);
void IRCompilerSupportRGB32TypedBuffers(IRCompiler*, bool);
void IRCompilerFlushFragmentColorNanToZero(IRCompiler*, bool);
void IRCompilerSupportUnAlignedTypedBuffers(IRCompiler*, bool);
void IRCompilerPatchFloatToUnorm(IRCompiler*, bool);
void IRCompilerSupportGloballyCoherent(IRCompiler*, bool);
void IRCompilerEnableShaderDetection(IRCompiler*, bool);
void IRCompilerEnableYield(IRCompiler*, bool enable, uint8_t mode, uint16_t minimum, uint16_t maximum);
void IRCompilerEnableGOSPayloadReadWA(IRCompiler*, bool);
void IRCompilerEnableFP64Emulation(IRCompiler*, bool);
void IRCompilerSetStageInGenerationMode(IRCompiler*, IRStageInGenerationMode);
void IRCompilerSetShaderID(IRCompiler*, std::string_view);
void IRCompilerSetValidationFlags(IRCompiler*, uint32_t);
void IRCompilerSetTargetTriple(IRCompiler*, std::string_view);
void IRCompilerSetMinimumGPUFamily(IRCompiler*, IRGPUFamily);
void IRCompilerIgnoreDebugInformation(IRCompiler*, bool);
void IRCompilerEnableFeedback(IRCompiler*, bool);

// Concerns the root signature that is embedded in the bytecode. One that was set on the compiler always counts.
void IRCompilerIgnoreRootSignature(IRCompiler*, bool);

// The stages before the rasteriser. An ID of -1 is none.
void IRCompilerSetStreamOutEnabled(IRCompiler*, bool);
void IRCompilerSetStripCutIndex(IRCompiler*, IRStripCutIndex);
void IRCompilerSetInputTopology(IRCompiler*, IRInputTopology);
void IRCompilerEnableGeometryAndTessellationEmulation(IRCompiler*, bool);
void IRCompilerSetTessellationEnabled(IRCompiler*, bool);
void IRCompilerSetVertexViewportIndexID(IRCompiler*, int32_t);
void IRCompilerSetVertexRenderTargetIndexID(IRCompiler*, int32_t);
void IRCompilerSetTessellatorOutputPrimitive(IRCompiler*, IRTessellatorOutputPrimitive);
void IRCompilerSetHasGeometryShader(IRCompiler*, bool);

// The fragment stage.
void IRCompilerSetDualSourceBlendingConfiguration(IRCompiler*, IRFeatureConfiguration);
void IRCompilerSetDepthFeedbackConfiguration(IRCompiler*, IRFeatureConfiguration);
void IRCompilerSetIntRTMask(IRCompiler*, uint8_t);
void IRCompilerSetUnorm8RTMask(IRCompiler*, uint8_t);
void IRCompilerSetSampleMask(IRCompiler*, uint32_t);

// Ray tracing and nodes. The descriptors and overrides must outlive the conversion.
void IRCompilerAppendShaderIDToEntryPointName(IRCompiler*, bool);
void IRCompilerSetHitgroupArguments(IRCompiler*, bool procedural);
void IRCompilerSetSharedRTArguments(IRCompiler*, const IRSharedRTArguments&);
void IRCompilerSetDebugRTArguments(IRCompiler*, const IRDebugRTArguments&);
void IRCompilerSetNodeShaderDescriptors(IRCompiler*, std::span<const std::shared_ptr<NodeShaderDescriptor>>);
void IRCompilerSetNodeShaderDescriptorOverrides(IRCompiler*, const NodeShaderDescriptorOverrides&);

// A root signature borrows its layout and a compiler its root signatures, until the conversion is over. Null is none.
IRPtr<IRRootSignature> IRRootSignatureCreateFromABLayout(const ABLayout*);
void IRCompilerSetGlobalRootSignature(IRCompiler*, const IRRootSignature*);
void IRCompilerSetLocalRootSignature(IRCompiler*, const IRRootSignature*);

// Borrows the bytes. Never null: bad ones fail to convert.
IRPtr<IRObject> IRObjectCreateFromDXIL(const void* data, size_t size);

// No entry names for a shader, one for a node, one or two for ray tracing. Null on failure.
IRPtr<IRObject> IRCompilerAllocCompileAndLink(IRCompiler*, std::span<const std::string> entryNames, const IRObject*,
                                              std::unique_ptr<IRError>* error = nullptr);

// Of a converted object. The two getters answer false when the object is of another stage.
IRShaderStage IRObjectGetZirelIRShaderStage(const IRObject*);
bool IRObjectGetZirelLibBinary(const IRObject*, IRShaderStage, IRZirelLibBinary*);
bool IRObjectGetReflection(const IRObject*, IRShaderStage, IRShaderReflection*);

// Generated libraries of one function each, without reflection.
bool IRCreateStageInFunction(IRCompiler*, IRZirelLibBinary*, const IRShaderReflection* vertex,
                             const VLMInputLayoutDesc&);
bool IRCreateStreamOutFunction(IRCompiler*, IRZirelLibBinary*, const IRShaderReflection* vertexOrGeometry,
                               const VLMStreamOutDesc&);
bool IRZirelLibSynthesizeIndirectIntersectionFunction(IRCompiler*, IRZirelLibBinary*);
