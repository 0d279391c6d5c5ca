// NvAPI's forms of Direct3D creation calls. Each drops the vendor's extras and makes the plain call; the status says
// only whether that call succeeded.

#include "core/device.h"
#include "d3d11/device.h"
#include "d3d12/device.h"
#include "vendor/nvapi/nvapi.h"
#include "vendor/own_object.h"

#include <d3d11.h>

namespace nvapi {
namespace {

// Which results of the plain call count as success. Each function has its own rule.
NvAPI_Status ExactSuccess(HRESULT result) {
    return result == S_OK ? NVAPI_OK : NVAPI_ERROR;
}

NvAPI_Status NonFailure(HRESULT result) {
    return SUCCEEDED(result) ? NVAPI_OK : NVAPI_ERROR;
}

// Begins with the plain description, member for member.
struct NvAPI_D3D11_RASTERIZER_DESC_EX {
    D3D11_RASTERIZER_DESC base;
    // The vendor's members follow, and none of them can be acted on.
};
static_assert(offsetof(D3D11_RASTERIZER_DESC, AntialiasedLineEnable) == 36 && sizeof(D3D11_RASTERIZER_DESC) == 40);

struct NVAPI_D3D12_SET_CREATE_PIPELINE_STATE_OPTIONS_PARAMS {
    static constexpr uint32_t kVersions[] = {VersionWord(1, 8)};

    uint32_t version;
    uint32_t flags;
};

// What programs are told when the device is not one of ours.
constexpr uint64_t kAssumedVideoMemory = 10ull << 30, kAssumedAvailableVideoMemory = 9ull << 30;

} // namespace

NVAPI_FUNCTION(NvAPI_D3D12_QueryCpuVisibleVidmem, ID3D12Device* device, uint64_t* total, uint64_t* available) {
    if (!device)
        return NVAPI_ERROR;
    uint64_t budget = kAssumedVideoMemory, free = kAssumedAvailableVideoMemory;
    if (const auto found = FindOwnObject<D3D12Device>(device)) {
        const ZRLDevice& gpu = *found->GetZirelDevice();
        VLMDevice::CommitReleasedMemory(gpu);
        budget = gpu.recommendedMaxWorkingSetSize();
        // Allocations may run past the budget, and then nothing is left.
        free = budget - std::min(budget, gpu.currentAllocatedSize());
    }
    AnswerIfAsked(total, budget);
    AnswerIfAsked(available, free);
    return NVAPI_OK;
}

NVAPI_FUNCTION(NvAPI_D3D12_CreateCommittedResource, ID3D12Device* device, const D3D12_HEAP_PROPERTIES* properties,
               D3D12_HEAP_FLAGS flags, const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
               const D3D12_CLEAR_VALUE* clearValue, const void* /*vendorParameters*/, REFIID id, void** resource,
               bool* vendorParametersSupported) {
    if (!device)
        return NVAPI_INVALID_ARGUMENT;
    const auto found = FindOwnObject<D3D12Device>(device);
    if (!found)
        return NVAPI_ERROR;
    AnswerIfAsked(vendorParametersSupported, false);
    return NonFailure(found->CreateCommittedResourceCore(properties, flags, desc, state, clearValue, id, resource));
}

NVAPI_FUNCTION(NvAPI_D3D12_CreateHeap, ID3D12Device* device, const D3D12_HEAP_DESC* desc, REFIID id, void** heap) {
    if (!device)
        return NVAPI_INVALID_ARGUMENT;
    const auto found = FindOwnObject<D3D12Device>(device);
    return found ? ExactSuccess(found->CreateHeap(desc, id, heap)) : NVAPI_ERROR;
}

NVAPI_FUNCTION(NvAPI_D3D12_CreateHeap2, ID3D12Device* device, const D3D12_HEAP_DESC* desc,
               const void* /*vendorParameters*/, REFIID id, void** heap) {
    return NvAPI_D3D12_CreateHeap(device, desc, id, heap);
}

NVAPI_FUNCTION(NvAPI_D3D12_SetCreatePipelineStateOptions, IUnknown*,
               const NVAPI_D3D12_SET_CREATE_PIPELINE_STATE_OPTIONS_PARAMS* params) {
    // A missing structure is not told apart from one of another version.
    return CheckVersion(params, NVAPI_INCOMPATIBLE_STRUCT_VERSION) == NVAPI_OK ? NVAPI_OK
                                                                               : NVAPI_INCOMPATIBLE_STRUCT_VERSION;
}

// The vendor's feature level is not reported.
NVAPI_FUNCTION(NvAPI_D3D11_CreateDevice, IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
               UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, ID3D11Device** device,
               D3D_FEATURE_LEVEL* chosenLevel, ID3D11DeviceContext** context, void* /*vendorFeatureLevel*/) {
    return ExactSuccess(D3D11CreateDevice(adapter, driverType, software, flags, levels, levelCount, sdkVersion, device,
                                          chosenLevel, context));
}

NVAPI_FUNCTION(NvAPI_D3D11_CreateDeviceAndSwapChain, IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType,
               HMODULE software, UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
               const DXGI_SWAP_CHAIN_DESC* swapChainDesc, IDXGISwapChain** swapChain, ID3D11Device** device,
               D3D_FEATURE_LEVEL* chosenLevel, ID3D11DeviceContext** context, void* /*vendorFeatureLevel*/) {
    return ExactSuccess(D3D11CreateDeviceAndSwapChain(adapter, driverType, software, flags, levels, levelCount,
                                                      sdkVersion, swapChainDesc, swapChain, device, chosenLevel,
                                                      context));
}

// Equal plain members give the one shared state, whatever the vendor's members say.
NVAPI_FUNCTION(NvAPI_D3D11_CreateRasterizerState, ID3D11Device* device, const NvAPI_D3D11_RASTERIZER_DESC_EX* desc,
               ID3D11RasterizerState** state) {
    if (!device || !desc || !state)
        return NVAPI_INVALID_ARGUMENT;
    const auto found = FindOwnObject<D3D11Device>(device);
    return found ? ExactSuccess(found->CreateRasterizerState(&desc->base, state)) : NVAPI_ERROR;
}

} // namespace nvapi
