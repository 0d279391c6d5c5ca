/*
 * Runs the library's start-up and answers DXGI's factory calls. The first Instance call constructs
 * the factory, which lists the supported GPUs as adapters, ends the process if there are none or
 * the system is too old, and passes the first adapter's description on to the registry values.
 * After that the adapter list is only read, so the enumeration methods take no lock. Lookups by
 * index meet in HandOutAdapter, while EnumAdapterByLuid searches the list itself.
 */
#include "dxgi/factory.h"

#include "boundary/hookable_table.h"
#include "boundary/log.h"
#include "dxgi/adapter.h"
#include "dxgi/main_queue.h"
#include "dxgi/registry_values.h"
#include "dxgi/swap_chain.h"
#include "dxgi/write_out.h"
#include "os/alert.h"
#include "shaders/compiler.h"
#include "zirel/device.h"

#include <d3dcommon.h>

#include <cstdlib>

namespace {

constexpr PKOperatingSystemVersion kOldestOperatingSystem{14, 0, 0};

CallTable GetDXGIFactoryExternalVTable() {
    // IDXGIFactory7 has 32 methods with the inherited ones: IUnknown 3, IDXGIObject 4, then 5, 2,
    // 11, 1, 2, 1, 1 and 2 from IDXGIFactory up to IDXGIFactory7. The count must cover them all.
    constexpr unsigned long kSlots = 32;
    static const CallTable table = CreateHookableVTable("dxgi", DXGIFactory::ExternalVTable, kSlots);
    return table;
}

// Called from the factory's constructor, so on an unsupported host Instance never returns.
[[noreturn]] void RefuseToRun() {
    VLM_LOG("VLM: Velmora requires Orvelle silicon and Halvex 14.0 Calvera or higher.");
    RunOnMainQueue([] {
        PKAlert{
            .style = PKAlertStyle::Critical,
            .messageText = "Unsupported Environment",
            .informativeText = "This application requires Orvelle silicon and Halvex 14 Calvera or higher.",
            .buttons = {"Cancel"},
        }
            .runModal();
    });
    std::exit(-1);
}

} // namespace

DXGIFactory& DXGIFactory::Instance() {
    // Concurrent first callers wait until one of them has finished the constructor. The
    // constructor must not reach Instance itself, as re-entering the initialization of a static is
    // undefined. The adapters get the factory as an argument instead.
    static auto* factory = new DXGIFactory;
    return *factory;
}

DXGIFactory::DXGIFactory() {
    SetExternalTable(GetDXGIFactoryExternalVTable());
    VLMCompiler::SetZirelCachePath(VLMCompiler::GetUserCachePath());
    CreateAdapters();
    // RefuseToRun does not return, which is what makes front() below valid.
    if (m_adapters.empty() || PKProcessInfo::operatingSystemVersion() < kOldestOperatingSystem)
        RefuseToRun();
    WriteRegistryValues(m_adapters.front()->Description());
}

DXGIFactory::~DXGIFactory() = default;

void DXGIFactory::CreateAdapters() {
    for (const Ref<ZRLDevice>& device : ZRLCopyAllDevices()) {
        // A GPU that is skipped takes no index: if the first device is unsupported and the second
        // is supported, the second becomes adapter 0.
        if (device->supportsFamily(ZRLGPUFamily::Orvelle7))
            m_adapters.push_back(MakeAppRef<DXGIAdapter>(*this, *device));
        else
            VLM_ERROR("GPU not supported: %s", device->name().c_str());
    }
}

std::span<const AppRef<DXGIAdapter>> DXGIFactory::Adapters() const {
    return m_adapters;
}

void* DXGIFactory::AsInterface(REFGUID id) {
    // Each version extends the one before, so one pointer serves them all.
    if (IsOneOf<IUnknown, IDXGIObject, IDXGIFactory, IDXGIFactory1, IDXGIFactory2, IDXGIFactory3, IDXGIFactory4,
                IDXGIFactory5, IDXGIFactory6, IDXGIFactory7>(id))
        return GetInterface();
    if (IsOneOf<DXGIFactory>(id))
        return this;
    if (IsOneOf<ID3DDestructionNotifier>(id))
        return GetDestructionNotifierInterface();
    return VLMUnknown::AsInterface(id);
}

HRESULT DXGIFactory::HandOutAdapter(UINT index, REFIID id, void** adapter) {
    if (!adapter)
        return E_INVALIDARG;
    *adapter = nullptr;
    // Programs count up until DXGI_ERROR_NOT_FOUND: with one adapter, index 0 is found and index 1
    // ends the loop.
    return index < m_adapters.size() ? m_adapters[index]->QueryInterface(id, adapter) : DXGI_ERROR_NOT_FOUND;
}

