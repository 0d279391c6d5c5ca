/*
 * Declares one function for each kind of recorded command, which carries that command out on an
 * encoder. The encoder type in a signature tells which queues may use it: the base class for
 * commands common to both APIs, a derived class for those that need the state of one API. The
 * record is passed as const, so what a decoder works out has to be kept in the encoder. The order
 * of the calls matters, since draws and dispatches use the state that earlier records have set.
 */
#pragma once

// The decoders of encoding/commands.h. None reports an error: a record that cannot be carried out is dropped, and the
// rest of its list runs.

#include "encoding/commands.h"
#include "encoding/upscaling_commands.h"

// Forward declarations are enough, because the encoders are passed by reference. A source file
// that uses their members must include the encoder's own header.
class D3D11CommandEncoder;
class D3D12CommandEncoder;
class VLMCommandEncoder;

void EncodeEmpty(VLMCommandEncoder&, const EmptyCommand&);
void EncodeBreadcrumb(VLMCommandEncoder&, const BreadcrumbCommand&);
void EncodeRSSetViewports(VLMCommandEncoder&, const RSSetViewportsCommand&);
void EncodeRSSetScissorRects(VLMCommandEncoder&, const RSSetScissorRectsCommand&);
// Both APIs let these values change without a new pipeline, so the records are shared and take the
// base encoder.
void EncodeOMSetStencilRef(VLMCommandEncoder&, const OMSetStencilRefCommand&);
void EncodeOMSetBlendFactor(VLMCommandEncoder&, const OMSetBlendFactorCommand&);
void EncodeOMSetDepthBounds(VLMCommandEncoder&, const OMSetDepthBoundsCommand&);
void EncodeClearState(VLMCommandEncoder&, const ClearStateCommand&);
void EncodeOMSetRenderTargets(VLMCommandEncoder&, const OMSetRenderTargetsCommand&);
void EncodeSOSetTargets(VLMCommandEncoder&, const SOSetTargetsCommand&);
void EncodeIASetPrimitiveTopology(VLMCommandEncoder&, const IASetPrimitiveTopologyCommand&);
void EncodeIASetIndexBuffer(VLMCommandEncoder&, const IASetIndexBufferCommand&);
void EncodeIASetVertexBuffers(VLMCommandEncoder&, const IASetVertexBuffersCommand&);
void EncodeSetGraphicsPipelineState(VLMCommandEncoder&, const SetGraphicsPipelineStateCommand&);
void EncodeSetComputePipelineState(VLMCommandEncoder&, const SetComputePipelineStateCommand&);
void EncodeTransitionBarrier(VLMCommandEncoder&, const TransitionBarrierCommand&);
void EncodeInternalBarrier(VLMCommandEncoder&, const InternalBarrierCommand&);

void EncodeDrawInstanced(VLMCommandEncoder&, const DrawInstancedCommand&);
void EncodeDrawIndexedInstanced(VLMCommandEncoder&, const DrawIndexedInstancedCommand&);
void EncodeDispatch(VLMCommandEncoder&, const DispatchCommand&);
void EncodeDrawInstancedIndirect(VLMCommandEncoder&, const DrawInstancedIndirectCommand&);
void EncodeDrawIndexedInstancedIndirect(VLMCommandEncoder&, const DrawIndexedInstancedIndirectCommand&);
void EncodeDispatchIndirect(VLMCommandEncoder&, const DispatchIndirectCommand&);
void EncodePatchIndirectCommands(VLMCommandEncoder&, const PatchIndirectCommandsCommand&);
// Mesh shaders exist in Direct3D 12 alone, hence the derived encoder.
void EncodeDispatchMesh(D3D12CommandEncoder&, const D3D12::DispatchMeshCommand&);
// Must run before EncodeExecuteIndirect for the same call. What it prepares is kept in
// PreparedExecutes, keyed by the address of the ExecuteIndirectCommand, so that record must stay
// where it is between the two.
void EncodeExecuteIndirectSetup(D3D12CommandEncoder&, const D3D12::ExecuteIndirectSetupCommand&);
void EncodeExecuteIndirect(D3D12CommandEncoder&, const D3D12::ExecuteIndirectCommand&);

