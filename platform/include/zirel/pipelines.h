/*
 * Takes shader code from a library to a pipeline that an encoder can set. A library makes
 * functions from a name and constant values, a pipeline descriptor gathers them with the fixed
 * state, and the finished pipeline gives out handles and makes the function tables that those
 * handles go into. The ZRL4 descriptors skip the separate function step: they name a library and a
 * function, and ZRL4Compiler makes the pipeline from that. Descriptors are plain values whose
 * references keep functions and libraries alive, while pipelines and tables are abstract
 * interfaces.
 */
#pragma once

// Shader libraries, their functions and the pipelines made of them.

#include "zirel/resources.h"

#include <array>
#include <map>
#include <variant>
#include <vector>

// The values jump from Kernel at 3 to Visible at 5, then run on to Object at 8; 4 names nothing.
enum class ZRLFunctionType : uint8_t { Vertex = 1, Fragment, Kernel, Visible = 5, Intersection, Mesh, Object };

// A constant is kept under the key it was set with. An index and a name are different keys, so
// setting one constant both ways leaves two entries.
class ZRLFunctionConstantValues {
public:
    using Value = std::variant<bool, int32_t, uint32_t, uint64_t, float>;
    using Key = std::variant<uint32_t, std::string>; // an index or a name

    // Setting a key again replaces its value. The type of the argument decides which alternative
    // is stored: 1 is kept as int32_t, 1u as uint32_t and true as bool, so pass the type that the
    // shader declares.
    void setConstantValue(Value value, Key key) { m_values[std::move(key)] = value; }
    const std::map<Key, Value>& values() const { return m_values; }

private:
    // Ordered by key, with indices before names, so the order of the calls does not show: "a", 30
    // and 27 are read back as 27, 30, "a".
    std::map<Key, Value> m_values;
};

// Each value is a single bit, so that options can be combined in Flags.
enum class ZRLFunctionOption : uint32_t { CompileToBinary = 1, PipelineIndependent = 8 };
PK_FLAGS(ZRLFunctionOption);

struct ZRLFunctionDescriptor {
    std::string name;
    std::string specializedName;
    ZRLFunctionConstantValues constantValues;
    Flags<ZRLFunctionOption> options;
};
// Adds no field. The type of its own leads to newIntersectionFunctionWithDescriptor, but it still
// converts to its base, so newFunctionWithDescriptor accepts it as well.
struct ZRLIntersectionFunctionDescriptor : ZRLFunctionDescriptor {};

class ZRLFunction : public ZRLObject {
public:
    virtual const std::string& name() const = 0;
    virtual ZRLFunctionType functionType() const = 0;
    virtual Flags<ZRLFunctionOption> options() const = 0;
};

class ZRLLibrary : public ZRLObject {
public:
    virtual std::vector<std::string> functionNames() const = 0;
    virtual Ref<ZRLFunction> newFunctionWithDescriptor(const ZRLFunctionDescriptor&, PKError* = nullptr) = 0;
    virtual Ref<ZRLFunction> newIntersectionFunctionWithDescriptor(const ZRLIntersectionFunctionDescriptor&,
                                                                   PKError* = nullptr) = 0;

    // A shorthand for newFunctionWithDescriptor, whose result and error it passes on. The name is
    // copied into a string, so the view has to live only as long as the call.
    Ref<ZRLFunction> newFunctionWithName(std::string_view name, const ZRLFunctionConstantValues& constants = {},
                                         PKError* error = nullptr) {
        // Designated initialisers must follow the order of the fields in ZRLFunctionDescriptor, so
        // moving constantValues before name there breaks this line. The fields not named here keep
        // their defaults.
        return newFunctionWithDescriptor({.name = std::string(name), .constantValues = constants}, error);
    }
};

struct ZRLLinkedFunctions {
    std::vector<Ref<ZRLFunction>> functions, binaryFunctions, privateFunctions;
    std::map<std::string, std::vector<Ref<ZRLFunction>>> groups; // of `functions`: all that one call site can reach
};

enum class ZRLPipelineOption : uint32_t { BindingInfo = 1, FailOnBinaryArchiveMiss = 4 };
PK_FLAGS(ZRLPipelineOption);

struct ZRLRenderPipelineColorAttachmentDescriptor {
    ZRLPixelFormat pixelFormat = ZRLPixelFormat::Invalid;
    bool blendingEnabled = false;
    // One and Zero weigh the source by 1 and the target by 0, so an additive blend with these
    // defaults gives the source unchanged.
    ZRLBlendFactor sourceRGBBlendFactor = ZRLBlendFactor::One, destinationRGBBlendFactor = ZRLBlendFactor::Zero;
    ZRLBlendFactor sourceAlphaBlendFactor = ZRLBlendFactor::One, destinationAlphaBlendFactor = ZRLBlendFactor::Zero;
    ZRLBlendOperation rgbBlendOperation{}, alphaBlendOperation{};
    Flags<ZRLColorWriteMask> writeMask = ZRLColorWriteMask::All;
};

