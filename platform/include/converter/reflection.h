#pragma once

// What the converter tells about a shader it has converted.

#include "converter/container.h"
#include "os/flags.h"

#include <variant>

enum class IRResourceUsage : uint32_t {
    BufferRead = 2,
    BufferWrite = 4,
    TextureRead = 8,
    TextureWrite = 16,
    AccelerationStructure = 32,
};
PK_FLAGS(IRResourceUsage);

enum class IRInputPrimitive : uint8_t { Undefined, Point, Line, Triangle, LineAdjacency = 6, TriangleAdjacency };
enum class IRTessellatorDomain : uint8_t { Undefined, Isoline, Triangle, Quad };
enum class IRTessellatorPartitioning : uint8_t { Undefined, Integer, PowerOfTwo, FractionalOdd, FractionalEven };
enum class IRTessellatorOutputPrimitive : uint32_t { Undefined, Point, Line, TriangleCW, TriangleCCW };
enum class IRComputeShaderKind : uint32_t { Ordinary, PersistentThreads, ClearWithoutBarrier = 3 };
enum class IRScalarType : uint8_t { Float, UInt, Int };

struct IRVertexAttribute {
    std::string name; // the semantic and its index in decimal
    uint8_t attributeIndex = 0;
    uint8_t componentCount = 0;
    IRScalarType scalarType = IRScalarType::Float;

    bool operator==(const IRVertexAttribute&) const = default;
};

struct IRVertexInfo {
    uint32_t outputSize = 0; // 0: there is nothing to rasterise
    std::vector<IRVertexAttribute> inputs, outputs;
    uint32_t passthroughMeshThreads = 0;

    bool operator==(const IRVertexInfo&) const = default;
};

struct IRComputeInfo {
    std::array<uint32_t, 3> threadgroupSize{};
    IRComputeShaderKind detectedKind = IRComputeShaderKind::Ordinary;

    bool operator==(const IRComputeInfo&) const = default;
};

struct IRGeometryInfo {
    std::vector<IRVertexAttribute> outputs;
    bool passthrough = false;
    uint32_t renderTargetIndexID = ~0u, viewportIndexID = ~0u; // all ones: none
    IRInputPrimitive inputPrimitive = IRInputPrimitive::Undefined;
    uint32_t meshThreads = 0, payloadSize = 0, instanceCount = 0;
    bool streamOutAllowed = false;

    bool operator==(const IRGeometryInfo&) const = default;
};

struct IRHullInfo {
    uint32_t maxPatchesPerObjectThreadgroup = 0, threadsPerPatch = 0;
    uint32_t patchConstantSize = 0;
    uint32_t fixedPayloadSize = 0, payloadSizePerPatch = 0, dataSizePerPatch = 0;
    uint32_t inputControlPoints = 0, outputControlPoints = 0, outputControlPointSize = 0;
    IRTessellatorDomain domain = IRTessellatorDomain::Undefined;
    IRTessellatorPartitioning partitioning = IRTessellatorPartitioning::Undefined;
    IRTessellatorOutputPrimitive outputPrimitive = IRTessellatorOutputPrimitive::Undefined;
    float maxTessellationFactor = 0;

    bool operator==(const IRHullInfo&) const = default;
};

struct IRDomainInfo {
    uint32_t inputControlPoints = 0, inputControlPointSize = 0, patchConstantSize = 0, meshThreads = 0;

    bool operator==(const IRDomainInfo&) const = default;
};

struct IRMeshInfo {
    uint32_t payloadSize = 0;
    std::array<uint32_t, 3> threadgroupSize{};

    bool operator==(const IRMeshInfo&) const = default;
};

struct IRAmplificationInfo : IRMeshInfo {};

// Of an intersection or any-hit shader, and of the two combined.
struct IRIntersectionInfo {
    bool isIntersectionFunction = false;
    bool isCombined = false;

    bool NeedsIntersectionFunction() const { return isIntersectionFunction || isCombined; }

    bool operator==(const IRIntersectionInfo&) const = default;
};

struct IRShaderReflection {
    using ResourceUsage = Flags<IRResourceUsage>;
    static constexpr uint16_t kUnusedSlot = 0xFFFF;
    static constexpr uint32_t kMaxConstantBufferSlots = 32, kMaxShaderResourceSlots = 128;
    static constexpr uint32_t kMaxUnorderedAccessSlots = 64, kMaxSamplerSlots = 32;

    std::string entryPointName;
    DXILShaderKind shaderKind = DXILShaderKind::Invalid; // Invalid: the record is empty
    bool usesRayQuery = false;
    bool needsVertexOutputSizeConstant = false;
    ResourceUsage resourceUsage;

    // Without a root signature a shader reads a flat table of 24-byte entries. These give each slot's entry or
    // kUnusedSlot, and end at the last slot in use.
    bool hasSlotTables = false;
    uint32_t argumentEntryCount = 0;
    std::vector<uint16_t> constantBufferSlots, shaderResourceSlots, unorderedAccessSlots, samplerSlots;

    std::variant<std::monostate, IRVertexInfo, IRComputeInfo, IRGeometryInfo, IRHullInfo, IRDomainInfo, IRMeshInfo,
                 IRAmplificationInfo, IRIntersectionInfo>
        stageInfo;

    // Null when the shader is of another stage.
    template <class Info>
    const Info* Get() const {
        return std::get_if<Info>(&stageInfo);
    }

    bool operator==(const IRShaderReflection&) const = default;
};

size_t IRShaderReflectionGetBinarySize(const IRShaderReflection&);

// Writes IRShaderReflectionGetBinarySize bytes, at any alignment.
void IRShaderReflectionSerializeToBinary(const IRShaderReflection&, void* binary);

// False, with the record untouched, when the bytes are not a whole reflection.
bool IRShaderReflectionDeserializeFromBinary(std::span<const std::byte> binary, IRShaderReflection&);
