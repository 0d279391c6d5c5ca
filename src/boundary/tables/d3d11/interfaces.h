/*
 * Lists the Direct3D 11 interfaces in the shape that COM callers rely on. Such a caller reaches a
 * method by slot number: the parent's slots come first, then the added methods in the order
 * listed. IUnknown fills slots 0 to 2, so a list directly under it begins at 3. A name moved,
 * dropped or inserted shifts those after it, here and in the derived interfaces, and calls then
 * land on the wrong method.
 */
#pragma once

// Each interface, its parent and the methods it adds, in their published order.

#include "boundary/tables/call_tables.h"

#include <d3d11_4.h>

// Forty methods follow IUnknown's three, so CreateBuffer is slot 3, GetExceptionMode is 42 and
// ID3D11Device1 carries on at 43.
VLM_INTERFACE(ID3D11Device, IUnknown, CreateBuffer, CreateTexture1D, CreateTexture2D, CreateTexture3D,
              CreateShaderResourceView, CreateUnorderedAccessView, CreateRenderTargetView, CreateDepthStencilView,
              CreateInputLayout, CreateVertexShader, CreateGeometryShader, CreateGeometryShaderWithStreamOutput,
              CreatePixelShader, CreateHullShader, CreateDomainShader, CreateComputeShader, CreateClassLinkage,
              CreateBlendState, CreateDepthStencilState, CreateRasterizerState, CreateSamplerState, CreateQuery,
              CreatePredicate, CreateCounter, CreateDeferredContext, OpenSharedResource, CheckFormatSupport,
              CheckMultisampleQualityLevels, CheckCounterInfo, CheckCounter, CheckFeatureSupport, GetPrivateData,
              SetPrivateData, SetPrivateDataInterface, GetFeatureLevel, GetCreationFlags, GetDeviceRemovedReason,
              GetImmediateContext, SetExceptionMode, GetExceptionMode);
VLM_INTERFACE(ID3D11Device1, ID3D11Device, GetImmediateContext1, CreateDeferredContext1, CreateBlendState1,
              CreateRasterizerState1, CreateDeviceContextState, OpenSharedResource1, OpenSharedResourceByName);
VLM_INTERFACE(ID3D11Device2, ID3D11Device1, GetImmediateContext2, CreateDeferredContext2, GetResourceTiling,
              CheckMultisampleQualityLevels1);
// CreateTexture2D1 is slot 54: 43 slots up to ID3D11Device, then 7 and 4 from the two revisions
// between.
VLM_INTERFACE(ID3D11Device3, ID3D11Device2, CreateTexture2D1, CreateTexture3D1, CreateRasterizerState2,
              CreateShaderResourceView1, CreateUnorderedAccessView1, CreateRenderTargetView1, CreateQuery1,
              GetImmediateContext3, CreateDeferredContext3, WriteToSubresource, ReadFromSubresource);
