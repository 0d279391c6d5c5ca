#pragma once

#include "boundary/external_interface.h"

#include <d3d12.h>

// There is no debug layer. A program that asks the device for its debug interface gets one that agrees to everything.
class D3D12DebugDevice final : public VLMExternalInterface<D3D12DebugDevice, ID3D12DebugDevice2> {
public:
    void* AsInterface(REFGUID id) override {
        if (IsOneOf<IUnknown, ID3D12DebugDevice, ID3D12DebugDevice2>(id))
            return GetInterface();
        return VLMUnknown::AsInterface(id);
    }

    HRESULT SetFeatureMask(D3D12_DEBUG_FEATURE) { return S_OK; }
    D3D12_DEBUG_FEATURE GetFeatureMask() { return D3D12_DEBUG_FEATURE_NONE; }
    HRESULT ReportLiveDeviceObjects(D3D12_RLDO_FLAGS) { return S_OK; }
    HRESULT SetDebugParameter(D3D12_DEBUG_DEVICE_PARAMETER_TYPE, const void*, UINT) { return S_OK; }
    HRESULT GetDebugParameter(D3D12_DEBUG_DEVICE_PARAMETER_TYPE, void*, UINT) { return S_OK; }
};
