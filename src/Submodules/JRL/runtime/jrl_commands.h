#pragma once

// The records of a command list's stores: written by JRLCommandList, read by the replay handlers.
// Platform objects in them are not retained. A variable part follows its record directly.

#include "Submodules/JRL/common/jrl_subresource.h"
#include "Submodules/JRL/runtime/jrl_scalers.h"
#include "zirel/acceleration_structures.h"
#include "zirel/pipelines.h"

#include <span>

namespace jrl {

class JRLExecuteIndirectSignature;

enum class JRLCommandOpcode : uint8_t {
    BeginRenderRange,
    EndRenderRange,
    BeginComputeRange,
    EndComputeRange,
    BeginBlitRange,
    EndBlitRange,
    BeginAccelerationStructureRange,
    EndAccelerationStructureRange,
    Draw,
    DrawIndexed,
    DrawMesh,
    DispatchThreadsPerTile,
    Dispatch,
    DispatchThreads,
    DrawIndirect,
    DrawIndexedIndirect,
    DrawMeshIndirect,
    DispatchIndirect,
    DispatchThreadsIndirect,
    ExecuteCommands,
    ExecuteCommandsWithIndirectRange,
    ResetCommands,
    CopyCommands,
    ExecuteIndirect,
    ExecuteIndirectSetup,
    ClearBuffer,
    ClearTextureBuffer,
    ClearTexture,
    CopyBuffer,
    CopyTexture,
    CopyTextureRegion,
    CopyTextureToBuffer,
    CopyBufferToTexture,
    Resolve,
    GenerateMipMaps,
    BuildAccelerationStructure,
    RefitAccelerationStructure,
    CopyAccelerationStructure,
    WriteCompactedAccelerationStructureSize,
    SetPrimitiveTopology,
    SetViewportsScissor,
    SetDepthStencilState,
    SetRenderPipelineState,
    SetComputePipelineState,
    SetBlendColors,
    SetStencilRefs,
    SetDepthBounds,
    SetDepthBias,
    SetCullMode,
    SetDepthClipMode,
    SetFrontFacingWinding,
    SetFillMode,
    SetIndexBuffer,
    SetBuffers,
    SetTextures,
    SetSamplers,
    SetThreadGroupMemoryLengths,
    SetImageBlockSize,
    InlineMemoryBarrier,
    BackwardStageBarrier,
    SetVisibilityResultMode,
    ResetVisibilityQueries,
    Breadcrumb,
    TemporalScale,
    SpatialScale,
    FrameInterpolate,
    TemporalDenoisedScale,
    // Ends a store's segment. The walk follows it; it has no handler.
    NextSegment,
};
using Opcode = JRLCommandOpcode;

inline constexpr size_t kCommandAlignment = 8;

struct JRLCommand {
    uint32_t size : 24; // of the whole record
    JRLCommandOpcode opcode : 8;

    template <class Record>
    const Record& As() const {
        return *reinterpret_cast<const Record*>(this);
    }

    // The record after this one, wherever the store has put it.
    const JRLCommand* Next() const;
};
static_assert(sizeof(JRLCommand) == 4);

// The array that follows a record.
template <class Element, class Record>
auto* TrailingArray(Record* record) {
    static_assert(sizeof(Record) % alignof(Element) == 0);
    return reinterpret_cast<std::conditional_t<std::is_const_v<Record>, const Element, Element>*>(record + 1);
}

// A record that holds one value.
template <Opcode opcode, class Value>
struct ValueCommand {
    static constexpr Opcode kOpcode = opcode;
    JRLCommand header;
    Value value;
};

using NextSegmentCommand = ValueCommand<Opcode::NextSegment, const JRLCommand*>;

inline const JRLCommand* JRLCommand::Next() const {
    const auto* next = reinterpret_cast<const JRLCommand*>(reinterpret_cast<const std::byte*>(this) + size);
    return next->opcode == Opcode::NextSegment ? next->As<NextSegmentCommand>().value : next;
}

inline constexpr uint32_t kMaxRenderTargetSize = 16384;
inline constexpr uint32_t kMaxSamplePositions = 16;

struct Extent2D {
    uint32_t width = 0, height = 0;
    bool operator==(const Extent2D&) const = default;
};

inline bool IsSameTarget(const JROAttachment& a, const JROAttachment& b) {
    return a.texture == b.texture && (!a.texture || (a.depthPlane == b.depthPlane && a.layerCount == b.layerCount));
}

inline bool Clears(const JROAttachment& attachment) {
    return attachment.texture && attachment.loadAction == ZRLLoadAction::Clear;
}

struct RenderAttachments {
    std::array<JROColorAttachment, kZRLMaxColorAttachments> colors{};
    uint32_t colorCount = 0;
    JRODepthAttachment depth;
    JROStencilAttachment stencil;

