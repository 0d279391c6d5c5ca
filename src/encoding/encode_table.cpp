/*
 * Holds the table that leads from a command's type to the function that decodes its record.
 * MakeTable first points every slot to a handler that logs an error, then enters the listed
 * decoders in the slots given by their commands' kType. EncodeCommand calls through the table,
 * EnterDecoders adds entries at run time, and HasDecoder compares a slot with the default handler.
 */
#include "encoding/encode_table.h"

#include "boundary/log.h"
#include "encoding/d3d11_encoder.h"
#include "encoding/d3d12_encoder.h"
#include "encoding/decoders.h"

namespace {

// Its address also marks an empty slot, which is what HasDecoder tests for.
void DropRecord(void*, const CommandHeader& record) {
    VLM_ERROR("No decoder for command type %u", unsigned(record.Type()));
}

template <auto... Decoders>
constexpr std::array<EncodeFunction, kCommandTypeCount> MakeTable() {
    std::array<EncodeFunction, kCommandTypeCount> table;
    // Must come before the entries are written. If two decoders shared a type, the later one in
    // the list would win.
    table.fill(DropRecord);
    ((table[EncodeTableEntry<Decoders>::kSlot] = EncodeTableEntry<Decoders>::Call), ...);
    return table;
}

} // namespace

// Being constinit, the table is complete before any dynamic initialiser runs, so nothing entered
// at run time is overwritten by its initialisation. It is not const because EnterDecoders writes
// to it.
constinit std::array<EncodeFunction, kCommandTypeCount> EncodeCommandMap = MakeTable<
    EncodeEmpty, EncodeBreadcrumb, EncodeRSSetViewports, EncodeRSSetScissorRects, EncodeOMSetStencilRef,
    EncodeOMSetBlendFactor, EncodeOMSetDepthBounds, EncodeClearState, EncodeOMSetRenderTargets, EncodeSOSetTargets,
    EncodeIASetPrimitiveTopology, EncodeIASetIndexBuffer, EncodeIASetVertexBuffers, EncodeSetGraphicsPipelineState,
    EncodeSetComputePipelineState, EncodeTransitionBarrier, EncodeInternalBarrier, EncodeDrawInstanced,
    EncodeDrawIndexedInstanced, EncodeDispatch, EncodeDrawInstancedIndirect, EncodeDrawIndexedInstancedIndirect,
    EncodeDispatchIndirect, EncodePatchIndirectCommands, EncodeDispatchMesh, EncodeExecuteIndirectSetup,
    EncodeExecuteIndirect, EncodeCopyBufferRegion, EncodeCopyTextureRegion, EncodeCopyBufferTextureRegion,
    EncodeCopyD24BufferTexture, EncodeFillTexture, EncodeFillBuffer, EncodeWriteBufferImmediate,
    EncodeUpdateSubresource, EncodeGenerateMips, EncodeClearRenderTargetView, EncodeClearDepthStencilView,
    EncodeClearUnorderedAccessView, EncodeResolveSubresource, EncodeResolveSubresourceRegion, EncodeOcclusionQuery,
    EncodeResolveOcclusionQuery, EncodeSetDescriptorHeaps, EncodeSetGraphicsRootSignature,
    EncodeSetComputeRootSignature, EncodeResourceBarrier, EncodeSetSamplePositions, EncodeSetStageArguments,
    EncodeSetVertexBuffers, EncodeRSSetState, EncodeOMSetDepthStencilState, EncodeTemporallyScaleZRLFX,
    EncodeSpatiallyScaleZRLFX, EncodeInterpolateFrameZRLFX, EncodeDenoiseZRLFX>();

bool HasDecoder(VLMCommandType type) {
    return EncodeCommandMap[size_t(type)] != DropRecord;
}
