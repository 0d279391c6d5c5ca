#pragma once

// What tells one conversion from another, for each kind of stage. Keys are hashed, compared and stored as the bytes
// they are made of, so every gap is a member and stays zero. `Fields` lists what the converter's shader ID is written
// from.

#include "converter/compiler.h"
#include "shaders/bytecode.h"

#include <algorithm>
#include <tuple>

// The head of most keys.
struct StageCacheKey {
    static StageCacheKey Of(const VLMShaderBytecode& bytecode, const VLMRootSignature& rootSignature) {
        return {bytecode.digest, rootSignature.id, bytecode.size};
    }

    auto Fields() const { return std::tuple(digest.low, digest.high, rootSignatureID, size); }

    VLMDigest digest;
    uint32_t rootSignatureID = 0;
    uint32_t size = 0;
};

// Follows the head for the stages that take part in the emulation of geometry, tessellation and stream output.
struct EmulationCacheKey {
    auto Fields() const { return std::tuple(streamOut, uint32_t(stripCut)); }

    bool streamOut = false;
    uint8_t gap[3] = {};
    IRStripCutIndex stripCut{};
};

// How a pixel shader's outputs are used, which the pipeline key carries too.
struct FragmentStageOptions {
    bool dualSourceBlending = false, depthFeedback = false;
    uint8_t integerTargets = 0, floatToUnormTargets = 0; // a bit for each render target
    uint32_t sampleMask = ~0u;
};

template <IRShaderStage Stage>
struct HeadOnlyCacheKey {
    static constexpr IRShaderStage kStage = Stage;
    auto Fields() const { return head.Fields(); }

    StageCacheKey head;
};
using ComputeStageCacheKey = HeadOnlyCacheKey<IRShaderStage::Compute>;
using MeshStageCacheKey = HeadOnlyCacheKey<IRShaderStage::Mesh>;
using AmplificationStageCacheKey = HeadOnlyCacheKey<IRShaderStage::Amplification>;

struct VertexStageCacheKey {
    static constexpr IRShaderStage kStage = IRShaderStage::Vertex;
    auto Fields() const {
        return std::tuple_cat(head.Fields(), emulation.Fields(),
                              std::tuple(pointTopology, uint32_t(viewportIndexID), uint32_t(renderTargetIndexID),
                                         geometryEmulation, tessellation));
    }

    StageCacheKey head;
    EmulationCacheKey emulation;
    bool pointTopology = false;
    int8_t viewportIndexID = -1, renderTargetIndexID = -1;
    bool geometryEmulation = false, tessellation = false;
    uint8_t gap[3] = {};
};

struct FragmentStageCacheKey {
    static constexpr IRShaderStage kStage = IRShaderStage::Fragment;
    auto Fields() const {
        return std::tuple_cat(head.Fields(),
                              std::tuple(options.dualSourceBlending, options.depthFeedback, options.integerTargets,
                                         options.floatToUnormTargets, options.sampleMask));
    }

    StageCacheKey head;
    FragmentStageOptions options;
};

struct GeometryStageCacheKey {
    static constexpr IRShaderStage kStage = IRShaderStage::Geometry;
    auto Fields() const { return std::tuple_cat(head.Fields(), emulation.Fields(), std::tuple(tessellation)); }

    StageCacheKey head;
    EmulationCacheKey emulation;
    bool tessellation = false;
    uint8_t gap[7] = {};
};

struct HullStageCacheKey {
    static constexpr IRShaderStage kStage = IRShaderStage::Hull;
    auto Fields() const { return std::tuple_cat(head.Fields(), emulation.Fields()); }

    StageCacheKey head;
    EmulationCacheKey emulation;
};

struct DomainStageCacheKey {
    static constexpr IRShaderStage kStage = IRShaderStage::Domain;
    auto Fields() const {
        return std::tuple_cat(head.Fields(), emulation.Fields(),
                              std::tuple(uint32_t(outputPrimitive), hasGeometryShader));
    }