    // Visits those that have a texture, each with its plane: the colours, then depth, then stencil.
    template <class Visit>
    void ForEach(Visit&& visit) {
        ForEach(*this, visit);
    }
    template <class Visit>
    void ForEach(Visit&& visit) const {
        ForEach(*this, visit);
    }

    template <class Test>
    bool Any(Test&& test) const {
        bool any = false;
        ForEach([&](const JROAttachment& attachment, JRLTexturePlane plane) { any = any || test(attachment, plane); });
        return any;
    }

    bool HasTexture() const {
        return Any([](const JROAttachment&, JRLTexturePlane) { return true; });
    }
    bool HasClear() const {
        return Any([](const JROAttachment& attachment, JRLTexturePlane) { return Clears(attachment); });
    }
    bool HasSameTargets(const RenderAttachments& other) const {
        return colorCount == other.colorCount && IsSameTarget(depth, other.depth) &&
               IsSameTarget(stencil, other.stencil) &&
               std::equal(colors.begin(), colors.begin() + colorCount, other.colors.begin(), IsSameTarget);
    }

    // The area that all of them have.
    Extent2D Extent() const {
        Extent2D extent{kMaxRenderTargetSize, kMaxRenderTargetSize};
        ForEach([&](const JROAttachment& attachment, JRLTexturePlane) {
            extent = {uint32_t(std::min<uint64_t>(extent.width, attachment.texture->width())),
                      uint32_t(std::min<uint64_t>(extent.height, attachment.texture->height()))};
        });
        return extent;
    }

    uint32_t SampleCount(uint32_t withoutAttachments) const {
        uint32_t count = withoutAttachments;
        ForEach([&](const JROAttachment& attachment, JRLTexturePlane) { count = attachment.texture->sampleCount(); });
        return count;
    }

    // The last attachment decides.
    uint32_t LayerCount() const {
        uint32_t count = 0;
        ForEach([&](const JROAttachment& attachment, JRLTexturePlane) { count = attachment.layerCount; });
        return count;
    }

private:
    template <class Self, class Visit>
    static void ForEach(Self& self, Visit& visit) {
        for (auto& color : std::span(self.colors).first(self.colorCount)) {
            if (color.texture)
                visit(color, JRLTexturePlane::Color);
        }
        if (self.depth.texture)
            visit(self.depth, JRLTexturePlane::Depth);
        if (self.stencil.texture)
            visit(self.stencil, JRLTexturePlane::Stencil);
    }
};

struct JRLBeginRenderRangeCommand {
    static constexpr Opcode kOpcode = Opcode::BeginRenderRange;
    JRLCommand header;
    EncoderIndex encoder;
    RenderAttachments attachments;
    uint32_t sampleCount;
    Extent2D tileSize;   // set when a tile dispatch is recorded in the run
    Extent2D renderArea; // the attachments', or for a pass without any, what its viewports cover
    uint32_t samplePositionCount;

    std::span<const ZRLSamplePosition> SamplePositions() const {
        return {TrailingArray<ZRLSamplePosition>(this), samplePositionCount};
    }
};

// Every other begin or end of an encoder's run. The opcode depends on the encoder's type.
struct RangeCommand {
    JRLCommand header;
    EncoderIndex encoder;

