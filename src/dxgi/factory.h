#pragma once

#include "boundary/external_interface.h"
#include "boundary/hash_map.h"
#include "boundary/private_data.h"

#include <dxgi1_6.h>

#include <span>
#include <vector>

class DXGIAdapter;
class DXGISwapChain;

// The process's one factory. Making it is the library's start-up: it finds the GPUs, ends the process when none will
// do, and tells the host's registry what it found. It lives until the process ends. Usable from any thread.
class DXGIFactory final : public VLMExternalInterface<DXGIFactory, IDXGIFactory7>, public PrivateDataOwner {
public:
    static DXGIFactory& Instance();

    // In the order in which the GPU API lists its devices. Never empty.
    std::span<const AppRef<DXGIAdapter>> Adapters() const;

    void* AsInterface(REFGUID id) override;
    HRESULT GetParent(REFIID, void**) { return E_NOTIMPL; }

    HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter);
    HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter);
    HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE, REFIID id, void** adapter);
    HRESULT EnumAdapterByLuid(LUID luid, REFIID id, void** adapter);
    HRESULT EnumWarpAdapter(REFIID, void** adapter);

    HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain);
    HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC*, IDXGIOutput* restrictToOutput,
                                   IDXGISwapChain1** swapChain);
    HRESULT CreateSwapChainForComposition(IUnknown* device, const DXGI_SWAP_CHAIN_DESC1* desc,
                                          IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain);

    HRESULT MakeWindowAssociation(HWND, UINT) { return S_OK; }
    BOOL IsCurrent() { return TRUE; }
    BOOL IsWindowedStereoEnabled() { return FALSE; }
    UINT GetCreationFlags() { return 0; }
    HRESULT CheckFeatureSupport(DXGI_FEATURE feature, void* data, UINT size);
    HRESULT RegisterAdaptersChangedEvent(HANDLE, DWORD* cookie);
    HRESULT UnregisterAdaptersChangedEvent(DWORD) { return S_OK; }

    HRESULT GetWindowAssociation(HWND*);
    HRESULT CreateSoftwareAdapter(HMODULE, IDXGIAdapter**);
    HRESULT CreateSwapChainForCoreWindow(IUnknown*, IUnknown*, const DXGI_SWAP_CHAIN_DESC1*, IDXGIOutput*,
                                         IDXGISwapChain1**);
    HRESULT GetSharedResourceAdapterLuid(HANDLE, LUID*);
    HRESULT RegisterStereoStatusWindow(HWND, UINT, DWORD*);
    HRESULT RegisterStereoStatusEvent(HANDLE, DWORD*);
    void UnregisterStereoStatus(DWORD);
    HRESULT RegisterOcclusionStatusWindow(HWND, UINT, DWORD*);
    HRESULT RegisterOcclusionStatusEvent(HANDLE, DWORD*);
    void UnregisterOcclusionStatus(DWORD);

private:
    DXGIFactory();
    ~DXGIFactory() override;

    void CreateAdapters();
    HRESULT HandOutAdapter(UINT index, REFIID id, void** adapter);

    std::vector<AppRef<DXGIAdapter>> m_adapters;

    // By the window that the host made for the surface. They stay for the factory's whole life.
    UnfairLock m_compositionLock;
    HashMap<HWND, InternalRef<DXGISwapChain>> m_compositionSwapChains;
};
