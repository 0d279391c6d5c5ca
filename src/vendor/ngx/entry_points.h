/*
 * Declares the C interface through which a program drives the upscaling features. A parameter
 * block comes from AllocateParameters or GetCapabilityParameters, or after an Init from
 * GetParameters, which lends the shared one. CreateFeature combines a block with a command list or
 * context into a handle, EvaluateFeature runs that handle with the block of one call, and
 * ReleaseFeature ends it. Blocks that were allocated go back through DestroyParameters, and each
 * Init is balanced by one Shutdown of either family.
 */
#pragma once

// The exported NGX entry points, in the Windows convention. The Direct3D 12 and Direct3D 11 families behave alike
// but for the target of CreateFeature and EvaluateFeature. Results are 1 for success and 0xBAD00000 for failure.

#include "vendor/ngx/parameter.h"

// Forward declarations are enough, since these types appear here just as pointers.
struct ID3D11DeviceContext;
struct ID3D12GraphicsCommandList;

// Declares the entries whose signatures are the same in both families. The parameter is pasted
// into each name, so a signature changed here must also change in the defining macro of the source
// file.
#define NGX_DECLARE_SHARED_ENTRIES(API)                                                                                \
    NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_Init(unsigned long long applicationID, const WCHAR* dataPath,            \
                                                   void* device, uint32_t version, const void* featureInfo);           \
    NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_Init_Ext(unsigned long long applicationID, const WCHAR* dataPath,        \
                                                       void* device, uint32_t version, const void* featureInfo);       \
    NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_Init_ProjectID(const char* projectID, uint32_t engineType,               \
                                                             const char* engineVersion, const WCHAR* dataPath,         \
                                                             void* device, const void* featureInfo, uint32_t version); \
    NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_Shutdown();                                                              \
    NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_Shutdown1(void* device);                                                 \
    NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_GetParameters(NVSDK_NGX_Parameter**);                                    \
    NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_AllocateParameters(NVSDK_NGX_Parameter**);                               \
    NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_GetCapabilityParameters(NVSDK_NGX_Parameter**);                          \
    NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_DestroyParameters(NVSDK_NGX_Parameter*);                                 \
    NVSDK_NGX_Result                                                                                                   \
        WINAPI NVSDK_NGX_##API##_GetScratchBufferSize(uint32_t feature, const NVSDK_NGX_Parameter*, size_t* size);     \
    NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_ReleaseFeature(NVSDK_NGX_Handle*);                                       \
    NVSDK_NGX_Result WINAPI NVSDK_NGX_##API##_GetFeatureRequirements(                                                  \
        IDXGIAdapter*, const NVSDK_NGX_FeatureDiscoveryInfo*, NVSDK_NGX_FeatureRequirement*);

extern "C" {
// Expanded inside the extern "C" block, which keeps the exported names free of C++ mangling.
NGX_DECLARE_SHARED_ENTRIES(D3D12)
NGX_DECLARE_SHARED_ENTRIES(D3D11)

NVSDK_NGX_Result WINAPI NVSDK_NGX_D3D12_CreateFeature(ID3D12GraphicsCommandList*, uint32_t feature,
                                                      const NVSDK_NGX_Parameter*, NVSDK_NGX_Handle**);
// The block and the handle are read through const pointers; a null list, handle or block gives
// failure, while the callback may be null.
NVSDK_NGX_Result WINAPI NVSDK_NGX_D3D12_EvaluateFeature(ID3D12GraphicsCommandList*, const NVSDK_NGX_Handle*,
                                                        const NVSDK_NGX_Parameter*, void* callback);
NVSDK_NGX_Result WINAPI NVSDK_NGX_D3D11_CreateFeature(ID3D11DeviceContext*, uint32_t feature,
                                                      const NVSDK_NGX_Parameter*, NVSDK_NGX_Handle**);
// Takes the context in place of a list and follows the same rules for null.
NVSDK_NGX_Result WINAPI NVSDK_NGX_D3D11_EvaluateFeature(ID3D11DeviceContext*, const NVSDK_NGX_Handle*,
                                                        const NVSDK_NGX_Parameter*, void* callback);
}

#undef NGX_DECLARE_SHARED_ENTRIES