    static constexpr Opcode BeginOpcode(JRLEncoderType type) { return Opcode(2 * uint8_t(type)); }
    static constexpr Opcode EndOpcode(JRLEncoderType type) { return Opcode(2 * uint8_t(type) + 1); }
};
static_assert(RangeCommand::EndOpcode(JRLEncoderType::Blit) == Opcode::EndBlitRange);

using DrawCommand = ValueCommand<Opcode::Draw, ZRLDrawPrimitivesIndirectArguments>;
using DrawIndexedCommand = ValueCommand<Opcode::DrawIndexed, ZRLDrawIndexedPrimitivesIndirectArguments>;
using DrawMeshCommand = ValueCommand<Opcode::DrawMesh, ZRLSize>;
using DispatchThreadsPerTileCommand = ValueCommand<Opcode::DispatchThreadsPerTile, ZRLSize>;
using DispatchCommand = ValueCommand<Opcode::Dispatch, ZRLSize>;
using DispatchThreadsCommand = ValueCommand<Opcode::DispatchThreads, ZRLSize>;

// Any of the five indirect draws and dispatches.
struct IndirectCommand {
    JRLCommand header;
    uint32_t count;
    ZRLGPUAddress arguments;
    uint32_t stride;
};

template <Opcode opcode, class Range>
struct CommandBufferRangeCommand {
    static constexpr Opcode kOpcode = opcode;
    JRLCommand header;
    ZRLIndirectCommandBuffer* buffer;
    Range range;
};
using ExecuteCommandsCommand = CommandBufferRangeCommand<Opcode::ExecuteCommands, ZRLRange>;
using ExecuteCommandsWithIndirectRangeCommand =
    CommandBufferRangeCommand<Opcode::ExecuteCommandsWithIndirectRange, ZRLGPUAddress>;
using ResetCommandsCommand = CommandBufferRangeCommand<Opcode::ResetCommands, ZRLRange>;

struct CopyCommandsCommand {
    static constexpr Opcode kOpcode = Opcode::CopyCommands;
    JRLCommand header;
    ZRLIndirectCommandBuffer* source;
    ZRLRange sourceRange;
    ZRLIndirectCommandBuffer* destination;
    uint64_t destinationIndex;
};

struct ExecuteIndirectCommand {
    static constexpr Opcode kOpcode = Opcode::ExecuteIndirect;
    JRLCommand header;
    uint32_t maxCommandCount; // 0 once the call has been dropped
    const JRLExecuteIndirectSignature* signature;
    ZRLGPUAddress commands;
    ZRLGPUAddress convertedCommands;
    // These two are set when the list is closed.
    ZRLIndirectCommandBuffer* commandBuffer = nullptr;
    ZRLGPUAddress executionRange = 0;
};

// Holds the index of a setup group.
using JRLExecuteIndirectSetupCommand = ValueCommand<Opcode::ExecuteIndirectSetup, uint32_t>;

template <Opcode opcode>
struct FillCommand {
    static constexpr Opcode kOpcode = opcode;
    JRLCommand header;
    ZRLComputePipelineState* pipeline;
    ZRLGPUAddress arguments;
    uint64_t threadCount;
};
using ClearBufferCommand = FillCommand<Opcode::ClearBuffer>;
using ClearTextureBufferCommand = FillCommand<Opcode::ClearTextureBuffer>;

// A rectangle of each layer, drawn with one of the context's pipelines.
struct FullscreenDraw {
    ZRLRenderPipelineState* pipeline;
    ZRLDepthStencilState* depthStencilState;
    ZRLGPUAddress arguments;
    ZRLScissorRect rectangle;
    uint32_t layerCount;
};
using ClearTextureCommand = ValueCommand<Opcode::ClearTexture, FullscreenDraw>;

struct ResolveCommand {
    static constexpr Opcode kOpcode = Opcode::Resolve;
    JRLCommand header;
    FullscreenDraw draw;
    ZRLTexture* source;
};

// Descriptors are the list's own copies, which it keeps until it is reset.
struct BuildAccelerationStructureCommand {
    static constexpr Opcode kOpcode = Opcode::BuildAccelerationStructure;
    JRLCommand header;
    ZRLAccelerationStructure* structure;
    const ZRL4AccelerationStructureDescriptor* descriptor;
    ZRL4BufferRange scratch;
};

struct RefitAccelerationStructureCommand {
    static constexpr Opcode kOpcode = Opcode::RefitAccelerationStructure;
    JRLCommand header;
    ZRLAccelerationStructure* source;
    const ZRL4AccelerationStructureDescriptor* descriptor;
    ZRLAccelerationStructure* destination;
    ZRL4BufferRange scratch;
    ZRLAccelerationStructureRefitOptions options;
};

struct CopyAccelerationStructureCommand {
    static constexpr Opcode kOpcode = Opcode::CopyAccelerationStructure;
    JRLCommand header;
    ZRLAccelerationStructure *source, *destination;
    bool compact;
};

struct WriteCompactedAccelerationStructureSizeCommand {
    static constexpr Opcode kOpcode = Opcode::WriteCompactedAccelerationStructureSize;
    JRLCommand header;
    ZRLAccelerationStructure* structure;
    ZRLGPUAddress destination; // of 8 bytes
};

struct CopyBufferCommand {
    static constexpr Opcode kOpcode = Opcode::CopyBuffer;
    JRLCommand header;
    ZRLBuffer* destination;
    uint64_t destinationOffset;
    ZRLBuffer* source;
    uint64_t sourceOffset;
    uint64_t size;
};

struct CopyTextureCommand {
    static constexpr Opcode kOpcode = Opcode::CopyTexture;
    JRLCommand header;
    ZRLTexture* destination;
    ZRLTexture* source;
};

// The texture side of a copy.
struct TextureBox : TextureLocation {
    JRLTexturePlanes planes;
    ZRLOrigin origin;
};

// The buffer side of a copy.
struct BufferImage {
    ZRLBuffer* buffer = nullptr;
    uint64_t offset = 0, bytesPerRow = 0, bytesPerImage = 0;
};

// What the platform cannot copy from texture to texture goes through a staging buffer.
enum class TextureCopyType : uint8_t { Direct, BlockCompressed, DepthStencil };

struct CopyTextureRegionCommand {
    static constexpr Opcode kOpcode = Opcode::CopyTextureRegion;
    JRLCommand header;
    TextureCopyType type;
    TextureBox destination, source;
    ZRLSize destinationSize, sourceSize; // they differ where texels stand for blocks
    BufferImage staging;
};

template <Opcode opcode>
struct BufferTextureCopyCommand {
    static constexpr Opcode kOpcode = opcode;
    JRLCommand header;
    BufferImage image;
    TextureBox box;
    ZRLSize size;
};
using CopyTextureToBufferCommand = BufferTextureCopyCommand<Opcode::CopyTextureToBuffer>;
using CopyBufferToTextureCommand = BufferTextureCopyCommand<Opcode::CopyBufferToTexture>;

using GenerateMipMapsCommand = ValueCommand<Opcode::GenerateMipMaps, ZRLTexture*>;

struct RenderPipeline {
    ZRLRenderPipelineState* state = nullptr;
    ZRLSize threadsPerObjectThreadgroup, threadsPerMeshThreadgroup;
    bool operator==(const RenderPipeline&) const = default;
};

struct ComputePipeline {
    ZRLComputePipelineState* state = nullptr;
    ZRLSize threadsPerThreadgroup;
    bool operator==(const ComputePipeline&) const = default;
};

struct StencilRefs {
    uint32_t front = 0, back = 0;
    bool operator==(const StencilRefs&) const = default;
};

struct DepthBounds {
    float minimum = 0, maximum = 1;
    bool operator==(const DepthBounds&) const = default;
};

struct DepthBias {
    float bias = 0, slopeScale = 0, clamp = 0;
    bool operator==(const DepthBias&) const = default;
};

struct IndexBuffer {
    ZRLGPUAddress address = 0;
    uint64_t length = 0;
    ZRLIndexType type{};
    bool operator==(const IndexBuffer&) const = default;
};

struct VisibilityMode {
    ZRLVisibilityResultMode mode = ZRLVisibilityResultMode::Disabled;
    uint32_t query = 0;
    bool operator==(const VisibilityMode&) const = default;
};

using SetPrimitiveTopologyCommand = ValueCommand<Opcode::SetPrimitiveTopology, ZRLPrimitiveType>;
using SetDepthStencilStateCommand = ValueCommand<Opcode::SetDepthStencilState, ZRLDepthStencilState*>;
using SetRenderPipelineStateCommand = ValueCommand<Opcode::SetRenderPipelineState, RenderPipeline>;
using SetComputePipelineStateCommand = ValueCommand<Opcode::SetComputePipelineState, ComputePipeline>;
using SetBlendColorsCommand = ValueCommand<Opcode::SetBlendColors, std::array<float, 4>>;
using SetStencilRefsCommand = ValueCommand<Opcode::SetStencilRefs, StencilRefs>;
using SetDepthBoundsCommand = ValueCommand<Opcode::SetDepthBounds, DepthBounds>;
using SetDepthBiasCommand = ValueCommand<Opcode::SetDepthBias, DepthBias>;
using SetCullModeCommand = ValueCommand<Opcode::SetCullMode, ZRLCullMode>;
using SetDepthClipModeCommand = ValueCommand<Opcode::SetDepthClipMode, ZRLDepthClipMode>;
using SetFrontFacingWindingCommand = ValueCommand<Opcode::SetFrontFacingWinding, ZRLWinding>;
using SetFillModeCommand = ValueCommand<Opcode::SetFillMode, ZRLTriangleFillMode>;
using SetIndexBufferCommand = ValueCommand<Opcode::SetIndexBuffer, IndexBuffer>;
using SetImageBlockSizeCommand = ValueCommand<Opcode::SetImageBlockSize, Extent2D>;
using SetVisibilityResultModeCommand = ValueCommand<Opcode::SetVisibilityResultMode, VisibilityMode>;

struct SetViewportsScissorCommand {
    static constexpr Opcode kOpcode = Opcode::SetViewportsScissor;
    struct Entry {
        ZRLViewport viewport;
        ZRLScissorRect scissor;
    };

