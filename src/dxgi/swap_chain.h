#pragma once

#include "boundary/external_interface.h"
#include "boundary/private_data.h"
#include "dxgi/front_end.h"
#include "dxgi/window_object.h"
#include "os/object.h"

#include <dxgi1_6.h>

#include <memory>
#include <vector>

class DispatchSemaphore;
class DXGIFactory;
class DXGIOutput;
class LYZirelLayer;
class ZRLTexture;
struct VLMPresentRequest;

// Ties a window to a set of back buffers and presents them through a command queue. Usable from any thread.
//
// Every present in flight holds the swap chain, so the last hold may drop on a thread of the queue or the platform.
class DXGISwapChain final : public VLMExternalInterface<DXGISwapChain, IDXGISwapChain4>, public PrivateDataOwner {
public:
    // The presents of all swap chains.
    static inline std::atomic<uint32_t> totalFramesPresented = 0;

    // Without an output it takes the first that there is, if any. Failure is left in the construction result.
    DXGISwapChain(DXGIFactory& factory, DXGIOutput* output, DXGIPresentSource& source,
                  const DXGI_SWAP_CHAIN_DESC1& desc, HWND windowHandle);
    ~DXGISwapChain() override;

    DXGI_SWAP_CHAIN_DESC1 Description() const;
    DXGI_COLOR_SPACE_TYPE CurrentColorSpace() const;

    void* AsInterface(REFGUID id) override;
    HRESULT GetParent(REFIID id, void** parent);
    HRESULT GetDevice(REFIID id, void** device);

    HRESULT Present(UINT syncInterval, UINT flags) { return Present1(syncInterval, flags, nullptr); }
    HRESULT Present1(UINT syncInterval, UINT flags, const DXGI_PRESENT_PARAMETERS* parameters);
    HRESULT GetFrameStatistics(DXGI_FRAME_STATISTICS* statistics);
    HRESULT GetLastPresentCount(UINT* count);
    HRESULT SetMaximumFrameLatency(UINT frames);
    HRESULT GetMaximumFrameLatency(UINT* frames);
    HANDLE GetFrameLatencyWaitableObject();

    HRESULT GetBuffer(UINT index, REFIID id, void** buffer);
    UINT GetCurrentBackBufferIndex() { return m_currentIndex.load(std::memory_order_relaxed); }
    HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags);
    HRESULT ResizeBuffers1(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags, const UINT*,
                           IUnknown* const*) {
        return ResizeBuffers(count, width, height, format, flags);
    }

    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc);
    HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc);
    HRESULT GetHwnd(HWND* windowHandle);
    HRESULT GetContainingOutput(IDXGIOutput** output);

    HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput*);
    HRESULT GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target);
    HRESULT GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* desc);
    HRESULT ResizeTarget(const DXGI_MODE_DESC* mode);

    HRESULT CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE colorSpace, UINT* support);
    // Waits for the main queue.
    HRESULT SetColorSpace1(DXGI_COLOR_SPACE_TYPE colorSpace);
    HRESULT SetHDRMetaData(DXGI_HDR_METADATA_TYPE, UINT, void*) { return S_OK; }
    BOOL IsTemporaryMonoSupported() { return FALSE; }

    HRESULT GetCoreWindow(REFIID, void**);
    HRESULT GetRestrictToOutput(IDXGIOutput**);
    HRESULT SetBackgroundColor(const DXGI_RGBA*);
    HRESULT GetBackgroundColor(DXGI_RGBA*);
    HRESULT SetRotation(DXGI_MODE_ROTATION);
    HRESULT GetRotation(DXGI_MODE_ROTATION*);
    HRESULT SetSourceSize(UINT, UINT);
    HRESULT GetSourceSize(UINT*, UINT*);
    HRESULT SetMatrixTransform(const DXGI_MATRIX_3X2_F*);
    HRESULT GetMatrixTransform(DXGI_MATRIX_3X2_F*);

private:
    struct Frame;

    HRESULT ConnectWindow();
    LYZirelLayer* Layer() const;
    DXGI_RATIONAL RefreshRate() const;

    HRESULT ResizeBuffersInternal(const DXGI_SWAP_CHAIN_DESC1& desc);
    InternalRef<VLMResource> CreateBackBuffer(const DXGI_SWAP_CHAIN_DESC1& desc) const;
    void ReleaseBackbuffers();

    void StartFramePacing();
    void StopFramePacing();
    void CompleteFrame(DispatchSemaphore& semaphore) const;
    double MinimumDuration(UINT syncInterval) const;
    void PresentWithoutWindow();
    void PresentToWindow(UINT syncInterval, const DXGI_PRESENT_PARAMETERS* parameters);
    void RouteThroughStaging(VLMPresentRequest& request, Frame& frame, const DXGI_PRESENT_PARAMETERS* parameters);
    void AdvanceBackBuffer();

    void RegisterHUDMetrics() const;
    void UpdateHUD() const;

    const HWND m_windowHandle;
    const InternalRef<VLMDevice> m_device;
    const InternalRef<VLMCommandQueue> m_queue;
    DXGIPresentSource& m_source;
    const DXGISwapchainAPI m_api;
    DXGIFactory& m_factory;
    const AppRef<DXGIOutput> m_output; // null on a host without monitors
    const bool m_showsHUD;
    TAVIWindowPointer m_window;
    HANDLE m_latencyObject = nullptr;

    std::atomic<bool> m_fullscreen = false;
    std::atomic<UINT> m_currentIndex = 0;
    std::atomic<UINT> m_maximumFrameLatency = 1;
    std::atomic<uint64_t> m_presentCount = 0;

    // Keeps presents, resizes and buffer queries apart. A present holds it while it waits for the GPU.
    UnfairLock m_lock;
    std::vector<AppRef<VLMResource>> m_backBuffers;
    std::shared_ptr<DispatchSemaphore> m_frameSemaphore;

    // From the first partial present on, the whole image as it was last shown.
    InternalRef<VLMResource> m_stagingBuffer;

    // The back buffer of the last present, and its storage at the time.
    VLMResource* m_shownBuffer = nullptr;
    Ref<ZRLTexture> m_shownTexture;

    // Written under both locks, so that it can be read without waiting for a present.
    mutable UnfairLock m_descLock;
    DXGI_SWAP_CHAIN_DESC1 m_desc;
};
