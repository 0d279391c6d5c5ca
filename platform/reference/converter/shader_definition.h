#pragma once

// What the reference converter has in place of shader code: a C++ function and all that it declares.
// Shaders are written with hlsl.h, which makes these.

#include "converter/nodes.h"
#include "converter/reflection.h"
#include "reference/gpu/texel.h"

#include <functional>
#include <optional>
#include <source_location>

namespace converter {

using reference::Texel;

struct Invocation;

enum class SystemSemantic : uint8_t {
    None,
    Position,
    ClipDistance,
    RenderTargetArrayIndex,
    ViewportArrayIndex,
    PrimitiveID,
    Target,
    Depth,
    Coverage,
    StencilRef,
    TessFactor,
    InsideTessFactor,
};

enum class Interpolation : uint8_t { Perspective, NoPerspective, Flat };

// Identifies a semantic with its index, such as "TexCoord0", whatever its case.
uint64_t SemanticKey(std::string_view nameAndIndex);

struct Element {
    std::string name; // ends in the index
    uint64_t key;
    uint32_t index;
    SystemSemantic system;
    uint8_t componentCount;
    IRScalarType scalarType;
};

// The values that enter or leave a shader. Each has a register of its own, numbered in the order of declaration.
struct Signature {
    static constexpr uint32_t kMaxElements = 40;

    std::vector<Element> elements;

    // Of the elements that are no system values, in order.
    std::vector<uint64_t> varyingNames;
    uint32_t flatMask = 0, noPerspectiveMask = 0;

    uint32_t Add(std::string_view semantic, uint8_t componentCount, IRScalarType, Interpolation);
    std::optional<uint32_t> Find(uint64_t key) const;
    std::optional<uint32_t> Find(SystemSemantic) const;
    uint32_t Count() const { return static_cast<uint32_t>(elements.size()); }
    uint32_t ByteSize() const { return Count() * sizeof(Texel); }
};

struct Program {
    Signature inputs;      // for a domain shader, the patch constants
    Signature arrayInputs; // of each vertex or control point
    Signature outputs;
    uint32_t arrayOutputCount = 0; // those of the outputs that a mesh shader writes for each vertex
    std::function<void(Invocation&)> body;
};

// Numbered as D3D12_DESCRIPTOR_RANGE_TYPE.
enum class RegisterType : uint8_t { ShaderResource, UnorderedAccess, ConstantBuffer, Sampler };

inline constexpr uint32_t kUnbounded = ~0u;

struct ResourceDeclaration {
    RegisterType type;
    uint32_t firstRegister, space;
    IRShaderReflection::ResourceUsage usage;
    bool needsDescriptor; // a bare address will not do
    uint32_t count = 1;
};

struct GeometryAttributes {
    IRInputPrimitive input = IRInputPrimitive::Triangle;
    uint32_t maxVertexCount = 0, instances = 1;
    bool allowsStreamOut = true;

    // Promises that the shader hands its primitive on unchanged, but for taking the layer or the viewport from the
    // vertex shader's outputs of these numbers. It is then left out of the pipeline where it can be.
    bool passthrough = false;
    int32_t layerOutput = -1, viewportOutput = -1;
};

struct HullAttributes {
    IRTessellatorDomain domain = IRTessellatorDomain::Triangle;
    IRTessellatorPartitioning partitioning = IRTessellatorPartitioning::Integer;
    IRTessellatorOutputPrimitive output = IRTessellatorOutputPrimitive::TriangleCW;
    uint32_t inputControlPoints = 3, outputControlPoints = 3;
    float maxTessFactor = 64;
};

// What a ray-tracing shader calls or reads: the bits of RTInfoFromShaders.
enum class RayIntrinsic : uint32_t {
    Dispatch = 0x1,
    Payload = 0x2,
    CallShader = 0x10,
    TraceRay = 0x20,
    Ray = 0x40,
    Hit = 0x8000,
    ReportHit = 0x10000,
    AnyHitVerdict = 0x20000,
};

// An output of a node shader. The records go to the node of that name whose array index the writer chooses.
struct NodeOutputAttributes {
    std::string target;
    uint32_t maxRecords = 1;
    uint32_t arraySize = 1; // kUnbounded for any number
    bool allowSparseNodes = false;
    uint32_t recordSize = 0; // taken from the shader's parameter
};

// What a node shader declares besides its threads. An output that names the node itself is its recursion, which
// reaches `maxRecursionDepth` levels below the first.
struct NodeAttributes {
    NodeLaunchType launch = NodeLaunchType::Broadcasting;
    std::string name; // of the node; the shader's when empty
    uint32_t arrayIndex = 0;
    std::optional<std::array<uint32_t, 3>> dispatchGrid, maxDispatchGrid;
    uint32_t maxInputRecords = 1; // that a coalescing group takes
    uint32_t maxRecursionDepth = 0;
    std::optional<uint32_t> localRootArgumentsTableIndex;
    bool isProgramEntry = false;
    std::vector<NodeOutputAttributes> outputs;

    // Where a broadcasting node's record holds the grid that it is dispatched with, in place of a fixed grid.
    std::optional<NodeDispatchGridField> gridField;

    // Taken from the shader's parameters.
    uint32_t inputRecordSize = 0, declaredOutputs = 0;
};

struct ShaderDefinition {
    std::string name;
    DXILShaderKind kind;
    Program main, patchConstants;

    std::vector<ResourceDeclaration> resources;
    IRShaderReflection::ResourceUsage heapUsage; // of what it takes straight from the descriptor heaps

    std::array<uint32_t, 3> threads{1, 1, 1};
    GeometryAttributes geometry;
    HullAttributes hull;
    NodeAttributes node;
    uint32_t domainControlPoints = 0;
    uint32_t verticesPerOutputPrimitive = 0; // of a geometry or mesh shader
    uint32_t groupSharedSize = 0, payloadSize = 0;
    IRComputeShaderKind detectedKind = IRComputeShaderKind::Ordinary;
    bool dispatchesMesh = false;
    bool usesBarriers = false, runsPerSample = false, earlyDepthStencil = false, usesRayQuery = false;
    Flags<RayIntrinsic> rayIntrinsics;
};

// Lives until the process ends.
struct RegisteredShader : ShaderDefinition {
    std::source_location origin;
    uint64_t fingerprint; // of the declarations, so that what was converted for an older version is told apart
    std::vector<std::byte> dxil, dxbc;
};

// A name belongs to the place that first registers it: the same place gets the same shader again, another one aborts.
const RegisteredShader& RegisterShader(ShaderDefinition, std::source_location);
const RegisteredShader* FindShader(std::string_view name);

// What DXCompiler::HLSLToDXIL resolves. The defines are "NAME" or "NAME=VALUE", in any order.
struct HLSLSource {
    std::string text, entryPoint;
    std::vector<std::string> defines;

    auto operator<=>(const HLSLSource&) const = default;
};
void RegisterSource(HLSLSource, const RegisteredShader&);
const RegisteredShader* FindSource(HLSLSource);

} // namespace converter
