/*
 * Declares a configuration object and a device factory that accept version, path and global-state
 * calls without acting on them. The factory passes configuration and device requests on to the
 * exported functions, so both routes give the same result.
 */
#pragma once

// The objects through which a program picks a Direct3D SDK version. Every version leads to the one device.

#include "boundary/external_interface.h"

#include <d3d12.h>

#include <atomic>

class D3D12SDKConfiguration1 final : public VLMExternalInterface<D3D12SDKConfiguration1, ID3D12SDKConfiguration1> {
public:
    void* AsInterface(REFGUID id) override;

    HRESULT SetSDKVersion(UINT, LPCSTR) { return S_OK; }
    HRESULT CreateDeviceFactory(UINT version, LPCSTR path, REFIID id, void** factory);
    void FreeUnusedSDKs() {}
};

class D3D12DeviceFactory final : public VLMExternalInterface<D3D12DeviceFactory, ID3D12DeviceFactory> {
public:
    void* AsInterface(REFGUID id) override;

    HRESULT InitializeFromGlobalState() { return S_OK; }
    HRESULT ApplyToGlobalState() { return S_OK; }
    // The flags are only stored for GetFlags to return; CreateDevice below does not consult them.
    HRESULT SetFlags(D3D12_DEVICE_FACTORY_FLAGS flags) {
        m_flags = flags;
        return S_OK;
    }
    D3D12_DEVICE_FACTORY_FLAGS GetFlags() { return m_flags; }
    HRESULT GetConfigurationInterface(REFCLSID classID, REFIID id, void** object) {
        return D3D12GetInterface(classID, id, object);
    }
    HRESULT EnableExperimentalFeatures(UINT, const IID*, void*, UINT*) { return S_OK; }
    HRESULT CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL level, REFIID id, void** device) {
        return D3D12CreateDevice(adapter, level, id, device);
    }

private:
    // Atomic, so that SetFlags and GetFlags may run on different threads without a data race.
    std::atomic<D3D12_DEVICE_FACTORY_FLAGS> m_flags = D3D12_DEVICE_FACTORY_FLAG_NONE;
};
