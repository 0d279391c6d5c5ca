/*
 * Describes the Direct3D 12 interfaces as chains of method lists, from which each slot number
 * follows: take the parent's slot count and add the method's place in the list, counted from zero.
 * ID3D12Object extends IUnknown's three slots to seven, and devices, command lists and pageable
 * objects go on from there. Debug, factory, deserializer and property interfaces hang from
 * IUnknown instead and start at slot 3. A list must keep its order and length, because a change
 * renumbers the later slots all the way down its chain.
 */
#pragma once

// Each interface, its parent and the methods it adds, in their published order.

#include "boundary/tables/call_tables.h"

#include <d3d12.h>

// Slots 3 to 6. GetPrivateData stands before the setters here, whereas IDXGIObject has it after
// them, so the two lists are not interchangeable.
VLM_INTERFACE(ID3D12Object, IUnknown, GetPrivateData, SetPrivateData, SetPrivateDataInterface, SetName);
// The 37 methods fill slots 7 to 43: GetNodeCount is 7, CreateCommandQueue 8 and GetAdapterLuid
// 43.
VLM_INTERFACE(ID3D12Device, ID3D12Object, GetNodeCount, CreateCommandQueue, CreateCommandAllocator,
              CreateGraphicsPipelineState, CreateComputePipelineState, CreateCommandList, CheckFeatureSupport,
              CreateDescriptorHeap, GetDescriptorHandleIncrementSize, CreateRootSignature, CreateConstantBufferView,
              CreateShaderResourceView, CreateUnorderedAccessView, CreateRenderTargetView, CreateDepthStencilView,
              CreateSampler, CopyDescriptors, CopyDescriptorsSimple, GetResourceAllocationInfo, GetCustomHeapProperties,
              CreateCommittedResource, CreateHeap, CreatePlacedResource, CreateReservedResource, CreateSharedHandle,
              OpenSharedHandle, OpenSharedHandleByName, MakeResident, Evict, CreateFence, GetDeviceRemovedReason,
              GetCopyableFootprints, CreateQueryHeap, SetStablePowerState, CreateCommandSignature, GetResourceTiling,
              GetAdapterLuid);
VLM_INTERFACE(ID3D12Device1, ID3D12Device, CreatePipelineLibrary, SetEventOnMultipleFenceCompletion,
              SetResidencyPriority);
VLM_INTERFACE(ID3D12Device2, ID3D12Device1, CreatePipelineState);
VLM_INTERFACE(ID3D12Device3, ID3D12Device2, OpenExistingHeapFromAddress, OpenExistingHeapFromFileMapping,
              EnqueueMakeResident);
// CreateCommandList1 is slot 51: 44 slots up to ID3D12Device, then 3, 1 and 3 from the revisions
// between.
VLM_INTERFACE(ID3D12Device4, ID3D12Device3, CreateCommandList1, CreateProtectedResourceSession,
              CreateCommittedResource1, CreateHeap1, CreateReservedResource1, GetResourceAllocationInfo1);
// Slots 57 to 64. CreateStateObject is the sixth, so 57 + 5 = 62.
VLM_INTERFACE(ID3D12Device5, ID3D12Device4, CreateLifetimeTracker, RemoveDevice, EnumerateMetaCommands,
              EnumerateMetaCommandParameters, CreateMetaCommand, CreateStateObject,
              GetRaytracingAccelerationStructurePrebuildInfo, CheckDriverMatchingIdentifier);
VLM_INTERFACE(ID3D12Device6, ID3D12Device5, SetBackgroundProcessingMode);
VLM_INTERFACE(ID3D12Device7, ID3D12Device6, AddToStateObject, CreateProtectedResourceSession1);
VLM_INTERFACE(ID3D12Device8, ID3D12Device7, GetResourceAllocationInfo2, CreateCommittedResource2, CreatePlacedResource1,
              CreateSamplerFeedbackUnorderedAccessView, GetCopyableFootprints1);
VLM_INTERFACE(ID3D12Device9, ID3D12Device8, CreateShaderCacheSession, ShaderCacheControl, CreateCommandQueue1);
// A numbered variant gets a new slot and leaves the older ones in place: CreateCommittedResource
// stays at 27, with its variants at 53, 69 and 76.
VLM_INTERFACE(ID3D12Device10, ID3D12Device9, CreateCommittedResource3, CreatePlacedResource2, CreateReservedResource2);
VLM_INTERFACE(ID3D12Device11, ID3D12Device10, CreateSampler2);
VLM_INTERFACE(ID3D12Device12, ID3D12Device11, GetResourceAllocationInfo3);
VLM_INTERFACE(ID3D12Device13, ID3D12Device12, OpenExistingHeapFromAddress1);
// The one method is slot 82, so a table for the full device chain has 83 slots.
VLM_INTERFACE(ID3D12Device14, ID3D12Device13, CreateRootSignatureFromSubobjectInLibrary);
VLM_INTERFACE(ID3D12DebugDevice, IUnknown, SetFeatureMask, GetFeatureMask, ReportLiveDeviceObjects);
// The parent is ID3D12DebugDevice, whose methods end at slot 5, so SetDebugParameter is 6 and
// GetDebugParameter 7.
VLM_INTERFACE(ID3D12DebugDevice2, ID3D12DebugDevice, SetDebugParameter, GetDebugParameter);
VLM_INTERFACE(ID3D12DeviceFactory, IUnknown, InitializeFromGlobalState, ApplyToGlobalState, SetFlags, GetFlags,
              GetConfigurationInterface, EnableExperimentalFeatures, CreateDevice);
