#pragma once

// What the records have set so far. Decoders store a value and mark its group dirty; the encoder applies the dirty
// groups, lowest first, just before the work that needs them.

#include "boundary/hash_map.h"
#include "encoding/commands.h"
#include "shaders/compute_pipeline_state.h"
#include "shaders/graphics_pipeline_state.h"

enum class RenderDirty : uint32_t {
    Pass = 1 << 0,
    Pipeline = 1 << 1,
    CurrentPipeline = 1 << 2, // a helper's pipeline has taken its place in the pass
    DepthStencil = 1 << 3,
    Rasterizer = 1 << 4,
    Bindings = 1 << 5,
    DescriptorHeaps = 1 << 6,
    VertexBuffers = 1 << 7,
    StreamOutput = 1 << 8,
    ViewportScissor = 1 << 9,
    VisibilityMode = 1 << 10,
    StencilReference = 1 << 11,
    BlendFactors = 1 << 12,
    DepthBounds = 1 << 13,
    All = (1 << 14) - 1,
};
PK_FLAGS(RenderDirty);

enum class ComputeDirty : uint32_t { Pipeline = 1, Bindings = 2, DescriptorHeaps = 4, All = 7 };
PK_FLAGS(ComputeDirty);

struct QueryHeapIndexPair {
    struct Hasher {
        size_t operator()(const QueryHeapIndexPair& query) const {
            return reinterpret_cast<uintptr_t>(query.heap) ^ uint64_t { query.index } << 32;
        }
    };

    bool operator==(const QueryHeapIndexPair&) const = default;

    VLMQueryHeap* heap = nullptr;
    uint32_t index = 0;
};

// Where one slice of a query counts.
struct QuerySlot {
    // Nothing for a query that the heap lacks, or when a new slice finds no memory.
    static std::optional<QuerySlot> Of(QueryHeapIndexPair, uint32_t slice);

    ZRLBuffer* buffer;
    uint64_t offset, bytesLeft;
};

inline bool TestsDepthBounds(const VLMGraphicsPipelineState* pipeline) {
    return pipeline && pipeline->Static().depthStencil.depthBoundsTestEnabled;
}

// Whether the pipeline's vertex, tessellation and geometry shaders and its stream output run in object and mesh stages.
inline bool IsEmulated(const VLMGraphicsPipelineState& pipeline) {
    return pipeline.IsEmulationMode() && !pipeline.Static().applicationMeshPipeline;
}

// Of an emulated pipeline.
inline uint32_t ObjectThreadgroupMemoryOf(const VLMGraphicsPipelineState& pipeline) {
    constexpr uint32_t kMinimum = 16;
    return pipeline.Static().tessellation ? pipeline.Static().tessellationSizing.objectThreadgroupMemoryLength
                                          : kMinimum;
}

// The edge between pixels at or past a coordinate of a pass, no further than `limit`: a pixel lies within an edge that
// is not whole when its centre does, as Direct3D rasterizes. NaN counts as 0.
uint64_t PixelEdgeAtOrPast(double coordinate, uint64_t limit);

class RenderState {
public:
    static constexpr uint32_t kMaxVertexBuffers = 32;
    static constexpr uint32_t kMaxSamplePositions = 16;
    static constexpr uint64_t kMaxPassExtent = 16384;

    // Each pass that a query is active in counts into a slice of its own.
    struct VisibilityQuerySlices {
        uint32_t first = 0, end = 0;
        bool resolved = false, binary = false;
    };

    struct IndexBuffer {
        ZRLIndexType Type() const { return is32Bit ? ZRLIndexType::UInt32 : ZRLIndexType::UInt16; }
        IndexBufferFormat Format() const { return is32Bit ? IndexBufferFormat::UInt32 : IndexBufferFormat::UInt16; }

        ZRLBuffer* buffer = nullptr;
        uint64_t offset = 0;
        ZRLGPUAddress address = 0;
        bool is32Bit = false;
    };

    virtual ~RenderState() = default;

    // With `keepTargets` an open pass can go on.
    virtual void Reset(bool keepTargets, bool keepQuerySlices);

    // Null when there is none, or it is a no-op.
    VLMGraphicsPipelineState* UsablePipeline() const { return pipeline && !pipeline->IsNoOp() ? pipeline : nullptr; }

    // The GPU's stages that the pipeline has.
    ZRLStages PipelineStages() const {
        return (pipeline && pipeline->IsEmulationMode() ? ZRLStage::Object | ZRLStage::Mesh : ZRLStage::Vertex) |
               ZRLStage::Fragment;
    }

    std::span<const VLMAttachmentDescriptor> RenderTargets() const {
        return {renderTargets.data(), attachments.renderTargetCount};
    }
    void SetDepthStencil(const VLMAttachmentDescriptor&);

    // What the query's next pass would count into.
    std::optional<QuerySlot> NextSlotOf(QueryHeapIndexPair) const;

    // The width and height that a pass without attachments needs for the viewports.
    ZRLSize AttachmentlessSize() const;

    Flags<RenderDirty> dirty = RenderDirty::All;
    VLMGraphicsPipelineState* pipeline = nullptr;
    ZRLPrimitiveType primitiveType = ZRLPrimitiveType::Triangle;
    IndexBuffer indexBuffer;
    std::array<VertexBufferEntry, kMaxVertexBuffers> vertexBuffers{};

    std::array<VLMAttachmentDescriptor, kZRLMaxColorAttachments> renderTargets{};
    VLMAttachmentDescriptor depthStencil = kNoAttachment;
    VLMAttachmentState attachments{.sampleCount = 1}; // the targets' number and formats, as the pipeline wants them
    bool attachmentless = false;                      // of the open pass
    uint32_t emulatedDrawCount = 0;                   // likewise
    std::vector<ZRLSamplePosition> samplePositions;

    StreamOutputTargets streamOutput{};
    std::array<bool, kMaxStreamOutputTargets> resetFilledSize{};

    std::vector<ZRLViewport> viewports;
    std::vector<ZRLScissorRect> scissors; // signed values
    uint32_t stencilReference = 0;
    std::array<float, 4> blendFactors{1, 1, 1, 1};
    float minDepthBound = 0, maxDepthBound = 1;

    // With the mode disabled, the query is one that is about to begin.
    QueryHeapIndexPair visibilityQuery;
    ZRLVisibilityResultMode visibilityMode = ZRLVisibilityResultMode::Disabled;
    HashMap<QueryHeapIndexPair, VisibilityQuerySlices, QueryHeapIndexPair::Hasher> visibilitySlices;

    // Direct3D 11 sets these apart from the pipeline.
    bool rasterizerFromState = false, depthStencilFromState = false;
    RasterizerValues rasterizer;
    ZRLDepthStencilState* depthStencilState = nullptr;
    bool depthBoundsTest = false;
};

class ComputeState {
public:
    virtual ~ComputeState() = default;
    virtual void Reset();

    VLMComputePipelineState* UsablePipeline() const { return pipeline && !pipeline->IsNoOp() ? pipeline : nullptr; }

    Flags<ComputeDirty> dirty = ComputeDirty::All;
    VLMComputePipelineState* pipeline = nullptr;
    bool indirectCommandBuffers = false; // which of the pipeline's variants is wanted
};