    StageCacheKey head;
    EmulationCacheKey emulation;
    IRTessellatorOutputPrimitive outputPrimitive{};
    bool hasGeometryShader = false;
    uint8_t gap[3] = {};
};

// Of a function that the converter generates from a shader's inputs or outputs and a layout.
template <IRShaderStage Stage>
struct GeneratedCacheKey {
    static constexpr IRShaderStage kStage = Stage;
    auto Fields() const { return std::tuple(attributesHash, layoutHash); }

    uint64_t attributesHash = 0, layoutHash = 0;
};
using StageInCacheKey = GeneratedCacheKey<IRShaderStage::StageIn>;
using StreamOutCacheKey = GeneratedCacheKey<IRShaderStage::StreamOut>;

enum class RaytracingKeyFlag : uint64_t {
    Procedural = 1,
    SingleFunction = 2,
    RayGenerationIsVisible = 4,
    UsesFunctionTables = 8,
    EnableDSA = 16,
};
PK_FLAGS(RaytracingKeyFlag);

// Of an export, or with an empty head of an intersection wrapper.
struct RaytracingStageCacheKey {
    static constexpr IRShaderStage kStage = IRShaderStage::RayTracing;
    auto Fields() const {
        return std::tuple_cat(head.Fields(),
                              std::tuple(localRootSignatureID, maxAttributeSize, pipelineFlags,
                                         uint64_t(maxRecursionDepth), exportNamesHash, closestHitMask, missMask,
                                         anyHitMask, callableMask, intersectionFunctionConfig, flags.ToBits()));
    }

    StageCacheKey head;
    uint32_t localRootSignatureID = 0, maxAttributeSize = 0, pipelineFlags = 0;
    uint32_t gap = 0;
    int64_t maxRecursionDepth = 0;
    uint64_t exportNamesHash = 0;
    uint64_t closestHitMask = 0, missMask = 0, anyHitMask = 0, callableMask = 0;
    uint64_t intersectionFunctionConfig = 0;
    Flags<RaytracingKeyFlag> flags;
};

struct NodeStageCacheKey {
    static constexpr IRShaderStage kStage = IRShaderStage::Node;
    auto Fields() const {
        return std::tuple(digest.low, digest.high, graphHash, size, globalRootSignatureID, localRootSignatureID,
                          entryNameHash);
    }

    VLMDigest digest;
    uint32_t graphHash = 0; // the conversion sees the whole graph and the library's overrides
    uint32_t size = 0;
    uint32_t globalRootSignatureID = 0, localRootSignatureID = 0;
    uint64_t entryNameHash = 0;
};

static_assert(sizeof(ComputeStageCacheKey) == 24 && sizeof(VertexStageCacheKey) == 40 &&
              sizeof(FragmentStageCacheKey) == 32 && sizeof(GeometryStageCacheKey) == 40 &&
              sizeof(HullStageCacheKey) == 32 && sizeof(DomainStageCacheKey) == 40 && sizeof(StageInCacheKey) == 16 &&
              sizeof(RaytracingStageCacheKey) == 104 && sizeof(NodeStageCacheKey) == 40);

template <class Key>
uint32_t HighestRootSignatureID(const Key& key) {
    if constexpr (requires { key.head; })
        return key.head.rootSignatureID;
    else
        return 0;
}
inline uint32_t HighestRootSignatureID(const RaytracingStageCacheKey& key) {
    return std::max(key.head.rootSignatureID, key.localRootSignatureID);
}
inline uint32_t HighestRootSignatureID(const NodeStageCacheKey& key) {
    return std::max(key.globalRootSignatureID, key.localRootSignatureID);
}

// The converter's shader ID: the version of the keys and then the fields, as decimal numbers run together.
template <class Key>
std::string KeyText(const Key& key) {
    std::string text = "8";
    std::apply([&](auto... fields) { ((text += std::to_string(uint64_t(fields))), ...); }, key.Fields());
    return text;
}
