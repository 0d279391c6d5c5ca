#include "boundary/export.h"
#include "d3d11/device.h"
#include "dxgi/adapter.h"
#include "dxgi/factory.h"

#include <algorithm>

namespace {

// What the program gave places for holds null after a failure, and not what it held before the call.
template <class... Out>
HRESULT Refuse(HRESULT failure, Out**... outputs) {
    ((outputs ? void(*outputs = nullptr) : void()), ...);
    return failure;
}

} // namespace

extern "C" {

// Every feature level is granted: the highest that the program names is the one that it is told. Without a place for
// the device none is made, and the context's place is left as it was.
VLM_EXPORT HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* requestedAdapter, D3D_DRIVER_TYPE driverType, HMODULE,
                                            UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT,
                                            ID3D11Device** device, D3D_FEATURE_LEVEL* chosenLevel,
                                            ID3D11DeviceContext** context) {
    if (driverType != D3D_DRIVER_TYPE_UNKNOWN && driverType != D3D_DRIVER_TYPE_HARDWARE)
        return Refuse(E_INVALIDARG, device, context);
    const AppRef<DXGIAdapter> adapter =
        requestedAdapter ? QueryAs<DXGIAdapter>(requestedAdapter) : DXGIFactory::Instance().Adapters().front();
    if (!adapter)
        return Refuse(E_INVALIDARG, device, context);

    const D3D_FEATURE_LEVEL level = levels && levelCount != 0
                                        ? std::ranges::max(std::span(levels, levelCount), std::less<int32_t>())
                                        : D3D_FEATURE_LEVEL_11_0;
    if (device) {
        // HandOut answers for the device's place.
        const auto created = MakeAppRef<D3D11Device>(*adapter, level, flags);
        if (const HRESULT result = HandOut(created, IID_PPV_ARGS(device)); FAILED(result))
            return Refuse(result, context);
        created->GetImmediateContext(context);
    }
    if (chosenLevel)
        *chosenLevel = level;
    return S_OK;
}

// When only the swap chain fails, the program still has the device and the context.
VLM_EXPORT HRESULT WINAPI D3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType,
                                                        HMODULE software, UINT flags, const D3D_FEATURE_LEVEL* levels,
                                                        UINT levelCount, UINT sdkVersion,
                                                        const DXGI_SWAP_CHAIN_DESC* swapChainDesc,
                                                        IDXGISwapChain** swapChain, ID3D11Device** device,
                                                        D3D_FEATURE_LEVEL* chosenLevel, ID3D11DeviceContext** context) {
    const HRESULT result = D3D11CreateDevice(adapter, driverType, software, flags, levels, levelCount, sdkVersion,
                                             device, chosenLevel, context);
    if (FAILED(result))
        return Refuse(result, swapChain);
    if (!device || !swapChain)
        return result;
    const HRESULT swapChainResult =
        DXGIFactory::Instance().CreateSwapChain(*device, const_cast<DXGI_SWAP_CHAIN_DESC*>(swapChainDesc), swapChain);
    return FAILED(swapChainResult) ? swapChainResult : result;
}

// Places for a test harness to hook.
VLM_EXPORT void D3D11Debug_StartTest() {}
VLM_EXPORT void D3D11Debug_FinishTest() {}
VLM_EXPORT void D3D11Debug_StartSubTest() {}
VLM_EXPORT void D3D11Debug_FinishSubTest() {}
VLM_EXPORT void D3D11Debug_LogErrorLineFile() {}

} // extern "C"