    JRLCommand header;
    uint32_t count;

    std::span<const Entry> Entries() const { return {TrailingArray<Entry>(this), count}; }
};

// A set of the slots of a binding table.
template <uint32_t kSlotCount>
struct SlotMask {
    std::array<uint64_t, (kSlotCount + 63) / 64> words{};

    void Set(uint32_t slot, bool on = true) {
        const uint64_t bit = uint64_t(1) << slot % 64;
        words[slot / 64] = on ? words[slot / 64] | bit : words[slot / 64] & ~bit;
    }

    bool Empty() const {
        return std::ranges::all_of(words, [](uint64_t word) { return word == 0; });
    }

    uint32_t Count() const {
        uint32_t count = 0;
        ForEach([&](uint32_t) { ++count; });
        return count;
    }

    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (uint32_t word = 0; word < words.size(); ++word) {
            for (uint32_t bit : EachBit(words[word]))
                visit(word * 64 + bit);
        }
    }
};

// The position of a JRLBindPoint's bit.
using BindPointIndex = uint32_t;
inline constexpr BindPointIndex kVertexBindPoint = 0, kObjectBindPoint = 1, kMeshBindPoint = 2, kFragmentBindPoint = 3,
                                kComputeBindPoint = 5;
inline constexpr uint32_t kRenderBindPointCount = 5, kBindPointCount = 6;

