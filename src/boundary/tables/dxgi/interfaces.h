/*
 * Lists the DXGI interfaces by parent and added methods, which together fix the slot that a COM
 * caller uses for each method. Everything here descends from IDXGIObject, whose methods end at
 * slot 6. Factories, adapters, outputs and devices continue at 7, while swap chains and resources
 * pass through IDXGIDeviceSubObject and continue at 8. Revisions form a single line of descent, so
 * an error in an early list shifts all later revisions too.
 */
#pragma once

// Each interface, its parent and the methods it adds, in their published order.

#include "boundary/tables/call_tables.h"

#include <dxgi1_6.h>

// The setters come before GetPrivateData, the reverse of the Direct3D 11 and 12 lists.
VLM_INTERFACE(IDXGIObject, IUnknown, SetPrivateData, SetPrivateDataInterface, GetPrivateData, GetParent);
VLM_INTERFACE(IDXGIFactory, IDXGIObject, EnumAdapters, MakeWindowAssociation, GetWindowAssociation, CreateSwapChain,
              CreateSoftwareAdapter);
VLM_INTERFACE(IDXGIFactory1, IDXGIFactory, EnumAdapters1, IsCurrent);
// Slots 14 to 24: five methods from IDXGIFactory and two from IDXGIFactory1 follow the seven of
// IDXGIObject.
VLM_INTERFACE(IDXGIFactory2, IDXGIFactory1, IsWindowedStereoEnabled, CreateSwapChainForHwnd,
              CreateSwapChainForCoreWindow, GetSharedResourceAdapterLuid, RegisterStereoStatusWindow,
              RegisterStereoStatusEvent, UnregisterStereoStatus, RegisterOcclusionStatusWindow,
              RegisterOcclusionStatusEvent, UnregisterOcclusionStatus, CreateSwapChainForComposition);
VLM_INTERFACE(IDXGIFactory3, IDXGIFactory2, GetCreationFlags);
VLM_INTERFACE(IDXGIFactory4, IDXGIFactory3, EnumAdapterByLuid, EnumWarpAdapter);
VLM_INTERFACE(IDXGIFactory5, IDXGIFactory4, CheckFeatureSupport);
VLM_INTERFACE(IDXGIFactory6, IDXGIFactory5, EnumAdapterByGpuPreference);
// The factory chain ends with slots 30 and 31.
VLM_INTERFACE(IDXGIFactory7, IDXGIFactory6, RegisterAdaptersChangedEvent, UnregisterAdaptersChangedEvent);
VLM_INTERFACE(IDXGIAdapter, IDXGIObject, EnumOutputs, GetDesc, CheckInterfaceSupport);
VLM_INTERFACE(IDXGIAdapter1, IDXGIAdapter, GetDesc1);
VLM_INTERFACE(IDXGIAdapter2, IDXGIAdapter1, GetDesc2);
// Six methods, slots 12 to 17, which leaves GetDesc3 of IDXGIAdapter4 at 18.
VLM_INTERFACE(IDXGIAdapter3, IDXGIAdapter2, RegisterHardwareContentProtectionTeardownStatusEvent,
              UnregisterHardwareContentProtectionTeardownStatus, QueryVideoMemoryInfo, SetVideoMemoryReservation,
              RegisterVideoMemoryBudgetChangeNotificationEvent, UnregisterVideoMemoryBudgetChangeNotification);
VLM_INTERFACE(IDXGIAdapter4, IDXGIAdapter3, GetDesc3);
// Twelve methods, slots 7 to 18, so IDXGIOutput1 starts at 19.
VLM_INTERFACE(IDXGIOutput, IDXGIObject, GetDesc, GetDisplayModeList, FindClosestMatchingMode, WaitForVBlank,
              TakeOwnership, ReleaseOwnership, GetGammaControlCapabilities, SetGammaControl, GetGammaControl,
              SetDisplaySurface, GetDisplaySurfaceData, GetFrameStatistics);
VLM_INTERFACE(IDXGIOutput1, IDXGIOutput, GetDisplayModeList1, FindClosestMatchingMode1, GetDisplaySurfaceData1,
              DuplicateOutput);
VLM_INTERFACE(IDXGIOutput2, IDXGIOutput1, SupportsOverlays);
VLM_INTERFACE(IDXGIOutput3, IDXGIOutput2, CheckOverlaySupport);
VLM_INTERFACE(IDXGIOutput4, IDXGIOutput3, CheckOverlayColorSpaceSupport);
VLM_INTERFACE(IDXGIOutput5, IDXGIOutput4, DuplicateOutput1);
VLM_INTERFACE(IDXGIOutput6, IDXGIOutput5, GetDesc1, CheckHardwareCompositionSupport);
VLM_INTERFACE(IDXGIDeviceSubObject, IDXGIObject, GetDevice);
// Present is slot 8, since GetDevice of the parent holds 7, and GetLastPresentCount is 17.
VLM_INTERFACE(IDXGISwapChain, IDXGIDeviceSubObject, Present, GetBuffer, SetFullscreenState, GetFullscreenState, GetDesc,
              ResizeBuffers, ResizeTarget, GetContainingOutput, GetFrameStatistics, GetLastPresentCount);
// Slots 18 to 28, with Present1 fifth at 22.
VLM_INTERFACE(IDXGISwapChain1, IDXGISwapChain, GetDesc1, GetFullscreenDesc, GetHwnd, GetCoreWindow, Present1,
              IsTemporaryMonoSupported, GetRestrictToOutput, SetBackgroundColor, GetBackgroundColor, SetRotation,
              GetRotation);
VLM_INTERFACE(IDXGISwapChain2, IDXGISwapChain1, SetSourceSize, GetSourceSize, SetMaximumFrameLatency,
              GetMaximumFrameLatency, GetFrameLatencyWaitableObject, SetMatrixTransform, GetMatrixTransform);
// ResizeBuffers1 is slot 39 and does not displace ResizeBuffers at 13.
VLM_INTERFACE(IDXGISwapChain3, IDXGISwapChain2, GetCurrentBackBufferIndex, CheckColorSpaceSupport, SetColorSpace1,
              ResizeBuffers1);
VLM_INTERFACE(IDXGISwapChain4, IDXGISwapChain3, SetHDRMetaData);
VLM_INTERFACE(IDXGIDevice, IDXGIObject, GetAdapter, CreateSurface, QueryResourceResidency, SetGPUThreadPriority,
              GetGPUThreadPriority);
// SetMaximumFrameLatency is slot 12 here but 31 in IDXGISwapChain2, which has a method of the same
// name.
VLM_INTERFACE(IDXGIDevice1, IDXGIDevice, SetMaximumFrameLatency, GetMaximumFrameLatency);
VLM_INTERFACE(IDXGIDevice2, IDXGIDevice1, OfferResources, ReclaimResources, EnqueueSetEvent);
VLM_INTERFACE(IDXGIDevice3, IDXGIDevice2, Trim);
// Slots 18 and 19, after Trim at 17.
VLM_INTERFACE(IDXGIDevice4, IDXGIDevice3, OfferResources1, ReclaimResources1);
VLM_INTERFACE(IDXGIResource, IDXGIDeviceSubObject, GetSharedHandle, GetUsage, SetEvictionPriority, GetEvictionPriority);