VLM_INTERFACE(ID3D12SDKConfiguration, IUnknown, SetSDKVersion);
VLM_INTERFACE(ID3D12SDKConfiguration1, ID3D12SDKConfiguration, CreateDeviceFactory, FreeUnusedSDKs);
// GetDevice is slot 7 here, after the private data calls and SetName. In Direct3D 11 it comes
// first, at slot 3.
VLM_INTERFACE(ID3D12DeviceChild, ID3D12Object, GetDevice);
VLM_INTERFACE(ID3D12CommandList, ID3D12DeviceChild, GetType);
// GetType holds slot 8, so Close is 9 and ExecuteIndirect, the 51st method, is 59. In each pair of
// root setters the compute one comes before the graphics one.
VLM_INTERFACE(ID3D12GraphicsCommandList, ID3D12CommandList, Close, Reset, ClearState, DrawInstanced,
              DrawIndexedInstanced, Dispatch, CopyBufferRegion, CopyTextureRegion, CopyResource, CopyTiles,
              ResolveSubresource, IASetPrimitiveTopology, RSSetViewports, RSSetScissorRects, OMSetBlendFactor,
              OMSetStencilRef, SetPipelineState, ResourceBarrier, ExecuteBundle, SetDescriptorHeaps,
              SetComputeRootSignature, SetGraphicsRootSignature, SetComputeRootDescriptorTable,
              SetGraphicsRootDescriptorTable, SetComputeRoot32BitConstant, SetGraphicsRoot32BitConstant,
              SetComputeRoot32BitConstants, SetGraphicsRoot32BitConstants, SetComputeRootConstantBufferView,
              SetGraphicsRootConstantBufferView, SetComputeRootShaderResourceView, SetGraphicsRootShaderResourceView,
              SetComputeRootUnorderedAccessView, SetGraphicsRootUnorderedAccessView, IASetIndexBuffer,
              IASetVertexBuffers, SOSetTargets, OMSetRenderTargets, ClearDepthStencilView, ClearRenderTargetView,
              ClearUnorderedAccessViewUint, ClearUnorderedAccessViewFloat, DiscardResource, BeginQuery, EndQuery,
              ResolveQueryData, SetPredication, SetMarker, BeginEvent, EndEvent, ExecuteIndirect);
VLM_INTERFACE(ID3D12GraphicsCommandList1, ID3D12GraphicsCommandList, AtomicCopyBufferUINT, AtomicCopyBufferUINT64,
              OMSetDepthBounds, SetSamplePositions, ResolveSubresourceRegion, SetViewInstanceMask);
VLM_INTERFACE(ID3D12GraphicsCommandList2, ID3D12GraphicsCommandList1, WriteBufferImmediate);
VLM_INTERFACE(ID3D12GraphicsCommandList3, ID3D12GraphicsCommandList2, SetProtectedResourceSession);
// Slots 68 to 76. SetPipelineState1 at 75 is a method apart from SetPipelineState at 25, and both
// must remain.
VLM_INTERFACE(ID3D12GraphicsCommandList4, ID3D12GraphicsCommandList3, BeginRenderPass, EndRenderPass,
              InitializeMetaCommand, ExecuteMetaCommand, BuildRaytracingAccelerationStructure,
              EmitRaytracingAccelerationStructurePostbuildInfo, CopyRaytracingAccelerationStructure, SetPipelineState1,
              DispatchRays);