VLM_INTERFACE(ID3D11Device4, ID3D11Device3, RegisterDeviceRemovedEvent, UnregisterDeviceRemoved);
// OpenSharedFence is slot 67 and CreateFence 68, which makes 69 slots for the longest device
// chain.
VLM_INTERFACE(ID3D11Device5, ID3D11Device4, OpenSharedFence, CreateFence);
VLM_INTERFACE(ID3D11Multithread, IUnknown, Enter, Leave, SetMultithreadProtected, GetMultithreadProtected);
// These four methods take slots 3 to 6, so direct children begin at 7. A change here would move
// the methods of contexts, resources, states, queries and views alike.
VLM_INTERFACE(ID3D11DeviceChild, IUnknown, GetDevice, GetPrivateData, SetPrivateData, SetPrivateDataInterface);
VLM_INTERFACE(ID3D11ClassLinkage, ID3D11DeviceChild, GetClassInstance, CreateClassInstance);
// The published order mixes the shader stages and must not be sorted: PSSetShaderResources (8)
// stands before VSSetShader (11). The 108 methods run from slot 7 to FinishCommandList at 114.
// DrawIndexed, the sixth, is 7 + 5 = 12.
VLM_INTERFACE(ID3D11DeviceContext, ID3D11DeviceChild, VSSetConstantBuffers, PSSetShaderResources, PSSetShader,
              PSSetSamplers, VSSetShader, DrawIndexed, Draw, Map, Unmap, PSSetConstantBuffers, IASetInputLayout,
              IASetVertexBuffers, IASetIndexBuffer, DrawIndexedInstanced, DrawInstanced, GSSetConstantBuffers,
              GSSetShader, IASetPrimitiveTopology, VSSetShaderResources, VSSetSamplers, Begin, End, GetData,
              SetPredication, GSSetShaderResources, GSSetSamplers, OMSetRenderTargets,
              OMSetRenderTargetsAndUnorderedAccessViews, OMSetBlendState, OMSetDepthStencilState, SOSetTargets,
              DrawAuto, DrawIndexedInstancedIndirect, DrawInstancedIndirect, Dispatch, DispatchIndirect, RSSetState,
              RSSetViewports, RSSetScissorRects, CopySubresourceRegion, CopyResource, UpdateSubresource,
              CopyStructureCount, ClearRenderTargetView, ClearUnorderedAccessViewUint, ClearUnorderedAccessViewFloat,
              ClearDepthStencilView, GenerateMips, SetResourceMinLOD, GetResourceMinLOD, ResolveSubresource,
              ExecuteCommandList, HSSetShaderResources, HSSetShader, HSSetSamplers, HSSetConstantBuffers,
              DSSetShaderResources, DSSetShader, DSSetSamplers, DSSetConstantBuffers, CSSetShaderResources,
              CSSetUnorderedAccessViews, CSSetShader, CSSetSamplers, CSSetConstantBuffers, VSGetConstantBuffers,
              PSGetShaderResources, PSGetShader, PSGetSamplers, VSGetShader, PSGetConstantBuffers, IAGetInputLayout,
              IAGetVertexBuffers, IAGetIndexBuffer, GSGetConstantBuffers, GSGetShader, IAGetPrimitiveTopology,
              VSGetShaderResources, VSGetSamplers, GetPredication, GSGetShaderResources, GSGetSamplers,
              OMGetRenderTargets, OMGetRenderTargetsAndUnorderedAccessViews, OMGetBlendState, OMGetDepthStencilState,
              SOGetTargets, RSGetState, RSGetViewports, RSGetScissorRects, HSGetShaderResources, HSGetShader,
              HSGetSamplers, HSGetConstantBuffers, DSGetShaderResources, DSGetShader, DSGetSamplers,
              DSGetConstantBuffers, CSGetShaderResources, CSGetUnorderedAccessViews, CSGetShader, CSGetSamplers,
              CSGetConstantBuffers, ClearState, Flush, GetType, GetContextFlags, FinishCommandList);
// Slots 115 to 133. The constant buffer setters go VS, HS, DS, GS, PS, CS, and the getters repeat
// that order, which differs from the scattered one in the base context.
VLM_INTERFACE(ID3D11DeviceContext1, ID3D11DeviceContext, CopySubresourceRegion1, UpdateSubresource1, DiscardResource,
              DiscardView, VSSetConstantBuffers1, HSSetConstantBuffers1, DSSetConstantBuffers1, GSSetConstantBuffers1,
              PSSetConstantBuffers1, CSSetConstantBuffers1, VSGetConstantBuffers1, HSGetConstantBuffers1,
              DSGetConstantBuffers1, GSGetConstantBuffers1, PSGetConstantBuffers1, CSGetConstantBuffers1,
              SwapDeviceContextState, ClearView, DiscardView1);
// Slots 134 to 143. The annotation calls at the end belong to the context itself and are distinct
// from those of ID3DUserDefinedAnnotation.
VLM_INTERFACE(ID3D11DeviceContext2, ID3D11DeviceContext1, UpdateTileMappings, CopyTileMappings, CopyTiles, UpdateTiles,
              ResizeTilePool, TiledResourceBarrier, IsAnnotationEnabled, SetMarkerInt, BeginEventInt, EndEvent);
VLM_INTERFACE(ID3D11DeviceContext3, ID3D11DeviceContext2, Flush1, SetHardwareProtectionState,
              GetHardwareProtectionState);