// Whether a pipeline's colour outputs go through the encoder's ZRLLogicalToPhysicalColorAttachmentMap.
enum class ZRLColorAttachmentMappingState : uint8_t { Identity, Inherited };

// What every kind of render pipeline says about rasterisation and its targets.
struct ZRLRasterPipelineDescriptor {
    std::string label;
    // As long as the array of colour attachments in ZRLRenderPassDescriptor, so one index can
    // stand for the same attachment in both.
    std::array<ZRLRenderPipelineColorAttachmentDescriptor, kZRLMaxColorAttachments> colorAttachments;
    ZRLPixelFormat depthAttachmentPixelFormat = ZRLPixelFormat::Invalid;
    ZRLPixelFormat stencilAttachmentPixelFormat = ZRLPixelFormat::Invalid;
    uint32_t rasterSampleCount = 1;
    bool rasterizationEnabled = true, alphaToCoverageEnabled = false, logicOperationEnabled = false;
    ZRLLogicOperation logicOperation = ZRLLogicOperation::Copy;
    // Starts as Identity, the enumerator with the value 0.
    ZRLColorAttachmentMappingState colorAttachmentMappingState{};
    bool supportIndirectCommandBuffers = false;
};

struct ZRLRenderPipelineDescriptor : ZRLRasterPipelineDescriptor {
    Ref<ZRLFunction> vertexFunction, fragmentFunction;
    ZRLLinkedFunctions vertexLinkedFunctions;
    ZRLPrimitiveTopologyClass inputPrimitiveTopology{};
};

struct ZRLMeshRenderPipelineDescriptor : ZRLRasterPipelineDescriptor {
    Ref<ZRLFunction> objectFunction, meshFunction, fragmentFunction;
    ZRLLinkedFunctions objectLinkedFunctions, meshLinkedFunctions;
    uint64_t payloadMemoryLength = 0;
    uint64_t maxTotalThreadsPerObjectThreadgroup = 0, maxTotalThreadsPerMeshThreadgroup = 0; // 0: the device's limit
    uint64_t maxTotalThreadgroupsPerMeshGrid = 0;
};

struct ZRLComputePipelineDescriptor {
    std::string label;
    Ref<ZRLFunction> computeFunction;
    ZRLLinkedFunctions linkedFunctions;
    uint64_t maxTotalThreadsPerThreadgroup = 0;
    uint64_t maxCallStackDepth = 1;
    bool threadGroupSizeIsMultipleOfThreadExecutionWidth = false;
    // Both must be chosen before the pipeline is made, as ZRLComputePipelineState has no setter
    // for them. The second is what newComputePipelineStateWithAdditionalBinaryFunctions relies on.
    bool supportIndirectCommandBuffers = false, supportAddingBinaryFunctions = false;
};

// Names one of a pipeline's linked functions.
class ZRLFunctionHandle : public ZRLObject {
public:
    virtual ZRLResourceID gpuResourceID() const = 0;
};

// Functions that shaders call by index.
class ZRLVisibleFunctionTable : public ZRLResource {
public:
    // The handle comes from a pipeline's functionHandleWithName, so the function has to be linked
    // into that pipeline first.
    virtual void setFunction(ZRLFunctionHandle*, uint64_t index) = 0;
    virtual ZRLResourceID gpuResourceID() const = 0;
};

struct ZRLVisibleFunctionTableDescriptor {
    // Has to be set, since 0 leaves no room for a function. Indices count from 0: a count of 4
    // gives entries 0 to 3.
    uint64_t functionCount = 0;
};

// Single bits again: Instancing with TriangleData is 3.
enum class ZRLIntersectionFunctionSignature : uint32_t { Instancing = 1, TriangleData = 2, WorldSpaceData = 4 };
PK_FLAGS(ZRLIntersectionFunctionSignature);

// Functions that traversal calls, by the table offsets of an instance and its geometry.
class ZRLIntersectionFunctionTable : public ZRLResource {
public:
    virtual void setFunction(ZRLFunctionHandle*, uint64_t index) = 0;
    // Takes a signature where setFunction takes a handle, so an entry filled this way needs no
    // linked function.
    virtual void setOpaqueTriangleIntersectionFunctionWithSignature(Flags<ZRLIntersectionFunctionSignature>,
                                                                    uint64_t index) = 0;
    virtual ZRLResourceID gpuResourceID() const = 0;
};

struct ZRLIntersectionFunctionTableDescriptor {
    uint64_t functionCount = 0;
};

