#pragma once

// What every record of a command stream begins with, and how a record type is declared:
//
//     struct ExampleCommand : CommandOf<VLMCommandType::Example, EncoderType::Render> {
//         uint32_t count;
//     };
//
// A record of variable size names the type of the elements that follow it as `Element`; see Elements().

#include "encoding/stages.h"

#include <cstddef>
#include <span>
#include <type_traits>

enum class VLMCommandType : uint8_t {
    // Shared by both front ends, and decoded on the VLMCommandEncoder.
    Empty = 0,
    RSSetViewports,
    RSSetScissorRects,
    OMSetStencilRef,
    OMSetBlendFactor,
    ClearState,
    OMSetRenderTargets,
    SOSetTargets,
    ClearRenderTargetView,
    ClearDepthStencilView,
    ClearUnorderedAccessView,
    IASetPrimitiveTopology,
    IASetIndexBuffer,
    IASetVertexBuffers,
    SetGraphicsPipelineState,
    SetComputePipelineState,
    CopyBufferRegion,
    CopyTextureRegion,
    CopyBufferTextureRegion,
    CopyD24BufferTexture,
    DrawInstanced,
    DrawIndexedInstanced,
    Dispatch,
    ResolveSubresource,
    OcclusionQuery,
    TransitionBarrier,
    InternalBarrier,
    PatchIndirectCommands,
    DrawInstancedIndirect,
    DrawIndexedInstancedIndirect,
    DispatchIndirect,
    FillTexture,
    FillBuffer,
    ResolveOcclusionQuery,
    Breadcrumb,
    OMSetDepthBounds,
    TemporallyScaleZRLFX,
    SpatiallyScaleZRLFX,
    InterpolateFrameZRLFX,
    DenoiseZRLFX,

    // Direct3D 12, decoded on the D3D12CommandEncoder.
    SetDescriptorHeaps = 40,
    SetGraphicsRootSignature,
    SetComputeRootSignature,
    ResourceBarrier,
    ResolveSubresourceRegion,
    SetPipelineStateRaytracingStateObject,
    BuildRaytracingAccelerationStructureInitialiseBVH,
    BuildRaytracingAccelerationStructureInstanceContributionMapping,
    BuildRaytracingAccelerationStructureInstanceDescriptorMapping,
    BuildRaytracingAccelerationStructureGeometryTransform,
    BuildRaytracingAccelerationStructureBuild,
    BuildRaytracingAccelerationStructureCopySizes,
    EmitRaytracingAccelerationStructurePostbuildInfo,
    SerializeRaytracingAccelerationStructure,
    CopyRaytracingAccelerationStructure,
    DispatchMesh,
    DispatchRays,
    SetSamplePositions,
    WriteBufferImmediate,
    ExecuteIndirectSetup,
    ExecuteIndirect,
    DispatchRaysExecuteIndirect,
    DispatchGraph,

    // Direct3D 12 bundles, decoded on the command list that executes the bundle.
    BundledBeginEvent = 63,
    BundledBeginQuery,
    BundledClearDepthStencilView,
    BundledClearRenderTargetView,
    BundledClearState,
    BundledClearUnorderedAccessViewFloat,
    BundledClearUnorderedAccessViewUint,
    BundledCopyBufferRegion,
    BundledCopyResource,
    BundledCopyTextureRegion,
    BundledCopyTiles,
    BundledDiscardResource,
    BundledDispatch,
    BundledDrawIndexedInstanced,
    BundledDrawInstanced,
    BundledEndEvent,
    BundledEndQuery,
    BundledExecuteIndirect,
    BundledIASetIndexBuffer,
    BundledIASetPrimitiveTopology,
    BundledIASetVertexBuffers,
    BundledOMSetBlendFactor,
    BundledOMSetRenderTargets,
    BundledOMSetStencilRef,
    BundledResolveQueryData,
    BundledResolveSubresource,
    BundledResourceBarrier,
    BundledRSSetScissorRects,
    BundledRSSetViewports,
    BundledSetComputeRoot32BitConstant,
    BundledSetComputeRoot32BitConstants,
    BundledSetComputeRootConstantBufferView,
    BundledSetComputeRootDescriptorTable,
    BundledSetComputeRootShaderResourceView,
    BundledSetComputeRootSignature,
    BundledSetComputeRootUnorderedAccessView,
    BundledSetDescriptorHeaps,
    BundledSetGraphicsRoot32BitConstant,
    BundledSetGraphicsRoot32BitConstants,
    BundledSetGraphicsRootConstantBufferView,
    BundledSetGraphicsRootDescriptorTable,
    BundledSetGraphicsRootShaderResourceView,
    BundledSetGraphicsRootSignature,
    BundledSetGraphicsRootUnorderedAccessView,
    BundledSetMarker,
    BundledSetPipelineState,
    BundledSetPredication,
    BundledSOSetTargets,
    BundledAtomicCopyBufferUINT,
    BundledAtomicCopyBufferUINT64,
    BundledOMSetDepthBounds,
    BundledResolveSubresourceRegion,
    BundledSetSamplePositions,
    BundledSetViewInstanceMask,
    BundledWriteBufferImmediate,
    BundledSetProtectedResourceSession,
    BundledBeginRenderPass,
    BundledBuildRaytracingAccelerationStructure,
    BundledCopyRaytracingAccelerationStructure,
    BundledDispatchRays,
    BundledEmitRaytracingAccelerationStructurePostbuildInfo,
    BundledEndRenderPass,
    BundledExecuteMetaCommand,
    BundledInitializeMetaCommand,
    BundledSetPipelineState1,
    BundledRSSetShadingRate,
    BundledRSSetShadingRateImage,
    BundledDispatchMesh,

