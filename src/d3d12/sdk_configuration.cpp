/*
 * Serves the SDK configuration calls: D3D12GetInterface makes the configuration object, and that
 * object makes the device factory. In both steps a null result pointer with an accepted id gives
 * S_OK and creates nothing, so a program can ask whether an interface exists.
 */
#include "d3d12/sdk_configuration.h"

#include "boundary/export.h"
#include "d3d12/device_child.h"

void* D3D12SDKConfiguration1::AsInterface(REFGUID id) {
    if (IsOneOf<IUnknown, ID3D12SDKConfiguration, ID3D12SDKConfiguration1>(id))
        return GetInterface();
    return IsOneOf<D3D12SDKConfiguration1>(id) ? this : VLMUnknown::AsInterface(id);
}

// The SDK version and path are ignored, so they cannot make the call fail.
HRESULT D3D12SDKConfiguration1::CreateDeviceFactory(UINT, LPCSTR, REFIID id, void** factory) {
    if (!IsOneOf<ID3D12DeviceFactory, D3D12DeviceFactory>(id))
        return Refuse(factory, E_NOINTERFACE);
    return factory ? CreateObject<D3D12DeviceFactory>(id, factory) : S_OK;
}

void* D3D12DeviceFactory::AsInterface(REFGUID id) {
    if (IsOneOf<IUnknown, ID3D12DeviceFactory>(id))
        return GetInterface();
    return IsOneOf<D3D12DeviceFactory>(id) ? this : VLMUnknown::AsInterface(id);
}

extern "C" VLM_EXPORT HRESULT WINAPI D3D12GetInterface(REFCLSID classID, REFIID id, void** object) {
    if (classID != CLSID_D3D12SDKConfiguration || !IsOneOf<ID3D12SDKConfiguration, ID3D12SDKConfiguration1>(id))
        return E_NOINTERFACE;
    return object ? CreateObject<D3D12SDKConfiguration1>(id, object) : S_OK;
}

// No debug interface is offered, whatever id is asked for.
extern "C" VLM_EXPORT HRESULT WINAPI D3D12GetDebugInterface(REFIID, void** debug) {
    return Refuse(debug, E_NOINTERFACE);
}

// Reports success without looking at the list of features; nothing is switched on.
extern "C" VLM_EXPORT HRESULT WINAPI D3D12EnableExperimentalFeatures(UINT, const IID*, void*, UINT*) {
    return S_OK;
}
