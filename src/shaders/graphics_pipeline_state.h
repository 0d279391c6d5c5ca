#pragma once

// A graphics pipeline: everything a render pass needs that does not depend on what is bound, settled at construction,
// and the GPU pipelines made from it for each set of attachments that it is drawn with.
//
// Geometry shaders, tessellation and stream output are emulated with an object stage and a mesh stage, the kind of GPU
// pipeline that an application's own mesh pipelines also use.

#include "boundary/hash_map.h"
#include "converter/reflection.h"
#include "os/lock.h"
#include "shaders/pipeline_desc.h"
#include "shaders/pipeline_state.h"
#include "zirel/pipelines.h"

class VLMStageResult;

enum class VLMDepthStencilViewFlag : uint16_t { ReadOnlyDepth = 1, ReadOnlyStencil = 2 };
PK_FLAGS(VLMDepthStencilViewFlag);

// The part of an encoder's render state that chooses among a pipeline's variants.
struct VLMAttachmentState {
    uint32_t renderTargetCount = 0;
    std::array<DXGI_FORMAT, kVLMMaxRenderTargets> renderTargetFormats{};
    DXGI_FORMAT depthStencilFormat = DXGI_FORMAT_UNKNOWN;
    Flags<VLMDepthStencilViewFlag> depthStencilFlags;
    uint32_t sampleCount = 0;
    bool indirectCommandBuffers = false;
};

class VLMGraphicsPipelineState final : public VLMPipelineState {
public:
    // Applied by the encoders; no part of a GPU pipeline.
    struct RasterizerState {
        ZRLCullMode cullMode{};
        ZRLTriangleFillMode fillMode{};
        ZRLWinding frontFacingWinding{};
        ZRLDepthClipMode depthClipMode{};
        int32_t depthBias = 0;
        float depthBiasClamp = 0, slopeScaledDepthBias = 0;
        uint32_t forcedSampleCount = 0;
        bool multisample = false, antialiasedLines = false;
    };

    struct VertexAttribute {
        ZRLVertexFormat format{};
        uint8_t bufferSlot = 0, attributeIndex = 0;
        uint32_t offset = 0;
    };

    enum class StepFunction : uint8_t { Unset, PerVertex, PerInstance };

    struct VertexBufferLayout {
        uint32_t stepRate = 0, stride = 0;
        StepFunction stepFunction{};
    };

    struct StencilFace {
        ZRLCompareFunction compare{};
        ZRLStencilOperation pass{}, depthFail{}, stencilFail{};
    };

    struct DepthStencilState {
        bool stencilEnabled = false, depthEnabled = false, depthWriteEnabled = false, depthBoundsTestEnabled = false;
        ZRLCompareFunction depthCompare{};
        StencilFace front, back;
        uint8_t stencilReadMask = 0, stencilWriteMask = 0;
    };

    // All zero without tessellation.
    struct TessellationSizing {
        uint16_t patchesPerObjectThreadgroup = 0, hullThreadsPerPatch = 0, hullInputControlPoints = 0;
        IRTessellatorOutputPrimitive outputPrimitive{};
        uint16_t domainMeshThreads = 0;
        uint32_t objectThreadgroupMemoryLength = 0;
        float factor = 0;
    };

    // All zero without geometry emulation.
    struct GeometrySizing {
        uint16_t instanceCount = 0, meshThreads = 0;
        IRInputPrimitive inputPrimitive{};
    };

    struct RenderTarget {
        ZRLRenderPipelineColorAttachmentDescriptor attachment{
            .destinationRGBBlendFactor = ZRLBlendFactor::One,
            .destinationAlphaBlendFactor = ZRLBlendFactor::One,
            .writeMask = {},
        };
        bool logicOperationEnabled = false;
        ZRLLogicOperation logicOperation = ZRLLogicOperation::NoOp;
    };

    struct StaticGraphicsState {
        uint16_t vertexAttributeCount = 0;
        uint16_t vertexBufferMask = 0;  // of slots 0 to 15
        uint16_t vertexBufferCount = 0; // the highest slot that the vertex shader reads, plus one
        std::array<VertexAttribute, VLMInputLayoutDesc::kMaxElements> vertexAttributes;
        std::array<VertexBufferLayout, kVLMMaxVertexBuffers> vertexBuffers;
        ZRLPrimitiveTopologyClass topologyClass{};

