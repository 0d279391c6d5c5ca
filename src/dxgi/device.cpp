/*
 * Answers the DXGI side of a Direct3D 11 device and leaves lifetime, adapter and frame latency to
 * the VLMDevice it belongs to. QueryInterface and AsInterface share out the interface IDs between
 * this object and the device, while AddRef and Release count on the device. Of the settings, only
 * the GPU thread priority is kept here.
 */
#include "dxgi/device.h"

#include "boundary/log.h"
#include "core/device.h"
#include "dxgi/adapter.h"
#include "dxgi/write_out.h"

#include <d3d11_4.h>

#include <algorithm>

DXGIDevice::DXGIDevice(VLMDevice& device) : m_device(device) {}

HRESULT STDMETHODCALLTYPE DXGIDevice::QueryInterface(REFIID id, void** object) {
    if (IsOneOf<ID3DDestructionNotifier>(id))
        return m_device.QueryInterface(id, object);
    return VLMUnknown::QueryInterface(id, object);
}

// IUnknown is the Direct3D 11 device's, which this is a part of.
void* DXGIDevice::AsInterface(REFGUID id) {
    if (IsOneOf<IDXGIObject, IDXGIDevice, IDXGIDevice1, IDXGIDevice2, IDXGIDevice3, IDXGIDevice4>(id))
        return GetInterface();
    if (IsOneOf<DXGIDevice>(id))
        return this;
    // COM requires one IUnknown pointer per object, so a query from either face must end at the
    // same one.
    if (IsOneOf<IUnknown, ID3D11Device, ID3D11Device1, ID3D11Device2, ID3D11Device3, ID3D11Device4, ID3D11Device5,
                D3D11Device, DXGIPresentSource>(id))
        return m_device.AsInterface(id);
    return VLMUnknown::AsInterface(id);
}

// This object is a member of the device, so a count of its own could not keep its memory alive.
ULONG STDMETHODCALLTYPE DXGIDevice::AddRef() {
    return m_device.AddRef();
}

ULONG STDMETHODCALLTYPE DXGIDevice::Release() {
    return m_device.Release();
}

HRESULT DXGIDevice::GetParent(REFIID id, void** parent) {
    if (!parent)
        return E_INVALIDARG;
    DXGIAdapter* adapter = m_device.GetDXGIAdapter();
    // Only adapter interfaces are accepted: even IUnknown and IDXGIObject give E_NOINTERFACE.
    if (!adapter || !IsOneOf<IDXGIAdapter, IDXGIAdapter1, IDXGIAdapter2, IDXGIAdapter3, IDXGIAdapter4>(id))
        return E_NOINTERFACE;
    return adapter->QueryInterface(id, parent);
}

HRESULT DXGIDevice::GetAdapter(IDXGIAdapter** adapter) {
    if (!adapter)
        return E_INVALIDARG;
    *adapter = nullptr;
    // With no adapter, GetParent does not touch the pointer, so the caller sees the null written
    // above.
    GetParent(IID_PPV_ARGS(adapter));
    return S_OK;
}

HRESULT DXGIDevice::SetGPUThreadPriority(INT priority) {
    constexpr INT kHighestPriority = 7;
    // Accepts -7 to 7. A refused value leaves the earlier priority in place.
    if (priority < -kHighestPriority || priority > kHighestPriority)
        return E_INVALIDARG;
    m_gpuThreadPriority = priority;
    return S_OK;
}

HRESULT DXGIDevice::GetGPUThreadPriority(INT* priority) {
    return priority ? WriteOut(priority, m_gpuThreadPriority.load()) : E_POINTER;
}

HRESULT DXGIDevice::SetMaximumFrameLatency(UINT frames) {
    m_device.SetFrameLatency(frames);
    return S_OK;
}

HRESULT DXGIDevice::GetMaximumFrameLatency(UINT* frames) {
    return WriteOut(frames, m_device.GetFrameLatency());
}

HRESULT DXGIDevice::ReclaimResources(UINT count, IDXGIResource* const*, BOOL* discarded) {
    // FALSE means that the content survived. The array is optional.
    if (discarded)
        std::fill_n(discarded, count, FALSE);
    return S_OK;
}

HRESULT DXGIDevice::ReclaimResources1(UINT count, IDXGIResource* const*, DXGI_RECLAIM_RESOURCE_RESULTS* results) {
    if (results)
        std::fill_n(results, count, DXGI_RECLAIM_RESOURCE_RESULT_OK);
    return S_OK;
}

HRESULT DXGIDevice::CreateSurface(const DXGI_SURFACE_DESC*, UINT, DXGI_USAGE, const DXGI_SHARED_RESOURCE*,
                                  IDXGISurface**) {
    VLM_UNSUPPORTED("IDXGIDevice::CreateSurface");
    return E_NOTIMPL;
}

HRESULT DXGIDevice::QueryResourceResidency(IUnknown* const*, DXGI_RESIDENCY*, UINT) {
    VLM_UNSUPPORTED("IDXGIDevice::QueryResourceResidency");
    return E_NOTIMPL;
}

HRESULT DXGIDevice::EnqueueSetEvent(HANDLE) {
    VLM_UNSUPPORTED("IDXGIDevice2::EnqueueSetEvent");
    return E_NOTIMPL;
}