// A buffer slot with this bit holds a resource ID instead of an address.
inline constexpr uint64_t kBindingIsResource = uint64_t(1) << 63;

// Followed by one 64-bit value for each slot of the mask, lowest slot first.
template <Opcode opcode, uint32_t slotCount>
struct SetBindingsCommand {
    static constexpr Opcode kOpcode = opcode;
    static constexpr uint32_t kSlotCount = slotCount;
    JRLCommand header;
    BindPointIndex bindPoint;
    SlotMask<slotCount> slots;

    template <class Visit>
    void ForEach(Visit&& visit) const {
        const uint64_t* value = TrailingArray<uint64_t>(this);
        slots.ForEach([&](uint32_t slot) { visit(slot, *value++); });
    }
};
using JRLSetBuffersCommand = SetBindingsCommand<Opcode::SetBuffers, JRLMaxBufferBindingCount>;
using SetTexturesCommand = SetBindingsCommand<Opcode::SetTextures, kZRLMaxTextureBindings>;
using SetSamplersCommand = SetBindingsCommand<Opcode::SetSamplers, kZRLMaxSamplerBindings>;
using SetThreadGroupMemoryLengthsCommand = SetBindingsCommand<Opcode::SetThreadGroupMemoryLengths, 32>;

// Orders the encoder's later commands behind its earlier ones.
using InlineMemoryBarrierCommand = ValueCommand<Opcode::InlineMemoryBarrier, JRLEncoderType>;