        DepthStencilState depthStencil;

        uint16_t vertexOutputSize = 0, vertexPassThroughMeshThreads = 0;
        TessellationSizing tessellationSizing;
        GeometrySizing geometrySizing;
        uint32_t payloadMemoryLength = 0;

        uint8_t renderTargetCount = 0;
        std::array<RenderTarget, kVLMMaxRenderTargets> renderTargets;

        uint8_t sampleCount = 0;
        bool rasterizationEnabled = false, alphaToCoverage = false, dualSourceBlending = false;
        bool tessellation = false, geometryEmulation = false, streamOutput = false, stripCut = false;
        bool applicationMeshPipeline = false; // has mesh or amplification shaders of its own, and fetches no vertices
    };

    // What a GPU pipeline fixes and Direct3D leaves to the bound targets.
    struct DynamicGraphicsState {
        // A byte holds every colour format.
        void SetRenderTargetFormat(uint32_t index, ZRLPixelFormat format) {
            renderTargetFormats[index] = uint32_t(format) <= UINT8_MAX ? uint8_t(format) : 0;
        }
        ZRLPixelFormat RenderTargetFormat(uint32_t index) const { return ZRLPixelFormat(renderTargetFormats[index]); }

        bool operator==(const DynamicGraphicsState& other) const {
            return __builtin_memcmp(this, &other, sizeof other) == 0;
        }

        bool indirectCommandBuffers = false;
        uint8_t sampleCount = 0;         // 0: the pipeline's own
        uint16_t depthStencilFormat = 0; // a DXGI_FORMAT
        std::array<uint8_t, kVLMMaxRenderTargets> renderTargetFormats{};
    };

    static constexpr uint32_t kDepthStencilVariantCount = 16;

    VLMGraphicsPipelineState(VLMDevice* device, const VLMGraphicsPipelineStateDesc& desc);
    ~VLMGraphicsPipelineState() override;

    // Whether the GPU pipelines have object and mesh stages in place of a vertex stage.
    bool IsEmulationMode() const { return m_emulationMode; }

    // Whether vertices reach the rasterizer through a mesh stage that only passes them on.
    bool PassesVerticesThrough() const;

    const StaticGraphicsState& Static() const { return m_static; }
    const RasterizerState& Rasterizer() const { return m_rasterizer; }

    // A bit for each D3DShaderStage present.
    uint32_t StageMask() const { return m_stageMask; }
    bool HasStage(D3DShaderStage stage) const { return m_stageMask >> uint32_t(stage) & 1; }
    const IRShaderReflection* GetReflection(D3DShaderStage stage) const override { return Stage(stage).reflection; }
    const BindingSlots& GetBindingSlots(D3DShaderStage stage) const { return Stage(stage).bindingSlots; }
    IRShaderReflection::ResourceUsage ResourceUsage(D3DShaderStage stage) const { return Stage(stage).resourceUsage; }

    // Threads per threadgroup of the application's amplification and mesh shaders; 1, 1, 1 for an absent one.
    const ZRLSize& AmplificationThreadgroupSize() const { return m_amplificationThreadgroupSize; }
    const ZRLSize& MeshThreadgroupSize() const { return m_meshThreadgroupSize; }

    // The variant, built or waited for if need be. Null when it cannot be built, and the state is then a no-op.
    ZRLRenderPipelineState* GetRenderPipelineState(DynamicGraphicsState);
    static DynamicGraphicsState GetDynamicStateFromRenderStage(const VLMAttachmentState&);
    ZRLRenderPipelineState* GetZirelPipelineState(const VLMAttachmentState& attachments) {
        return IsNoOp() ? nullptr : GetRenderPipelineState(GetDynamicStateFromRenderStage(attachments));
    }

    // Only Direct3D 12 pipelines have depth-stencil states.
    static uint32_t DepthStencilVariantIndex(DXGI_FORMAT, Flags<VLMDepthStencilViewFlag>);
    ZRLDepthStencilState* DepthStencilVariant(uint32_t index) const { return m_depthStencilVariants[index]; }
    ZRLDepthStencilState* GetZirelDepthStencilState(const VLMAttachmentState& attachments) const {
        return DepthStencilVariant(
            DepthStencilVariantIndex(attachments.depthStencilFormat, attachments.depthStencilFlags));
    }

private:
    struct StageBindings {
        const IRShaderReflection* reflection = nullptr;
        BindingSlots bindingSlots;
        IRShaderReflection::ResourceUsage resourceUsage{};
    };