void EncodeCopyBufferRegion(VLMCommandEncoder&, const CopyBufferRegionCommand&);
void EncodeCopyTextureRegion(VLMCommandEncoder&, const CopyTextureRegionCommand&);
void EncodeCopyBufferTextureRegion(VLMCommandEncoder&, const CopyBufferTextureRegionCommand&);
void EncodeCopyD24BufferTexture(VLMCommandEncoder&, const CopyD24BufferTextureCommand&);
void EncodeFillTexture(VLMCommandEncoder&, const FillTextureCommand&);
void EncodeFillBuffer(VLMCommandEncoder&, const FillBufferCommand&);
void EncodeWriteBufferImmediate(D3D12CommandEncoder&, const D3D12::WriteBufferImmediateCommand&);
// This and EncodeGenerateMips serve calls of the Direct3D 11 context that have no counterpart on a
// Direct3D 12 command list.
void EncodeUpdateSubresource(D3D11CommandEncoder&, const D3D11::UpdateSubresourceCommand&);
void EncodeGenerateMips(D3D11CommandEncoder&, const D3D11::GenerateMipsCommand&);

void EncodeClearRenderTargetView(VLMCommandEncoder&, const ClearRenderTargetViewCommand&);
void EncodeClearDepthStencilView(VLMCommandEncoder&, const ClearDepthStencilViewCommand&);
void EncodeClearUnorderedAccessView(VLMCommandEncoder&, const ClearUnorderedAccessViewCommand&);
void EncodeResolveSubresource(VLMCommandEncoder&, const ResolveSubresourceCommand&);
// Direct3D 11 has no resolve of a region, so this one takes the Direct3D 12 encoder while the
// whole-subresource form above is shared.
void EncodeResolveSubresourceRegion(D3D12CommandEncoder&, const D3D12::ResolveSubresourceRegionCommand&);

void EncodeOcclusionQuery(VLMCommandEncoder&, const OcclusionQueryCommand&);
void EncodeResolveOcclusionQuery(VLMCommandEncoder&, const ResolveOcclusionQueryCommand&);

void EncodeTemporallyScaleZRLFX(VLMCommandEncoder&, const TemporallyScaleZRLFXCommand&);
void EncodeSpatiallyScaleZRLFX(VLMCommandEncoder&, const SpatiallyScaleZRLFXCommand&);
void EncodeInterpolateFrameZRLFX(VLMCommandEncoder&, const InterpolateFrameZRLFXCommand&);
void EncodeDenoiseZRLFX(VLMCommandEncoder&, const DenoiseZRLFXCommand&);

// Sums the slices of every query that the submission has left unresolved.
void ResolveAllQueries(VLMCommandEncoder&);

// Leaves the root arguments of both graphics and compute as they are.
void EncodeSetDescriptorHeaps(D3D12CommandEncoder&, const D3D12::SetDescriptorHeapsCommand&);
// Changes graphics arguments alone; compute has its own record below, and neither disturbs the
// other.
void EncodeSetGraphicsRootSignature(D3D12CommandEncoder&, const D3D12::SetGraphicsRootSignatureCommand&);
void EncodeSetComputeRootSignature(D3D12CommandEncoder&, const D3D12::SetComputeRootSignatureCommand&);
// One record may hold barriers of several types. They are enqueued in the order in which they
// stand.
void EncodeResourceBarrier(D3D12CommandEncoder&, const D3D12::ResourceBarrierCommand&);
void EncodeSetSamplePositions(D3D12CommandEncoder&, const D3D12::SetSamplePositionsCommand&);

void EncodeSetStageArguments(D3D11CommandEncoder&, const D3D11::SetStageArgumentsCommand&);
void EncodeSetVertexBuffers(D3D11CommandEncoder&, const D3D11::SetVertexBuffersCommand&);
// Direct3D 11 sets rasterizer and depth-stencil state as separate objects, where Direct3D 12 makes
// them part of the pipeline.
void EncodeRSSetState(D3D11CommandEncoder&, const D3D11::RSSetStateCommand&);
void EncodeOMSetDepthStencilState(D3D11CommandEncoder&, const D3D11::OMSetDepthStencilStateCommand&);
