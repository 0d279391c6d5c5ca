/*
 * Turns each bundled method into a record type that can make its call again. VLM_BUNDLED pairs an
 * enumerator of VLMCommandType with a member pointer of D3D12GraphicsCommandList, BundledCall
 * derives the stored tuple from that method's parameters, and Encode unpacks the tuple into a call
 * on the executing list. A recorded Dispatch(8, 4, 1) is thus a tuple of three UINTs that Encode
 * turns back into list.Dispatch(8, 4, 1).
 */
#pragma once

// The records of a bundle. Each holds the arguments of one call. Where those are pointers to the caller's memory, they
// lead to copies in BundledData records of the same stream, which never move.

#include "d3d12/lists/graphics_command_list.h"
#include "encoding/command_header.h"

#include <tuple>

namespace D3D12 {

// Makes no call of its own; it is only bytes for the pointers in other records to lead to.
struct BundledData : CommandOf<VLMCommandType::Empty> {
    using Element = std::byte;
};

// Left undefined, so that anything but a D3D12GraphicsCommandList method returning void fails to
// compile.
template <VLMCommandType type, auto method>
struct BundledCall;

template <VLMCommandType type, class... Parameters, void (D3D12GraphicsCommandList::*method)(Parameters...)>
struct BundledCall<type, method> : CommandOf<type> {
    static void Encode(D3D12GraphicsCommandList& list, const BundledCall& call) {
        // The call goes through a member pointer of the base, so an override in the executing list
        // is what runs. The record is only read and can be replayed again.
        std::apply([&list](Parameters... arguments) { (list.*method)(arguments...); }, call.arguments);
    }

    // Array parameters such as const FLOAT[4] have become pointers here, so the tuple holds an
    // address and not the four values.
    std::tuple<Parameters...> arguments;
};

// The method must not be overloaded, or the template argument could not be deduced, and
// VLMCommandType needs an enumerator of the same name after Bundled.
#define VLM_BUNDLED(Method)                                                                                            \
    using Bundled##Method##Command = BundledCall<VLMCommandType::Bundled##Method, &D3D12GraphicsCommandList::Method>

VLM_BUNDLED(AtomicCopyBufferUINT);
VLM_BUNDLED(AtomicCopyBufferUINT64);
VLM_BUNDLED(BeginEvent);
VLM_BUNDLED(BeginQuery);
VLM_BUNDLED(BeginRenderPass);
VLM_BUNDLED(BuildRaytracingAccelerationStructure);
VLM_BUNDLED(ClearDepthStencilView);
VLM_BUNDLED(ClearRenderTargetView);
VLM_BUNDLED(ClearState);
VLM_BUNDLED(ClearUnorderedAccessViewFloat);
VLM_BUNDLED(ClearUnorderedAccessViewUint);
VLM_BUNDLED(CopyBufferRegion);
VLM_BUNDLED(CopyRaytracingAccelerationStructure);
VLM_BUNDLED(CopyResource);
VLM_BUNDLED(CopyTextureRegion);
VLM_BUNDLED(CopyTiles);
VLM_BUNDLED(DiscardResource);
VLM_BUNDLED(Dispatch);
VLM_BUNDLED(DispatchMesh);
VLM_BUNDLED(DispatchRays);
VLM_BUNDLED(DrawIndexedInstanced);
VLM_BUNDLED(DrawInstanced);
VLM_BUNDLED(EmitRaytracingAccelerationStructurePostbuildInfo);
VLM_BUNDLED(EndEvent);
VLM_BUNDLED(EndQuery);
VLM_BUNDLED(EndRenderPass);
VLM_BUNDLED(ExecuteIndirect);
VLM_BUNDLED(ExecuteMetaCommand);
VLM_BUNDLED(IASetIndexBuffer);
VLM_BUNDLED(IASetPrimitiveTopology);
VLM_BUNDLED(IASetVertexBuffers);
VLM_BUNDLED(InitializeMetaCommand);
VLM_BUNDLED(OMSetBlendFactor);
VLM_BUNDLED(OMSetDepthBounds);
VLM_BUNDLED(OMSetRenderTargets);
VLM_BUNDLED(OMSetStencilRef);
VLM_BUNDLED(ResolveQueryData);
VLM_BUNDLED(ResolveSubresource);
VLM_BUNDLED(ResolveSubresourceRegion);
VLM_BUNDLED(ResourceBarrier);
VLM_BUNDLED(RSSetScissorRects);
VLM_BUNDLED(RSSetShadingRate);
VLM_BUNDLED(RSSetShadingRateImage);
VLM_BUNDLED(RSSetViewports);
VLM_BUNDLED(SetComputeRoot32BitConstant);
VLM_BUNDLED(SetComputeRoot32BitConstants);
VLM_BUNDLED(SetComputeRootConstantBufferView);
VLM_BUNDLED(SetComputeRootDescriptorTable);
VLM_BUNDLED(SetComputeRootShaderResourceView);
VLM_BUNDLED(SetComputeRootSignature);
VLM_BUNDLED(SetComputeRootUnorderedAccessView);
VLM_BUNDLED(SetDescriptorHeaps);
VLM_BUNDLED(SetGraphicsRoot32BitConstant);
VLM_BUNDLED(SetGraphicsRoot32BitConstants);
VLM_BUNDLED(SetGraphicsRootConstantBufferView);
VLM_BUNDLED(SetGraphicsRootDescriptorTable);
VLM_BUNDLED(SetGraphicsRootShaderResourceView);
VLM_BUNDLED(SetGraphicsRootSignature);
VLM_BUNDLED(SetGraphicsRootUnorderedAccessView);
VLM_BUNDLED(SetMarker);
VLM_BUNDLED(SetPipelineState);
VLM_BUNDLED(SetPipelineState1);
VLM_BUNDLED(SetPredication);
VLM_BUNDLED(SetProtectedResourceSession);
VLM_BUNDLED(SetSamplePositions);
VLM_BUNDLED(SetViewInstanceMask);
VLM_BUNDLED(SOSetTargets);
VLM_BUNDLED(WriteBufferImmediate);

#undef VLM_BUNDLED

} // namespace D3D12