    // The Direct3D 11 immediate context, decoded on the D3D11CommandEncoder.
    SetStageArguments = 131,
    SetVertexBuffers,
    RSSetState,
    OMSetDepthStencilState,
    UpdateSubresource,
    GenerateMips,

    // Direct3D 11 deferred contexts, decoded on the immediate context.
    DeferredSetShader = 137,
    DeferredIASetInputLayout,
    DeferredSetConstantBuffers,
    DeferredSetShaderResources,
    DeferredCSSetUnorderedAccessViews,
    DeferredSetSamplers,
    DeferredMap,
    DeferredUnmap,
    DeferredDrawInstanced,
    DeferredDrawIndexedInstanced,
    DeferredDispatch,
    DeferredDrawInstancedIndirect,
    DeferredDrawIndexedInstancedIndirect,
    DeferredDispatchIndirect,
    DeferredClearRenderTargetView,
    DeferredClearDepthStencilView,
    DeferredClearUnorderedAccessViewUint,
    DeferredClearUnorderedAccessViewFloat,
    DeferredOMSetRenderTargets,
    DeferredOMSetUnorderedAccessViews,
    DeferredRSSetViewports,
    DeferredRSSetScissorRects,
    DeferredRSSetState,
    DeferredOMSetBlendState,
    DeferredOMSetDepthStencilState,
    DeferredIASetVertexBuffers,
    DeferredIASetIndexBuffer,
    DeferredIASetPrimitiveTopology,
    DeferredCopySubresourceRegion,
    DeferredCopyResource,
    DeferredUpdateSubresource,
    DeferredBegin,
    DeferredEnd,
    DeferredSOSetTargets,
    DeferredSetPredication,
    DeferredCopyStructureCount,
    DeferredGenerateMips,
    DeferredResolveSubresource,
    DeferredSignal,
    DeferredWait,
    DeferredBeginUAVOverlap,
    DeferredEndUAVOverlap,
    DeferredOMSetDepthBounds,
};
inline constexpr size_t kCommandTypeCount = size_t(VLMCommandType::DeferredOMSetDepthBounds) + 1;
static_assert(kCommandTypeCount == 180);

// Records carry no names.
constexpr const char* VLMCommandTypeToString(VLMCommandType) {
    return nullptr;
}

class CommandHeader {
public:
    static constexpr size_t kAlignment = 8;

    CommandHeader() = default;
    constexpr CommandHeader(VLMCommandType type, EncoderTypes passes, uint64_t size)
        : m_word(uint64_t(type) << kTypeShift | uint64_t(passes.ToBits()) << kPassesShift | size) {}

    constexpr VLMCommandType Type() const { return VLMCommandType(m_word >> kTypeShift); }
    // The kinds of pass that the record may open.
    constexpr EncoderTypes Passes() const { return EncoderTypes::FromBits(uint8_t(m_word >> kPassesShift)); }
    // Of the whole record.
    constexpr uint64_t Size() const { return m_word & ((uint64_t{1} << kPassesShift) - 1); }

    // The record that this header begins, or null when it is of another type.
    template <class Command>
    const Command* As() const {
        return Type() == Command::kType ? static_cast<const Command*>(this) : nullptr;
    }
    template <class Command>
    Command* As() {
        return Type() == Command::kType ? static_cast<Command*>(this) : nullptr;
    }

private:
    static constexpr int kTypeShift = 56, kPassesShift = 48;

    uint64_t m_word;
};

// The base of records that one decoder handles together, at the first of them.
struct ChainedCommand : CommandHeader {
    static constexpr uint32_t kEndOfChain = 0x7FFFFFFF;

    uint32_t next : 31; // offset of the chain's next record in its list
    uint32_t isHead : 1;
    uint32_t chainLength; // in the head only
};

constexpr bool IsChained(VLMCommandType type) {
    using enum VLMCommandType;
    return (type >= BuildRaytracingAccelerationStructureInitialiseBVH &&
            type <= EmitRaytracingAccelerationStructurePostbuildInfo) ||
           type == CopyRaytracingAccelerationStructure || type == ExecuteIndirect;
}

template <VLMCommandType type, EncoderType... passes>
struct CommandOf : std::conditional_t<IsChained(type), ChainedCommand, CommandHeader> {
    static constexpr VLMCommandType kType = type;
    static constexpr EncoderTypes kPasses = (EncoderTypes() | ... | passes);
};

// The first `count` of the elements that follow a record of variable size.
template <class Command>
auto Elements(Command& command, size_t count) {
    using Element = typename Command::Element;
    return std::span(
        reinterpret_cast<std::conditional_t<std::is_const_v<Command>, const Element, Element>*>(&command + 1), count);
}

// All of them, for a record that keeps their number in `count`.
template <class Command>
auto Elements(Command& command) {
    return Elements(command, command.count);
}