VLM_INTERFACE(ID3D12GraphicsCommandList5, ID3D12GraphicsCommandList4, RSSetShadingRate, RSSetShadingRateImage);
VLM_INTERFACE(ID3D12GraphicsCommandList6, ID3D12GraphicsCommandList5, DispatchMesh);
VLM_INTERFACE(ID3D12GraphicsCommandList7, ID3D12GraphicsCommandList6, Barrier);
VLM_INTERFACE(ID3D12GraphicsCommandList8, ID3D12GraphicsCommandList7, OMSetFrontAndBackStencilRef);
VLM_INTERFACE(ID3D12GraphicsCommandList9, ID3D12GraphicsCommandList8, RSSetDepthBias, IASetIndexBufferStripCutValue);
// SetProgram is slot 84 and DispatchGraph 85, which ends the command list chain at 86 slots.
VLM_INTERFACE(ID3D12GraphicsCommandList10, ID3D12GraphicsCommandList9, SetProgram, DispatchGraph);
// No slots are added, so children start at 8, just as direct children of ID3D12DeviceChild do. The
// level still matters as an interface that can be queried for.
VLM_INTERFACE(ID3D12Pageable, ID3D12DeviceChild);
// ExecuteCommandLists is slot 10, Signal 14 and GetDesc, the last, 18.
VLM_INTERFACE(ID3D12CommandQueue, ID3D12Pageable, UpdateTileMappings, CopyTileMappings, ExecuteCommandLists, SetMarker,
              BeginEvent, EndEvent, Signal, Wait, GetTimestampFrequency, GetClockCalibration, GetDesc);
VLM_INTERFACE(ID3D12CommandAllocator, ID3D12Pageable, Reset);
VLM_INTERFACE(ID3D12CommandSignature, ID3D12Pageable);
VLM_INTERFACE(ID3D12QueryHeap, ID3D12Pageable);
// Map is slot 8 and GetHeapProperties 14. The two revisions below add GetProtectedResourceSession
// at 15 and GetDesc1 at 16.
VLM_INTERFACE(ID3D12Resource, ID3D12Pageable, Map, Unmap, GetDesc, GetGPUVirtualAddress, WriteToSubresource,
              ReadFromSubresource, GetHeapProperties);
VLM_INTERFACE(ID3D12Resource1, ID3D12Resource, GetProtectedResourceSession);
VLM_INTERFACE(ID3D12Resource2, ID3D12Resource1, GetDesc1);
VLM_INTERFACE(ID3D12Heap, ID3D12Pageable, GetDesc);
// GetProtectedResourceSession is slot 9 here but 15 in ID3D12Resource1. A shared name does not
// mean a shared slot.
VLM_INTERFACE(ID3D12Heap1, ID3D12Heap, GetProtectedResourceSession);
VLM_INTERFACE(ID3D12DescriptorHeap, ID3D12Pageable, GetDesc, GetCPUDescriptorHandleForHeapStart,
              GetGPUDescriptorHandleForHeapStart);
// GetCompletedValue, SetEventOnCompletion and Signal are slots 8 to 10, so GetCreationFlags of
// ID3D12Fence1 is 11.
VLM_INTERFACE(ID3D12Fence, ID3D12Pageable, GetCompletedValue, SetEventOnCompletion, Signal);
VLM_INTERFACE(ID3D12Fence1, ID3D12Fence, GetCreationFlags);
VLM_INTERFACE(ID3D12PipelineState, ID3D12Pageable, GetCachedBlob);
// The parent is ID3D12DeviceChild and not ID3D12Pageable. StorePipeline is slot 8 either way, but
// the set of interfaces the object answers to differs.
VLM_INTERFACE(ID3D12PipelineLibrary, ID3D12DeviceChild, StorePipeline, LoadGraphicsPipeline, LoadComputePipeline,
              GetSerializedSize, Serialize);
VLM_INTERFACE(ID3D12PipelineLibrary1, ID3D12PipelineLibrary, LoadPipeline);
VLM_INTERFACE(ID3D12RootSignature, ID3D12DeviceChild);
// The deserializers derive from IUnknown alone and have no GetDevice, so their first method is
// slot 3.
VLM_INTERFACE(ID3D12RootSignatureDeserializer, IUnknown, GetRootSignatureDesc);
VLM_INTERFACE(ID3D12VersionedRootSignatureDeserializer, IUnknown, GetRootSignatureDescAtVersion,
              GetUnconvertedRootSignatureDesc);
VLM_INTERFACE(ID3D12StateObject, ID3D12Pageable);
// This is not a child of ID3D12StateObject: its methods take slots 3 to 6, and
// GetProgramIdentifier follows at 7.
VLM_INTERFACE(ID3D12StateObjectProperties, IUnknown, GetShaderIdentifier, GetShaderStackSize, GetPipelineStackSize,
              SetPipelineStackSize);
VLM_INTERFACE(ID3D12StateObjectProperties1, ID3D12StateObjectProperties, GetProgramIdentifier);
// Thirteen methods, slots 3 to 15. The record alignment getter comes last, two places after the
// record size getter at 13, and must stay there.
VLM_INTERFACE(ID3D12WorkGraphProperties, IUnknown, GetNumWorkGraphs, GetProgramName, GetWorkGraphIndex, GetNumNodes,
              GetNodeID, GetNodeIndex, GetNodeLocalRootArgumentsTableIndex, GetNumEntrypoints, GetEntrypointID,
              GetEntrypointIndex, GetEntrypointRecordSizeInBytes, GetWorkGraphMemoryRequirements,
              GetEntrypointRecordAlignmentInBytes);