HRESULT DXGIFactory::EnumAdapters(UINT index, IDXGIAdapter** adapter) {
    return HandOutAdapter(index, IID_PPV_ARGS(adapter));
}

HRESULT DXGIFactory::EnumAdapters1(UINT index, IDXGIAdapter1** adapter) {
    return HandOutAdapter(index, IID_PPV_ARGS(adapter));
}

HRESULT DXGIFactory::EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE, REFIID id, void** adapter) {
    // The preference is ignored, so the order is the same as in EnumAdapters.
    return HandOutAdapter(index, id, adapter);
}

HRESULT DXGIFactory::EnumAdapterByLuid(LUID luid, REFIID id, void** adapter) {
    if (!adapter)
        return E_INVALIDARG;
    for (const AppRef<DXGIAdapter>& candidate : m_adapters) {
        const LUID& its = candidate->Description().AdapterLuid;
        // LUID has no comparison of its own, so both halves are compared. The first match wins.
        if (its.LowPart == luid.LowPart && its.HighPart == luid.HighPart)
            return candidate->QueryInterface(id, adapter);
    }
    return DXGI_ERROR_NOT_FOUND;
}

HRESULT DXGIFactory::EnumWarpAdapter(REFIID, void** adapter) {
    if (adapter)
        *adapter = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}

HRESULT DXGIFactory::CheckFeatureSupport(DXGI_FEATURE feature, void* data, UINT size) {
    const BOOL supported = TRUE;
    // A larger buffer is accepted, but only its first four bytes, the size of a BOOL, are written.
    if (feature != DXGI_FEATURE_PRESENT_ALLOW_TEARING || !data || size < sizeof supported)
        return E_INVALIDARG;
    std::memcpy(data, &supported, sizeof supported);
    return S_OK;
}

// The adapters never change, so the event need not be kept.
HRESULT DXGIFactory::RegisterAdaptersChangedEvent(HANDLE, DWORD* cookie) {
    // The cookie is always 0, and UnregisterAdaptersChangedEvent accepts any value.
    return WriteOut(cookie, 0);
}

// Like the calls after it, this one reports its name as unsupported and leaves its outputs
// untouched.
HRESULT DXGIFactory::GetWindowAssociation(HWND*) {
    VLM_UNSUPPORTED("IDXGIFactory::GetWindowAssociation");
    return E_NOTIMPL;
}

HRESULT DXGIFactory::CreateSoftwareAdapter(HMODULE, IDXGIAdapter**) {
    VLM_UNSUPPORTED("IDXGIFactory::CreateSoftwareAdapter");
    return E_NOTIMPL;
}

HRESULT DXGIFactory::CreateSwapChainForCoreWindow(IUnknown*, IUnknown*, const DXGI_SWAP_CHAIN_DESC1*, IDXGIOutput*,
                                                  IDXGISwapChain1**) {
    VLM_UNSUPPORTED("IDXGIFactory2::CreateSwapChainForCoreWindow");
    return E_NOTIMPL;
}

HRESULT DXGIFactory::GetSharedResourceAdapterLuid(HANDLE, LUID*) {
    VLM_UNSUPPORTED("IDXGIFactory2::GetSharedResourceAdapterLuid");
    return E_NOTIMPL;
}

HRESULT DXGIFactory::RegisterStereoStatusWindow(HWND, UINT, DWORD*) {
    VLM_UNSUPPORTED("IDXGIFactory2::RegisterStereoStatusWindow");
    return E_NOTIMPL;
}

HRESULT DXGIFactory::RegisterStereoStatusEvent(HANDLE, DWORD*) {
    VLM_UNSUPPORTED("IDXGIFactory2::RegisterStereoStatusEvent");
    return E_NOTIMPL;
}

void DXGIFactory::UnregisterStereoStatus(DWORD) {
    VLM_UNSUPPORTED("IDXGIFactory2::UnregisterStereoStatus");
}

HRESULT DXGIFactory::RegisterOcclusionStatusWindow(HWND, UINT, DWORD*) {
    VLM_UNSUPPORTED("IDXGIFactory2::RegisterOcclusionStatusWindow");
    return E_NOTIMPL;
}

HRESULT DXGIFactory::RegisterOcclusionStatusEvent(HANDLE, DWORD*) {
    VLM_UNSUPPORTED("IDXGIFactory2::RegisterOcclusionStatusEvent");
    return E_NOTIMPL;
}

void DXGIFactory::UnregisterOcclusionStatus(DWORD) {
    VLM_UNSUPPORTED("IDXGIFactory2::UnregisterOcclusionStatus");
}
