#pragma once

#include "boundary/external_interface.h"
#include "boundary/private_data.h"

#include <dxgi1_6.h>
#include <host_interface.h>

#include <vector>

class DXGIAdapter;
class DXGISwapChain;
struct PKScreen;

// One monitor of the host. Only its desktop rectangle follows the host; the rest is as it was when the adapter was
// made. Usable from any thread.
class DXGIOutput final : public VLMExternalInterface<DXGIOutput, IDXGIOutput6>, public PrivateDataOwner {
public:
    static constexpr UINT kAssumedRefreshRate = 60;

    DXGIOutput(DXGIAdapter& adapter, const TAVIMonitorEntry& listing);
    ~DXGIOutput() override;

    // The monitor as the host listed it. A refresh rate of 0 is unknown.
    const TAVIMonitorEntry& Listing() const { return m_listing; }
    UINT RefreshRateOrAssumed() const { return m_listing.refreshRate ? m_listing.refreshRate : kAssumedRefreshRate; }
    bool HasWideGamut() const { return m_hasWideGamut; }
    bool SupportsHDR() const { return m_supportsHDR; }

    // Refreshes the desktop rectangle. The last good one stays when the host fails to answer.
    void UpdateMonitorState();

    // The list holds no references: a swap chain enters once it is complete and leaves as it dies.
    void AddSwapChain(DXGISwapChain& swapChain);
    void RemoveSwapChain(DXGISwapChain& swapChain);

    // The living swap chains that present here, in the order of their creation.
    std::vector<InternalRef<DXGISwapChain>> SwapChains();

    void* AsInterface(REFGUID id) override;
    HRESULT GetParent(REFIID id, void** parent);

    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc);
    HRESULT GetDesc1(DXGI_OUTPUT_DESC1* desc);
    HRESULT GetDisplayModeList(DXGI_FORMAT format, UINT flags, UINT* count, DXGI_MODE_DESC* modes);
    HRESULT GetDisplayModeList1(DXGI_FORMAT format, UINT flags, UINT* count, DXGI_MODE_DESC1* modes);
    HRESULT FindClosestMatchingMode(const DXGI_MODE_DESC* request, DXGI_MODE_DESC* match, IUnknown* device);
    HRESULT FindClosestMatchingMode1(const DXGI_MODE_DESC1* request, DXGI_MODE_DESC1* match, IUnknown* device);

    HRESULT WaitForVBlank();
    void ReleaseOwnership() {}
    HRESULT GetGammaControl(DXGI_GAMMA_CONTROL* control);
    BOOL SupportsOverlays() { return FALSE; }
    HRESULT CheckHardwareCompositionSupport(UINT* flags);

    HRESULT TakeOwnership(IUnknown*, BOOL);
    HRESULT GetGammaControlCapabilities(DXGI_GAMMA_CONTROL_CAPABILITIES* capabilities);
    HRESULT SetGammaControl(const DXGI_GAMMA_CONTROL*);
    HRESULT SetDisplaySurface(IDXGISurface*);
    HRESULT GetDisplaySurfaceData(IDXGISurface*);
    HRESULT GetFrameStatistics(DXGI_FRAME_STATISTICS*);
    HRESULT GetDisplaySurfaceData1(IDXGIResource*);
    HRESULT DuplicateOutput(IUnknown*, IDXGIOutputDuplication**);
    HRESULT CheckOverlaySupport(DXGI_FORMAT, IUnknown*, UINT*);
    HRESULT CheckOverlayColorSpaceSupport(DXGI_FORMAT, DXGI_COLOR_SPACE_TYPE, IUnknown*, UINT*);
    HRESULT DuplicateOutput1(IUnknown*, UINT, UINT, const DXGI_FORMAT*, IDXGIOutputDuplication**);

private:
    void DescribeColors(const PKScreen& screen);
    DXGI_OUTPUT_DESC1 CurrentDescription();
    std::vector<TAVIDisplayMode> DisplayModes(DXGI_FORMAT format);

    template <class Mode>
    HRESULT ListModes(DXGI_FORMAT format, UINT* count, Mode* modes);
    template <class Mode>
    HRESULT CompleteMode(const Mode* request, Mode* match, IUnknown* device);

    const InternalRef<DXGIAdapter> m_adapter;
    const TAVIMonitorEntry m_listing;
    bool m_hasWideGamut = false;
    bool m_supportsHDR = false;

    UnfairLock m_descriptionLock;
    DXGI_OUTPUT_DESC1 m_description;

    UnfairLock m_swapChainLock;
    std::vector<DXGISwapChain*> m_swapChains;
};