// Signal is slot 147 and Wait 148, the end of a 149-slot table.
VLM_INTERFACE(ID3D11DeviceContext4, ID3D11DeviceContext3, Signal, Wait);
// Rooted in IUnknown and not in a context, so EndEvent is slot 4 here but 143 in
// ID3D11DeviceContext2.
VLM_INTERFACE(ID3DUserDefinedAnnotation, IUnknown, BeginEvent, EndEvent, SetMarker, GetStatus);
VLM_INTERFACE(ID3D11CommandList, ID3D11DeviceChild, GetContextFlags);
// The three methods fill slots 7 to 9, which puts GetDesc of buffers and textures at 10 and
// GetDesc1, where there is one, at 11.
VLM_INTERFACE(ID3D11Resource, ID3D11DeviceChild, GetType, SetEvictionPriority, GetEvictionPriority);
VLM_INTERFACE(ID3D11Texture1D, ID3D11Resource, GetDesc);
VLM_INTERFACE(ID3D11Texture2D, ID3D11Resource, GetDesc);
VLM_INTERFACE(ID3D11Texture2D1, ID3D11Texture2D, GetDesc1);
VLM_INTERFACE(ID3D11Texture3D, ID3D11Resource, GetDesc);
VLM_INTERFACE(ID3D11Texture3D1, ID3D11Texture3D, GetDesc1);
VLM_INTERFACE(ID3D11Buffer, ID3D11Resource, GetDesc);
// State objects have nothing between them and ID3D11DeviceChild, so GetDesc is slot 7 and GetDesc1
// slot 8.
VLM_INTERFACE(ID3D11BlendState, ID3D11DeviceChild, GetDesc);
VLM_INTERFACE(ID3D11BlendState1, ID3D11BlendState, GetDesc1);
VLM_INTERFACE(ID3D11DepthStencilState, ID3D11DeviceChild, GetDesc);
VLM_INTERFACE(ID3D11RasterizerState, ID3D11DeviceChild, GetDesc);
VLM_INTERFACE(ID3D11RasterizerState1, ID3D11RasterizerState, GetDesc1);
VLM_INTERFACE(ID3D11RasterizerState2, ID3D11RasterizerState1, GetDesc2);
VLM_INTERFACE(ID3D11SamplerState, ID3D11DeviceChild, GetDesc);
// An empty list is valid: the table is just the seven inherited slots, but the interface still has
// an identity of its own.
VLM_INTERFACE(ID3D11InputLayout, ID3D11DeviceChild);
VLM_INTERFACE(ID3D11VertexShader, ID3D11DeviceChild);
// GetDataSize takes slot 7 and so pushes a query's GetDesc to 8 and GetDesc1 to 9.
VLM_INTERFACE(ID3D11Asynchronous, ID3D11DeviceChild, GetDataSize);
VLM_INTERFACE(ID3D11Query, ID3D11Asynchronous, GetDesc);
VLM_INTERFACE(ID3D11Query1, ID3D11Query, GetDesc1);
VLM_INTERFACE(ID3D11Fence, ID3D11DeviceChild, CreateSharedHandle, GetCompletedValue, SetEventOnCompletion);
// GetResource takes slot 7, so GetDesc of each view is 8, one further than in the state objects.
VLM_INTERFACE(ID3D11View, ID3D11DeviceChild, GetResource);
VLM_INTERFACE(ID3D11ShaderResourceView, ID3D11View, GetDesc);
VLM_INTERFACE(ID3D11ShaderResourceView1, ID3D11ShaderResourceView, GetDesc1);
VLM_INTERFACE(ID3D11RenderTargetView, ID3D11View, GetDesc);
VLM_INTERFACE(ID3D11RenderTargetView1, ID3D11RenderTargetView, GetDesc1);
VLM_INTERFACE(ID3D11DepthStencilView, ID3D11View, GetDesc);
VLM_INTERFACE(ID3D11UnorderedAccessView, ID3D11View, GetDesc);
VLM_INTERFACE(ID3D11UnorderedAccessView1, ID3D11UnorderedAccessView, GetDesc1);