    // The ZRL4 compiler takes a function by its library and name.
    struct LibraryFunction {
        Ref<ZRLFunction> function;
        Ref<ZRLLibrary> library;
    };

    struct Functions {
        LibraryFunction vertex, stageIn, fragment;
        Ref<ZRLFunction> vertexPassThrough, streamOut, hull, domain, tessellator, mesh, object;
    };

    using RenderVariant = Variant<ZRLRenderPipelineState>;

    struct InlineVariant {
        DynamicGraphicsState state;
        RenderVariant variant;
    };

    struct DynamicStateHash {
        size_t operator()(const DynamicGraphicsState&) const;
    };

    static constexpr uint32_t kInlineVariantCount = 8;

    const StageBindings& Stage(D3DShaderStage stage) const { return m_stageBindings[uint32_t(stage)]; }

    bool InitStaticGraphicsState(const VLMGraphicsPipelineStateDesc&);
    void InitDepthStencilState(const VLMDepthStencilDesc&);
    bool CheckStagesMatch() const;
    bool InitRenderTargets(const VLMGraphicsPipelineStateDesc&);
    void InitVertexState(const VLMInputLayoutDesc&);
    void InitRasterizerState(const VLMRasterizerDesc&);
    void CopyReflections();

    bool InitEmulationSizing();
    bool InitTessellationState();
    uint32_t PayloadMemoryLength() const;

    bool LoadFunctions();
    bool LoadFirstFunction(const VLMStageResult*, LibraryFunction&, const ZRLFunctionConstantValues& = {}) const;
    bool LoadFirstFunction(const VLMStageResult*, Ref<ZRLFunction>&, const ZRLFunctionConstantValues& = {}) const;
    bool LoadTessellationFunctions();
    bool LoadVertexFunctions();
    bool LoadGeometryFunction();

    void InitDepthStencilStateVariants();
    DynamicGraphicsState DescribedDynamicState(DXGI_FORMAT depthStencilFormat) const;
    RenderVariant* FindInlineVariant(const DynamicGraphicsState&);
    std::pair<RenderVariant*, bool> FindOrClaimVariant(const DynamicGraphicsState&);
    Ref<ZRLRenderPipelineState> BuildPipeline(const DynamicGraphicsState&);
    Ref<ZRLRenderPipelineState> BuildMeshPipeline(const DynamicGraphicsState&, PKError&) const;
    Ref<ZRLRenderPipelineState> BuildVertexPipeline(const DynamicGraphicsState&, PKError&) const;
    Ref<ZRLRenderPipelineState> BuildZRL4Pipeline(const DynamicGraphicsState&, PKError&) const;
    void DescribeRasterization(ZRLRasterPipelineDescriptor&, const DynamicGraphicsState&) const;
    void DescribeAttachments(ZRLRasterPipelineDescriptor&, const DynamicGraphicsState&) const;
    void DescribeTessellation(ZRLMeshRenderPipelineDescriptor&) const;
    void DescribeGeometryLimits(ZRLMeshRenderPipelineDescriptor&) const;

    // An entry below the count has its state for good, so readers scan them without the lock.
    std::atomic<uint32_t> m_inlineVariantCount = 0;
    std::array<InlineVariant, kInlineVariantCount> m_inlineVariants;
    HashMap<DynamicGraphicsState, std::unique_ptr<RenderVariant>, DynamicStateHash> m_overflowVariants;
    UnfairLock m_variantLock;

    std::array<ZRLDepthStencilState*, kDepthStencilVariantCount> m_depthStencilVariants{}; // the device holds them

    bool m_emulationMode = false;
    RasterizerState m_rasterizer;
    StaticGraphicsState m_static;
    uint32_t m_stageMask = 0;
    std::array<StageBindings, kD3DShaderStageCount> m_stageBindings;
    ZRLSize m_amplificationThreadgroupSize{1, 1, 1}, m_meshThreadgroupSize{1, 1, 1};
    Functions m_functions;
};
