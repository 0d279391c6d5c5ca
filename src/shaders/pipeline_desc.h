#pragma once

// The records in which both front ends describe a pipeline. Values keep their Direct3D 12 numbering. The bytecode,
// names and root signature are borrowed for the duration of the pipeline state's construction.

#include "converter/vertex_layouts.h"
#include "core/conversions.h"
#include "shaders/bytecode.h"

#include <algorithm>
#include <array>
#include <dxgiformat.h>
#include <optional>

inline constexpr uint32_t kVLMMaxRenderTargets = 8;
inline constexpr uint32_t kVLMMaxVertexBuffers = 32;

enum class VLMDepthWriteMask : uint8_t { Zero, All };
enum class VLMStripCutValue : uint8_t { Disabled, Max16Bit, Max32Bit };

// The next three records are hashed as they lie in memory.

struct VLMRenderTargetBlendDesc {
    bool blendEnable = false, logicOpEnable = false;
    VLMBlend srcBlend{}, destBlend{};
    VLMBlendOperation blendOp{};
    VLMBlend srcBlendAlpha{}, destBlendAlpha{};
    VLMBlendOperation blendOpAlpha{};
    VLMLogicOperation logicOp{};
    uint8_t writeMask = 0;
};

struct VLMBlendDesc {
    bool alphaToCoverage = false, independentBlend = false;
    std::array<VLMRenderTargetBlendDesc, kVLMMaxRenderTargets> renderTargets;
};
static_assert(sizeof(VLMBlendDesc) == 82);

struct VLMRasterizerDesc {
    uint8_t conservativeRaster = 0;
    VLMFillMode fillMode{};
    VLMCullMode cullMode{};
    bool frontCounterClockwise = false, depthClipEnable = false, multisampleEnable = false;
    bool antialiasedLineEnable = false;
    uint8_t padding = 0;
    int32_t depthBias = 0;
    float depthBiasClamp = 0, slopeScaledDepthBias = 0;
    uint32_t forcedSampleCount = 0;
};
static_assert(sizeof(VLMRasterizerDesc) == 24);

struct VLMStencilOpDesc {
    VLMStencilOp failOp{}, depthFailOp{}, passOp{};
    VLMComparisonFunc func{};
};

struct VLMDepthStencilDesc {
    bool depthEnable = false;
    VLMDepthWriteMask depthWriteMask{};
    VLMComparisonFunc depthFunc{};
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0, stencilWriteMask = 0;
    VLMStencilOpDesc frontFace, backFace;
    bool depthBoundsTestEnable = false;
};
static_assert(sizeof(VLMDepthStencilDesc) == 15);

struct VLMComputePipelineStateDesc {
    VLMRootSignature rootSignature;
    VLMShaderBytecode computeShader;
};

struct VLMGraphicsPipelineStateDesc {
    VLMRootSignature rootSignature;
    VLMShaderBytecode vertexShader, hullShader, geometryShader, domainShader, meshShader, amplificationShader,
        pixelShader;
    VLMBlendDesc blend;
    uint32_t sampleMask = 0;
    VLMRasterizerDesc rasterizer;
    VLMDepthStencilDesc depthStencil;
    VLMInputLayoutDesc inputLayout{};
    VLMStreamOutDesc streamOut{};
    VLMStripCutValue ibStripCutValue{};
    VLMPrimitiveTopologyType primitiveTopologyType{};
    uint32_t numRenderTargets = 0;
    std::array<DXGI_FORMAT, kVLMMaxRenderTargets> rtvFormats{};
    DXGI_FORMAT dsvFormat = DXGI_FORMAT_UNKNOWN;
    uint32_t sampleCount = 0, sampleQuality = 0;
};

// From the descriptions of either Direct3D, whose fields are named and numbered alike in both.

template <class Desc>
VLMRasterizerDesc ToVLMRasterizerDesc(const Desc& desc) {
    return {.conservativeRaster = static_cast<uint8_t>(desc.ConservativeRaster),
            .fillMode = static_cast<VLMFillMode>(desc.FillMode),
            .cullMode = static_cast<VLMCullMode>(desc.CullMode),
            .frontCounterClockwise = desc.FrontCounterClockwise != 0,
            .depthClipEnable = desc.DepthClipEnable != 0,
            .multisampleEnable = desc.MultisampleEnable != 0,
            .antialiasedLineEnable = desc.AntialiasedLineEnable != 0,
            .depthBias = desc.DepthBias,
            .depthBiasClamp = desc.DepthBiasClamp,
            .slopeScaledDepthBias = desc.SlopeScaledDepthBias,
            .forcedSampleCount = desc.ForcedSampleCount};
}