class ZRLRenderPipelineState : public ZRLAllocation {
public:
    // The stage is part of the question because the descriptors link functions for each stage
    // separately, so one name can occur in both the object and the mesh stage.
    virtual Ref<ZRLFunctionHandle> functionHandleWithName(std::string_view name, ZRLStage) = 0;
    virtual Ref<ZRLVisibleFunctionTable> newVisibleFunctionTableWithDescriptor(const ZRLVisibleFunctionTableDescriptor&,
                                                                               ZRLStage) = 0;
};

class ZRLComputePipelineState : public ZRLAllocation {
public:
    virtual ZRLResourceID gpuResourceID() const = 0; // for indirect commands that set their own pipeline
    virtual uint64_t maxTotalThreadsPerThreadgroup() const = 0;
    virtual uint64_t threadExecutionWidth() const = 0;
    virtual Ref<ZRLFunctionHandle> functionHandleWithName(std::string_view name) = 0;
    virtual Ref<ZRLVisibleFunctionTable>
    newVisibleFunctionTableWithDescriptor(const ZRLVisibleFunctionTableDescriptor&) = 0;
    virtual Ref<ZRLIntersectionFunctionTable>
    newIntersectionFunctionTableWithDescriptor(const ZRLIntersectionFunctionTableDescriptor&) = 0;

    // Only of a pipeline that was made to support it. The handles of this one serve the new one too.
    virtual Ref<ZRLComputePipelineState>
    newComputePipelineStateWithAdditionalBinaryFunctions(const std::vector<Ref<ZRLFunction>>&, PKError* = nullptr) = 0;

    // Null for a function that is not linked.
    Ref<ZRLFunctionHandle> functionHandleWithFunction(const ZRLFunction& function) {
        // Only the name is looked up, not the object, so two functions that share a name cannot be
        // told apart here.
        return functionHandleWithName(function.name());
    }
};

// With the compare function at Always the stencil test cannot fail, so stencilFailureOperation
// matters only once another comparison is set.
struct ZRLStencilDescriptor {
    ZRLCompareFunction stencilCompareFunction = ZRLCompareFunction::Always;
    ZRLStencilOperation stencilFailureOperation{}, depthFailureOperation{}, depthStencilPassOperation{};
    // All 32 bits are set, which covers a stencil value of any width; an eight-bit one uses just
    // the low eight.
    uint32_t readMask = ~0u, writeMask = ~0u;
};

// The defaults let every fragment pass and leave depth unwritten. The stencil reference values are
// not part of this state: the encoder sets them with setStencilFrontReferenceValue, so one state
// can serve draws with different references.
struct ZRLDepthStencilDescriptor {
    std::string label;
    ZRLCompareFunction depthCompareFunction = ZRLCompareFunction::Always;
    bool depthWriteEnabled = false;
    ZRLStencilDescriptor frontFaceStencil, backFaceStencil;
};

class ZRLDepthStencilState : public ZRLObject {};

struct ZRL4LibraryFunctionDescriptor {
    Ref<ZRLLibrary> library; // null: no function
    std::string name;
    ZRLFunctionConstantValues constantValues;
};

// Narrower than ZRLLinkedFunctions: it has no binary functions and no groups of call targets.
struct ZRL4StaticLinkingDescriptor {
    std::vector<ZRL4LibraryFunctionDescriptor> functionDescriptors, privateFunctionDescriptors;
};

// Names no depth or stencil format: the pipeline fits whichever the pass has.
struct ZRL4RenderPipelineDescriptor : ZRLRasterPipelineDescriptor {
    ZRL4LibraryFunctionDescriptor vertexFunctionDescriptor, fragmentFunctionDescriptor;
    ZRL4StaticLinkingDescriptor vertexStaticLinkingDescriptor;
    ZRLPrimitiveTopologyClass inputPrimitiveTopology{};
    Flags<ZRLPipelineOption> shaderReflection;
};

// Unlike ZRLComputePipelineDescriptor, it has no call stack depth and no switch for adding binary
// functions later.
struct ZRL4ComputePipelineDescriptor {
    std::string label;
    ZRL4LibraryFunctionDescriptor computeFunctionDescriptor;
    ZRL4StaticLinkingDescriptor staticLinkingDescriptor;
    uint64_t maxTotalThreadsPerThreadgroup = 0;
    bool supportIndirectCommandBuffers = false;
    bool threadGroupSizeIsMultipleOfThreadExecutionWidth = false;
};

// Does for the ZRL4 descriptors what needs ready-made functions elsewhere: each call finds the
// functions by library and name and returns a finished pipeline. The error argument may be left
// out.
class ZRL4Compiler : public ZRLObject {
public:
    virtual Ref<ZRLRenderPipelineState> newRenderPipelineStateWithDescriptor(const ZRL4RenderPipelineDescriptor&,
                                                                             PKError* = nullptr) = 0;
    virtual Ref<ZRLComputePipelineState> newComputePipelineStateWithDescriptor(const ZRL4ComputePipelineDescriptor&,
                                                                               PKError* = nullptr) = 0;
};