// Orders the consumer stages, from here on, behind the producer stages of earlier platform encoders.
struct BackwardStageBarrierCommand {
    static constexpr Opcode kOpcode = Opcode::BackwardStageBarrier;
    JRLCommand header;
    JRLStages producers, consumers;
    bool withInlineBarrier;
};

// Stands at the head of every render encoder and is filled in when the encoder ends.
struct ResetVisibilityQueriesCommand {
    static constexpr Opcode kOpcode = Opcode::ResetVisibilityQueries;
    JRLCommand header;
    uint32_t count = 0;
    ZRLGPUAddress queries = 0;
    bool followsEarlierUse = false; // one of the queries has been counted or resolved earlier in the list
};

// The last command of its encoder: the effect encodes passes of its own.
struct TemporalScaleCommand {
    static constexpr Opcode kOpcode = Opcode::TemporalScale;
    JRLCommand header;
    ZRL4FXTemporalScaler* scaler;
    JRLTemporalScalerCreationDesc creation;
    JRLTemporalScalerEncodeDesc encode;
    bool changed; // the scaler made a new effect or switched to another for it
};

// The last command of its encoder. Content away from the origin goes through the intermediate textures, and the
// result comes back at the same offset of the output.
struct SpatialScaleCommand {
    static constexpr Opcode kOpcode = Opcode::SpatialScale;
    JRLCommand header;
    ZRL4FXSpatialScaler* scaler;
    JRLSpatialScalerCreationDesc creation;
    JRLSpatialScalerEncodeDesc encode;
    ZRLTexture *intermediateColor, *intermediateOutput;
};
static_assert(sizeof(SpatialScaleCommand) == 72);

// The last command of its encoder. Before the interpolator runs, the real frame is copied to its output with the
// context's copy kernel, whose bindings the list then sets again.
struct FrameInterpolateCommand {
    static constexpr Opcode kOpcode = Opcode::FrameInterpolate;
    JRLCommand header;
    ZRL4FXFrameInterpolator* interpolator;
    JRLFrameInterpolatorCreationDesc creation;
    JRLFrameInterpolatorEncodeDesc encode;
    bool changed;
    Extent2D copySize;           // of the real frame: what the colour and the real output have in common
    ZRLGPUAddress copyArguments; // 16 zero bytes

    // The compute slots that the copy binds.
    static constexpr uint32_t kCopyArgumentsIndex = 0, kCopySourceIndex = 0, kCopyDestinationIndex = 1;
};

// The last command of its encoder. Inputs whose region does not lie at the origin are copied to their intermediates
// first, and an output that does not is copied back from its own after the effect.
struct TemporalDenoisedScaleCommand {
    static constexpr Opcode kOpcode = Opcode::TemporalDenoisedScale;
    JRLCommand header;
    ZRL4FXTemporalDenoisedScaler* scaler;
    JRLTemporalDenoisedScalerCreationDesc creation;
    JRLTemporalDenoisedScalerEncodeDesc encode;
    JRLDenoisedIntermediates intermediates;
    bool changed;
};

} // namespace jrl