template <class Face>
VLMStencilOpDesc ToVLMStencilOpDesc(const Face& face) {
    return {static_cast<VLMStencilOp>(face.StencilFailOp), static_cast<VLMStencilOp>(face.StencilDepthFailOp),
            static_cast<VLMStencilOp>(face.StencilPassOp), static_cast<VLMComparisonFunc>(face.StencilFunc)};
}

// A description that says nothing of depth bounds leaves their test as `depthBoundsTest` has it.
template <class Desc>
VLMDepthStencilDesc ToVLMDepthStencilDesc(const Desc& desc, bool depthBoundsTest = false) {
    if constexpr (requires { desc.DepthBoundsTestEnable; })
        depthBoundsTest = desc.DepthBoundsTestEnable != 0;
    return {.depthEnable = desc.DepthEnable != 0,
            .depthWriteMask = static_cast<VLMDepthWriteMask>(desc.DepthWriteMask),
            .depthFunc = static_cast<VLMComparisonFunc>(desc.DepthFunc),
            .stencilEnable = desc.StencilEnable != 0,
            .stencilReadMask = desc.StencilReadMask,
            .stencilWriteMask = desc.StencilWriteMask,
            .frontFace = ToVLMStencilOpDesc(desc.FrontFace),
            .backFace = ToVLMStencilOpDesc(desc.BackFace),
            .depthBoundsTestEnable = depthBoundsTest};
}

// The semantic name is the caller's to keep.
template <class Element>
VLMInputElementDesc ToVLMInputElementDesc(const Element& element) {
    return {.semanticIndex = element.SemanticIndex,
            .format = element.Format,
            .inputSlot = element.InputSlot,
            .alignedByteOffset = element.AlignedByteOffset,
            .instanceDataStepRate = element.InstanceDataStepRate,
            .inputSlotClass = static_cast<VLMInputClass>(element.InputSlotClass)};
}

// Whether an array that a description points to fits the record it goes into: there, unless it is empty, and no longer
// than the record holds.
constexpr bool FitsRecord(const void* elements, uint32_t count, uint32_t capacity) {
    return count == 0 || (elements && count <= capacity);
}

// Nothing when either array does not fit. The semantic names are borrowed.
template <class Entry>
std::optional<VLMStreamOutDesc> ToVLMStreamOutDesc(const Entry* entries, uint32_t entryCount, const uint32_t* strides,
                                                   uint32_t strideCount, uint32_t rasterizedStream) {
    if (!FitsRecord(entries, entryCount, VLMStreamOutDesc::kMaxEntries) ||
        !FitsRecord(strides, strideCount, VLMStreamOutDesc::kMaxBuffers))
        return std::nullopt;
    VLMStreamOutDesc desc{.entryCount = entryCount, .strideCount = strideCount, .rasterizedStream = rasterizedStream};
    std::copy_n(strides, strideCount, desc.strides);
    for (uint32_t i = 0; i < entryCount; ++i) {
        const Entry& entry = entries[i];
        desc.semanticNames[i] = entry.SemanticName;
        desc.entries[i] = {entry.Stream, entry.SemanticIndex, entry.StartComponent, entry.ComponentCount,
                           entry.OutputSlot};
    }
    return desc;
}

enum class VLMPipelineDescType : uint32_t { None, Vertex, Compute, Mesh };

VLMPipelineDescType VLMGraphicsPipelineStateDescType(const VLMGraphicsPipelineStateDesc&);

// Whether the stages present make up a vertex pipeline or a mesh pipeline.
bool VLMGraphicsPipelineDescIsValid(const VLMGraphicsPipelineStateDesc&);

// Whether the counts and input slots are within what the records hold. A front end refuses anything more before it
// fills a record; a pipeline state made from such a record all the same is a no-op.
bool VLMGraphicsPipelineDescFitsRecords(const VLMGraphicsPipelineStateDesc&);

// The stream-out function differs when a stream other than the first is the one to be drawn.
inline bool RasterizesLaterStream(const VLMStreamOutDesc& desc) {
    return desc.rasterizedStream != 0 && desc.rasterizedStream != VLMStreamOutDesc::kNoRasterizedStream;
}

bool IsDualSourceBlendingEnabled(const VLMRenderTargetBlendDesc&);
bool IsDepthFeedbackEnabled(const VLMGraphicsPipelineStateDesc&);

// The mask as the shader is to apply it: all ones when it leaves out no sample.
uint32_t GetFinalSampleMask(uint32_t sampleCount, uint32_t mask);

// The identity that a pipeline state keeps and stored pipeline libraries compare. Stream output is no part of it.
uint64_t ComputeHash(const VLMGraphicsPipelineStateDesc&);
uint64_t ComputeHash(const VLMComputePipelineStateDesc&);
